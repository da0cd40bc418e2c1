// Runs side by side: eight runs of every command started at once, each with
// its own working and batch folder, write what the same runs write one after
// the other.
#include "tlrx_command_test_support.h"
#include "tlrx_slc_test_support.h"
#include "tlrx_temporal_test_support.h"

#include <future>
#include <regex>
#include <sys/stat.h>

namespace {

// One run: its command and the argument or parameter file's text, with
// "OUT/" standing for the folder its results go to.
struct SRunCase {
  std::string mCommand;
  std::string mText;
};

class ConcurrentRunsTest : public CommandTest {
protected:
  // Runs theCase with the working and batch folder theWork and the results
  // in theOut, both made here.
  STLRXRun runCase(const SRunCase &theCase, const std::string &theWork, const std::string &theOut) const {
    for (const std::string &aFolder : {theWork, theOut})
      EXPECT_EQ(mkdir(aFolder.c_str(), 0755), 0) << aFolder;
    tlrxWriteFile(theWork + "Process.working", "0\nhost\n");
    tlrxWriteFile(theWork + "args", std::regex_replace(theCase.mText, std::regex("OUT/"), theOut));
    return tlrxRunMain(theCase.mCommand + theWork + "args", theWork, {{"TELLURIX_THREADS", "2"}});
  }
  static std::string tokens(const std::vector<std::string> &theTokens) {
    std::string aText = "arguments\n";
    for (const std::string &aToken : theTokens)
      aText += aToken + "\n";
    return aText;
  }
};

} // namespace

TEST_F(ConcurrentRunsTest, EightRunsAtOnceWriteWhatTheyWriteOneAfterTheOther) {
  simulate({"series", "--out", file("s"), "--count", "4", "--lines", "97", "--pixels", "61", "--cell-type", "FLOAT",
            "--null", "-1", "--nodata-fraction", "0.02"});
  simulate({"pair", "--out", file("p"), "--coherence", "0.6", "--lines", "97", "--pixels", "61"});
  tlrxSimulateSlc(mDir, "c", {"--lines", "181", "--pixels", "163", "--coherence", "0.7", "--phase-ramp", "0.01,0.03",
                              "--command-file", file("cc.xml")});
  STLRXTemporalParameters aTemporal;
  for (int i = 1; i <= 4; ++i)
    aTemporal.mInputs.push_back(file("s_0" + std::to_string(i)));
  aTemporal.mRoot = "OUT/f";
  for (const char *aSwitch : {"mean", "std", "median", "max", "min", "date_max"})
    aTemporal.mSettings.push_back({aSwitch, "OK"});
  const std::string aList = file("s_list.txt");
  const std::vector<SRunCase> aCases = {
      {"main_ratio#", tokens({aList, "OUT/r", "0", "x", "OK", "0.3"})},
      {"main_ratio#", tokens({aList, "OUT/d", "1", "x", "NO", "0"})},
      {"main_min_and_max#", tokens({aList, "OUT/m", "2", "3", "4", "5", "6", "OK", "0.3"})},
      {"main_texture#", tokens({file("p_1"), "OUT/x.img", "0", "7", "5", "x", "OK", "0"})},
      {"main_texture#", tokens({file("p_2"), "OUT/y.img", "0", "3", "3", "x", "NO", "0"})},
      {"main_correlation#", tokens({file("p_1"), file("p_2"), "OUT/c", "-5", "4", "5", "7", "3", "NO", "OK", "0.3"})},
      {"main_temporal_feature_extraction#", tlrxTemporalParameterText(aTemporal)},
      {"main_coherence#", std::regex_replace(tlrxReadFile(file("cc.xml")), std::regex("<out_root_file_name>[^<]*<"),
                                             "<out_root_file_name>OUT/cc<")},
  };
  for (size_t k = 0; k < aCases.size(); ++k) {
    const STLRXRun aRun = runCase(aCases[k], file("w" + std::to_string(k) + "/"), file("o" + std::to_string(k) + "/"));
    ASSERT_EQ(aRun.mExitStatus, 0) << aCases[k].mCommand << aRun.mOutput;
  }
  // Nothing a run writes lands beside its folders: only the new folders appear.
  std::vector<std::string> aExpected = tlrxFolderNames(mDir.path());
  for (size_t k = 0; k < aCases.size(); ++k)
    for (const char *aPrefix : {"O", "W"})
      aExpected.push_back(aPrefix + std::to_string(k));
  std::sort(aExpected.begin(), aExpected.end());
  std::vector<std::future<STLRXRun>> aRuns;
  for (size_t k = 0; k < aCases.size(); ++k)
    aRuns.push_back(std::async(std::launch::async, [&, k] {
      return runCase(aCases[k], file("W" + std::to_string(k) + "/"), file("O" + std::to_string(k) + "/"));
    }));
  for (size_t k = 0; k < aCases.size(); ++k) {
    const STLRXRun aRun = aRuns[k].get();
    EXPECT_EQ(aRun.mExitStatus, 0) << aCases[k].mCommand << aRun.mOutput;
    const std::string aWhat = aCases[k].mCommand + " run " + std::to_string(k);
    tlrxExpectSameFolders(tlrxFolderContents(file("o" + std::to_string(k) + "/")),
                          tlrxFolderContents(file("O" + std::to_string(k) + "/")), aWhat);
    // A clean success removes its own working file, and only its own.
    EXPECT_FALSE(tlrxFileExists(file("W" + std::to_string(k) + "/Process.working"))) << aWhat;
  }
  EXPECT_EQ(tlrxFolderNames(mDir.path()), aExpected);
}

