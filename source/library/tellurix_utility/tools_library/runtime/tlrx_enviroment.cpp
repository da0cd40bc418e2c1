// Runtime environment: start-up configuration, settings table, log and
// trace, banners, progress protocol with the host and the closing step.
#include "tlrx_enviroment.h"

#include "tlrx_errors.h"
#include "tlrx_generic_utility.h"
#include "tlrx_platform.h"
#include "tlrx_run_lock.h"
#include "tlrx_time_man_utility.h"
#include "tlrx_terminal_progress.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using CEnvironmentTable = std::vector<std::pair<std::string, std::string>>;

// Name/value settings in insertion order, found by linear search. Null until fdfInitEnvironment or
// the first fdfSetEnvVar creates it; fdfDeleteEnvironment drops it.
std::unique_ptr<CEnvironmentTable> sEnvironment;
// Files queued by fdfAddDeferredDeletion and removed by fdfExitHandler at process exit.
std::vector<std::string> sDeferredDeletions;
// Always holds a leading space before the name, as fdfSetProcessName writes it, and is cut to
// CTLRX_MAX_LEN_PROCESS_NAME characters.
char sProcessName[CTLRX_MAX_LEN_PROCESS_NAME + 1] = " -";
std::string sBanner;
std::string sWorkingFilePath;
// The working file existed at some time in this run (the host's, or the one
// start-up created); only then are its absences waited out.
bool sWorkingFileSeen = false;
// The float and double forms are always set together by fdfSetDummyValue.
float sDummyValue = 0.0f;
double sDummyValueDouble = 0.0;
// Gates every trace write: while false, fdfTraceMessage and the banners skip the trace even if
// sTrace is open.
bool sTracing = false;
FILE *sTrace = nullptr;
FILE *sLog = nullptr;

// Settings read from the configuration file, in line order; line 13 is
// reserved and has no name.
const char *const sConfigurationNames[CTLRX_CONFIGURATION_LINES] = {
    "TELLURIX_KEY_FILES_DIR",        "TELLURIX_MANDATORY_DIR",
    "TELLURIX_WORKING_DIR",          "TELLURIX_EXE_DIR",
    "TELLURIX_MAP_FILES_DIR",        "TELLURIX_CEOS_DES_FILES_DIR",
    "TELLURIX_GCP_DATABASE_DIR",     "TELLURIX_ARESYS_DES_FILES_DIR",
    "TELLURIX_OTHER_01_DES_FILES_DIR", "TELLURIX_XML_SCHEMA_DES_FILES_DIR",
    "TELLURIX_DEFAULT_BYTE_ORDER",   "TELLURIX_TRACING",
    nullptr,                         "TELLURIX_DUMMY_VALUE"};

// The frame line of the START and END banners.
const std::string sStars(160, '*');

// Appends the platform separator unless the path already ends in '/' or '\'; "/data/run" becomes
// "/data/run/", and an empty path becomes the separator alone.
std::string fdfWithSeparator(const char *theDir) {
  std::string aDir(theDir);
  if (aDir.empty() || (aDir.back() != '/' && aDir.back() != '\\'))
    aDir += CTLRX_PATH_SEPARATOR;
  return aDir;
}

// Working file of the batch folder theBatchDir ("" when none is known).
std::string fdfWorkingFileIn(const std::string &theBatchDir) {
  if (theBatchDir.empty())
    return std::string();
  // TELLURIX_WORKING_FILE replaces only the file name, and theBatchDir must already end with a
  // separator, since the two are simply joined.
  const char *aName = std::getenv("TELLURIX_WORKING_FILE");
  return theBatchDir + (aName != nullptr ? aName : "Process.working");
}

// Before the configuration is read, only the process environment can say
// where the host looks for the status files.
std::string fdfWorkingFileFromEnvironment() {
  // The batch folder takes precedence over the working folder, and a variable set to an empty
  // string is skipped.
  for (const char *aVariable : {"TELLURIX_BATCH_DIR", "TELLURIX_WORKING_DIR"})
    if (const char *aDir = std::getenv(aVariable))
      if (aDir[0] != '\0')
        return fdfWorkingFileIn(fdfWithSeparator(aDir));
  return std::string();
}

