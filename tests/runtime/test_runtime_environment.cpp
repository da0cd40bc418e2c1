// The runtime in throw mode: start-up configuration, settings, trace and log,
// progress protocol, closing step; error codes against the catalogue and the
// README, exit statuses, the exception record, the error file and warnings.
#include "tlrx_command_test_support.h"
#include "tlrx_enviroment.h"
#include "tlrx_platform.h"
#include "tlrx_run_lock.h"
#include "tlrx_terminal_progress.h"

#include <cmath>
#include <csignal>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each duration passed to the sleep hook is appended here, so tests can check wait and retry
// schedules without real delays. SetUp clears it before each test.
std::vector<double> sSleeps;
// Resolved once at static initialisation from tlrxDataDir(). It is the same catalogue that the
// runtime's error texts come from.
const std::string sCatalogue = tlrxDataDir() + "/des_files/tlrx_errors_catalog.des";

// Adds to CommandTest a recording sleep hook and a start-up that reads a configuration written
// into the test's temporary folder.
class EnvironmentTest : public CommandTest {
protected:
  // The hook that was active before SetUp, put back in TearDown so later tests sleep as before.
  TLRXSleepFunction mOldSleep = nullptr;
  void SetUp() override {
    CommandTest::SetUp();
    sSleeps.clear();
    // The lambda captures nothing, so it can reach sSleeps only because sSleeps is a
    // namespace-level variable.
    mOldSleep = fdfSetSleepFunction([](double theSeconds) { sSleeps.push_back(theSeconds); });
  }
  void TearDown() override { fdfSetSleepFunction(mOldSleep); }

  // Starts the runtime on a configuration written into the temporary folder.
  void startWith(const std::map<int, std::string> &theLines) {
    tlrxWriteConfiguration(mDir.path(), theLines);
    // Points start-up at the temporary folder only for this one initialisation.
    setenv("TELLURIX_INIT_DIR", mDir.path().c_str(), 1);
    fdfInitEnvironment(true, "banner");
    // Restores the shared configuration folder, so any later start-up reads the normal
    // configuration again.
    setenv("TELLURIX_INIT_DIR", tlrxConfigDir().c_str(), 1);
  }
};

} // namespace

TEST_F(EnvironmentTest, SettingsFoldersProcessNameAndConfigurationLines) {
  // Setting the same name twice keeps the later value.
  fdfSetEnvVar("one", "MY_SETTING");
  fdfSetEnvVar("two", "MY_SETTING");
  std::string aValue;
  ASSERT_TRUE(fdfGetEnvVar(aValue, "MY_SETTING"));
  EXPECT_EQ(aValue, "two");
  // Lookup needs the exact name; a name one character short is not found.
  EXPECT_FALSE(fdfGetEnvVar(aValue, "MY_SETTIN"));
  // A missing required setting raises 783360 and carries the setting's name as its message.
  EXPECT_EQ(tlrxRaisedCode([] { fdfGetRequiredEnvVar("NOT_THERE"); }, &aValue), 783360);
  EXPECT_EQ(aValue, "NOT_THERE");
  // The fixture points both the working and the batch folder at the temporary folder.
  EXPECT_EQ(fdfGetRequiredEnvVar("TELLURIX_WORKING_DIR"), mDir.path());
  EXPECT_EQ(fdfGetRequiredEnvVar("TELLURIX_BATCH_DIR"), mDir.path());
  EXPECT_EQ(fdfGetWorkingFilePath(), working());
  // Stored process names carry a leading space; with none set, the name reads " -".
  EXPECT_STREQ(fdfGetProcessName(), " -");
  fdfSetProcessName(std::string(500, 'n').c_str());
  // A 500-character name is cut to 80 characters, the leading space included.
  EXPECT_EQ(std::strlen(fdfGetProcessName()), 80u);
  fdfSetProcessName("a\nb\rc");
  // Line breaks of either kind become spaces, so the name stays on one line.
  EXPECT_STREQ(fdfGetProcessName(), " a b c");
  // Configuration lines drop a stray last character and "\r"; an overlong one is cut, shifting none.
  startWith({{1, "/keys/x"}, {5, "/maps/\r"}, {11, "MSBF\r"}, {14, "-9999"}});
  EXPECT_EQ(fdfGetRequiredEnvVar("TELLURIX_KEY_FILES_DIR"), "/keys/");
  EXPECT_EQ(fdfGetRequiredEnvVar("TELLURIX_MAP_FILES_DIR"), "/maps/");
  EXPECT_EQ(fdfGetRequiredEnvVar("TELLURIX_DEFAULT_BYTE_ORDER"), "MSBF");
  EXPECT_EQ(fdfGetDummyValue(), -9999.0f);
  EXPECT_EQ(fdfGetDummyValueDouble(), -9999.0);
  startWith({{9, std::string(2000, 'd')}});
  EXPECT_EQ(fdfGetRequiredEnvVar("TELLURIX_OTHER_01_DES_FILES_DIR").size(), 511u);
  EXPECT_EQ(fdfGetRequiredEnvVar("TELLURIX_DEFAULT_BYTE_ORDER"), "LSBF");
  // A NaN dummy value has all exponent and mantissa bits set.
  for (const char *aSetting : {"NaN", "NaNQ-anything"}) {
    fdfSetDummyValue(aSetting);
    EXPECT_TRUE(std::isnan(fdfGetDummyValueDouble()));
    // Both spellings must give the float whose 32 bits are all set except the sign.
    const float aFloat = fdfGetDummyValue();
    uint32_t aBits;
    // memcpy reads the float's bits without type punning through a pointer cast.
    std::memcpy(&aBits, &aFloat, sizeof aBits);
    EXPECT_EQ(aBits, 0x7fffffffu);
  }
  // A plain number replaces the NaN value again.
  fdfSetDummyValue("0.25");
  EXPECT_EQ(fdfGetDummyValue(), 0.25f);
}

