// Coherence driver: reads the parameter file, logs every setting under its
// heading, derives the names of the chain, estimates the co-registration
// when asked, and runs the plan of step programs through the step runner.
#include "main_coherence.h"

#include "tlrx_cc_ave.h"
#include "tlrx_description_section.h"
#include "tlrx_description_xml.h"
#include "tlrx_driver_guard.h"
#include "tlrx_enviroment.h"
#include "tlrx_errors.h"
#include "tlrx_flattening.h"
#include "tlrx_fringe_filter.h"
#include "tlrx_generic_utility.h"
#include "tlrx_hires_interf_SLC_with_sint.h"
#include "tlrx_init_from_xml_schema.h"
#include "tlrx_interf_utility.h"
#include "tlrx_platform.h"
#include "tlrx_raster_to_geotiff.h"
#include "tlrx_result_files.h"
#include "tlrx_step_common.h"
#include "tlrx_step_runner.h"
#include "tlrx_synt_phase.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <string>

namespace {

// Schema name handed to fdfLoadCommandParameters, which reads the parameter file against it.
constexpr const char *CTLRX_CC_SCHEMA = "PARAMETERS_INFO_MAIN_FE_COHERENCE_CMD";
constexpr const char *CTLRX_CC_TITLE = "Coherence Generation";
// Width of the rule of asterisks logged under each section heading.
constexpr int CTLRX_CC_STARS = 160;
const char *const CTLRX_CC_NOT_OK = "NotOK";

// The orbit and phase-slope programs need orbit data this system does not
// hold; the plan of this command never names them.
int fdfOrbitStepUnavailable(int, char **) {
  // Traces, then raises a parameter-file error, so it never returns a status; the plan built by
  // fdfRunCoherence never contains the steps that point here.
  fdfTraceMessage("Error: %s needs orbit data, which this program does not handle\n", fdfGetProcessName());
  TLRX_RAISE_F(CTLRX_ERR_PARAMETER_FILE, "%.200s: no orbit data", fdfGetProcessName());
}

// Each value is an index into sCoherenceSteps, so the order of that table must follow these
// numbers; rows 4 and 5 (the power tiff conversions) have no name here and no plan reaches them.
enum ECoherenceStep { CTLRX_CC_INTERFEROGRAM = 0, CTLRX_CC_COHERENCE = 1, CTLRX_CC_FILTER = 2, CTLRX_CC_TIFF = 3,
                      CTLRX_CC_ORBIT_FIRST = 6, CTLRX_CC_ORBIT_SECOND = 7, CTLRX_CC_PHASE_SLOPE = 8,
                      CTLRX_CC_SYNTHETIC = 9, CTLRX_CC_FLATTENING = 10 };

// The step runner receives only indices from the plan and looks up the program and its close
// function here; the names are also traced with the plan.
const std::vector<STLRXStep> sCoherenceSteps = {
    {"SLC interferogramme generation", tlrx_hires_interf_SLC_with_sint, fdfStepNothingToClose},
    {"coherence generation", tlrx_cc_ave, tlrx_cc_ave_close},
    {"Boxcar filter", tlrx_fringe_filter, fdfStepNothingToClose},
    {"Coherence to tiff conversion", make_tiff, fdfStepNothingToClose},
    {"Power Master to tiff conversion", make_tiff, fdfStepNothingToClose},
    {"Power Slave to tiff conversion", make_tiff, fdfStepNothingToClose},
    {"Orbit estimation", fdfOrbitStepUnavailable, fdfStepNothingToClose},
    {"Orbit estimation", fdfOrbitStepUnavailable, fdfStepNothingToClose},
    {"Phase slope", fdfOrbitStepUnavailable, fdfStepNothingToClose},
    {"Split Synt Phase Generation", tlrx_split_synt_phase, tlrx_split_synt_phase_close},
    {"Flattening phase calculation", tlrx_flattening, tlrx_flattening_close},
};

// How a key is read: flags are "OK" or "NotOK" from here on, numbers keep
// the text of their format, strings are passed on as they are.
enum ECoherenceKind { CTLRX_CC_FLAG, CTLRX_CC_FLAG_ON_WHEN_ABSENT, CTLRX_CC_FLAG_WHEN_SET, CTLRX_CC_INTEGER,
                      CTLRX_CC_REAL, CTLRX_CC_TEXT };

// One row of the key table: the dotted field path, how its value is read and turned into text, and
// an optional heading.
struct SCoherenceKey {
  const char *mKey;
  ECoherenceKind mKind;
  const char *mHeading; // logged before the key when not nullptr
};

// The four leading newlines set each section apart in the log; the headings appear in the order of
// the rows that carry them.
const char *const sInterfHeading = "\n\n\n\nINTERFEROMETRIC PARAMETERS\n\n";
const char *const sFlatHeading = "\n\n\n\nFLATTENING PARAMETERS\n\n";
const char *const sMainHeading = "\n\n\n\nMAIN PARAMETERS\n\n";

// Read in this order, so each heading is logged just before its own keys. Every name later fetched
// with at() from the settings must come from a row here, or std::map::at throws std::out_of_range.
const SCoherenceKey sCoherenceKeys[] = {
    {"INTERF_CMD.int_spectral_shift_filter_flag", CTLRX_CC_FLAG_ON_WHEN_ABSENT, sInterfHeading},
    {"INTERF_CMD.int_doppler_filter_flag", CTLRX_CC_FLAG, nullptr},
    {"INTERF_CMD.int_blocksize", CTLRX_CC_INTEGER, nullptr},
    {"INTERF_CMD.int_block_overlap", CTLRX_CC_INTEGER, nullptr},
    {"FLAT_CMD.in_dem_file_name", CTLRX_CC_TEXT, sFlatHeading},
    {"FLAT_CMD.in_gcp_file_name", CTLRX_CC_TEXT, nullptr},
    {"FLAT_CMD.synt_phase_interp_box_size", CTLRX_CC_INTEGER, nullptr},
    {"FLAT_CMD.synt_phase_mean_box_size", CTLRX_CC_INTEGER, nullptr},
    {"FLAT_CMD.synt_phase_orbit_interp_val", CTLRX_CC_INTEGER, nullptr},
    {"FLAT_CMD.synt_resamp_grid_size", CTLRX_CC_REAL, nullptr},
    {"FLAT_CMD.synt_automatic_slave_orbital_correction_flag", CTLRX_CC_FLAG_WHEN_SET, nullptr},
    {"FLAT_CMD.synt_optimal_resolution_flag", CTLRX_CC_TEXT, nullptr},
    {"MAIN_CMD.in_master_file_name", CTLRX_CC_TEXT, sMainHeading},
    {"MAIN_CMD.in_slave_file_name", CTLRX_CC_TEXT, nullptr},
    {"MAIN_CMD.out_root_file_name", CTLRX_CC_TEXT, nullptr},
    {"MAIN_CMD.input_param_file_name", CTLRX_CC_TEXT, nullptr},
    {"MAIN_CMD.compute_param_flag", CTLRX_CC_FLAG, nullptr},
    {"MAIN_CMD.baseline", CTLRX_CC_TEXT, nullptr},
    {"MAIN_CMD.coherence_corr_box_size", CTLRX_CC_TEXT, nullptr},
    {"MAIN_CMD.az_looks", CTLRX_CC_TEXT, nullptr},
    {"MAIN_CMD.rg_looks", CTLRX_CC_TEXT, nullptr},
    {"MAIN_CMD.adat_filter_flag", CTLRX_CC_FLAG, nullptr},
    {"MAIN_CMD.fa_low_snr", CTLRX_CC_TEXT, nullptr},
    {"MAIN_CMD.fa_width", CTLRX_CC_TEXT, nullptr},
    {"MAIN_CMD.shut_flag", CTLRX_CC_FLAG, nullptr},
    {"MAIN_CMD.make_tiff", CTLRX_CC_FLAG, nullptr},
    {"MAIN_CMD.saturation_default", CTLRX_CC_TEXT, nullptr},
};

// The settings as the argument vectors pass them, by field name.
using TCoherenceSettings = std::map<std::string, std::string>;

// The spelling every flag takes in the settings, whatever the parameter file said.
const char *fdfFlagText(bool theOn) { return theOn ? "OK" : "NotOK"; }

// The co-registration writes its parameter file in XML form (".sml" for a
// name ending in "_par"), where the steps then read it.
std::string fdfWrittenParameterFile(const std::string &theName) {
  // Both forms are checked: fdfRunCoherence treats the parameters as present when either file
  // exists, and both are listed as writes.
  return fdfXmlHeaderFileName(fdfHeaderFileName(theName));
}

// A missing field and a field without a value are both treated as absent.
bool fdfHoldsValue(const CDescription &theParameters, const char *theKey) {
  const CDescriptionField *aField = theParameters.findField(theKey);
  return aField != nullptr && aField->holdsValue();
}

// Reads one key and logs it as "\n<field>: [value]", flags as TRUE or FALSE.
void fdfReadKey(const CDescription &theParameters, const SCoherenceKey &theKey, TCoherenceSettings &theSettings) {
  // The settings key is the part after the first dot: "MAIN_CMD.baseline" gives "baseline". With
  // no dot, find gives npos, npos + 1 wraps to 0, and the whole key is used.
  const std::string aKey = theKey.mKey, aName = aKey.substr(aKey.find('.') + 1);
  if (theKey.mHeading != nullptr)
    fdfLogMessage("%s%s\n\n", theKey.mHeading, std::string(CTLRX_CC_STARS, '*').c_str());
  char aText[512]; // a double in "%lf" needs up to 317 characters
  switch (theKey.mKind) {
  // When absent, the setting is NotOK and nothing is logged. When present, it falls through to the
  // ordinary flag reading, where the holds-value test is true, so the switch text alone decides.
  case CTLRX_CC_FLAG_WHEN_SET:
    if (!fdfHoldsValue(theParameters, theKey.mKey)) {
      theSettings[aName] = CTLRX_CC_NOT_OK;
      return;
    }
    // fall through
  case CTLRX_CC_FLAG:
  // An absent flag counts as off, except for the ON_WHEN_ABSENT kind, where it counts as on; for
  // example, a missing spectral shift filter flag is logged TRUE and stored as "OK".
  case CTLRX_CC_FLAG_ON_WHEN_ABSENT: {
    const bool aOn = fdfHoldsValue(theParameters, theKey.mKey)
                         ? fdfIsSwitchOn(theParameters.getFieldWithValue(theKey.mKey).getString())
                         : theKey.mKind == CTLRX_CC_FLAG_ON_WHEN_ABSENT;
    theSettings[aName] = fdfFlagText(aOn);
    fdfLogMessage("\n%s: [%s]", aName.c_str(), aOn ? "TRUE" : "FALSE");
    return;
  }
  case CTLRX_CC_INTEGER:
    // An integer 64 becomes "64"; the text is stored and logged after the switch.
    std::snprintf(aText, sizeof aText, "%d", theParameters.getFieldWithValue(theKey.mKey).getInteger());
    break;
  case CTLRX_CC_REAL:
    // "%lf" prints six decimals: 2.5 becomes "2.500000", and that text is what the steps receive.
    std::snprintf(aText, sizeof aText, "%lf", theParameters.getFieldWithValue(theKey.mKey).getDouble());
    break;
  case CTLRX_CC_TEXT:
    // Text values are passed on unchanged, so numbers stored as text are only checked later by
    // fdfCheckNumbers.
    theSettings[aName] = theParameters.getFieldWithValue(theKey.mKey).getString();
    fdfLogMessage("\n%s: [%s]", aName.c_str(), theSettings[aName].c_str());
    return;
  }
  // Common ending for the two numeric kinds; flags and text have already returned.
  theSettings[aName] = aText;
  fdfLogMessage("\n%s: [%s]", aName.c_str(), aText);
}

// Numbers that reach the steps as text are checked before the first step:
// a bad window should not surface after an hour of interferogram.
void fdfCheckNumbers(const TCoherenceSettings &theSettings) {
  // The coherence window is always used, so it is always checked. The filter numbers are checked
  // only when the filter is on, and the saturation only when the tiff is made, because only then
  // does a step read them.
  fdfIntegerToken(theSettings.at("coherence_corr_box_size").c_str(), "MAIN_CMD.coherence_corr_box_size",
                  CTLRX_ERR_PARAMETER_FILE);
  if (fdfIsSwitchOn(theSettings.at("adat_filter_flag"))) {
    fdfRealToken(theSettings.at("fa_low_snr").c_str(), "MAIN_CMD.fa_low_snr", CTLRX_ERR_PARAMETER_FILE);
    fdfRealToken(theSettings.at("fa_width").c_str(), "MAIN_CMD.fa_width", CTLRX_ERR_PARAMETER_FILE);
  }
  if (fdfIsSwitchOn(theSettings.at("make_tiff")))
    fdfRealToken(theSettings.at("saturation_default").c_str(), "MAIN_CMD.saturation_default",
                 CTLRX_ERR_PARAMETER_FILE);
}

// Everything the chain reads or writes, listed before anything is written.
void fdfRefuseClashes(const char *theFile, const TCoherenceSettings &theSettings, const SCoherenceNames &theNames,
                      const std::string &theParameterFile) {
  // Collects every file the chain reads or writes and refuses clashes among them before the
  // co-registration or any step writes a file.
  CRunFiles aFiles;
  aFiles.addRead(theFile);
  aFiles.addInput(theSettings.at("in_master_file_name"));
  aFiles.addInput(theSettings.at("in_slave_file_name"));
  // The DEM is listed as an input only when it exists on disk.
  if (fdfExistFile(theSettings.at("in_dem_file_name").c_str()))
    aFiles.addInput(theSettings.at("in_dem_file_name"));
  aFiles.addWrite(theParameterFile);
  aFiles.addWrite(fdfWrittenParameterFile(theParameterFile));
  const std::string &r = theNames.mRoot;
  // The power images and the intermediate phase rasters are always results; "_fint" is added only
  // with the filter, and "_cc" carries the tiff switch as its second argument.
  for (const std::string &aResult : {theNames.mMasterPower, theNames.mSlavePower, r + "_int", r + "_sint",
                                     r + "_dint"})
    aFiles.addResult(aResult, false);
  if (fdfIsSwitchOn(theSettings.at("adat_filter_flag")))
    aFiles.addResult(r + "_fint", false);
  aFiles.addResult(r + "_cc", fdfIsSwitchOn(theSettings.at("make_tiff")));
  // Raised with the parameter-file code, like the other setting errors of this driver.
  aFiles.refuseClashes(CTLRX_ERR_PARAMETER_FILE);
}

// Arguments 1.. of each step of the table, as the step programs take them.
std::vector<std::string> fdfStepArguments(int theStep, const TCoherenceSettings &s, const SCoherenceNames &theNames,
                                          const std::string &theParameterFile) {
  // The filter switch only decides which interferogram the coherence step reads.
  const std::string &r = theNames.mRoot;
  const bool aFilter = fdfIsSwitchOn(s.at("adat_filter_flag"));
  switch (theStep) {
  case CTLRX_CC_INTERFEROGRAM:
    // Interferogram: it reads both scenes and the co-registration parameters and writes the two
    // power images and "_int". The two fixed NotOK values take the places after the looks.
    return {s.at("in_master_file_name"), s.at("in_slave_file_name"), theParameterFile, theNames.mMasterPower,
            theNames.mSlavePower, r + "_int", s.at("rg_looks"), s.at("az_looks"), CTLRX_CC_NOT_OK,
            CTLRX_CC_NOT_OK, s.at("int_spectral_shift_filter_flag"), s.at("int_doppler_filter_flag"),
            s.at("int_blocksize"), s.at("int_block_overlap")};
  case CTLRX_CC_SYNTHETIC:
    // Synthetic phase: it works from the power images, the DEM and the GCPs and writes under the
    // root. Its fixed "NotOK", "OK", "1" values do not come from the parameter file.
    return {theNames.mMasterPower, theNames.mSlavePower, "NotOK", s.at("in_dem_file_name"),
            s.at("in_gcp_file_name"), s.at("synt_phase_interp_box_size"), s.at("synt_phase_mean_box_size"),
            s.at("synt_phase_orbit_interp_val"), r, s.at("synt_optimal_resolution_flag"), "NotOK", "NotOK",
            "NotOK", s.at("synt_resamp_grid_size"), s.at("synt_automatic_slave_orbital_correction_flag"), "NotOK",
            theParameterFile, "1", "1", "OK", "NotOK", "NotOK", "NotOK"};
  case CTLRX_CC_FLATTENING:
    // Flattening: it reads "_int" and "_sint" under the root, and the filter and coherence steps
    // then read "_dint".
    return {r + "_int", r + "_sint", r, "NotOK", "NotOK", "NotOK"};
  case CTLRX_CC_FILTER:
    // Filter: it turns "_dint" into "_fint" with the two filter numbers checked earlier.
    return {r + "_dint", r + "_fint", s.at("fa_low_snr"), s.at("fa_width")};
  case CTLRX_CC_COHERENCE:
    // Coherence: it reads the filtered interferogram when the filter ran, otherwise "_dint", and
    // writes "_cc" using the window size.
    return {aFilter ? r + "_fint" : r + "_dint", theNames.mMasterPower, theNames.mSlavePower, r + "_cc",
            s.at("coherence_corr_box_size")};
  case CTLRX_CC_TIFF:
    // Tiff conversion of "_cc" into "_cc.tif", with the saturation checked earlier.
    return {r + "_cc", r + "_cc.tif", s.at("saturation_default"), "1", "1"};
  default:
    // No arguments for steps this plan never schedules.
    return {};
  }
}

// Order: load and log the settings, derive the names, refuse clashes, co-register if needed, then
// run the plan. Nothing is written before the clash check.
int32_t fdfRunCoherence(const char *theArguments) {
  // A null argument pointer is treated as an empty file name.
  const char *aFile = theArguments != nullptr ? theArguments : "";
  const CStepRunner aRunner(sCoherenceSteps, "INT");
  // Logs the co-registration heading before any key is read, so those settings are logged under
  // it.
  fdfStartProcess(nullptr, 0, CTLRX_CC_TITLE, "\nCO-REGISTRATION PARAMETERS\n\n");
  CDescription aParameters;
  // Only these four sections are read; the co-registration section is used later through
  // aParameters.
  fdfLoadCommandParameters(CTLRX_CC_SCHEMA, {"COREGISTRATION_CMD", "MAIN_CMD", "INTERF_CMD", "FLAT_CMD"}, aFile,
                           aParameters);
  TCoherenceSettings aSettings;
  for (const SCoherenceKey &aKey : sCoherenceKeys)
    fdfReadKey(aParameters, aKey, aSettings);
  // An empty root would scatter "_int" and the rest over the current folder.
  if (aSettings.at("out_root_file_name").empty()) {
    // The file name is logged so the operator can tell which parameter file had the empty root.
    fdfLogMessage("\nEmpty out_root_file_name: [%s]", aFile);
    TLRX_RAISE(CTLRX_ERR_PARAMETER_FILE, "MAIN_CMD.out_root_file_name");
  }
  // "NotOK" means no parameter file was named: root "/out/pair" gives "/out/pair_par".
  const std::string aParameterFile = aSettings.at("input_param_file_name") == CTLRX_CC_NOT_OK
                                         ? aSettings.at("out_root_file_name") + "_par"
                                         : aSettings.at("input_param_file_name");
  // Co-registration runs when asked for, or when neither the named parameter file nor its XML form
  // exists, so a run never starts from missing parameters.
  const bool aCompute = fdfIsSwitchOn(aSettings.at("compute_param_flag")) ||
                        !(fdfExistFile(aParameterFile.c_str()) ||
                          fdfExistFile(fdfWrittenParameterFile(aParameterFile).c_str()));
  // The looks are parsed here for the co-registration; the interferogram step still receives the
  // original text.
  const int32_t aRangeLooks =
      fdfIntegerToken(aSettings.at("rg_looks").c_str(), "MAIN_CMD.rg_looks", CTLRX_ERR_PARAMETER_FILE);
  const int32_t aAzimuthLooks =
      fdfIntegerToken(aSettings.at("az_looks").c_str(), "MAIN_CMD.az_looks", CTLRX_ERR_PARAMETER_FILE);
  // Runs before the co-registration, so a bad number stops the run before any estimation.
  fdfCheckNumbers(aSettings);
  // Intermediate rasters stay unless the closing operations are asked for.
  const bool aShut = fdfIsSwitchOn(aSettings.at("shut_flag"));
  // Then the power images are the run's temporaries and live in its own
  // folder: named after the scenes alone, they would be one file for two
  // runs of pairs sharing a scene and an output folder.
  const SCoherenceNames aNames = fdfCoherenceNames(
      aSettings.at("out_root_file_name"), aSettings.at("in_master_file_name"), aSettings.at("in_slave_file_name"),
      aShut ? fdfGetRequiredEnvVar("TELLURIX_WORKING_DIR") : std::string());
  // Logs the names actually used, after the "_cc" and "_slc" cuts and the choice of power folder.
  fdfLogMessage("\nINPUT MASTER FILE NAME : [ %s ]\nINPUT SLAVE FILE NAME : [ %s ]\n\nOUTPUT MASTER FILE NAME : [ %s "
                "]\nOUTPUT SLAVE FILE NAME : [ %s ]\nOUTPUT ROOT FILE NAME : [ %s ]\n\nNBR RANGE LOOKS : [ %s ]\nNBR "
                "AZIMUTH LOOKS : [ %s ]\n",
                aSettings.at("in_master_file_name").c_str(), aSettings.at("in_slave_file_name").c_str(),
                aNames.mMasterPower.c_str(), aNames.mSlavePower.c_str(), aNames.mRoot.c_str(),
                aSettings.at("rg_looks").c_str(), aSettings.at("az_looks").c_str());
  fdfRefuseClashes(aFile, aSettings, aNames, aParameterFile);
  if (aCompute) {
    // No orbit data here: an orbit initialisation asked for is switched off.
    STLRXCoregSwitches aSwitches;
    // Orbits are always switched off here, whatever the parameter file asks for.
    aSwitches.mAllowOrbits = false;
    aSwitches.mCommandFile = aFile;
    fdfCoregistration(aSettings.at("in_master_file_name").c_str(), aSettings.at("in_slave_file_name").c_str(),
                      aParameterFile.c_str(), aParameters, aRangeLooks, aAzimuthLooks, aSwitches);
  }
  // Split is always true, so the orbit method is ignored and the orbit and phase-slope steps never
  // appear: with the filter and tiff on, the plan is 0, 9, 10, 2, 1, 3.
  const std::vector<int> aPlan = fdfCoherencePlan(true, 0, fdfIsSwitchOn(aSettings.at("adat_filter_flag")),
                                                  fdfIsSwitchOn(aSettings.at("make_tiff")));
  for (size_t i = 0; i < aPlan.size(); ++i)
    fdfTraceMessage("\nPlan (%d) step %d %s", static_cast<int>(i), aPlan[i],
                    sCoherenceSteps[static_cast<size_t>(aPlan[i])].mName);
  // The plan position passed to the callback is ignored; arguments depend only on the step. aShut
  // tells the runner whether to run the closing operations.
  return aRunner.run(aPlan, [&](int, int theStep) {
    return fdfStepArguments(theStep, aSettings, aNames, aParameterFile);
  }, aShut);
}

// With theIgnoreCase, each byte is compared through std::tolower on its unsigned value, so bytes
// above 127 are passed safely.
bool fdfEndsWith(const std::string &theName, const std::string &theSuffix, bool theIgnoreCase) {
  if (theName.size() < theSuffix.size())
    return false;
  const size_t aStart = theName.size() - theSuffix.size();
  for (size_t i = 0; i < theSuffix.size(); ++i) {
    const unsigned char a = static_cast<unsigned char>(theName[aStart + i]);
    const unsigned char b = static_cast<unsigned char>(theSuffix[i]);
    if (theIgnoreCase ? std::tolower(a) != std::tolower(b) : a != b)
      return false;
  }
  return true;
}

} // namespace