// Taken also by a dangling link, which a copy would write through.
bool fdfNameTaken(const std::string &theName) {
  // lstat does not follow the link, so a dangling symbolic link still counts as taken.
  struct stat aStat;
  return lstat(theName.c_str(), &aStat) == 0;
}

// Messages longer than the buffer are cut to CTLRX_MAX_LEN_CONTEXT - 1 characters. Each write is
// flushed so that the file holds it even if the process dies. The result is false for a missing
// stream or for a stream whose error flag is set, including by an earlier write, since ferror is
// sticky.
bool fdfVWrite(FILE *theStream, const char *theFormat, va_list theArgs) {
  if (theStream == nullptr)
    return false;
  char aBuffer[CTLRX_MAX_LEN_CONTEXT];
  std::vsnprintf(aBuffer, sizeof aBuffer, theFormat, theArgs);
  std::fputs(aBuffer, theStream);
  std::fflush(theStream);
  return std::ferror(theStream) == 0;
}

bool fdfIsSeparator(char theChar) { return theChar == '\\' || theChar == '/'; }

// One configuration line: at most 511 characters, a stray character after a
// final separator dropped, the line end (and a carriage return) dropped.
bool fdfReadConfigurationLine(FILE *theFile, std::string &theLine) {
  theLine.clear();
  int aChar;
  bool aAny = false;
  while ((aChar = std::fgetc(theFile)) != EOF) {
    aAny = true;
    if (aChar == '\n')
      break;
    if (theLine.size() < CTLRX_MAX_LEN_CONFIGURATION_LINE)
      theLine += static_cast<char>(aChar);
  }
  if (!aAny)
    return false;
  if (!theLine.empty() && theLine.back() == '\r')
    theLine.pop_back();
  const size_t aLen = theLine.size();
  if (aLen >= 2 && !fdfIsSeparator(theLine[aLen - 1]) && fdfIsSeparator(theLine[aLen - 2]))
    theLine.pop_back();
  return true;
}

// Searched in order: TELLURIX_INIT_DIR, windir, then "../etc/tellurix/" beside the executable,
// only if the configuration file exists there. When none applies, the raised error names windir.
std::string fdfConfigurationDir() {
  if (const char *aDir = std::getenv("TELLURIX_INIT_DIR"))
    return fdfWithSeparator(aDir);
  if (const char *aDir = std::getenv("windir"))
    return fdfWithSeparator(aDir);
  const std::string aInstalled = fdfExecutableDir() + "../etc/tellurix/";
  if (fdfExistFile((aInstalled + "Tellurix_configuration.ini").c_str()))
    return aInstalled;
  TLRX_RAISE(CTLRX_ERR_SETTING_MISSING, "windir");
}

// Settings are positional: line i sets sConfigurationNames[i], the unnamed line is read and
// discarded, and lines beyond CTLRX_CONFIGURATION_LINES are ignored. A file with too few lines
// raises, naming the first missing setting. The override is applied last, so TELLURIX_WORKING_DIR
// from the process environment beats the file.
void fdfReadConfiguration(const std::string &theWorkingDirOverride) {
  const std::string aPath = fdfConfigurationDir() + "Tellurix_configuration.ini";
  std::unique_ptr<FILE, int (*)(FILE *)> aFile(std::fopen(aPath.c_str(), "r"), std::fclose);
  if (!aFile)
    TLRX_RAISE(CTLRX_ERR_FILE_OPEN, aPath.c_str());
  std::string aLine;
  for (int i = 0; i < CTLRX_CONFIGURATION_LINES; ++i) {
    if (!fdfReadConfigurationLine(aFile.get(), aLine))
      TLRX_RAISE(CTLRX_ERR_SETTING_MISSING, sConfigurationNames[i] != nullptr ? sConfigurationNames[i]
                                                                                : "reserved configuration line 13");
    if (sConfigurationNames[i] != nullptr)
      fdfSetEnvVar(aLine.c_str(), sConfigurationNames[i]);
  }
  if (!theWorkingDirOverride.empty())
    fdfSetEnvVar(theWorkingDirOverride.c_str(), "TELLURIX_WORKING_DIR");
}

