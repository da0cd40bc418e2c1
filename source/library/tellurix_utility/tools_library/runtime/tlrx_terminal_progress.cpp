// Progress and outcome lines on the terminal the run was started from.
#include "tlrx_terminal_progress.h"

#include "tlrx_enviroment.h"
#include "tlrx_platform.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

// Whether a progress line is open (written and not yet ended by a newline).
bool sLineOpen = false;

void fdfWriteAll(int theFd, const std::string &theText) {
  size_t aDone = 0;
  while (aDone < theText.size()) {
    const ssize_t aWritten = write(theFd, theText.data() + aDone, theText.size() - aDone);
    if (aWritten <= 0)
      return; // a terminal that went away is no reason to stop a run
    aDone += static_cast<size_t>(aWritten);
  }
}

} // namespace

std::string fdfTerminalProgressLine(int thePercent, const char *theProcess, const char *theText, int theColumns) {
  char aLine[512];
  const bool aHasText = theText != nullptr && *theText != '\0';
  while (*theProcess == ' ')
    ++theProcess;
  std::snprintf(aLine, sizeof aLine, "%3d %% %.200s%s%.200s", thePercent, theProcess, aHasText ? ": " : "",
                aHasText ? theText : "");
  // One column short of the width, so the cursor never wraps to a new line.
  std::string aText(aLine);
  aText.resize(std::min(aText.size(), static_cast<size_t>(std::max(theColumns - 1, 8))));
  return "\r" + aText + "\033[K";
}

std::string fdfTerminalErrorLine(int32_t theCode, const char *theText, const std::string &theMessage,
                                 const std::string &theErrorFile) {
  char aLine[1024];
  std::snprintf(aLine, sizeof aLine, "main_features_extraction: error %d (%.200s)%s%.400s\n", static_cast<int>(theCode),
                theText != nullptr ? theText : "", theMessage.empty() ? "" : ": ", theMessage.c_str());
  return aLine + (theErrorFile.empty() ? std::string() : "  see " + theErrorFile + "\n");
}

void fdfShowTerminalProgress(int thePercent, const char *theText) {
  const int aFd = fdfTerminalStderr();
  if (aFd < 0)
    return;
  fdfWriteAll(aFd, fdfTerminalProgressLine(thePercent, fdfGetProcessName(), theText, fdfTerminalColumns(aFd)));
  sLineOpen = true;
}

void fdfCloseTerminalProgress(bool theSuccess) {
  const int aFd = fdfTerminalStderr();
  if (aFd < 0 || !sLineOpen)
    return;
  sLineOpen = false;
  fdfWriteAll(aFd, theSuccess ? fdfTerminalProgressLine(100, "done", nullptr, fdfTerminalColumns(aFd)) + "\n" : "\n");
}

void fdfShowTerminalError(int32_t theCode, const char *theText, const std::string &theMessage,
                          const std::string &theErrorFile) {
  const int aFd = fdfTerminalStderr();
  if (aFd >= 0)
    fdfWriteAll(aFd, fdfTerminalErrorLine(theCode, theText, theMessage, theErrorFile));
}