// Exact match first, then case-insensitive, so "pair_CC" with "_cc" gives "pair". A name that does
// not end with the suffix is returned unchanged.
std::string fdfCutSuffix(const std::string &theName, const char *theSuffix) {
  const std::string aSuffix = theSuffix;
  if (fdfEndsWith(theName, aSuffix, false) || fdfEndsWith(theName, aSuffix, true))
    return theName.substr(0, theName.size() - aSuffix.size());
  return theName;
}

// Root "/out/pair_cc" gives mRoot "/out/pair" and mFolder "/out/". With no power folder, master
// "/data/scene1_slc" gives power image "/out/scene1_pwr".
SCoherenceNames fdfCoherenceNames(const std::string &theOutputRoot, const std::string &theMaster,
                                  const std::string &theSlave, const std::string &thePowerFolder) {
  SCoherenceNames aNames;
  aNames.mRoot = fdfCutSuffix(theOutputRoot, "_cc");
  std::string aName, aExt;
  fdfSplitPath(aNames.mRoot, aNames.mFolder, aName, aExt);
  const auto aPower = [&](const std::string &theImage) {
    std::string aDir, aBase, aExtension;
    fdfSplitPath(theImage, aDir, aBase, aExtension);
    return (thePowerFolder.empty() ? aNames.mFolder : thePowerFolder) + fdfCutSuffix(aBase, "_slc") + "_pwr";
  };
  aNames.mMasterPower = aPower(theMaster);
  aNames.mSlavePower = aPower(theSlave);
  return aNames;
}

