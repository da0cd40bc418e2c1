// Faults a run meets on a busy machine, survived: a run killed outright and
// rerun; an output folder that refuses files and a file-size limit, which end
// in the numbered write error with no result left; a host that removes or
// rewrites the working file mid-way; two runs pointed at one working folder.
#include "tlrx_command_test_support.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

class FaultsTest : public CommandTest {
protected:
  void SetUp() override {
    CommandTest::SetUp();
    // Long enough to be caught mid-way: 6000 lines of speckle, one thread.
    simulate({"series", "--out", file("s"), "--count", "1", "--lines", "6000", "--pixels", "400", "--seed", "3"});
    tlrxWriteConfiguration(mDir.path(), {{12, "ACTIVE"}});
  }

  // A new folder under the test folder, with its separator.
  std::string folder(const std::string &theName, mode_t theMode = 0755) const {
    const std::string aFolder = file(theName + "/");
    EXPECT_EQ(mkdir(aFolder.c_str(), theMode), 0) << aFolder;
    EXPECT_EQ(chmod(aFolder.c_str(), theMode), 0) << aFolder; // past the umask
    return aFolder;
  }

  // The texture of the scene into theOut + "t.img", with theWork as working
  // and batch folder. /bin/sh runs theLaunch, which ends by exec'ing the
  // program ("$0" "$@"), after writing its process id, then the program's,
  // to theOut's name + ".pid" beside the folder.
  std::future<STLRXRun> start(const std::string &theOut, const std::string &theWork,
                              const std::string &theLaunch = "exec \"$0\" \"$@\"") const {
    const std::string aControl = theOut.substr(0, theOut.size() - 1);
    tlrxWriteFile(aControl + ".args", "arguments\n" + file("s_01") + "\n" + theOut + "t.img\n0\n15\n15\nx\nNO\n0\n");
    const std::string aScript = "echo $$ > '" + aControl + ".pid'; " + theLaunch;
    const std::vector<std::string> aArgs = {"-c", aScript, tlrxBinPath("main_features_extraction"),
                                            "main_texture#" + aControl + ".args"};
    const std::map<std::string, std::string> aEnv = {{"TELLURIX_WORKING_DIR", theWork},
                                                     {"TELLURIX_BATCH_DIR", theWork},
                                                     {"TELLURIX_INIT_DIR", mDir.path()},
                                                     {"TELLURIX_THREADS", "1"}};
    return std::async(std::launch::async, [=] { return tlrxRun("/bin/sh", aArgs, theWork, aEnv); });
  }
  STLRXRun run(const std::string &theOut, const std::string &theLaunch = "exec \"$0\" \"$@\"") const {
    return start(theOut, mDir.path(), theLaunch).get();
  }
  int pid(const std::string &theOut) const {
    return std::atoi(tlrxReadFile(theOut.substr(0, theOut.size() - 1) + ".pid").c_str());
  }
  // Waits until the run started for theOut is the program itself.
  void runningProgram(const std::string &theOut) const {
    for (;; std::this_thread::sleep_for(1ms)) {
      char aTarget[4096];
      const std::string aExe = "/proc/" + std::to_string(pid(theOut)) + "/exe";
      const ssize_t aLength = readlink(aExe.c_str(), aTarget, sizeof aTarget);
      if (aLength > 0 && tlrxContains(std::string(aTarget, static_cast<size_t>(aLength)), "main_features_extraction"))
        return;
    }
  }

  // A reference texture, made once without any fault.
  std::vector<std::string> reference() {
    const std::string aOut = folder("reference");
    const STLRXRun aRun = run(aOut);
    EXPECT_EQ(aRun.mExitStatus, 0) << aRun.mOutput << error();
    return tlrxFolderContents(aOut);
  }
};

} // namespace

// SIGKILL leaves no time to clean up: only parts are left, under names no
// reader takes for the result; the rerun removes them and writes the result
// the run would have written.
TEST_F(FaultsTest, RunKilledMidWayLeavesOnlyPartsAndItsRerunWritesTheSameResult) {
  const std::vector<std::string> aReference = reference();
  const std::string aOut = folder("killed");
  resetWorking();
  std::future<STLRXRun> aRun = start(aOut, mDir.path());
  ASSERT_TRUE(tlrxReachedTenPercent(aRun, working())) << aRun.get().mOutput;
  ASSERT_EQ(kill(pid(aOut), SIGKILL), 0);
  EXPECT_EQ(aRun.get().mExitStatus, 128 + SIGKILL);
  const std::vector<std::string> aLeft = tlrxFolderNames(aOut);
  ASSERT_FALSE(aLeft.empty());
  for (const std::string &aName : aLeft)
    EXPECT_EQ(aName.rfind("t.img.part-" + std::to_string(pid(aOut)), 0), 0u) << aName;

  resetWorking();
  const STLRXRun aRerun = run(aOut);
  ASSERT_EQ(aRerun.mExitStatus, 0) << aRerun.mOutput << error();
  tlrxExpectSameFolders(aReference, tlrxFolderContents(aOut), "rerun after SIGKILL");
}

