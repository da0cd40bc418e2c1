// Texture driver: reads its tokens, plans the texture step (and the GeoTIFF
// step) and runs them through the step runner.
#include "main_texture.h"

#include "texture.h"
#include "tlrx_command_help.h"
#include "tlrx_driver_guard.h"
#include "tlrx_enviroment.h"
#include "tlrx_errors.h"
#include "tlrx_step_common.h"
#include "tlrx_generic_utility.h"
#include "tlrx_raster_to_geotiff.h"
#include "tlrx_result_files.h"
#include "tlrx_step_runner.h"

#include <string>
#include <vector>

namespace {

// Computes the texture of one raster and, with the GeoTIFF switch, its quick-look, as a plan of
// one or two steps run by the step runner. The argument builder hands the texture step its input,
// output, dummy and window tokens unchanged, so any range check on the window is left to that
// step.
enum ETextureToken { CTLRX_TEXTURE_INPUT, CTLRX_TEXTURE_OUTPUT, CTLRX_TEXTURE_DUMMY, CTLRX_TEXTURE_ROWS,
                     CTLRX_TEXTURE_COLS, CTLRX_TEXTURE_UNUSED, CTLRX_TEXTURE_TIFF, CTLRX_TEXTURE_SATURATION,
                     CTLRX_TEXTURE_TOKENS };

// These values are rows of sTextureSteps and must keep its order.
enum ETextureStep { CTLRX_TEXTURE_STEP, CTLRX_TEXTURE_TIFF_STEP };

const std::vector<STLRXStep> sTextureSteps = {
    {"texture", texture, fdfStepNothingToClose},
    {"texture to tiff conversion", make_tiff, fdfStepNothingToClose},
};

int32_t fdfRunTexture(const char *theArguments) {
  const std::vector<std::string> aTokens = fdfStartArgumentCommand(theArguments, "Texture");
  // The runner is built before the token count is checked, but a short file is refused by
  // fdfRequireTokens before any step runs.
  CStepRunner aRunner(sTextureSteps, "TEXTURE");
  fdfRequireTokens(aTokens, theArguments, "main_texture#", CTLRX_TEXTURE_TOKENS);
  fdfTraceTokens(aTokens, CTLRX_TEXTURE_TOKENS);
  const bool aTiff = fdfIsSwitchOn(aTokens[CTLRX_TEXTURE_TIFF]);
  if (aTiff) // a bad saturation stops the run before the texture is computed
    fdfRealToken(aTokens[CTLRX_TEXTURE_SATURATION].c_str(), "saturation", CTLRX_ERR_PARAMETER_FILE);
  CRunFiles aFiles;
  aFiles.addRead(theArguments);
  aFiles.addInput(aTokens[CTLRX_TEXTURE_INPUT]);
  // The output name is used as given, and only it gets a quick-look.
  aFiles.addResult(aTokens[CTLRX_TEXTURE_OUTPUT], aTiff);
  aFiles.refuseClashes(CTLRX_ERR_ARGUMENTS);
  std::vector<int> aPlan = {CTLRX_TEXTURE_STEP};
  if (aTiff)
    aPlan.push_back(CTLRX_TEXTURE_TIFF_STEP);
  return aRunner.run(aPlan, [&](int, int theStep) -> std::vector<std::string> {
    const std::string &aOutput = aTokens[CTLRX_TEXTURE_OUTPUT];
    if (theStep == CTLRX_TEXTURE_STEP)
      return {aTokens[CTLRX_TEXTURE_INPUT], aOutput, aTokens[CTLRX_TEXTURE_DUMMY], aTokens[CTLRX_TEXTURE_ROWS],
              aTokens[CTLRX_TEXTURE_COLS]};
    // Output "tex" gives the GeoTIFF step "tex" and "tex.tif", and the two trailing "1" are passed
    // as is.
    return {aOutput, aOutput + ".tif", aTokens[CTLRX_TEXTURE_SATURATION], "1", "1"};
  });
}

} // namespace

int32_t main_texture(const char *theArguments) { return fdfRunGuardedDriver(fdfRunTexture, theArguments); }
