// Numbered errors: catalogues, text lookup, the exception record, raising
// and the error file shared with the host.
#include "tlrx_errors.h"

#include "tlrx_enviroment.h"
#include "tlrx_generic_utility.h"
#include "tlrx_platform.h"
#include "tlrx_terminal_progress.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Primary text used whenever the catalogue is empty, i.e. never loaded or rejected by load; the
// secondary text is then left empty.
constexpr const char *CTLRX_INIT_ERROR_TEXT = "AN ERROR OCCUR DURING Tellurix INIT";
// Fallback text for a class or secondary index that lies outside the loaded catalogue.
constexpr const char *CTLRX_WRONG_CODE_TEXT = "GENERIC ERROR WRONG CODE";
// Upper bound on message characters in one error block: 48 * 3 = 144.
constexpr int CTLRX_ERROR_FILE_CHARS = CTLRX_MAX_LEN_IN_ERROR * CTLRX_MAX_LINE_IN_ERROR;

// Counts the warnings of both forms since the last fdfResetWarningCount.
int32_t sWarningCount = 0;
// Set while fdfReportError runs: a raise then exits at once and a nested report only returns the
// exit status, so reporting never recurses.
bool sReporting = false;

// Writes at most theSize - 1 characters plus the terminator; a null text gives an empty string.
void fdfCopyText(char *theOut, size_t theSize, const char *theText) {
  std::snprintf(theOut, theSize, "%s", theText != nullptr ? theText : "");
}

// Catalogue lines are split on blank, tab and comma for the first token.
std::string fdfFirstToken(const std::string &theLine) {
  // A line made only of separators, or an empty one, yields an empty token.
  const size_t aStart = theLine.find_first_not_of(" \t,\n");
  if (aStart == std::string::npos)
    return std::string();
  const size_t aEnd = theLine.find_first_of(" \t,\n", aStart);
  // Example: " ,E12 text" starts at 'E' and stops at the blank, giving "E12".
  return theLine.substr(aStart, aEnd == std::string::npos ? std::string::npos : aEnd - aStart);
}

// Takes the leading decimal number and ignores what follows, so "12 classes" gives 12; negative
// values, values above 1000000, overflow and lines without digits are refused.
bool fdfParseCount(const std::string &theLine, int32_t &theValue) {
  char *aEnd = nullptr;
  errno = 0;
  const long aValue = std::strtol(theLine.c_str(), &aEnd, 10);
  if (aEnd == theLine.c_str() || errno != 0 || aValue < 0 || aValue > 1000000)
    return false;
  theValue = static_cast<int32_t>(aValue);
  return true;
}

// The block of a class starts at the first line whose first token, taken
// between "[" and "]", begins with "ErrorCodeInfo_<class>".
long fdfFindBlock(const std::vector<std::string> &theLines, size_t theFrom, const std::string &theKey) {
  // The key is matched as a prefix of the token, and the first matching line from theFrom on is
  // taken.
  for (size_t i = theFrom; i < theLines.size(); ++i) {
    std::string aToken = fdfFirstToken(theLines[i]);
    if (!aToken.empty() && aToken[0] == '[')
      aToken.erase(0, 1);
    const size_t aClose = aToken.find(']');
    if (aClose != std::string::npos)
      aToken.erase(aClose);
    // A token shorter than the key compares unequal, so it never matches.
    if (aToken.compare(0, theKey.size(), theKey) == 0)
      return static_cast<long>(i);
  }
  // No block found: load then leaves that class without secondary texts.
  return -1;
}

// Both indices are checked before any vector access; SEC -1, a class's own code, is always out of
// range here.
bool fdfSecondaryInRange(const CErrorCatalogue &theCatalogue, int32_t thePEC, int32_t theSEC) {
  return thePEC >= 0 && thePEC < theCatalogue.mPECNbr && theSEC >= 0 && theSEC < theCatalogue.mSECNbr[thePEC];
}

} // namespace

