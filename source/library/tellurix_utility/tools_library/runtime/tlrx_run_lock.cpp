// One run at a time per working and batch folder.
#include "tlrx_run_lock.h"

#include "tlrx_errors.h"
#include "tlrx_platform.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <unistd.h>

namespace {

constexpr double CTLRX_LOCK_POLL_SECONDS = 0.2;

// The lock files this process holds, with their descriptors. A start-up
// again in the same process (the library tests) keeps what it asks again and
// lets the rest go.
std::map<std::string, int> sHeld;

// The descriptor of theLock once taken, or CTLRX_LOCK_FAILED.
int fdfWaitForLock(const std::string &theLock) {
  for (bool aSaid = false;; aSaid = true) {
    const int aFd = fdfTryLockFile(theLock);
    if (aFd != CTLRX_LOCK_BUSY)
      return aFd;
    if (!aSaid)
      std::fprintf(stderr, "Another run holds %s: waiting for it to end\n", theLock.c_str());
    if (const char *aSignal = fdfPendingInterruption()) {
      std::fprintf(stderr, "Interrupted by %s while waiting for %s\n", aSignal, theLock.c_str());
      fdfExitProcess(CTLRX_ERR_INTERRUPTED);
    }
    fdfSleep(CTLRX_LOCK_POLL_SECONDS);
  }
}

} // namespace

void fdfLockRunFolders(const std::vector<std::string> &theFolders) {
  std::vector<std::string> aLocks;
  for (std::string aFolder : theFolders) {
    while (aFolder.size() > 1 && aFolder.back() == CTLRX_PATH_SEPARATOR)
      aFolder.pop_back();
    aLocks.push_back(fdfCanonicalPath(aFolder) + CTLRX_PATH_SEPARATOR + "Process.lock");
  }
  std::sort(aLocks.begin(), aLocks.end());
  aLocks.erase(std::unique(aLocks.begin(), aLocks.end()), aLocks.end());
  std::map<std::string, int> aHeld;
  for (const std::string &aLock : aLocks) {
    const auto aKept = sHeld.find(aLock);
    const int aFd = aKept != sHeld.end() ? aKept->second : fdfWaitForLock(aLock);
    if (aKept != sHeld.end())
      sHeld.erase(aKept);
    if (aFd >= 0)
      aHeld[aLock] = aFd;
  }
  for (const auto &aOld : sHeld)
    close(aOld.second);
  sHeld = std::move(aHeld);
}

void fdfUnlockRunFolders() { fdfLockRunFolders({}); }