// Runs through atexit. An exception must not leave an exit handler, so it is caught, and _exit
// ends the process without running the other exit handlers or flushing stdio.
void fdfExitHandler() {
  try {
    for (const std::string &aName : sDeferredDeletions)
      NTLRX_UTILITY_SpawnDeleteFile(aName.c_str());
    sDeferredDeletions.clear();
  } catch (...) {
    // Exiting already: report without calling exit again.
    fdfWriteErrorFile(CTLRX_ERR_UNEXPECTED_EXIT, "main_delete_file", static_cast<const char *>(nullptr));
    _exit(fdfExitStatus(CTLRX_ERR_UNEXPECTED_EXIT));
  }
}

void fdfStarsLine(bool theToLog, bool theToTrace, const char *theFormat, ...) __attribute__((format(printf, 3, 4)));
// vfprintf-style writes consume a va_list, so it is started anew for each stream. The trace is
// written only while tracing is on.
void fdfStarsLine(bool theToLog, bool theToTrace, const char *theFormat, ...) {
  va_list aArgs;
  if (theToLog) {
    va_start(aArgs, theFormat);
    fdfVWrite(sLog, theFormat, aArgs);
    va_end(aArgs);
  }
  if (theToTrace && sTracing) {
    va_start(aArgs, theFormat);
    fdfVWrite(sTrace, theFormat, aArgs);
    va_end(aArgs);
  }
}

// The banner blocks go to the log and then, the same, to the trace.
void fdfWriteStartBanner(FILE *theStream, const char *const *theArgv, int theArgc, const char *theParamText) {
  // Called by fdfStartProcess for the log and then for the trace, so both carry the same block.
  // Explicit parameter text replaces the per-argument list.
  if (theStream == nullptr)
    return;
  std::fprintf(theStream, "\n\n\n%s\nSTART : %s  [ %s ]\n%s%s\n\n", sStars.c_str(), fdfGetProcessName(),
               sBanner.c_str(), fdfGetAscTime().c_str(), sStars.c_str());
  if (theParamText != nullptr)
    std::fputs(theParamText, theStream);
  else
    for (int i = 0; i < theArgc; ++i)
      std::fprintf(theStream, " Parameter %d (%s)\n", i, theArgv[i] != nullptr ? theArgv[i] : "");
  std::fprintf(theStream, "\n%s\n\n", sStars.c_str());
  std::fflush(theStream);
}

} // namespace

// Returns false before the table exists or when the name is absent, and leaves theValue untouched
// in both cases.
bool fdfGetEnvVar(std::string &theValue, const char *theName) {
  if (!sEnvironment)
    return false;
  for (const auto &aEntry : *sEnvironment)
    if (aEntry.first == theName) {
      theValue = aEntry.second;
      return true;
    }
  return false;
}

std::string fdfGetRequiredEnvVar(const char *theName) {
  std::string aValue;
  if (!fdfGetEnvVar(aValue, theName))
    TLRX_RAISE(CTLRX_ERR_SETTING_MISSING, theName);
  return aValue;
}

// Replaces the value of an existing name, otherwise appends it. Settings made before
// fdfInitEnvironment are lost, because initialisation creates a new table.
void fdfSetEnvVar(const char *theValue, const char *theName) {
  if (!sEnvironment) {
    sEnvironment = std::make_unique<CEnvironmentTable>();
    sEnvironment->reserve(50);
  }
  for (auto &aEntry : *sEnvironment)
    if (aEntry.first == theName) {
      aEntry.second = theValue;
      return;
    }
  sEnvironment->emplace_back(theName, theValue);
}

bool fdfEnvironmentExists() { return sEnvironment != nullptr; }
void fdfDeleteEnvironment() { sEnvironment.reset(); }

// A null name gives just the leading space. Line breaks become spaces so that the name keeps
// banners and log lines on one line.
void fdfSetProcessName(const char *theName) {
  std::snprintf(sProcessName, sizeof sProcessName, " %s", theName != nullptr ? theName : "");
  for (char *aChar = sProcessName; *aChar != '\0'; ++aChar)
    if (*aChar == '\n' || *aChar == '\r')
      *aChar = ' ';
}