bool CErrorCatalogue::load(const char *thePath) {
  // Clearing first and setting mPECNbr last means every failing return leaves empty() true.
  clear();
  const std::vector<std::string> aLines = fdfReadLineList(thePath, true);
  int32_t aCount = 0;
  if (aLines.empty() || !fdfParseCount(aLines[0], aCount))
    return false;
  // At least 2N+3 lines are required, which keeps every id and primary-text index below (at most
  // 2N+2) in range.
  const size_t aFirstBlockLine = 2 * static_cast<size_t>(aCount) + 3;
  if (aFirstBlockLine > aLines.size())
    return false;
  std::vector<std::string> aClassIds(aCount);
  for (int32_t i = 0; i < aCount; ++i) {
    aClassIds[i] = fdfFirstToken(aLines[2 + i]);
    mPrimaryTexts.push_back(aLines[aCount + 3 + i]);
  }
  mSECNbr.assign(aCount, 0);
  mSecondaryTexts.assign(aCount, {});
  for (int32_t i = 0; i < aCount; ++i) {
    const long aBlock = fdfFindBlock(aLines, aFirstBlockLine, "ErrorCodeInfo_" + aClassIds[i]);
    // A class without a block keeps zero secondary texts, so its secondary lookups fall back to
    // the wrong-code text.
    if (aBlock < 0)
      continue;
    int32_t aSecCount = 0;
    const size_t aCountLine = static_cast<size_t>(aBlock) + 1;
    // A count larger than the lines that follow is a malformed catalogue.
    if (aCountLine >= aLines.size() || !fdfParseCount(aLines[aCountLine], aSecCount) ||
        aSecCount > static_cast<int32_t>(aLines.size() - aCountLine - 1)) {
      clear();
      return false;
    }
    for (int32_t k = 0; k < aSecCount; ++k)
      mSecondaryTexts[i].push_back(aLines[aCountLine + 1 + k].substr(0, CTLRX_MAX_LEN_CATALOGUE_TEXT));
    mSECNbr[i] = aSecCount;
  }
  mPECNbr = aCount;
  return true;
}

void CErrorCatalogue::clear() {
  mPECNbr = 0;
  mPrimaryTexts.clear();
  mSECNbr.clear();
  mSecondaryTexts.clear();
}

// Built on first use; the error and the warning catalogue are separate objects, each filled only
// through its own load call.
CErrorCatalogue &fdfErrorCatalogue() {
  static CErrorCatalogue sCatalogue;
  return sCatalogue;
}

CErrorCatalogue &fdfWarningCatalogue() {
  static CErrorCatalogue sCatalogue;
  return sCatalogue;
}

// Example: code 261122 gives PEC 261122 / 65280 = 4 and SEC 261122 % 65280 - 1 = 1.
void fdfLookupErrorTexts(const CErrorCatalogue &theCatalogue, int32_t theCode, char *thePrimary,
                         char *theSecondary) {
  const int32_t aPEC = fdfGetPEC(theCode);
  const int32_t aSEC = fdfGetSEC(theCode);
  if (theCatalogue.empty()) {
    fdfCopyText(thePrimary, CTLRX_MAX_LEN_ERROR_TEXT, CTLRX_INIT_ERROR_TEXT);
    theSecondary[0] = '\0';
    return;
  }
  const bool aKnownClass = aPEC >= 0 && aPEC < theCatalogue.mPECNbr;
  fdfCopyText(thePrimary, CTLRX_MAX_LEN_ERROR_TEXT,
              aKnownClass ? theCatalogue.mPrimaryTexts[aPEC].c_str() : CTLRX_WRONG_CODE_TEXT);
  // Out of range: the split code is traced; a class's own code (65280 gives PEC 1, SEC -1) gets an
  // empty secondary text, any other code the wrong-code text.
  if (!fdfSecondaryInRange(theCatalogue, aPEC, aSEC)) {
    fdfTraceMessage("  EC = %d  PEC = %d  SEC = %d\n", theCode, aPEC, aSEC);
    fdfCopyText(theSecondary, CTLRX_MAX_LEN_ERROR_TEXT, aSEC < 0 ? "" : CTLRX_WRONG_CODE_TEXT);
    return;
  }
  fdfCopyText(theSecondary, CTLRX_MAX_LEN_ERROR_TEXT, theCatalogue.mSecondaryTexts[aPEC][aSEC].c_str());
}