// Both branches start with the interferogram; coherence is always added and comes after the
// optional filter.
std::vector<int> fdfCoherencePlan(bool theSplit, int theOrbitMethod, bool theFilter, bool theTiff) {
  std::vector<int> aPlan = {CTLRX_CC_INTERFEROGRAM};
  if (theSplit) {
    aPlan.push_back(CTLRX_CC_SYNTHETIC);
    aPlan.push_back(CTLRX_CC_FLATTENING);
  } else {
    // The orbit method is checked only without split, the only case that uses it.
    if (theOrbitMethod != 0 && theOrbitMethod != 1)
      TLRX_RAISE_F(CTLRX_ERR_PARAMETER_FILE, "orbit method %d: 0 or 1", theOrbitMethod);
    aPlan.push_back(theOrbitMethod == 0 ? CTLRX_CC_ORBIT_FIRST : CTLRX_CC_ORBIT_SECOND);
    aPlan.push_back(CTLRX_CC_PHASE_SLOPE);
  }
  if (theFilter)
    aPlan.push_back(CTLRX_CC_FILTER);
  aPlan.push_back(CTLRX_CC_COHERENCE);
  if (theTiff)
    aPlan.push_back(CTLRX_CC_TIFF);
  return aPlan;
}

// Errors of the numeric library keep their own text.
int32_t main_coherence(const char *theArguments) { return fdfRunGuardedDriver(fdfRunCoherence, theArguments, true); }
