// What a person reads about the commands: for each one its argument, the
// tokens of its argument file or the keys of its parameter file, and its
// outputs. `--help`, the pages under docs/ and the drivers' token checks all
// draw from this one table, so none of them can drift from the others.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct STLRXHelpItem {
  const char *mName;
  const char *mMeaning;
};

struct STLRXCommandHelp {
  const char *mPrefix;   // as in the command table, "main_texture#"
  const char *mPage;     // its page under docs/, "texture"
  const char *mTitle;
  const char *mArgument; // what follows the "#"
  const char *mSummary;
  std::vector<STLRXHelpItem> mTokens;  // argument file, after its title line
  std::vector<STLRXHelpItem> mKeys;    // XML parameter file
  std::vector<STLRXHelpItem> mOutputs; // named from the tokens or keys
};

const std::vector<STLRXCommandHelp> &fdfCommandHelp();

// The entry of a command, looked up by prefix (with or without its "#") or
// by page name; nullptr when there is none.
const STLRXCommandHelp *fdfFindCommandHelp(const std::string &theName);

// Texts of `--help`, `--help COMMAND` and `--version`, in Markdown so that
// the docs embed them unchanged.
std::string fdfHelpOverview();
std::string fdfCommandHelpText(const STLRXCommandHelp &theCommand);
std::string fdfExitStatusTable();
std::string fdfHelpText();
std::string fdfVersionText();

// A driver's token check: the argument file must hold the tokens the table
// lists for the command. Raises 456962 naming the file when it holds fewer,
// and 913920 when the driver reads another count than the table lists.
void fdfRequireTokens(const std::vector<std::string> &theTokens, const char *theArgumentFile,
                      const char *thePrefix, size_t theDriverCount);

// Answers `--help [COMMAND]` and `--version` on standard output before any
// start-up, so that no working file, log or trace is touched. Returns the
// exit status, or -1 when the arguments are a command line to run.
int fdfAnswerHelp(int argc, char **argv);