// Unlike fdfLookupErrorTexts, the fallbacks here embed the code, and for an unknown class also the
// PEC, in the text.
void fdfErrorFilePrimaryText(const CErrorCatalogue &theCatalogue, int32_t theCode, char *theOut) {
  const int32_t aPEC = fdfGetPEC(theCode);
  if (theCatalogue.empty())
    std::snprintf(theOut, CTLRX_MAX_LEN_ERROR_TEXT, "%s  : [%d]", CTLRX_INIT_ERROR_TEXT, theCode);
  else if (aPEC < 0 || aPEC >= theCatalogue.mPECNbr)
    std::snprintf(theOut, CTLRX_MAX_LEN_ERROR_TEXT, "%s  :  %d [PEC %d]", CTLRX_WRONG_CODE_TEXT, theCode, aPEC);
  else
    fdfCopyText(theOut, CTLRX_MAX_LEN_ERROR_TEXT, theCatalogue.mPrimaryTexts[aPEC].c_str());
}

// Order matters: an empty catalogue wins over SEC -1, which wins over the range check, so a
// class's own code gives an empty line even for an unknown class.
void fdfErrorFileSecondaryText(const CErrorCatalogue &theCatalogue, int32_t theCode, char *theOut) {
  const int32_t aPEC = fdfGetPEC(theCode);
  const int32_t aSEC = fdfGetSEC(theCode);
  if (theCatalogue.empty()) {
    std::snprintf(theOut, CTLRX_MAX_LEN_ERROR_TEXT, "%s  : [%d]", CTLRX_INIT_ERROR_TEXT, theCode);
  } else if (aSEC < 0) {
    theOut[0] = '\0';
  } else if (!fdfSecondaryInRange(theCatalogue, aPEC, aSEC)) {
    fdfTraceMessage("******** aActPEC = %d\n******** mPECNbr = %d\n******** aActSEC = %d\n", aPEC,
                    theCatalogue.mPECNbr, aSEC);
    fdfTraceMessage("******** mSECNbr[aActPEC] = %d\n",
                    aPEC >= 0 && aPEC < theCatalogue.mPECNbr ? theCatalogue.mSECNbr[aPEC] : 0);
    std::snprintf(theOut, CTLRX_MAX_LEN_ERROR_TEXT, "%s  :  %d [%d : %d]", CTLRX_WRONG_CODE_TEXT, theCode, aPEC,
                  aSEC);
  } else {
    fdfCopyText(theOut, CTLRX_MAX_LEN_ERROR_TEXT, theCatalogue.mSecondaryTexts[aPEC][aSEC].c_str());
  }
}

// Texts come from the error catalogue at construction, so an error raised before it is loaded
// carries the init text; context, file and message are cut to their fixed buffers.
CErrorExceptionManager::CErrorExceptionManager(int32_t theCode, int32_t theLine, const char *theFile,
                                               const char *theContext, const char *theMessage)
    : mLine(theLine), mCode(theCode), mPrimaryCode(fdfGetPEC(theCode)), mSecondaryCode(fdfGetSEC(theCode)) {
  fdfCopyText(mContext, sizeof mContext, theContext);
  fdfCopyText(mFile, sizeof mFile, theFile);
  fdfCopyText(mMessage, sizeof mMessage, theMessage);
  fdfLookupErrorTexts(fdfErrorCatalogue(), theCode, mPrimaryText, mSecondaryText);
}

int32_t fdfGetWarningCount() { return sWarningCount; }
void fdfResetWarningCount() { sWarningCount = 0; }

void fdfRaiseError(int32_t theCode, const char *theMessage, const char *theFile, int theLine) {
  // errno is captured first, since the calls that follow may change it.
  const int aErrno = errno;
  // A failure while an error is being reported must not report again.
  if (sReporting)
    fdfExitProcess(theCode);
  // The process name becomes the context of the record.
  CErrorExceptionManager aError(theCode, theLine, theFile, fdfGetProcessName(), theMessage);
  aError.mErrno = aErrno;
  throw aError;
}

