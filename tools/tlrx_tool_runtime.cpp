// Start-up shared by the simulator and the import.
#include "tlrx_tool_runtime.h"

#include "tlrx_envi_util.h"
#include "tlrx_enviroment.h"
#include "tlrx_errors.h"
#include "tlrx_generic_utility.h"
#include "tlrx_platform.h"

#include <cstdlib>

std::string fdfToolConfigurationFile() {
  std::string aDir = fdfExecutableDir() + "../etc/tellurix/";
  for (const char *aVariable : {"TELLURIX_INIT_DIR", "windir"})
    if (const char *aValue = std::getenv(aVariable)) {
      aDir = aValue;
      if (aDir.empty() || aDir.back() != '/')
        aDir += '/';
      break;
    }
  return aDir + "Tellurix_configuration.ini";
}

void fdfStartToolRuntime(const char *theProcess, const char *theBanner) {
  fdfInitEnvironment(false, theBanner);
  fdfInstallEnviHeaderWriter();
  fdfSetProcessName(theProcess);
  // Error texts make the messages readable; without them the code still says it all.
  std::string aDir;
  if (fdfGetEnvVar(aDir, "TELLURIX_CEOS_DES_FILES_DIR")) {
    fdfErrorCatalogue().load((aDir + "tlrx_errors_catalog.des").c_str());
    fdfWarningCatalogue().load((aDir + "tlrx_warnings_catalog.des").c_str());
  }
}