// Start-up creates a missing working file (and traces it when tracing is
// on) and keeps a prepared one.
TEST_F(EnvironmentTest, TraceOnlyWhenActiveAndStartUpCreatesAMissingWorkingFile) {
  EXPECT_FALSE(fdfIsTracing());
  EXPECT_FALSE(tlrxFileExists(file("Process.trace")));
  // With the file gone, the start-up below has to create it and trace that it did.
  std::remove(working().c_str());
  startWith({{12, "ACTIVE"}});
  EXPECT_TRUE(fdfIsTracing());
  EXPECT_TRUE(fdfWorkingFileSeen());
  fdfTraceMessage("hello %d\n", 42);
  fdfCloseTrace();
  EXPECT_EQ(trace().substr(0, 15), "OpenTrace 1  2\n");
  EXPECT_TRUE(tlrxContains(trace(), "hello 42\n"));
  EXPECT_TRUE(tlrxContains(trace(), "fdfInitEnvironment - Not found the working file, created : " + working() + "\n"))
      << trace();
  // The file created at start-up holds 0 as the value and an empty text line.
  EXPECT_EQ(tlrxReadFile(working()), "0\n\n");
  // Tracing also creates companion files named after the three standard streams.
  for (const char *aSuffix : {"_cerr.txt", "_cout.txt", "_clog.txt"})
    EXPECT_TRUE(tlrxFileExists(file(std::string("Process.trace") + aSuffix))) << aSuffix;
  // A working file prepared by a host before start-up must come through the start-up unchanged.
  tlrxWriteFile(working(), "7\nhost\n");
  tlrxStartLibraryEnvironment(mDir.path());
  EXPECT_EQ(tlrxReadFile(working()), "7\nhost\n");
  EXPECT_TRUE(fdfWorkingFileSeen());
}

TEST_F(EnvironmentTest, LogIsBoundedAndBannersListArgumentsLiterallyAndEndTheirTimeLine) {
  // An oversized message is still reported as logged, yet the log stays near 25000 bytes instead
  // of 60000.
  EXPECT_TRUE(fdfLogMessage("%s", std::string(60000, 'L').c_str()));
  EXPECT_LT(log().size(), 25000u + 1000u);
  // The "%s" inside an argument checks that arguments are copied as text, not used as a format.
  const char *aArgs[] = {"ratio_images", "in%s.raw"};
  fdfStartProcess(aArgs, 2, "Ratio", nullptr);
  // The banner text holds "%n" and "%s" and must appear unchanged, so it is never expanded as a
  // format.
  fdfStartProcess(nullptr, 0, "Texture", "text with %n and %s\n");
  const std::string aStars(160, '*');
  EXPECT_TRUE(tlrxContains(log(), "\n\n\n" + aStars + "\nSTART :  Ratio  [ Tellurix test banner ]\n"));
  EXPECT_TRUE(tlrxContains(log(), " Parameter 0 (ratio_images)\n Parameter 1 (in%s.raw)\n\n" + aStars));
  EXPECT_TRUE(tlrxContains(log(), "text with %n and %s\n"));
  // The END banner ends the time's line (24 characters) before the stars.
  fdfEndBanner();
  const std::string aLog = log(), aHead = "\n" + aStars + "\nEND : Tellurix test banner  -  ";
  const size_t aAt = aLog.find(aHead);
  ASSERT_NE(aAt, std::string::npos) << aLog;
  // The END head is followed by exactly 24 characters of time, then two line breaks, the star line
  // and two more line breaks, ending the log.
  EXPECT_EQ(aLog.substr(aAt + aHead.size() + 24), "\n\n" + aStars + "\n\n");
}

TEST_F(EnvironmentTest, ProgressRewritesValueAndTextUnlessUnchangedOrCompleteAndTheHostCanInterrupt) {
  tlrxWriteFile(working(), "5\na rather long host status text\n");
  // An unchanged value (5 to 5) leaves the host's file alone, and so does a value of 100.
  getAndSetPerc(5, 5, "x");
  getAndSetPerc(5, 100, "x");
  EXPECT_EQ(tlrxReadFile(working()), "5\na rather long host status text\n");
  // A marker the host leaves next to the working file.
  tlrxWriteFile(working() + "_batch_ok", "");
  // A null text keeps the host's text line and rewrites only the value; the write also removes the
  // marker.
  getAndSetPerc(5, 42, nullptr);
  EXPECT_EQ(tlrxReadFile(working()), "42\na rather long host status text\n");
  EXPECT_FALSE(tlrxFileExists(working() + "_batch_ok"));
  // A new text replaces the old, shorter than it, with no tail of the long host text left behind.
  getAndSetPerc(42, 7, "step");
  EXPECT_EQ(tlrxReadFile(working()), "7\nstep\n");
  // No waiting happened, since the working file existed on every update.
  EXPECT_TRUE(sSleeps.empty());
  // A host value above 100 interrupts the run.
  tlrxWriteFile(working(), "101\nhost\n");
  // The host's 101 interrupts with 326400, and the file is left as the host wrote it.
  EXPECT_EQ(tlrxRaisedCode([] { getAndSetPerc(-1, 0, nullptr); }), 326400);
  EXPECT_EQ(tlrxReadFile(working()), "101\nhost\n");
  // A value of exactly 100 is not above 100 and does not interrupt.
  tlrxWriteFile(working(), "100\nhost\n");
  EXPECT_EQ(tlrxRaisedCode([] { getAndSetPerc(-1, 0, nullptr); }), 0);
}