// When already reporting, or with no environment, only the exit status is returned. Code 0 is the
// success path: the working file is removed and success is logged; any other code writes the error
// file, logs the error and shows it on the terminal.
int fdfReportError(const CErrorExceptionManager &theError) {
  const int32_t aCode = theError.mCode;
  if (sReporting || !fdfEnvironmentExists())
    return fdfExitStatus(aCode);
  sReporting = true;
  char aPrimary[CTLRX_MAX_LEN_ERROR_TEXT];
  char aSecondary[CTLRX_MAX_LEN_ERROR_TEXT];
  fdfLookupErrorTexts(fdfErrorCatalogue(), aCode, aPrimary, aSecondary);
  const char *aMessage = theError.mMessage;
  fdfCloseTerminalProgress(aCode == 0);
  if (aCode == 0)
    fdfRemoveFile(fdfGetWorkingFilePath().c_str());
  else
    fdfWriteErrorFile(aCode, aMessage, static_cast<const char *>(nullptr));
  fdfTraceMessage("\nERROR : %s [%s] (%s) \n %s   %s\n    FILE=%s   LINE=%d  (errno = %d)", aPrimary, aSecondary,
                  aMessage, theError.mContext, fdfGetBanner(), theError.mFile, theError.mLine, theError.mErrno);
  if (aCode != 0)
    fdfLogMessage("\n\n%s [ERROR ID : %d]\n  %s [%s]\n  %s \n\n", fdfGetBanner(), aCode, aPrimary, aSecondary,
                  aMessage);
  else
    fdfLogMessage("\n\nSUCCESSFULL\n\n\n");
  if (aCode != 0)
    fdfShowTerminalError(aCode, aSecondary, fdfShownErrorMessage(aCode, aMessage != nullptr ? aMessage : ""),
                         fdfGetWorkingFilePath() + "_error");
  // The exit status is taken from the code fdfEndProcess returns, not from aCode.
  const int32_t aFinal = fdfEndProcess(aCode, true, true);
  fdfDeleteEnvironment();
  sReporting = false;
  return fdfExitStatus(aFinal);
}

// Messages beyond CTLRX_MAX_LEN_MESSAGE - 1 characters are cut before the raise.
void fdfRaiseErrorF(int32_t theCode, const char *theFile, int theLine, const char *theFormat, ...) {
  char aMessage[CTLRX_MAX_LEN_MESSAGE];
  va_list aArgs;
  va_start(aArgs, theFormat);
  std::vsnprintf(aMessage, sizeof aMessage, theFormat, aArgs);
  va_end(aArgs);
  fdfRaiseError(theCode, aMessage, theFile, theLine);
}

namespace {

// Trace line shared by both warning forms; the process name stands in the context place.
void fdfWarningTrace(const char *thePrimary, const char *theSecondary, const char *theMessage, const char *theFile,
                     int theLine, int theErrno) {
  fdfTraceMessage("\nWARNING : %s [%s] (%s) \n %s   %s\n    FILE=%s   LINE=%d  (errno = %d)", thePrimary,
                  theSecondary, theMessage, fdfGetProcessName(), fdfGetBanner(), theFile, theLine, theErrno);
}

} // namespace

// A null message is shown as empty; texts come from the error catalogue, and the log line adds the
// code to the trace fields.
void fdfRaiseWarning(int32_t theCode, const char *theMessage, const char *theFile, int theLine) {
  const int aErrno = errno;
  const char *aMessage = theMessage != nullptr ? theMessage : "";
  char aPrimary[CTLRX_MAX_LEN_ERROR_TEXT];
  char aSecondary[CTLRX_MAX_LEN_ERROR_TEXT];
  fdfLookupErrorTexts(fdfErrorCatalogue(), theCode, aPrimary, aSecondary);
  fdfWarningTrace(aPrimary, aSecondary, aMessage, theFile, theLine, aErrno);
  fdfLogMessage("\nWARNING : [ERROR ID : %d]%s [%s] (%s) \n %s   %s\n    FILE=%s   LINE=%d  (errno = %d)", theCode,
                aPrimary, aSecondary, aMessage, fdfGetProcessName(), fdfGetBanner(), theFile, theLine, aErrno);
  ++sWarningCount;
}

