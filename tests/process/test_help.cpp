// What a person reads: --help and --version answer without touching any
// file, the help table covers exactly the program's commands and the
// parameter files' schemas, the README and docs show the program's own
// texts, and a run started at a terminal shows its progress and its error.
#include "main_features_extraction.h"
#include "tlrx_command_help.h"
#include "tlrx_command_test_support.h"

#include <expat.h>

#include <cstring>
#include <set>

namespace {

const std::string sSource = TLRX_TEST_SOURCE_DIR;
const std::string sProgram = std::string(TLRX_TEST_BUILD_DIR) + "/bin/main_features_extraction";

// The text between "<!-- help:begin ARG -->" and "<!-- help:end -->".
std::string tlrxHelpBlock(const std::string &thePage) {
  const std::string aText = tlrxReadFile(thePage);
  const size_t aBegin = aText.find("<!-- help:begin");
  const size_t aEnd = aText.find("<!-- help:end -->");
  if (aBegin == std::string::npos || aEnd == std::string::npos || aEnd < aBegin)
    return "no help block in " + thePage;
  const size_t aStart = aText.find('\n', aBegin) + 1;
  return aText.substr(aStart, aEnd - aStart);
}

// SECTION.field of every element the schema declares inside HEADER_INFO's
// sections, walked with expat as the program's schema loader sees them.
std::set<std::string> tlrxSchemaKeys(const std::string &theSchema) {
  struct SWalk {
    std::vector<std::string> mElements; // names of the open xs:element tags
    std::set<std::string> mKeys;
  } aWalk;
  XML_Parser aParser = XML_ParserCreate(nullptr);
  XML_SetUserData(aParser, &aWalk);
  XML_SetElementHandler(
      aParser,
      [](void *theData, const XML_Char *theTag, const XML_Char **theAttributes) {
        auto &aWalkData = *static_cast<SWalk *>(theData);
        std::string aName;
        for (int i = 0; theAttributes[i] != nullptr; i += 2)
          if (std::string(theAttributes[i]) == "name")
            aName = theAttributes[i + 1];
        if (std::string(theTag) != "xs:element")
          return;
        if (aWalkData.mElements.size() == 2 && aWalkData.mElements[0] == "HEADER_INFO")
          aWalkData.mKeys.insert(aWalkData.mElements[1] + "." + aName);
        aWalkData.mElements.push_back(aName);
      },
      [](void *theData, const XML_Char *theTag) {
        if (std::string(theTag) == "xs:element")
          static_cast<SWalk *>(theData)->mElements.pop_back();
      });
  const std::string aText = tlrxReadFile(theSchema);
  EXPECT_EQ(XML_Parse(aParser, aText.data(), static_cast<int>(aText.size()), 1), XML_STATUS_OK) << theSchema;
  XML_ParserFree(aParser);
  return aWalk.mKeys;
}

} // namespace

TEST(HelpTable, CoversEveryCommandOfTheProgramAndTheSchemasKeys) {
  std::set<std::string> aRunnable, aHelped;
  for (int i = 0; i < CTLRX_COMMAND_COUNT; ++i)
    if (fdfCommandTable()[i].mDriver != nullptr)
      aRunnable.insert(fdfCommandTable()[i].mPrefix);
  for (const STLRXCommandHelp &aCommand : fdfCommandHelp()) {
    aHelped.insert(aCommand.mPrefix);
    // An argument file lists tokens, a parameter file keys: never both, never neither.
    EXPECT_NE(aCommand.mTokens.empty(), aCommand.mKeys.empty()) << aCommand.mPrefix;
    EXPECT_EQ(fdfFindCommandHelp(aCommand.mPage), &aCommand);
    EXPECT_EQ(fdfFindCommandHelp(std::string(aCommand.mPrefix).substr(0, std::strlen(aCommand.mPrefix) - 1)),
              &aCommand);
  }
  EXPECT_EQ(aHelped, aRunnable);
  const std::pair<const char *, const char *> aSchemas[] = {
      {"coherence", "PARAMETERS_INFO_MAIN_FE_COHERENCE_CMD"}, {"temporal", "PARAMETERS_INFO_MT_FEAT_EXT_CMD"}};
  for (const auto &[aPage, aSchema] : aSchemas) {
    std::set<std::string> aKeys;
    for (const STLRXHelpItem &aKey : fdfFindCommandHelp(aPage)->mKeys)
      EXPECT_TRUE(aKeys.insert(aKey.mName).second) << aKey.mName << " listed twice";
    EXPECT_EQ(aKeys, tlrxSchemaKeys(tlrxDataDir() + "/xml_schemas/" + aSchema + ".xsd")) << aPage;
  }
}

// The README's exit-status table and every page under docs/ are the
// program's texts, and each command's page shows its picture.
TEST(HelpTable, ReadmeAndDocsHoldTheProgramsTexts) {
  EXPECT_TRUE(tlrxContains(tlrxReadFile(sSource + "/README.md"), fdfExitStatusTable()))
      << "README table:\n" << fdfExitStatusTable();
  EXPECT_EQ(tlrxHelpBlock(sSource + "/docs/README.md"), fdfHelpOverview()) << "run scripts/docs.sh";
  for (const STLRXCommandHelp &aCommand : fdfCommandHelp()) {
    const std::string aPage = sSource + "/docs/" + aCommand.mPage + ".md";
    EXPECT_EQ(tlrxHelpBlock(aPage), fdfCommandHelpText(aCommand)) << "run scripts/docs.sh";
    EXPECT_TRUE(tlrxContains(tlrxReadFile(aPage), "<!-- help:begin " + std::string(aCommand.mPage) + " -->"));
    EXPECT_TRUE(tlrxContains(tlrxReadFile(aPage), "](images/" + std::string(aCommand.mPage) + ".png)")) << aPage;
    EXPECT_TRUE(tlrxContains(tlrxReadFile(sSource + "/docs/README.md"), "(" + std::string(aCommand.mPage) + ".md)"));
    EXPECT_EQ(tlrxReadFile(sSource + "/docs/images/" + aCommand.mPage + ".png").substr(0, 8), "\x89PNG\r\n\x1a\n")
        << aCommand.mPage;
  }
}