// Two pairs of the same scenes (one the other reversed) at once into one
// output folder, intermediates removed: each run keeps its power images in
// its own working folder, so each writes the coherence it writes alone.
TEST_F(ConcurrentRunsTest, PairsOfSharedScenesIntoOneFolderKeepTheirPowerImagesApart) {
  tlrxSimulateSlc(mDir, "c", {"--lines", "181", "--pixels", "163", "--coherence", "0.7", "--phase-ramp", "0.01,0.03",
                              "--command-file", file("cc.xml")});
  std::string aTemplate = tlrxReadFile(file("cc.xml"));
  aTemplate = std::regex_replace(aTemplate, std::regex("<shut_flag>[^<]*<"), "<shut_flag>OK<");
  const auto aPair = [&](const std::string &theMaster, const std::string &theSlave, const std::string &theRoot) {
    std::string aText = std::regex_replace(aTemplate, std::regex("<in_master_file_name>[^<]*<"),
                                           "<in_master_file_name>" + file(theMaster) + "<");
    aText = std::regex_replace(aText, std::regex("<in_slave_file_name>[^<]*<"),
                               "<in_slave_file_name>" + file(theSlave) + "<");
    return SRunCase{"main_coherence#",
                    std::regex_replace(aText, std::regex("<out_root_file_name>[^<]*<"),
                                       "<out_root_file_name>OUT/" + theRoot + "<")};
  };
  const SRunCase aCases[] = {aPair("c_1", "c_2", "ab_cc"), aPair("c_2", "c_1", "ba_cc")};
  std::vector<std::string> aAlone;
  for (size_t k = 0; k < 2; ++k) {
    const std::string aOut = file("alone" + std::to_string(k) + "/");
    ASSERT_EQ(runCase(aCases[k], file("w" + std::to_string(k) + "/"), aOut).mExitStatus, 0);
    for (const std::string &aFile : tlrxFolderContents(aOut))
      aAlone.push_back(aFile);
    EXPECT_TRUE(tlrxContains(tlrxReadFile(file("w" + std::to_string(k) + "/Process.log")),
                             "OUTPUT MASTER FILE NAME : [ " + file("w" + std::to_string(k) + "/c_")));
  }
  // The same working folders again, the results into one folder.
  const std::string aShared = file("shared/");
  ASSERT_EQ(mkdir(aShared.c_str(), 0755), 0);
  std::vector<std::future<STLRXRun>> aRuns;
  for (size_t k = 0; k < 2; ++k)
    aRuns.push_back(std::async(std::launch::async, [&, k] {
      const std::string aWork = file("w" + std::to_string(k) + "/");
      tlrxWriteFile(aWork + "Process.working", "0\nhost\n");
      tlrxWriteFile(aWork + "args", std::regex_replace(aCases[k].mText, std::regex("OUT/"), aShared));
      return tlrxRunMain(aCases[k].mCommand + aWork + "args", aWork, {{"TELLURIX_THREADS", "2"}});
    }));
  for (std::future<STLRXRun> &aRun : aRuns)
    EXPECT_EQ(aRun.get().mExitStatus, 0);
  std::sort(aAlone.begin(), aAlone.end());
  tlrxExpectSameFolders(aAlone, tlrxFolderContents(aShared), "two pairs into one folder");
}