// A working file never seen is created at once; one that existed and went
// away during the run is waited for, then created.
TEST_F(EnvironmentTest, MissingWorkingFileIsCreatedWaitingOnlyForOneThatExistedOrInterrupts) {
  // The fixture's start-up saw this file, so it now counts as one that existed and then went away.
  ASSERT_EQ(std::remove(working().c_str()), 0);
  getAndSetPerc(-1, 3, "created");
  // Ten checks wait 0, 1, …, 9 seconds (45 seconds in all) before the file is created with the new
  // value and text.
  EXPECT_EQ(sSleeps, std::vector<double>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(tlrxReadFile(working()), "3\ncreated\n");
  sSleeps.clear();
  const std::string aOther = file("other.working");
  // A path that does not exist when set counts as never seen, so the next update creates it at
  // once.
  fdfSetWorkingFilePath(aOther);
  EXPECT_FALSE(fdfWorkingFileSeen());
  getAndSetPerc(-1, 3, "created");
  EXPECT_TRUE(sSleeps.empty());
  EXPECT_EQ(tlrxReadFile(aOther), "3\ncreated\n");
  EXPECT_TRUE(fdfWorkingFileSeen());
  // In a folder that went away, one that existed is retried (10 checks, 10
  // creations), one that never existed tried once; both interrupt the run.
  const std::string aFolder = file("batch");
  for (const bool aExisted : {true, false}) {
    ASSERT_EQ(mkdir(aFolder.c_str(), 0755), 0);
    tlrxWriteFile(aFolder + "/Process.working", "1\nhost\n");
    // Which name is used decides whether the path points at a file that existed when it was set.
    const std::string aPath = aFolder + (aExisted ? "/Process.working" : "/never.working");
    // The path is set while Process.working still exists, before the file and folder are removed.
    fdfSetWorkingFilePath(aPath);
    std::remove((aFolder + "/Process.working").c_str());
    rmdir(aFolder.c_str());
    sSleeps.clear();
    std::string aMessage;
    // With the folder gone no creation can succeed. Both cases raise 326400, with the path as the
    // message.
    EXPECT_EQ(tlrxRaisedCode([] { getAndSetPerc(-1, 3, nullptr); }, &aMessage), 326400) << aExisted;
    EXPECT_EQ(aMessage, aPath);
    // Twenty sleeps (10 checks and 10 creations) for the file that existed, none for the one never
    // seen.
    EXPECT_EQ(sSleeps.size(), aExisted ? 20u : 0u) << aExisted;
  }
}

TEST_F(EnvironmentTest, SignalStopsTheRunAtItsNextProgressCheck) {
  for (const auto &[aSignal, aText] : {std::pair<int, const char *>{SIGTERM, "Interrupted by SIGTERM"},
                                       std::pair<int, const char *>{SIGINT, "Interrupted by SIGINT"}}) {
    // A fresh start-up each round, so the first signal's request cannot carry over into the second
    // round.
    tlrxStartLibraryEnvironment(mDir.path());
    tlrxWriteFile(working(), "5\nhost\n");
    getAndSetPerc(5, 6, nullptr);
    // std::raise runs the handler before returning, so the request is noted before the next line.
    ASSERT_EQ(std::raise(aSignal), 0);
    // The handler only noted it; the next update checks, even an unchanged one.
    EXPECT_EQ(tlrxReadFile(working()), "6\nhost\n");
    std::string aMessage;
    // The stop happens even though the value does not change. Its message names the signal.
    EXPECT_EQ(tlrxRaisedCode([] { getAndSetPerc(6, 6, nullptr); }, &aMessage), 326400);
    EXPECT_EQ(aMessage, aText);
    // The first stop does not clear the request; a plain check raises again.
    EXPECT_EQ(tlrxRaisedCode([] { fdfCheckInterruption(); }), 326400);
    // Neither stop wrote to the working file.
    EXPECT_EQ(tlrxReadFile(working()), "6\nhost\n");
  }
  tlrxStartLibraryEnvironment(mDir.path()); // a new start-up forgets an earlier request
  EXPECT_EQ(tlrxRaisedCode([] { getAndSetPerc(6, 7, nullptr); }), 0);
}

TEST_F(EnvironmentTest, CleanEndRemovesTheWorkingFileOrRaises261120AfterThirtyAttempts) {
  // A success with no warnings removes the working file.
  fdfEndProcess(0, false, false);
  EXPECT_FALSE(tlrxFileExists(working()));
  // A non-empty folder at the working path makes every removal fail.
  ASSERT_EQ(mkdir(working().c_str(), 0755), 0);
  tlrxWriteFile(working() + "/keep", "x");
  EXPECT_EQ(tlrxRaisedCode([] { fdfEndProcess(0, false, false); }), 261120);
  // Thirty attempts are recorded. The tenth sleep is 0, the eleventh 1 and the thirtieth 2.
  ASSERT_EQ(sSleeps.size(), 30u);
  EXPECT_EQ(sSleeps[9], 0);
  EXPECT_EQ(sSleeps[10], 1);
  EXPECT_EQ(sSleeps[29], 2);
  // Still a folder that can be entered: its mode was never touched.
  const mode_t aMask = umask(0);
  umask(aMask);
  struct stat aStat;
  ASSERT_EQ(stat(working().c_str(), &aStat), 0);
  // The folder's permissions are still those from mkdir under the current mask.
  EXPECT_EQ(aStat.st_mode & 0777, 0755u & ~aMask);
  EXPECT_EQ(tlrxReadFile(working() + "/keep"), "x");
}

TEST(DatedCopies, NameTakesTheFirstFreeCounter) {
  CTempDir aDir;
  // A fixed stamp keeps the expected names predictable.
  auto aFree = [&aDir](const char *thePrefix, const char *theSuffix) {
    return fdfFreeDatedName(aDir.path(), thePrefix, "20260101093000", theSuffix);
  };
  EXPECT_EQ(aFree("Process_", "_log.txt"), aDir.file("Process_20260101093000_log.txt"));
  tlrxWriteFile(aDir.file("Process_20260101093000_log.txt"), "first");
  // With the plain name taken, the counter goes between the stamp and the suffix: _1, then _2.
  EXPECT_EQ(aFree("Process_", "_log.txt"), aDir.file("Process_20260101093000_1_log.txt"));
  tlrxWriteFile(aDir.file("Process_20260101093000_1_log.txt"), "second");
  EXPECT_EQ(aFree("Process_", "_log.txt"), aDir.file("Process_20260101093000_2_log.txt"));
  // A dangling link takes its name too: a copy would write through it.
  ASSERT_EQ(symlink(aDir.file("nowhere").c_str(), aDir.file("Process_20260101093000_trace.txt").c_str()), 0);
  EXPECT_EQ(aFree("Process_", "_trace.txt"), aDir.file("Process_20260101093000_1_trace.txt"));
  tlrxWriteFile(aDir.file("Process20260101093000.trace"), "saved");
  // With the prefix "Process" and the suffix ".trace", the counter is still put just before the
  // suffix.
  EXPECT_EQ(aFree("Process", ".trace"), aDir.file("Process20260101093000_1.trace"));
}

TEST_F(EnvironmentTest, TraceCopiesOfFailedRunsAreAllKeptAndABigLogIsMovedAside) {
  for (int i = 0; i < 3; ++i) {
    tlrxWriteFile(file("Process.trace"), "trace " + std::to_string(i));
    // Each failed end returns its own code and keeps a dated copy of that run's trace.
    EXPECT_EQ(fdfEndProcess(456963, false, false), 456963);
  }
  const STLRXRun aTraces =
      tlrxRun("/bin/sh", {"-c", "for f in Process_*_trace.txt; do cat $f; echo; done | sort"}, mDir.path());
  EXPECT_EQ(aTraces.mOutput, "trace 0\ntrace 1\ntrace 2\n");
  // A log above one million bytes is moved aside under a log name.
  tlrxWriteFile(file("Process.log"), std::string(1000000, 'x'));
  fdfEndProcess(0, false, false);
  EXPECT_TRUE(tlrxFileExists(file("Process.log")));
  // One byte more and the log is moved aside.
  tlrxWriteFile(file("Process.log"), std::string(1000001, 'x'));
  fdfEndProcess(0, false, false);
  EXPECT_FALSE(tlrxFileExists(file("Process.log")));
  const STLRXRun aLogs = tlrxRun("/bin/sh", {"-c", "ls Process_*_log.txt"}, mDir.path());
  // A single dated log name is listed. Only the length is compared, since the stamp differs from
  // run to run.
  EXPECT_EQ(aLogs.mOutput.size(), std::string("Process_20261206101010_log.txt\n").size()) << aLogs.mOutput;
}

// Warnings write their log blocks and count; the count decides only between
// success and the warning status: a run that warned and then failed ends as
// the failure (it used to exit 2).
TEST_F(EnvironmentTest, WarningsWriteTheirLogBlocksAndNeverHideAFailure) {
  fdfResetWarningCount();
  // The short form writes the catalogue texts and then the message on its own line. The full form
  // puts the message in parentheses after the texts.
  TLRX_SHORT_WARNING(130561, "lines padded");
  TLRX_WARNING(261126, "cannot rename");
  EXPECT_EQ(fdfGetWarningCount(), 2);
  EXPECT_TRUE(tlrxContains(log(), "\n\nWARNING : [ERROR ID : 130561] RASTER OUTPUT WARNING [Raster lines never "
                                  "written were padded with zeros]\n  lines padded \n\n"));
  EXPECT_TRUE(tlrxContains(log(), "\nWARNING : [ERROR ID : 261126]FILE ACCESS ERROR [File cannot be renamed] (cannot "
                                  "rename)"));
  // Warnings do not change a failure: its code comes back, and the exit status of 456963 is 8.
  EXPECT_EQ(fdfEndProcess(456963, false, false), 456963);
  EXPECT_EQ(fdfExitStatus(fdfEndProcess(456963, false, false)), 8);
  tlrxWriteFile(working(), "50\nhost\n");
  // A success after warnings ends with the warning status.
  EXPECT_EQ(fdfEndProcess(0, false, false), CTLRX_WARNING_STATUS);
  // With the count reset, the same success ends with 0.
  fdfResetWarningCount();
  EXPECT_EQ(fdfEndProcess(0, false, false), 0);
}

// A report of code 0 is a success: its own log text, no error block, and the
// working file removed.
TEST_F(EnvironmentTest, ReportOfCodeZeroLogsSuccessAndRemovesTheWorkingFile) {
  fdfResetWarningCount();
  tlrxWriteFile(working(), "50\nhost\n");
  // Arguments are the code, the line, the file and two texts, as in the exception constructor used
  // further down.
  EXPECT_EQ(fdfReportError(CErrorExceptionManager(0, __LINE__, __FILE__, "", "")), 0);
  EXPECT_TRUE(tlrxContains(log(), "\n\nSUCCESSFULL\n\n\n"));
  EXPECT_FALSE(tlrxContains(log(), "[ERROR ID"));
  EXPECT_FALSE(tlrxFileExists(working()));
}

TEST(ErrorCodes, TableAndCatalogueNameTheSameCodesOnce) {
  CErrorCatalogue aCatalogue;
  ASSERT_TRUE(aCatalogue.load(sCatalogue.c_str()));
  std::set<int32_t> aTable;
  std::set<std::string> aNames;
  for (const STLRXErrorCode &aEntry : CTLRX_ERROR_CODE_TABLE) {
    // Every code in the table has one name, and every name has one code.
    EXPECT_TRUE(aTable.insert(aEntry.mCode).second) << "two names for " << aEntry.mCode;
    EXPECT_TRUE(aNames.insert(aEntry.mName).second) << aEntry.mName;
    const int32_t aPEC = fdfGetPEC(aEntry.mCode), aSEC = fdfGetSEC(aEntry.mCode);
    // Each table code's class must exist in the catalogue.
    ASSERT_LT(aPEC, aCatalogue.mPECNbr) << aEntry.mName;
    // A class's own code (SEC -1) has the class text; the others a line of their block.
    EXPECT_LT(aSEC, aCatalogue.mSECNbr[aPEC]) << aEntry.mName << " has no catalogue text";
  }
  // The reverse direction: every catalogue text has exactly one table entry.
  for (int32_t aPEC = 0; aPEC < aCatalogue.mPECNbr; ++aPEC)
    for (int32_t aSEC = 0; aSEC < aCatalogue.mSECNbr[aPEC]; ++aSEC)
      EXPECT_EQ(aTable.count(fdfErrorCode(aPEC, aSEC)), 1u) << fdfErrorCode(aPEC, aSEC) << " has no name";
  // The class meanings the program prints in its exit-status table.
  const std::vector<std::string> aLines = tlrxReadLines(sCatalogue);
  // Class lines run from the third line up to "TEXTS", each written as "NAME , meaning". The
  // meaning must match the table entry at the same position.
  for (size_t i = 2; i < aLines.size() && aLines[i] != "TEXTS"; ++i)
    EXPECT_EQ(aLines[i].substr(aLines[i].find(" , ") + 3), CTLRX_ERROR_CLASS_MEANINGS[i - 2]) << aLines[i];
  EXPECT_EQ(std::size(CTLRX_ERROR_CLASS_MEANINGS), static_cast<size_t>(aCatalogue.mPECNbr));
}

// A code is class × 65280 + SEC + 1. For example, 7 × 65280 + 2 + 1 = 456963, and 65280 is class 1
// with SEC −1.
TEST(ErrorCodes, ClassArithmeticAndExitStatusesKeepFailuresVisibleInEightBits) {
  EXPECT_EQ(fdfErrorCode(7, 2), 456963);
  EXPECT_EQ(fdfErrorCode(14, -1), 913920);
  EXPECT_EQ(std::make_pair(fdfGetPEC(65280), fdfGetSEC(65280)), std::make_pair(1, -1));
  EXPECT_EQ(std::make_pair(fdfGetPEC(848646), fdfGetSEC(848646)), std::make_pair(13, 5));
  // The pairs map a code of class p to status p + 1, and 1 to 1. A class of 200 ends at 125. Every
  // failure keeps a nonzero status within eight bits.
  const std::pair<int32_t, int> aStatuses[] = {{0, 0},       {1, 1},       {65280, 2},   {261122, 5},
                                               {326400, 6},  {456960, 8},  {456963, 8},  {783360, 13},
                                               {848640, 14}, {913920, 15}, {200 * 65280, 125}};
  for (const auto &[aCode, aStatus] : aStatuses)
    EXPECT_EQ(fdfExitStatus(aCode), aStatus) << aCode;
}

TEST_F(EnvironmentTest, CatalogueBlocksInAnyOrderMissingBlockAndEmptyCatalogueFallBack) {
  // Three class names, then their texts after "TEXTS", then blocks of a count and that many lines.
  // Class ONE has no block, and TWO's block comes before ZERO's.
  tlrxWriteFile(file("cat.des"), "3\nCLASSES\nZERO , first\nONE , second\nTWO , third\nTEXTS\nClass zero\nClass one\n"
                                 "Class two\n[ErrorCodeInfo_TWO]\n2\nTwo A\nTwo B\n[ErrorCodeInfo_ZERO]\n1\nZero A\n");
  CErrorCatalogue aCatalogue, aEmpty;
  ASSERT_TRUE(aCatalogue.load(file("cat.des").c_str()));
  EXPECT_EQ(aCatalogue.mPECNbr, 3);
  // SEC counts follow the class order, not the order of the blocks in the file.
  EXPECT_EQ(aCatalogue.mSECNbr, std::vector<int32_t>({1, 0, 2}));
  const struct {
    const CErrorCatalogue &mCatalogue;
    int32_t mCode;
    const char *mPrimary, *mSecondary; // nullptr: not checked
  } aLookups[] = {{aCatalogue, 65281, "Class one", "GENERIC ERROR WRONG CODE"},
                  {aCatalogue, fdfErrorCode(2, 1), "Class two", "Two B"},
                  {aCatalogue, fdfErrorCode(5, 0), "GENERIC ERROR WRONG CODE", nullptr},
                  {aCatalogue, fdfErrorCode(0, -1), nullptr, ""},
                  {aEmpty, 456963, "AN ERROR OCCUR DURING Tellurix INIT", ""}};
  char aPrimary[CTLRX_MAX_LEN_ERROR_TEXT], aSecondary[CTLRX_MAX_LEN_ERROR_TEXT];
  for (const auto &aLookup : aLookups) {
    fdfLookupErrorTexts(aLookup.mCatalogue, aLookup.mCode, aPrimary, aSecondary);
    if (aLookup.mPrimary != nullptr)
      EXPECT_STREQ(aPrimary, aLookup.mPrimary) << aLookup.mCode;
    if (aLookup.mSecondary != nullptr)
      EXPECT_STREQ(aSecondary, aLookup.mSecondary) << aLookup.mCode;
  }
  // Error-file texts append the code. An unknown class shows "[PEC n]" and an unknown line "[PEC :
  // SEC]".
  fdfErrorFilePrimaryText(aCatalogue, fdfErrorCode(5, 0), aPrimary);
  EXPECT_STREQ(aPrimary, "GENERIC ERROR WRONG CODE  :  326401 [PEC 5]");
  fdfErrorFileSecondaryText(aCatalogue, 65281, aSecondary);
  EXPECT_STREQ(aSecondary, "GENERIC ERROR WRONG CODE  :  65281 [1 : 0]");
  fdfErrorFilePrimaryText(aEmpty, 456963, aPrimary);
  EXPECT_STREQ(aPrimary, "AN ERROR OCCUR DURING Tellurix INIT  : [456963]");
}

TEST_F(EnvironmentTest, MalformedCataloguesAreRejectedAndOverlongLinesCut) {
  for (const char *aText : {"", "abc\n", "5\nCLASSES\nA\nB\n", "1\nC\nA\nT\nText\n[ErrorCodeInfo_A]\n1000\nonly one\n",
                            "-3\nC\n"}) { // no count, no number, counts larger than the file, negative
    tlrxWriteFile(file("bad.des"), aText);
    CErrorCatalogue aCatalogue;
    EXPECT_FALSE(aCatalogue.load(file("bad.des").c_str())) << aText;
    // A rejected load leaves the catalogue empty, not partly filled.
    EXPECT_TRUE(aCatalogue.empty());
  }
  const std::string aLong(20000, 'x');
  tlrxWriteFile(file("long.des"), "1\nC\nA\nT\n" + aLong + "\n[ErrorCodeInfo_A]\n1\n" + aLong + "\n");
  CErrorCatalogue aCatalogue;
  ASSERT_TRUE(aCatalogue.load(file("long.des").c_str()));
  // Stored class texts are cut to 10000 characters and line texts to 1025.
  EXPECT_EQ(aCatalogue.mPrimaryTexts[0].size(), 10000u);
  EXPECT_EQ(aCatalogue.mSecondaryTexts[0][0].size(), 1025u);
  char aPrimary[CTLRX_MAX_LEN_ERROR_TEXT], aSecondary[CTLRX_MAX_LEN_ERROR_TEXT];
  fdfLookupErrorTexts(aCatalogue, 1, aPrimary, aSecondary);
  // A lookup copies at most 1025 characters, even of the longer stored class text.
  EXPECT_EQ(std::strlen(aPrimary), 1025u);
}

TEST_F(EnvironmentTest, ThrowModeCarriesCodeTextsPositionAndContextWithinBounds) {
  fdfSetProcessName("ratio\nstep");
  try {
    // In throw mode the raise becomes a CErrorExceptionManager holding the split code and both
    // catalogue texts.
    TLRX_RAISE(456963, "my message");
    FAIL() << "no exception";
  } catch (const CErrorExceptionManager &aError) {
    EXPECT_EQ(std::make_tuple(aError.mCode, aError.mPrimaryCode, aError.mSecondaryCode), std::make_tuple(456963, 7, 2));
    EXPECT_STREQ(aError.mPrimaryText, "COMMAND PARAMETER ERROR");
    EXPECT_STREQ(aError.mSecondaryText, "Unknown command");
    EXPECT_STREQ(aError.mMessage, "my message");
    // The context is the process name as stored, with its line break turned into a space.
    EXPECT_STREQ(aError.mContext, " ratio step");
    EXPECT_NE(std::strstr(aError.mFile, "test_runtime_environment.cpp"), nullptr);
    EXPECT_GT(aError.mLine, 0);
  }
  const std::string aHuge(100000, 'm');
  // Each oversized string is cut to its fixed buffer, one character short to leave room for the
  // terminator.
  CErrorExceptionManager aError(1, 2, aHuge.c_str(), aHuge.c_str(), aHuge.c_str());
  EXPECT_EQ(std::strlen(aError.mMessage), sizeof aError.mMessage - 1);
  EXPECT_EQ(std::strlen(aError.mFile), sizeof aError.mFile - 1);
  EXPECT_EQ(std::strlen(aError.mContext), sizeof aError.mContext - 1);
}

// The message wraps at 48 characters and stops before 144 (five or fewer left
// are not wrapped); the status becomes -1 (-2 for warnings), with no tail of a
// longer old one; a header in a file error is named in its ".sml" form.
TEST_F(EnvironmentTest, ErrorFileWrapsTheMessageAndRewritesTheWorkingFile) {
  std::string aMessage;
  // A repeating a–z run makes each wrapped slice distinguishable.
  for (int i = 0; i < 150; ++i)
    aMessage += static_cast<char>('a' + i % 26);
  tlrxWriteFile(working(), "37\nhost text\n");
  fdfWriteErrorFile(261122, aMessage.c_str(), static_cast<const char *>(nullptr));
  const std::string aBlank(66, ' ');
  // The lines are the status, the class text, the line text with the code, then the message as 48,
  // 48 and 47 characters, one empty line and two lines of 66 spaces.
  EXPECT_EQ(tlrxReadLines(working() + "_error"),
            std::vector<std::string>({"-1", "FILE ACCESS ERROR", "File cannot be opened [EC :261122]",
                                      aMessage.substr(0, 48), aMessage.substr(48, 48), aMessage.substr(96, 47), "",
                                      aBlank, aBlank}));
  // The working file takes status −1, keeps the host's text on its second line and adds the error
  // lines after it, ten lines in all.
  std::vector<std::string> aWorking = tlrxReadLines(working());
  ASSERT_EQ(aWorking.size(), 10u);
  aWorking.resize(3);
  EXPECT_EQ(aWorking, std::vector<std::string>({"-1", "host text", "FILE ACCESS ERROR"}));
  // Fifty-two characters leave four after the first 48, few enough that the message is not
  // wrapped.
  fdfWriteErrorFile(456960, std::string(52, 'z').c_str(), static_cast<const char *>(nullptr));
  EXPECT_EQ(tlrxReadLines(working() + "_error")[3], std::string(52, 'z'));
  // The _hdr → .sml renaming applies to the file error 261121 only; 456960 keeps the name as
  // given.
  fdfWriteErrorFile(261121, "/data/image_hdr", static_cast<const char *>(nullptr));
  EXPECT_EQ(tlrxReadLines(working() + "_error")[3], "/data/image.sml");
  fdfWriteErrorFile(456960, "/data/image_hdr", static_cast<const char *>(nullptr));
  EXPECT_EQ(tlrxReadLines(working() + "_error")[3], "/data/image_hdr");
  // An old working file far longer than the new content.
  tlrxWriteFile(working(), "37\nhost text\n" + std::string(3000, 'q') + "\n");
  // This warning code writes −2 into the working file, while the error file still starts with −1.
  fdfWriteErrorFile(65280, "", static_cast<const char *>(nullptr));
  const std::string aText = tlrxReadFile(working());
  EXPECT_EQ(aText.substr(0, 15), "-2\nhost text\nPR");
  EXPECT_EQ(aText.find('q'), std::string::npos);
  EXPECT_EQ(tlrxReadLines(working() + "_error")[0], "-1");
}

TEST_F(EnvironmentTest, MissingWorkingFileFallsBackToTmpWaitingOnlyForOneThatExisted) {
  // A working file that existed is waited for with ten sleeps of 0 to 9 seconds; one never seen is
  // not waited for.
  const std::pair<const char *, std::vector<double>> aCases[] = {{"Process.working", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                                                                 {"never.working", {}}};
  for (const auto &[aName, aExpectedSleeps] : aCases) {
    const std::string aPath = file(aName);
    fdfSetWorkingFilePath(aPath);
    std::remove(aPath.c_str()); // the working file goes away during the run
    sSleeps.clear();
    fdfWriteErrorFile(326400, "stopped", static_cast<const char *>(nullptr));
    EXPECT_EQ(sSleeps, aExpectedSleeps) << aName;
    // The fallback "_tmp" file holds the class text, the code and the message.
    std::vector<std::string> aTmp = tlrxReadLines(aPath + "_tmp");
    aTmp.resize(3);
    EXPECT_EQ(aTmp, std::vector<std::string>({"PROCESSING INTERRUPTED", " [EC :326400]", "stopped"})) << aName;
    // The working file itself is not recreated, and the error file is still written.
    EXPECT_FALSE(tlrxFileExists(aPath));
    EXPECT_EQ(tlrxReadLines(aPath + "_error")[3], "stopped");
  }
}

// No folder known: the error file goes to the current folder, where hosts look, and no "_tmp".
TEST_F(EnvironmentTest, WithoutAnyFolderOnlyTheErrorFileGoesToTheCurrentFolder) {
  char aPrevious[4096];
  ASSERT_NE(getcwd(aPrevious, sizeof aPrevious), nullptr);
  // Only the current folder can receive the files when no path is known.
  ASSERT_EQ(chdir(mDir.path().c_str()), 0);
  fdfSetWorkingFilePath("");
  // The call reports failure, yet the error file below is still written.
  EXPECT_FALSE(fdfWriteErrorFile(783360, "TELLURIX_DUMMY_VALUE", static_cast<const char *>(nullptr)));
  const bool aTmp = tlrxFileExists(file("_tmp"));
  const std::vector<std::string> aError = tlrxReadLines(file("_error"));
  // The folder is restored before any assertion, since a failing ASSERT would return and leave
  // later tests in this folder.
  ASSERT_EQ(chdir(aPrevious), 0);
  EXPECT_FALSE(aTmp);
  ASSERT_GE(aError.size(), 4u);
  EXPECT_EQ(aError[0] + "|" + aError[2] + "|" + aError[3], "-1| [EC :783360]|TELLURIX_DUMMY_VALUE");
}

// A folder held by another run is waited for, polling every 0.2 s and saying
// so once; one folder however spelled is one lock; an absent folder is not
// waited for, nor a folder this process already holds (a start-up again).
TEST_F(EnvironmentTest, RunFolderHeldByAnotherRunIsWaitedForOnce) {
  // Static, so the capture-free sleep lambda below can close the descriptor.
  static int sOther = -1;
  const std::string aFolder = file("other/");
  ASSERT_EQ(mkdir(aFolder.c_str(), 0755), 0);
  // A separate open file description, so its flock conflicts with any other open of the same file,
  // even in this process.
  sOther = open((aFolder + "Process.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(flock(sOther, LOCK_EX | LOCK_NB), 0);
  // Closing the other descriptor after the third poll releases its lock, so exactly three
  // 0.2-second waits are expected.
  fdfSetSleepFunction([](double theSeconds) {
    sSleeps.push_back(theSeconds);
    if (sSleeps.size() == 3)
      close(sOther); // the other run ends
  });
  // A link to the same folder must resolve to the same lock and cause no second wait.
  ASSERT_EQ(symlink(aFolder.c_str(), file("link").c_str()), 0);
  testing::internal::CaptureStderr();
  fdfLockRunFolders({aFolder, file("link") + "/", file("absent/"), mDir.path()});
  // Only one message is printed, although the folder was polled three times.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Another run holds " + aFolder + "Process.lock: waiting for it to end\n");
  EXPECT_EQ(sSleeps, std::vector<double>(3, 0.2));
  sSleeps.clear();
  // Both folders are already held by this process, so nothing is waited for.
  fdfLockRunFolders({mDir.path(), aFolder});
  EXPECT_TRUE(sSleeps.empty());
  // Held here now: another process would have to wait.
  const int aThird = open((aFolder + "Process.lock").c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_NE(flock(aThird, LOCK_EX | LOCK_NB), 0);
  close(aThird);
}

// The terminal's progress line never reaches the last column (a wrap would
// scroll a line per update); a file error on "X_hdr" names "X.sml".
TEST(TerminalProgress, LinesFitTheTerminalAndErrorsNameTheFileOnDisk) {
  const struct {
    int mPercent;
    const char *mProcess, *mText;
    int mColumns;
    std::string mLine;
  } aCases[] = {
      {7, " texture", nullptr, 80, "\r  7 % texture\033[K"},
      {42, "Ratio", "pair 2", 80, "\r 42 % Ratio: pair 2\033[K"},
      {42, "Ratio", "pair 2", 12, "\r 42 % Ratio\033[K"},
      {42, "Ratio", "pair 2", 3, "\r 42 % Ra\033[K"},
  };
  for (const auto &aCase : aCases)
    EXPECT_EQ(fdfTerminalProgressLine(aCase.mPercent, aCase.mProcess, aCase.mText, aCase.mColumns), aCase.mLine);
  // The shown message already has the header renamed; the line then points at the error file.
  EXPECT_EQ(fdfTerminalErrorLine(261122, "File cannot be opened", fdfShownErrorMessage(261122, "/d/a_hdr"), "/w/P_error"),
            "main_features_extraction: error 261122 (File cannot be opened): /d/a.sml\n  see /w/P_error\n");
  EXPECT_EQ(fdfShownErrorMessage(456962, "/d/a_hdr"), "/d/a_hdr");
  // A bare "_hdr" becomes ".sml".
  EXPECT_EQ(fdfShownErrorMessage(261126, "_hdr"), ".sml");
}