// Help and version need no configuration and touch no file: run from an
// installed copy with an empty environment in an empty folder.
TEST_F(CommandTest, HelpAndVersionAnswerFromAFreshInstallAndTouchNothing) {
  CTempDir aPrefix, aEmpty;
  ASSERT_EQ(tlrxRun("/bin/sh", {"-c", "cmake --install '" + std::string(TLRX_TEST_BUILD_DIR) + "' --prefix '" +
                                          aPrefix.path() + "' >/dev/null"},
                    aEmpty.path())
                .mExitStatus,
            0);
  for (const std::string &aName : tlrxFolderNames(aEmpty.path()))
    ASSERT_EQ(aName, "") << "the install wrote into the folder";
  const std::string aInstalled = "env -i '" + aPrefix.path() + "/bin/main_features_extraction' ";
  const struct {
    std::string mArguments;
    int mStatus;
    std::string mOutput;
  } aCases[] = {
      {"--help", 0, fdfHelpText()},
      {"-h", 0, fdfHelpText()},
      {"--help texture", 0, fdfCommandHelpText(*fdfFindCommandHelp("texture"))},
      {"--help main_coherence#", 0, fdfCommandHelpText(*fdfFindCommandHelp("coherence"))},
      {"--help main_pca", 2, "main_features_extraction: no command \"main_pca\"; --help lists them\n"},
      {"--help texture ratio", 2, "main_features_extraction: no command \"texture\"; --help lists them\n"},
      {"--version", 0, fdfVersionText()},
  };
  for (const auto &aCase : aCases) {
    const STLRXRun aRun = tlrxRun("/bin/sh", {"-c", aInstalled + aCase.mArguments}, aEmpty.path());
    EXPECT_EQ(aRun.mExitStatus, aCase.mStatus) << aCase.mArguments;
    EXPECT_EQ(aRun.mOutput, aCase.mOutput) << aCase.mArguments;
  }
  EXPECT_EQ(tlrxFolderNames(aEmpty.path()), std::vector<std::string>{});
  EXPECT_TRUE(tlrxContains(fdfVersionText(), "main_features_extraction 4.3.000, built "));
}

// At a terminal (a pseudo-terminal made by script(1)) the run shows one
// progress line, rewritten in place, and ends it; an error gets its line with
// the code, the message and the error file. Without a terminal, or in the
// trace's redirected standard error, no progress is written.
TEST_F(CommandTest, ProgressAndErrorsGoToTheTerminalTheRunStartedFrom) {
  simulate({"series", "--out", file("s"), "--lines", "300", "--pixels", "40", "--count", "1"});
  tlrxWriteConfiguration(mDir.path(), {{12, "ACTIVE"}});
  const std::map<std::string, std::string> aTrace = {{"TELLURIX_INIT_DIR", mDir.path()}};
  const std::vector<std::string> aGood = {file("s_01"), file("t"), "0", "5", "5", "x", "NO", "0"};
  const auto aAtTerminal = [&](const std::vector<std::string> &theTokens) {
    std::string aText = "arguments\n";
    for (const std::string &aToken : theTokens)
      aText += aToken + "\n";
    tlrxWriteFile(file("args.txt"), aText);
    return tlrxRun("/bin/sh", {"-c", "script -qec \"'" + sProgram + "' 'main_texture#" + file("args.txt") +
                                         "'\" /dev/null"},
                   mDir.path(), aTrace);
  };
  const STLRXRun aRun = aAtTerminal(aGood);
  EXPECT_EQ(aRun.mExitStatus, 0) << aRun.mOutput;
  EXPECT_TRUE(tlrxContains(aRun.mOutput, "\r 50 % texture\033[K\r 51 % texture\033[K")) << aRun.mOutput;
  EXPECT_TRUE(tlrxContains(aRun.mOutput, "\r100 % done\033[K\r\n")) << aRun.mOutput;
  EXPECT_FALSE(tlrxContains(tlrxReadFile(file("Process.trace_cerr.txt")), "%")) << "progress went into the trace";

  const STLRXRun aFailed = aAtTerminal({file("s_01"), file("t")});
  EXPECT_EQ(aFailed.mExitStatus, 8);
  EXPECT_TRUE(tlrxContains(aFailed.mOutput, "main_features_extraction: error 456962 (Too few arguments): " +
                                                file("args.txt") + " holds 2 of the 8 tokens main_texture# needs\r\n"
                                                "  see " + working() + "_error\r\n"))
      << aFailed.mOutput;

  // A host's pipe is no terminal: the run's output carries no progress.
  const STLRXRun aPiped = runCommand("main_texture#", aGood, true);
  EXPECT_EQ(aPiped.mExitStatus, 0);
  EXPECT_FALSE(tlrxContains(aPiped.mOutput, "%")) << aPiped.mOutput;
}