const char *fdfGetProcessName() { return sProcessName; }
void fdfSetBanner(const char *theText) { sBanner = theText != nullptr ? theText : ""; }
const char *fdfGetBanner() { return sBanner.c_str(); }
float fdfGetDummyValue() { return sDummyValue; }
double fdfGetDummyValueDouble() { return sDummyValueDouble; }

// Any setting starting with "NaN" selects NaN. The memcpy calls then replace the library's NaN
// with the fixed bit patterns, so both widths hold a known value. Otherwise atof gives 0 for text
// it cannot read, and the float copy may lose precision, for example for 0.1.
void fdfSetDummyValue(const char *theSetting) {
  if (std::strncmp(theSetting, "NaN", 3) == 0) {
    sDummyValue = std::numeric_limits<float>::quiet_NaN();
    sDummyValueDouble = std::numeric_limits<double>::quiet_NaN();
    // All exponent and mantissa bits set, sign clear.
    const uint32_t aBits32 = 0x7fffffffu;
    const uint64_t aBits64 = 0x7fffffffffffffffull;
    std::memcpy(&sDummyValue, &aBits32, sizeof aBits32);
    std::memcpy(&sDummyValueDouble, &aBits64, sizeof aBits64);
    return;
  }
  sDummyValueDouble = std::atof(theSetting);
  sDummyValue = static_cast<float>(sDummyValueDouble);
}

const std::string &fdfGetWorkingFilePath() { return sWorkingFilePath; }
// The seen flag is recomputed from whether the path exists at this moment.
void fdfSetWorkingFilePath(const std::string &thePath) {
  sWorkingFilePath = thePath;
  sWorkingFileSeen = fdfNameTaken(thePath);
}

bool fdfWorkingFileSeen() { return sWorkingFileSeen; }

// Example: directory "/w/", prefix "Process_", stamp S, suffix "_trace.txt" try
// "/w/Process_S_trace.txt" first, then "/w/Process_S_1_trace.txt", "/w/Process_S_2_trace.txt", and
// so on until a name is free.
std::string fdfFreeDatedName(const std::string &theDir, const char *thePrefix, const std::string &theStamp,
                             const char *theSuffix) {
  std::string aName = theDir + thePrefix + theStamp + theSuffix;
  for (int aCount = 1; fdfNameTaken(aName); ++aCount)
    aName = theDir + thePrefix + theStamp + "_" + std::to_string(aCount) + theSuffix;
  return aName;
}

// Returns false when no log is open.
bool fdfLogMessage(const char *theFormat, ...) {
  va_list aArgs;
  va_start(aArgs, theFormat);
  const bool aOk = fdfVWrite(sLog, theFormat, aArgs);
  va_end(aArgs);
  return aOk;
}

// A disabled trace reports success, so callers do not treat it as a write failure.
bool fdfTraceMessage(const char *theFormat, ...) {
  if (!sTracing)
    return true;
  va_list aArgs;
  va_start(aArgs, theFormat);
  const bool aOk = fdfVWrite(sTrace, theFormat, aArgs);
  va_end(aArgs);
  return aOk;
}

bool fdfIsTracing() { return sTracing; }

// Tracing needs TELLURIX_TRACING to start with "ACTIVE". A trace already open is closed first, and
// "w" truncates an earlier trace. The path is then handed to fdfRedirectStdStreams. A missing
// working folder raises through fdfGetRequiredEnvVar.
bool fdfOpenTrace(bool theAppend) {
  std::string aTracing;
  if (!fdfGetEnvVar(aTracing, "TELLURIX_TRACING") || aTracing.compare(0, 6, "ACTIVE") != 0)
    return false;
  const std::string aPath = fdfGetRequiredEnvVar("TELLURIX_WORKING_DIR") + "Process.trace";
  if (sTrace != nullptr)
    std::fclose(sTrace);
  sTrace = std::fopen(aPath.c_str(), theAppend ? "a" : "w");
  if (sTrace == nullptr)
    return false;
  sTracing = true;
  std::fputs("OpenTrace 1  2\n", sTrace);
  std::fflush(sTrace);
  fdfRedirectStdStreams(aPath);
  return std::ferror(sTrace) == 0;
}