// A folder the run may not write in (for the superuser too: the run drops
// to user nobody) and a file-size limit with SIGXFSZ ignored, so that the
// write fails instead of killing the run, both end in the write error, exit
// status 5, with nothing left in the output folder.
TEST_F(FaultsTest, OutputThatCannotBeWrittenEndsInTheWriteErrorWithNoResult) {
  const bool aRoot = geteuid() == 0;
  const struct {
    const char *mCase;
    mode_t mMode;
    std::string mLaunch;
  } aCases[] = {
      {"folder without write permission", 0555,
       aRoot ? "exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$0\" \"$@\"" : "exec \"$0\" \"$@\""},
      {"file-size limit of 32 kB", 0777, "trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$@\""},
  };
  // The run as nobody reaches the inputs and writes in its own working folder.
  ASSERT_EQ(chmod(mDir.path().c_str(), 0755), 0);
  for (size_t k = 0; k < std::size(aCases); ++k) {
    SCOPED_TRACE(aCases[k].mCase);
    const std::string aWork = folder("work" + std::to_string(k), 0777);
    tlrxWriteFile(aWork + "Process.working", "0\nhost\n");
    ASSERT_EQ(chmod((aWork + "Process.working").c_str(), 0666), 0);
    const std::string aOut = folder("out" + std::to_string(k), aCases[k].mMode);
    const STLRXRun aRun = start(aOut, aWork, aCases[k].mLaunch).get();
    EXPECT_EQ(aRun.mExitStatus, 5) << aRun.mOutput;
    const std::string aError = tlrxReadFile(aWork + "Process.working_error");
    EXPECT_TRUE(tlrxNamesCode(aError, 261124)) << aError;
    EXPECT_TRUE(tlrxContains(aError, aOut + "t.img")) << aError;
    EXPECT_EQ(tlrxReadFile(aWork + "Process.working").substr(0, 3), "-1\n");
    EXPECT_TRUE(tlrxFolderNames(aOut).empty()) << tlrxFolderNames(aOut).front();
  }
}

// The host removes the working file mid-way and puts it back once the run
// has missed it (the run waits for it), or rewrites it with a percentage and
// a text of its own, or empties it: the run goes on, writes the result it
// would have written and removes the working file at its end.
TEST_F(FaultsTest, HostRemovingOrRewritingTheWorkingFileMidWayIsSurvived) {
  const std::vector<std::string> aReference = reference();
  const struct {
    const char *mCase;
    std::function<void()> mHost;
  } aCases[] = {
      {"removed, back once missed",
       [&] {
         std::remove(working().c_str());
         while (!tlrxContains(trace(), "0] getAndSetPerc - Not found the file : " + working()))
           std::this_thread::sleep_for(1ms);
         resetWorking("50");
       }},
      {"rewritten", [&] { tlrxWriteFile(working(), "37\n" + std::string(1000, 'h') + "\n"); }},
      {"emptied", [&] { tlrxWriteFile(working(), ""); }},
  };
  for (size_t k = 0; k < std::size(aCases); ++k) {
    SCOPED_TRACE(aCases[k].mCase);
    resetWorking();
    const std::string aOut = folder("host" + std::to_string(k));
    std::future<STLRXRun> aRun = start(aOut, mDir.path());
    ASSERT_TRUE(tlrxReachedTenPercent(aRun, working())) << aRun.get().mOutput;
    aCases[k].mHost();
    const STLRXRun aResult = aRun.get();
    ASSERT_EQ(aResult.mExitStatus, 0) << aResult.mOutput << error();
    tlrxExpectSameFolders(aReference, tlrxFolderContents(aOut), aCases[k].mCase);
    EXPECT_FALSE(tlrxFileExists(working()));
  }
}

// A second run pointed at a working folder in use waits for the first to
// end, touching nothing meanwhile (the host's working file, the log and the
// trace are the first run's), then runs; SIGTERM while it waits ends it with
// the interruption's status, still touching nothing.
TEST_F(FaultsTest, SecondRunInAWorkingFolderInUseWaitsForTheFirst) {
  const std::vector<std::string> aReference = reference();
  std::remove(file("Process.log").c_str());
  resetWorking("42");
  // This test plays the first run: it holds the folder's lock.
  const int aLock = open(file("Process.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(flock(aLock, LOCK_EX), 0);
  const std::string aTerminated = folder("terminated");
  std::future<STLRXRun> aWaiting = start(aTerminated, mDir.path());
  const std::string aOut = folder("second");
  std::future<STLRXRun> aSecond = start(aOut, mDir.path());
  // SIGTERM once the program runs (not the shell before it) and has had
  // time to reach the lock.
  runningProgram(aTerminated);
  std::this_thread::sleep_for(1s);
  ASSERT_EQ(kill(pid(aTerminated), SIGTERM), 0);
  const STLRXRun aInterrupted = aWaiting.get();
  EXPECT_EQ(aInterrupted.mExitStatus, 6) << aInterrupted.mOutput;
  EXPECT_TRUE(tlrxContains(aInterrupted.mOutput, "Another run holds " + file("Process.lock") +
                                                     ": waiting for it to end\nInterrupted by SIGTERM while waiting"))
      << aInterrupted.mOutput;
  EXPECT_EQ(aSecond.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(tlrxReadFile(working()), "42\nhost\n");
  EXPECT_FALSE(tlrxFileExists(file("Process.log")));
  EXPECT_TRUE(tlrxFolderNames(aTerminated).empty());
  EXPECT_TRUE(tlrxFolderNames(aOut).empty());

  close(aLock);
  const STLRXRun aRun = aSecond.get();
  ASSERT_EQ(aRun.mExitStatus, 0) << aRun.mOutput << error();
  tlrxExpectSameFolders(aReference, tlrxFolderContents(aOut), "second run");

  // Two real runs started together in one folder: each writes its own result.
  resetWorking();
  const std::string aFirst = folder("together1"), aOther = folder("together2");
  std::future<STLRXRun> aRuns[] = {start(aFirst, mDir.path()), start(aOther, mDir.path())};
  for (std::future<STLRXRun> &aTogether : aRuns)
    EXPECT_EQ(aTogether.get().mExitStatus, 0);
  for (const std::string &aFolder : {aFirst, aOther})
    tlrxExpectSameFolders(aReference, tlrxFolderContents(aFolder), aFolder);
}
