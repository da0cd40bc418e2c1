// Executable entry: `--help` and `--version` are answered before any
// start-up; anything else is a command line, argv[1..] joined by single
// blanks.
#include "main_features_extraction.h"
#include "tlrx_command_help.h"

#include <string>

int main(int argc, char **argv) {
  const int aHelpStatus = fdfAnswerHelp(argc, argv);
  if (aHelpStatus >= 0)
    return aHelpStatus;
  std::string aCommandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1)
      aCommandLine += ' ';
    aCommandLine += argv[i];
  }
  return main_features_extraction(aCommandLine.c_str());
}