// With tracing off and the standard streams restored, a "Process.trace_save" marker in the working
// folder keeps a copy of this trace under a free dated name.
void fdfCloseTrace() {
  if (sTrace == nullptr)
    return;
  std::fclose(sTrace);
  sTrace = nullptr;
  sTracing = false;
  fdfRestoreStdStreams();
  std::string aDir;
  if (!fdfGetEnvVar(aDir, "TELLURIX_WORKING_DIR"))
    return;
  if (fdfExistFile((aDir + "Process.trace_save").c_str())) {
    fdfCopyFile((aDir + "Process.trace").c_str(), fdfFreeDatedName(aDir, "Process", fdfGetTimeStamp(), ".trace").c_str(),
                true);
    fdfSleep(1);
  }
}

// O_APPEND keeps entries at the end, and O_CLOEXEC keeps the descriptor out of spawned programs. A
// new log gets mode 0644. The previous log is closed only after the new one opens, so a failed
// open leaves it in use.
bool fdfOpenTellurixLog() {
  std::string aDir;
  if (!fdfGetEnvVar(aDir, "TELLURIX_WORKING_DIR"))
    return false;
  const std::string aPath = aDir + "Process.log";
  fdfTraceMessage("\nfdfOpenTellurixLog(%s);\n\n", aPath.c_str());
  const int aFd = open(aPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (aFd < 0)
    return false;
  if (sLog != nullptr)
    std::fclose(sLog);
  sLog = fdopen(aFd, "a");
  return sLog != nullptr;
}

void fdfCloseTellurixLog() {
  if (sLog != nullptr)
    std::fclose(sLog);
  sLog = nullptr;
}

namespace {

// Nobody prepared the working file (a person at a terminal, a rerun after a
// success removed it), so nobody watches it: create it now instead of
// waiting for it at every progress update.
void fdfPrepareWorkingFile() {
  // O_EXCL never overwrites a file the host already made; EEXIST just marks it as seen. The status
  // "0\n\n" is percentage 0 and an empty text, the same two-line layout that getAndSetPerc writes.
  const int aFd = open(sWorkingFilePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (aFd < 0) {
    if (errno == EEXIST)
      sWorkingFileSeen = true;
    else
      fdfTraceMessage("fdfInitEnvironment - Not found the working file, cannot create : %s\n", sWorkingFilePath.c_str());
    return;
  }
  const char aStatus[] = "0\n\n";
  const bool aWritten = write(aFd, aStatus, sizeof aStatus - 1) == static_cast<ssize_t>(sizeof aStatus - 1);
  close(aFd);
  sWorkingFileSeen = aWritten;
  fdfTraceMessage("fdfInitEnvironment - Not found the working file, created : %s\n", sWorkingFilePath.c_str());
}

} // namespace

// With theFullSet false, the set-up stops after the dummy value: no interruption handlers, folder
// lock, catalogues, trace, log or working file.
bool fdfInitEnvironment(bool theFullSet, const char *theBanner) {
  sTracing = false;
  if (theFullSet)
    fdfInstallInterruptionHandlers();
  fdfReserveStdDescriptors();
  fdfSetBanner(theBanner);
  fdfInstallAllocationFailureHandler();
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  fdfSetProcessName("-");
  fdfErrorCatalogue().clear();
  fdfWarningCatalogue().clear();
  static bool sExitHandlerRegistered = false;
  // Repeated initialisation registers the exit handler at most once. A failed registration is
  // tried again on the next call.
  if (!sExitHandlerRegistered)
    sExitHandlerRegistered = std::atexit(fdfExitHandler) == 0;
  sEnvironment = std::make_unique<CEnvironmentTable>();
  sEnvironment->reserve(50);
  sDeferredDeletions.clear();
  sDeferredDeletions.reserve(110);
  // Provisional until the configuration is read: a failing start-up then
  // reports beside the host's working file, not in the current folder.
  sWorkingFilePath = fdfWorkingFileFromEnvironment();
  sWorkingFileSeen = false;

  std::string aWorkingDir;
  if (const char *aEnv = std::getenv("TELLURIX_WORKING_DIR"))
    aWorkingDir = fdfWithSeparator(aEnv);
  // The working folder named in the process environment, if any, overrides the configuration file.
  fdfReadConfiguration(aWorkingDir);

  // Without TELLURIX_BATCH_DIR, the batch folder is the working folder, and the working file path
  // follows from it.
  if (const char *aBatch = std::getenv("TELLURIX_BATCH_DIR")) {
    std::fprintf(stderr, "TELLURIX_BATCH_DIR Found =%s\n", aBatch);
    fdfSetEnvVar(fdfWithSeparator(aBatch).c_str(), "TELLURIX_BATCH_DIR");
  } else {
    fdfSetEnvVar(fdfGetRequiredEnvVar("TELLURIX_WORKING_DIR").c_str(), "TELLURIX_BATCH_DIR");
  }
  sWorkingFilePath = fdfWorkingFileIn(fdfGetRequiredEnvVar("TELLURIX_BATCH_DIR"));
  // Before the trace truncates and the working file is touched.
  if (theFullSet)
    fdfLockRunFolders({fdfGetRequiredEnvVar("TELLURIX_WORKING_DIR"), fdfGetRequiredEnvVar("TELLURIX_BATCH_DIR")});
  fdfSetDummyValue(fdfGetRequiredEnvVar("TELLURIX_DUMMY_VALUE").c_str());
  if (const char *aGcp = std::getenv("TELLURIX_GCP_DATABASE_DIR"))
    fdfSetEnvVar(fdfWithSeparator(aGcp).c_str(), "TELLURIX_GCP_DATABASE_DIR");

  if (!theFullSet)
    return true;
  const std::string aDesDir = fdfGetRequiredEnvVar("TELLURIX_CEOS_DES_FILES_DIR");
  // Both catalogues come from the folder set in TELLURIX_CEOS_DES_FILES_DIR, and either failing to
  // load raises.
  for (auto aEntry : {std::make_pair(&fdfErrorCatalogue(), "tlrx_errors_catalog.des"),
                      std::make_pair(&fdfWarningCatalogue(), "tlrx_warnings_catalog.des")}) {
    const std::string aPath = aDesDir + aEntry.second;
    if (!aEntry.first->load(aPath.c_str()))
      TLRX_RAISE(CTLRX_ERR_FILE_PARSE, aPath.c_str());
  }
  fdfResetWarningCount();
  // The trace is optional and starts empty for each full initialisation; its result is ignored.
  fdfOpenTrace(false);
  // Without its log the host would not see how the run ended.
  if (!fdfOpenTellurixLog())
    TLRX_RAISE(CTLRX_ERR_FILE_OPEN, (fdfGetRequiredEnvVar("TELLURIX_WORKING_DIR") + "Process.log").c_str());
  fdfPrepareWorkingFile();
  return true;
}

// The name is set first, because the banner prints it.
void fdfStartProcess(const char *const *theArgv, int theArgc, const char *theName, const char *theParamText) {
  fdfSetProcessName(theName);
  fdfWriteStartBanner(sLog, theArgv, theArgc, theParamText);
  if (sTracing)
    fdfWriteStartBanner(sTrace, theArgv, theArgc, theParamText);
}

// Goes to the log and, while tracing, to the trace.
void fdfEndBanner() {
  fdfStarsLine(true, true, "\n%s\nEND : %s  -  %s\n%s\n\n", sStars.c_str(), sBanner.c_str(), fdfGetAscTime().c_str(),
               sStars.c_str());
}

namespace {

// With a null file, only the error text is added.
void fdfTraceStreamState(int theAttempt, const std::string &thePath, FILE *theFile) {
  std::string aState = " RDSTATE = ";
  if (theFile != nullptr && std::feof(theFile))
    aState += "End of file reached";
  if (theFile == nullptr || std::ferror(theFile))
    aState += "| A possibly recoverable formatting or conversion error";
  fdfTraceMessage("%d File %s attempt open : %s\n", theAttempt, thePath.c_str(), aState.c_str());
}

// Retries with growing pauses are for a working file that existed and is
// away for a moment; one that never existed is not waited for.
int fdfWorkingFileAttempts(int theAttempts) { return sWorkingFileSeen ? theAttempts : 1; }

// Creates a missing working file with the new percentage and text.
void fdfCreateWorkingFile(const std::string &thePath, int theNew, const char *theText) {
  // While the file has not been seen, only one attempt is made. Otherwise the pause grows with the
  // attempt index, and after ten failures the run is raised as interrupted.
  fdfTraceMessage("getAndSetPerc - Not found the file : %s\n", thePath.c_str());
  const int aAttempts = fdfWorkingFileAttempts(10);
  for (int aAttempt = 0; aAttempt < aAttempts; ++aAttempt) {
    FILE *aFile = std::fopen(thePath.c_str(), "w");
    if (aFile != nullptr) {
      std::fprintf(aFile, "%i\n%s\n", theNew, theText != nullptr ? theText : "");
      std::fclose(aFile);
      sWorkingFileSeen = true;
      return;
    }
    fdfTraceMessage("%d getAndSetPerc - Not found the file : %s  attempt create : \n", aAttempt, thePath.c_str());
    if (aAttempts > 1)
      fdfSleep(aAttempt);
  }
  fdfTraceMessage(" File ERROR %s not found\n", thePath.c_str());
  TLRX_RAISE(CTLRX_ERR_INTERRUPTED, thePath.c_str());
}

// Five tries in "r+" mode so that the file can be read and rewritten in place. Null makes
// getAndSetPerc skip this update without raising.
FILE *fdfOpenWorkingFile(const std::string &thePath) {
  for (int aAttempt = 0; aAttempt < 5; ++aAttempt) {
    FILE *aFile = std::fopen(thePath.c_str(), "r+");
    if (aFile != nullptr)
      return aFile;
    fdfSleep(aAttempt);
    fdfTraceStreamState(aAttempt, thePath, nullptr);
  }
  return nullptr;
}

// A single check when the file has not yet been seen, ten with growing pauses once it has. Finding
// it marks it as seen.
bool fdfWaitForWorkingFile(const std::string &thePath) {
  const int aChecks = fdfWorkingFileAttempts(10);
  for (int aCheck = 0; aCheck < aChecks; ++aCheck) {
    if (fdfExistFile(thePath.c_str())) {
      sWorkingFileSeen = true;
      return true;
    }
    fdfTraceMessage("%d] getAndSetPerc - Not found the file : %s\n", aCheck, thePath.c_str());
    if (aChecks > 1)
      fdfSleep(aCheck);
  }
  return false;
}

} // namespace

// Raises only when a signal is pending, naming it.
void fdfCheckInterruption() {
  const char *aSignal = fdfPendingInterruption();
  if (aSignal == nullptr)
    return;
  fdfTraceMessage("\n EXECUTION INTERRUPTED BY OPERATOR\n");
  TLRX_RAISE_F(CTLRX_ERR_INTERRUPTED, "Interrupted by %s", aSignal);
}

// Order: interruption check, skip an unchanged value or 100 and above, terminal display, removal
// of the "_batch_ok" marker, then the working file is read and rewritten. Example: the file holds
// "45\nLoading\n", and a call with 46 and null text writes "46\nLoading\n". A host value above 100
// in the first line stops the run.
void getAndSetPerc(int thePrevious, int theNew, const char *theText) {
  // A signal costs one test of a flag, so every call checks it.
  fdfCheckInterruption();
  if (theNew == thePrevious || theNew >= 100)
    return;
  fdfShowTerminalProgress(theNew, theText);
  const std::string &aPath = sWorkingFilePath;
  fdfRemoveFile((aPath + "_batch_ok").c_str());
  if (!fdfWaitForWorkingFile(aPath)) {
    fdfCreateWorkingFile(aPath, theNew, theText);
    return;
  }
  FILE *aFile = fdfOpenWorkingFile(aPath);
  if (aFile == nullptr)
    return;
  char aLine1[CTLRX_MAX_LEN_WORKING_LINE + 1] = "";
  char aLine2[CTLRX_MAX_LEN_WORKING_LINE + 1] = "";
  // The second line is kept only when both lines are read. Its line end is cut so that it is not
  // doubled when it is written back.
  if (std::fgets(aLine1, sizeof aLine1, aFile) != nullptr && std::fgets(aLine2, sizeof aLine2, aFile) != nullptr)
    aLine2[std::strcspn(aLine2, "\r\n")] = '\0';
  int aHostValue = 0;
  if (std::sscanf(aLine1, "%i", &aHostValue) == 1 && aHostValue > 100) {
    std::fclose(aFile);
    fdfTraceMessage("\n EXECUTION INTERRUPTED BY OPERATOR\n");
    TLRX_RAISE_F(CTLRX_ERR_INTERRUPTED, "%.200s: the host wrote %d", aPath.c_str(), aHostValue);
  }
  // The status is rewritten from the start of the file while it stays open.
  std::rewind(aFile);
  const int aLen = std::fprintf(aFile, "%i\n%s\n", theNew, theText != nullptr ? theText : aLine2);
  std::fflush(aFile);
  // A shorter status must not leave the tail of the previous one behind.
  if (aLen > 0 && ftruncate(fileno(aFile), aLen) != 0)
    fdfTraceMessage("getAndSetPerc - cannot truncate %s\n", aPath.c_str());
  std::fclose(aFile);
}

// On failure the trace is kept under a dated name. On success the working file is removed, or
// replaced by the warning status when warnings were counted. An oversized log is moved aside. The
// result is theCode when non-zero, else the warning status or 0.
int32_t fdfEndProcess(int32_t theCode, bool theFinalText, bool theSuccessText) {
  std::string aDir;
  // aDir stays empty when the setting is missing, and the steps that need it are then skipped.
  fdfGetEnvVar(aDir, "TELLURIX_WORKING_DIR");
  if (theFinalText) {
    if (theCode != 0)
      fdfLogMessage("\n\n-%s   %s\n\n%s\n\nERROR :\n  %s\n\n", fdfGetProcessName(), sBanner.c_str(),
                    fdfGetAscTime().c_str(), " ");
    else if (theSuccessText)
      fdfLogMessage("\n\nSUCCESSFUL\n\n%s\n\n", fdfGetAscTime().c_str());
    fdfEndBanner();
    fdfCloseTellurixLog();
    fdfCloseTrace();
  }
  // This runs after fdfCloseTrace, so with theFinalText the copy holds the whole trace.
  const std::string aTrace = aDir + "Process.trace";
  if (theCode != 0 && !aDir.empty() && fdfExistFile(aTrace.c_str()))
    fdfCopyFile(aTrace.c_str(), fdfFreeDatedName(aDir, "Process_", fdfGetTimeStamp(), "_trace.txt").c_str(), true);
  if (theCode == 0 && fdfExistFile(sWorkingFilePath.c_str())) {
    if (fdfGetWarningCount() > 0) {
      fdfWriteErrorFile(CTLRX_WARNING_STATUS, "", static_cast<const char *>(nullptr));
    } else {
      fdfRemoveFile(sWorkingFilePath.c_str());
      // Up to 30 more removals while the file still exists. A file that remains is raised as an
      // error, since the host would otherwise see the run as unfinished.
      for (int aAttempt = 0; aAttempt < 30 && fdfExistFile(sWorkingFilePath.c_str()); ++aAttempt) {
        fdfSleep(static_cast<int>(aAttempt * 0.1));
        fdfRemoveFile(sWorkingFilePath.c_str());
      }
      if (fdfExistFile(sWorkingFilePath.c_str()))
        TLRX_RAISE(CTLRX_ERR_WORKING_FILE_REMOVE, sWorkingFilePath.c_str());
    }
  }
  const std::string aLog = aDir + "Process.log";
  if (!aDir.empty() && fdfExistFile(aLog.c_str()) && fdfGetFileSize(aLog.c_str()) > CTLRX_MAX_LOG_SIZE) {
    // Renamed, not copied and removed: a failed copy would lose the history.
    const std::string aAside = fdfFreeDatedName(aDir, "Process_", fdfGetTimeStamp(), "_log.txt");
    if (std::rename(aLog.c_str(), aAside.c_str()) != 0)
      fdfTraceMessage("fdfEndProcess - cannot move %s aside : %s\n", aLog.c_str(), std::strerror(errno));
  }
  // A run that failed after warnings ends as the failure it is.
  if (theCode != 0)
    return theCode;
  return fdfGetWarningCount() > 0 ? CTLRX_WARNING_STATUS : 0;
}

// Names are queued in order and removed only at exit.
void fdfAddDeferredDeletion(const char *theFileName) { sDeferredDeletions.emplace_back(theFileName); }
