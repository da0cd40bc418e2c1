// tlrx_simulate: writes simulated SAR scenes with known truth (time series,
// correlated pairs, constant images) through the program's own raster file
// and header writer, for the tests, the demo and the benchmarks.
//
// The runtime runs in throw mode: a failure while writing becomes one clear
// message on standard error and exit status 1; a bad command line gives its
// message, the usage line and exit status 2. The runtime is started without
// its log and trace, so a run leaves nothing behind but the requested files.
#include "tlrx_enviroment.h"
#include "tlrx_errors.h"
#include "tlrx_generic_utility.h"
#include "tlrx_platform.h"
#include "tlrx_sim_commands.h"
#include "tlrx_sim_options.h"
#include "tlrx_tool_runtime.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr int CTLRX_SIM_EXIT_FAILURE = 1;
constexpr int CTLRX_SIM_EXIT_USAGE = 2;
constexpr const char *CTLRX_SIM_CONFIGURATION = "Tellurix_configuration.ini";
constexpr const char *CTLRX_SIM_USAGE =
    "usage: tlrx_simulate {series|pair|constant|slc} --out ROOT [options]  (tlrx_simulate --help for the options)";

void printRuntimeError(const CErrorExceptionManager &theError) {
  std::string aTexts = theError.mPrimaryText;
  if (theError.mSecondaryText[0] != '\0')
    aTexts += std::string(" [") + theError.mSecondaryText + "]";
  std::fprintf(stderr, "tlrx_simulate: error %d (%s): %s\n", static_cast<int>(theError.mCode), aTexts.c_str(),
               theError.mMessage[0] != '\0' ? theError.mMessage : "no further detail");
}

} // namespace

int main(int argc, char **argv) {
  SSimOptions aOptions;
  try {
    const std::string aHelp = fdfSimParseOptions(std::vector<std::string>(argv + 1, argv + argc), aOptions);
    if (!aHelp.empty()) {
      std::fputs(aHelp.c_str(), stdout);
      return 0;
    }
  } catch (const CSimUsageError &aError) {
    std::fprintf(stderr, "tlrx_simulate: %s\n%s\n", aError.what(), CTLRX_SIM_USAGE);
    return CTLRX_SIM_EXIT_USAGE;
  }
  const std::string aConfiguration = fdfToolConfigurationFile();
  if (!fdfExistFile(aConfiguration.c_str())) {
    std::fprintf(stderr,
                 "tlrx_simulate: no configuration: %s not found (set TELLURIX_INIT_DIR to the folder holding %s)\n",
                 aConfiguration.c_str(), CTLRX_SIM_CONFIGURATION);
    return CTLRX_SIM_EXIT_FAILURE;
  }
  try {
    fdfStartToolRuntime("tlrx_simulate", "tlrx_simulate (Tellurix scene simulator)");
    fdfSimRun(aOptions);
  } catch (const CErrorExceptionManager &aError) {
    printRuntimeError(aError);
    return CTLRX_SIM_EXIT_FAILURE;
  } catch (const std::exception &aError) {
    std::fprintf(stderr, "tlrx_simulate: error: %s\n", aError.what());
    return CTLRX_SIM_EXIT_FAILURE;
  }
  return 0;
}