// Texts come from the warning catalogue, and the log line omits file, line and errno, which only
// the trace gets.
void fdfRaiseShortWarning(int32_t theCode, const char *theMessage, const char *theFile, int theLine) {
  const int aErrno = errno;
  const char *aMessage = theMessage != nullptr ? theMessage : "";
  char aPrimary[CTLRX_MAX_LEN_ERROR_TEXT];
  char aSecondary[CTLRX_MAX_LEN_ERROR_TEXT];
  fdfLookupErrorTexts(fdfWarningCatalogue(), theCode, aPrimary, aSecondary);
  fdfWarningTrace(aPrimary, aSecondary, aMessage, theFile, theLine, aErrno);
  fdfLogMessage("\n\nWARNING : [ERROR ID : %d] %s [%s]\n  %s \n\n", theCode, aPrimary, aSecondary, aMessage);
  ++sWarningCount;
}

namespace {

// Two lines of 66 blanks end each block written to the error file and to the working file.
const std::string sBlockTail = "\n" + std::string(66, ' ') + "\n" + std::string(66, ' ') + "\n";

// The status lines shared by the error file, the working file and the
// standard error stream: texts and wrapped messages.
std::string fdfErrorBlock(int32_t theCode, const std::vector<const char *> &theMessages) {
  // Block layout: primary text, then secondary text followed by " [EC :code]", then the wrapped
  // messages, at most CTLRX_MAX_LINE_IN_ERROR started lines.
  char aText[CTLRX_MAX_LEN_ERROR_TEXT];
  std::string aBlock;
  fdfErrorFilePrimaryText(fdfErrorCatalogue(), theCode, aText);
  aBlock += aText;
  aBlock += "\n";
  fdfErrorFileSecondaryText(fdfErrorCatalogue(), theCode, aText);
  char aCode[32];
  std::snprintf(aCode, sizeof aCode, " [EC :%d]", theCode);
  aBlock += std::string(aText) + aCode + "\n";

  // aTotLen counts message characters copied over all messages; aStartedLines counts output lines,
  // wrap breaks included.
  int aTotLen = 0;
  int aStartedLines = 0;
  for (const char *aMessage : theMessages) {
    if (aStartedLines >= CTLRX_MAX_LINE_IN_ERROR)
      break;
    ++aStartedLines;
    const int aMsgLen = static_cast<int>(std::strlen(aMessage));
    std::string aWrapped;
    int aCopied = 0;
    // Copying stops once the running total reaches 143 characters.
    for (int k = 0; k < aMsgLen && aTotLen + aCopied + 1 < CTLRX_ERROR_FILE_CHARS; ++k) {
      // Example: a 100-character message breaks before index 48 (52 left) but not before 96 (only
      // 4 left), giving lines of 48 and 52 characters.
      if (aMsgLen > CTLRX_MAX_LEN_IN_ERROR && k > 0 && k % CTLRX_MAX_LEN_IN_ERROR == 0 && aMsgLen - k > 5) {
        aWrapped += '\n';
        ++aStartedLines;
      }
      aWrapped += aMessage[k];
      ++aCopied;
    }
    // Applied after cutting, so the "_hdr" test sees the end of the copied text.
    aWrapped = fdfShownErrorMessage(theCode, aWrapped);
    fdfTraceMessage("(aTotLen + aLen) [%d]\n(CTLRX_MAX_LEN_IN_ERROR * CTLRX_MAX_LINE_IN_ERROR) [%d]\n",
                    aTotLen + aCopied, CTLRX_ERROR_FILE_CHARS);
    if (aTotLen + aCopied < CTLRX_ERROR_FILE_CHARS)
      aBlock += aWrapped + "\n";
    aTotLen += aCopied;
  }
  return aBlock;
}

// Creates or truncates with mode 0644; true only when one write call takes the whole text.
bool fdfWriteWholeFile(const std::string &thePath, const std::string &theText) {
  const int aFd = open(thePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (aFd < 0)
    return false;
  const bool aOk = write(aFd, theText.data(), theText.size()) == static_cast<ssize_t>(theText.size());
  close(aFd);
  return aOk;
}

// Reads at most CTLRX_MAX_LEN_WORKING_LINE characters; the rest of a longer line stays in the
// stream for the next read.
std::string fdfReadWorkingLine(FILE *theFile) {
  char aLine[CTLRX_MAX_LEN_WORKING_LINE + 1];
  if (std::fgets(aLine, sizeof aLine, theFile) == nullptr)
    return std::string();
  aLine[std::strcspn(aLine, "\r\n")] = '\0';
  return aLine;
}

// Rewrites the working file with the error status; falls back to a "_tmp"
// file beside it when the working file cannot be opened.
bool fdfWriteWorkingStatus(int32_t theCode, const std::string &theBlock) {
  const std::string &aPath = fdfGetWorkingFilePath();
  // No batch or working folder known: a "_tmp" would land in whatever
  // folder the run was started from.
  if (aPath.empty())
    return false;
  // Only a working file that existed is waited for; nobody watches one
  // that never did.
  const int aAttempts = fdfWorkingFileSeen() ? 10 : 1;
  FILE *aFile = nullptr;
  for (int aAttempt = 0; aAttempt < aAttempts; ++aAttempt) {
    aFile = std::fopen(aPath.c_str(), "r+");
    if (aFile != nullptr)
      break;
    // Waits 0, 1, ..., 9 seconds after the failed attempts, 45 seconds at most.
    if (aAttempts > 1)
      fdfSleep(aAttempt);
  }
  if (aFile == nullptr)
    return fdfWriteWholeFile(aPath + "_tmp", theBlock);
  // The first line is dropped and the second is written back below the new status line.
  fdfReadWorkingLine(aFile);
  const std::string aSecond = fdfReadWorkingLine(aFile);
  // The rewrite starts at offset 0, over the old content.
  std::rewind(aFile);
  const std::string aText =
      std::string(theCode == CTLRX_WARNING_STATUS ? "-2" : "-1") + "\n" + aSecond + "\n" + theBlock;
  const bool aOk = std::fwrite(aText.data(), 1, aText.size(), aFile) == aText.size();
  std::fflush(aFile);
  // Older, longer content must not survive behind the new status.
  if (ftruncate(fileno(aFile), static_cast<off_t>(aText.size())) != 0) {
  }
  std::fclose(aFile);
  return aOk;
}

} // namespace

// Only file-access codes 261120 to 261126 are changed, and only when the message ends in "_hdr":
// "scene_hdr" becomes "scene.sml".
std::string fdfShownErrorMessage(int32_t theCode, const std::string &theMessage) {
  // A file error on a header names the XML header a person finds on disk.
  std::string aShown = theMessage;
  if (theCode >= CTLRX_ERR_WORKING_FILE_REMOVE && theCode <= CTLRX_ERR_FILE_RENAME && aShown.size() >= 4 &&
      aShown.compare(aShown.size() - 4, 4, "_hdr") == 0)
    aShown.replace(aShown.size() - 4, 4, ".sml");
  return aShown;
}

// Each variadic argument must be a const char *, the last a null one. The "_error" file always
// gets status "-1" and its write result is dropped; only the working-status result is returned,
// and the block also goes to stderr.
bool fdfWriteErrorFile(int32_t theCode, ...) {
  std::vector<const char *> aMessages;
  va_list aArgs;
  va_start(aArgs, theCode);
  for (const char *aMessage = va_arg(aArgs, const char *); aMessage != nullptr; aMessage = va_arg(aArgs, const char *))
    aMessages.push_back(aMessage);
  va_end(aArgs);
  const std::string aBlock = fdfErrorBlock(theCode, aMessages);
  fdfWriteWholeFile(fdfGetWorkingFilePath() + "_error", "-1\n" + aBlock + sBlockTail);
  const bool aOk = fdfWriteWorkingStatus(theCode, aBlock + sBlockTail);
  std::fputs(aBlock.c_str(), stderr);
  return aOk;
}
