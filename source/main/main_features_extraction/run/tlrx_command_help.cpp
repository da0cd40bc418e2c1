// The commands described for a person, and the texts built from that table.
#include "tlrx_command_help.h"

#include "main_features_extraction.h"
#include "tlrx_errors.h"
#include "tlrx_platform.h"

#include <expat.h>
#include <fftw3.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

namespace {

// Builds every help and version text from one table of command descriptions, which is made once
// and kept for the run. fdfCommandHelp holds the table, and fdfFindCommandHelp looks commands up
// in it. fdfCommandHelpText renders one entry as Markdown, while fdfHelpOverview and fdfHelpText
// surround the entries with the command list, environment, status and exit-status texts.
// fdfAnswerHelp prints these for --help and --version. fdfRequireTokens ties each driver to the
// table by comparing its token count with the length of the entry's token list. CTLRX_HELP_WIDTH
// is the longest line fdfWrapped leaves in a paragraph.
constexpr size_t CTLRX_HELP_WIDTH = 100;
// These are shared meanings of tokens and keys that several commands carry.
const char *const sSaturation = "GeoTIFF saturation: a decimal number, 0 for the default 1/3";
const char *const sTiffSwitch = "GeoTIFF switch: exactly \"OK\" makes a quick-look X.tif of every result X";
// This marks tokens the drivers skip, such as the positions CTLRX_RATIO_UNUSED and
// CTLRX_TEXTURE_UNUSED.
const char *const sUnused = "not used (any text)";

// These keys are appended at the end of the coherence keys, so they come last in that command's
// key table.
const std::vector<STLRXHelpItem> sCoregistrationKeys = {
    {"COREGISTRATION_CMD.cc_start_shift_range", "initial range shift (pixels)"},
    {"COREGISTRATION_CMD.cc_start_shift_azimuth", "initial azimuth shift (lines)"},
    {"COREGISTRATION_CMD.cc_init_from_orbits_flag", "switch; no orbits are read, so it is always off"},
    {"COREGISTRATION_CMD.cc_init_from_amplitude_flag", "switch: initial shift from the amplitude correlation"},
    {"COREGISTRATION_CMD.cc_init_from_coherence_flag", "switch: initial shift from the coherence"},
    {"COREGISTRATION_CMD.cc_number_coeff_range", "coefficients of the range shift polynomial"},
    {"COREGISTRATION_CMD.cc_number_coeff_azimuth", "coefficients of the azimuth shift polynomial"},
    {"COREGISTRATION_CMD.cc_number_res_coeff_range", "coefficients of the residual range fit"},
    {"COREGISTRATION_CMD.cc_number_res_coeff_azimuth", "coefficients of the residual azimuth fit"},
    {"COREGISTRATION_CMD.cc_border_dinstance_range", "pixels kept free at the range borders"},
    {"COREGISTRATION_CMD.cc_border_dinstance_azimuth", "lines kept free at the azimuth borders"},
    {"COREGISTRATION_CMD.cc_range_shift_dinst_multiple", "range spacing of the windows, in window sizes"},
    {"COREGISTRATION_CMD.cc_azimuth_shift_dinst_multiple", "azimuth spacing of the windows, in window sizes"},
    {"COREGISTRATION_CMD.cc_maximize_the_variance_flag", "switch: place windows where the amplitude varies most"},
    {"COREGISTRATION_CMD.cc_variance_threshold", "least amplitude variance of a window"},
    {"COREGISTRATION_CMD.cc_orbit_interpolation", "orbit interpolation (not used: no orbits)"},
    {"COREGISTRATION_CMD.input_shape_file_name", "shape file of areas to avoid, \"NotOK\" for none"},
    {"COREGISTRATION_CMD.cc_activate_test_on_orbit_flag", "switch: test the shifts against the orbits"},
    {"COREGISTRATION_CMD.cc_range_win_size_test", "range size of the test windows"},
    {"COREGISTRATION_CMD.cc_azimuth_win_size_test", "azimuth size of the test windows"},
    {"COREGISTRATION_CMD.cc_max_shift_test", "largest shift the test accepts"},
    {"COREGISTRATION_CMD.cc_validity_threshold_test", "validity threshold of the test"},
    {"COREGISTRATION_CMD.cc_init_range_win_size", "range size of the central window"},
    {"COREGISTRATION_CMD.cc_init_azimuth_win_size", "azimuth size of the central window"},
    {"COREGISTRATION_CMD.cc_init_range_position", "range position of the central window"},
    {"COREGISTRATION_CMD.cc_init_azimuth_position", "azimuth position of the central window"},
    {"COREGISTRATION_CMD.cc_range_win_number_cc", "coarse windows across range"},
    {"COREGISTRATION_CMD.cc_azimuth_win_number_cc", "coarse windows along azimuth"},
    {"COREGISTRATION_CMD.cc_range_win_size_cc", "range size of the coarse windows"},
    {"COREGISTRATION_CMD.cc_azimuth_win_size_cc", "azimuth size of the coarse windows"},
    {"COREGISTRATION_CMD.cc_oversampling_cc", "oversampling of the coarse correlation"},
    {"COREGISTRATION_CMD.cc_validity_threshold_cc", "least correlation peak of a coarse window"},
    {"COREGISTRATION_CMD.cc_oversampling_fine", "oversampling of the fine correlation"},
    {"COREGISTRATION_CMD.cc_range_win_number_fine", "fine windows across range"},
    {"COREGISTRATION_CMD.cc_azimuth_win_number_fine", "fine windows along azimuth"},
    {"COREGISTRATION_CMD.cc_range_win_size_fine", "range size of the fine windows"},
    {"COREGISTRATION_CMD.cc_azimuth_win_size_fine", "azimuth size of the fine windows"},
    {"COREGISTRATION_CMD.cc_SNR_threshold", "least signal-to-noise ratio of a fine peak"},
    {"COREGISTRATION_CMD.cc_oversampling_coherence", "oversampling of the coherence refinement"},
    {"COREGISTRATION_CMD.cc_coh_reject_threshold", "coherence below which a window is rejected (optional)"},
};

// This returns a fresh vector on each call; the command table calls it once, when the table is
// first built.
std::vector<STLRXHelpItem> fdfCoherenceKeys() {
  std::vector<STLRXHelpItem> aKeys = {
      {"MAIN_CMD.in_master_file_name", "master single-look complex raster"},
      {"MAIN_CMD.in_slave_file_name", "slave single-look complex raster"},
      {"MAIN_CMD.out_root_file_name", "output root R (a trailing \"_cc\" is dropped)"},
      {"MAIN_CMD.input_param_file_name", "co-registration file; \"NotOK\" for the output root + \"_par\""},
      {"MAIN_CMD.compute_param_flag", "switch: estimate the co-registration even when its file exists"},
      {"MAIN_CMD.baseline", "logged only"},
      {"MAIN_CMD.coherence_corr_box_size", "side of the coherence window (cells of the multilooked grid)"},
      {"MAIN_CMD.az_looks", "azimuth looks of the interferogram"},
      {"MAIN_CMD.rg_looks", "range looks of the interferogram"},
      {"MAIN_CMD.adat_filter_flag", "switch: adaptive fringe filter before the coherence"},
      {"MAIN_CMD.fa_low_snr", "filter: a patch whose fringe peak has a lower signal-to-noise ratio is smoothed around frequency 0"},
      {"MAIN_CMD.fa_width", "filter: width in pixels"},
      {"MAIN_CMD.shut_flag", "switch: remove the intermediate rasters once used"},
      {"MAIN_CMD.make_tiff", "switch: GeoTIFF quick-look of the coherence"},
      {"MAIN_CMD.saturation_default", sSaturation},
      {"MAIN_CMD.TellurixEnvironment", "must be \"IDL_ENVI_ENV\""},
      {"INTERF_CMD.int_spectral_shift_filter_flag", "switch, on when absent: range common-band filter"},
      {"INTERF_CMD.int_doppler_filter_flag", "switch: azimuth common-band (Doppler) filter"},
      {"INTERF_CMD.int_blocksize", "lines per block of the interferogram step"},
      {"INTERF_CMD.int_block_overlap", "overlap of those blocks"},
      {"FLAT_CMD.in_dem_file_name", "elevation model on the master grid, \"NotOK\" for none"},
      {"FLAT_CMD.in_gcp_file_name", "ground control points (logged only)"},
      {"FLAT_CMD.synt_phase_interp_box_size", "synthetic phase: interpolation box (checked, not used)"},
      {"FLAT_CMD.synt_phase_mean_box_size", "synthetic phase: mean box (checked, not used)"},
      {"FLAT_CMD.synt_phase_orbit_interp_val", "synthetic phase: orbit interpolation (not used: no orbits)"},
      {"FLAT_CMD.synt_resamp_grid_size", "synthetic phase: resampling grid (checked, not used)"},
      {"FLAT_CMD.synt_automatic_slave_orbital_correction_flag", "switch, read when it holds a value"},
      {"FLAT_CMD.synt_optimal_resolution_flag", "passed on as is"},
  };
  aKeys.insert(aKeys.end(), sCoregistrationKeys.begin(), sCoregistrationKeys.end());
  return aKeys;
}

// Like fdfCoherenceKeys, this is built once through the command table, and its R_ names match the
// outputs listed for the temporal command.
std::vector<STLRXHelpItem> fdfTemporalKeys() {
  return {
      {"MAIN_CMD.input_file_list", "the input rasters, any order (at least one); dated by their headers"},
      {"MAIN_CMD.out_root_file_name", "output root R"},
      {"MAIN_CMD.interp_type", "resampling of geocoded inputs: nearest_neighbour (default), bilinear_interpolation, "
                               "3th_order_cc, 4th_order_cc, sinc_interpolation, mean, weight"},
      {"MAIN_CMD.max_increment_thr_db", "increment threshold of the sample selection, dB (default 1000)"},
      {"MAIN_CMD.max_decrement_thr_time", "time divisor of the sample selection, days (default 1)"},
      {"MAIN_CMD.normalize", "switch: divide the features by the temporal mean"},
      {"MAIN_CMD.out_db", "switch: features in decibels"},
      {"MAIN_CMD.mean", "switch: R_mea"},
      {"MAIN_CMD.std", "switch: R_std"},
      {"MAIN_CMD.median", "switch: R_med"},
      {"MAIN_CMD.gradient", "switch: R_grad"},
      {"MAIN_CMD.max", "switch: R_max"},
      {"MAIN_CMD.min", "switch: R_min"},
      {"MAIN_CMD.span_max_less_min", "switch: R_spanD"},
      {"MAIN_CMD.max_less_min_sup", "switch: R_maxI"},
      {"MAIN_CMD.max_less_min_inf", "switch: R_maxD"},
      {"MAIN_CMD.span_max_on_min", "switch: R_spanR"},
      {"MAIN_CMD.max_on_min_sup", "switch: R_maxR"},
      {"MAIN_CMD.max_on_min_inf", "switch: R_minR"},
      {"MAIN_CMD.date_max", "switch: R_dateMax"},
      {"MAIN_CMD.date_min_before_max", "switch: R_dateMinBeforeMax"},
      {"MAIN_CMD.make_tiff", "switch: GeoTIFF quick-look of every output"},
      {"MAIN_CMD.saturation_default", sSaturation},
      {"MAIN_CMD.TellurixEnvironment", "must be \"IDL_ENVI_ENV\""},
  };
}

// The argument texts are printed as given. Whether a heading says FILE or ARGS depends only on
// whether the entry has tokens.
const char *const sArgumentFile = "ARGS, an argument file: a title line, then one token per line";
const char *const sParameterFile = "FILE, an XML parameter file (root HEADER_INFO)";

// Each entry holds, in order, the prefix, a short page name, a title, the argument text, a
// summary, the numbered tokens, the keys and the outputs. A command read from an argument file
// lists tokens and no keys; one read from an XML file lists keys and no tokens. Each token list
// must be as long as its driver's token enum, or fdfRequireTokens raises the unexpected error.
// That means 8 for texture, 6 for ratio, 11 for correlation and 9 for min and max.
std::vector<STLRXCommandHelp> fdfMakeCommandHelp() {
  return {
      {"main_texture#", "texture", "Texture", sArgumentFile,
       "The local coefficient of variation (standard deviation over mean) of one intensity or amplitude image in "
       "a moving window, with running sums, so its cost does not depend on the window.",
       {{"input", "input raster"},
        {"output", "output raster X (used as given)"},
        {"dummy", "dummy value (not used)"},
        {"rows", "window rows, 3 to 500"},
        {"columns", "window columns, 3 to 500"},
        {"unused", sUnused},
        {"tiff", sTiffSwitch},
        {"saturation", sSaturation}},
       {},
       {{"X", "texture image, FLOAT; no data where the centre is no data, the window holds no valid value or its "
              "mean is not positive"}}},
      {"main_ratio#", "ratio", "Ratio of consecutive acquisitions", sArgumentFile,
       "For each pair of consecutive images of a list, their ratio pixel by pixel (first over second), linear or "
       "in decibels.",
       {{"list", "list file: one input raster per line, in the order of the pairs (at least two)"},
        {"root", "output root R (a trailing \"_rto\" is not doubled)"},
        {"decibel", "an integer: non-zero writes 10 log10 of the ratio"},
        {"unused", sUnused},
        {"tiff", sTiffSwitch},
        {"saturation", sSaturation}},
       {},
       {{"R_rto", "the ratio of the two images of a list of two, FLOAT"},
        {"R_k_rto", "the ratio of images k and k + 1 (from 0) of a longer list"}}},
      {"main_correlation#", "correlation", "Intensity correlation", sArgumentFile,
       "The coherence of two co-registered intensity images estimated from the correlation of their "
       "intensities, after a local normalisation of each.",
       {{"input1", "first input raster"},
        {"input2", "second input raster"},
        {"root", "output root O"},
        {"dummy", "no-data value written in the results (decimal)"},
        {"norm_rows", "window rows of the normalisation"},
        {"norm_columns", "window columns of the normalisation"},
        {"rows", "window rows of the correlation"},
        {"columns", "window columns of the correlation"},
        {"close", "closing switch: exactly \"OK\" removes O_norm once the correlation is written"},
        {"tiff", sTiffSwitch},
        {"saturation", sSaturation}},
       {},
       {{"O", "intensity coherence, FLOAT, 0 to 1"}, {"O_norm", "the normalised images (kept without the closing switch)"}}},
      {"main_coherence#", "coherence", "Interferometric coherence", sParameterFile,
       "The coherence of a single-look complex pair through the whole chain: co-registration (estimated when "
       "asked or missing), interferogram, synthetic phase, flattening, the optional adaptive fringe filter and "
       "the coherence estimate. Sections COREGISTRATION_CMD, MAIN_CMD, INTERF_CMD, FLAT_CMD; schema "
       "PARAMETERS_INFO_MAIN_FE_COHERENCE_CMD.",
       {},
       fdfCoherenceKeys(),
       {{"R_cc", "coherence, FLOAT, 0 to 1, on the multilooked grid"},
        {"R_int, R_sint", "interferogram and synthetic phase (removed with shut_flag)"},
        {"R_dint", "flattened interferogram (removed with shut_flag when the coherence reads it: without the filter)"},
        {"R_fint", "filtered interferogram (with adat_filter_flag; removed with shut_flag)"},
        {"MASTER_pwr, SLAVE_pwr", "multilooked power images (in the working folder with shut_flag, removed at the end)"},
        {"R_par.sml", "co-registration, when estimated and input_param_file_name is \"NotOK\""}}},
      {"main_temporal_feature_extraction#", "temporal", "Multitemporal features", sParameterFile,
       "Per-pixel statistics of a dated stack on a common grid (the union of geocoded inputs at the finest "
       "spacing): mean, standard deviation, median, extremes, spans, largest steps and the dates of the maximum "
       "and of the minimum before it. Section MAIN_CMD; schema PARAMETERS_INFO_MT_FEAT_EXT_CMD.",
       {},
       fdfTemporalKeys(),
       {{"R_mea, R_std, R_med, R_grad, R_max, R_min", "value features, FLOAT, each with its switch"},
        {"R_spanD, R_maxI, R_maxD, R_spanR, R_maxR, R_minR", "spans and steps, FLOAT, each with its switch"},
        {"R_dateMax, R_dateMinBeforeMax", "days from the earliest acquisition, INT, -9999 for no data"}}},
      {"main_min_and_max#", "min_and_max", "Minimum and maximum with their dates", sArgumentFile,
       "The smallest and largest value over a dated stack, pixel by pixel, and the date of each as a class "
       "image whose classes are the acquisitions in chronological order.",
       {{"list", "list file: one dated input raster per line (at least two)"},
        {"root", "output root R"},
        {"unused1", sUnused},
        {"unused2", sUnused},
        {"unused3", sUnused},
        {"unused4", sUnused},
        {"unused5", sUnused},
        {"tiff", sTiffSwitch},
        {"saturation", sSaturation}},
       {},
       {{"R_min, R_max", "smallest and largest value, FLOAT"},
        {"R_min_date, R_max_date", "class of the acquisition holding it (1 = earliest), 0 for no data; class "
                                   "names are the dates, with a palette"}}},
  };
}

// A paragraph broken at blanks into lines of at most 100 characters, so the
// help reads well in a terminal and stays the same paragraph in Markdown.
std::string fdfWrapped(const std::string &theText) {
  // Blanks are turned into line breaks in place, so the text keeps its length. rfind looks at or
  // before aLineStart + 100, so each line holds at most 100 characters. A 250-character text with
  // blanks everywhere gets breaks at 100 and 201. A stretch of more than 100 characters with no
  // blank after the line start stops the wrapping, and the rest stays on one line.
  std::string aText = theText;
  size_t aLineStart = 0;
  // The condition measures only what is left after the last break, so each pass settles one line.
  while (aText.size() - aLineStart > CTLRX_HELP_WIDTH) {
    const size_t aBreak = aText.rfind(' ', aLineStart + CTLRX_HELP_WIDTH);
    if (aBreak == std::string::npos || aBreak <= aLineStart)
      break;
    aText[aBreak] = '\n';
    aLineStart = aBreak + 1;
  }
  // The trailing newline ends the paragraph, so callers can stream the result directly.
  return aText + "\n";
}

void fdfTable(std::ostringstream &theText, const char *theHeading, const char *theFirst,
              const std::vector<STLRXHelpItem> &theItems, bool theNumbered) {
  // An empty list writes nothing, not even its heading, so a command without tokens shows no token
  // table.
  if (theItems.empty())
    return;
  // Each table is a Markdown block: a blank line, the heading, a blank line, a two-column header
  // row and one row per item, with names in backquotes.
  theText << "\n" << theHeading << "\n\n| " << theFirst << " | meaning |\n|---|---|\n";
  for (size_t i = 0; i < theItems.size(); ++i) {
    theText << "| ";
    // Numbers count from 0, matching the token positions the drivers index.
    if (theNumbered)
      theText << i << " ";
    theText << "`" << theItems[i].mName << "` | " << theItems[i].mMeaning << " |\n";
  }
}

} // namespace

const std::vector<STLRXCommandHelp> &fdfCommandHelp() {
  // The table is made on first use and kept for the run. C++ guarantees a single initialisation
  // even when the first calls run at the same time, and the pointers fdfFindCommandHelp returns
  // stay valid.
  static const std::vector<STLRXCommandHelp> aCommands = fdfMakeCommandHelp();
  return aCommands;
}

const STLRXCommandHelp *fdfFindCommandHelp(const std::string &theName) {
  for (const STLRXCommandHelp &aCommand : fdfCommandHelp()) {
    const std::string aPrefix = aCommand.mPrefix;
    // "main_ratio#", "main_ratio" and "ratio" all find the ratio entry; the first match in table
    // order wins.
    if (theName == aPrefix || theName + "#" == aPrefix || theName == aCommand.mPage)
      return &aCommand;
  }
  return nullptr;
}

std::string fdfCommandHelpText(const STLRXCommandHelp &theCommand) {
  std::ostringstream aText;
  // For the texture entry the heading reads "## main_texture#ARGS: Texture"; entries without
  // tokens show FILE instead.
  aText << "## " << theCommand.mPrefix << (theCommand.mTokens.empty() ? "FILE" : "ARGS") << ": "
        << theCommand.mTitle << "\n\n"
        << fdfWrapped(theCommand.mSummary) << "\nArgument: " << theCommand.mArgument << ".\n";
  fdfTable(aText, "Tokens of the argument file, after its title line (all required):", "token",
           theCommand.mTokens, true);
  fdfTable(aText, "Keys of the parameter file:", "key", theCommand.mKeys, false);
  // The three tables come in a fixed order: tokens, then keys, then outputs. Each one is skipped
  // when its list is empty.
  fdfTable(aText, "Outputs (each raster with its .sml and .hdr headers, and its .tif quick-look when asked):",
           "raster", theCommand.mOutputs, false);
  return aText.str();
}

std::string fdfExitStatusTable() {
  std::map<int, std::vector<int32_t>> aByStatus;
  // Codes are grouped by the exit status they map to. std::map orders the groups by ascending
  // status, and codes keep table order within a group.
  for (const STLRXErrorCode &aEntry : CTLRX_ERROR_CODE_TABLE)
    aByStatus[fdfExitStatus(aEntry.mCode)].push_back(aEntry.mCode);
  std::ostringstream aTable;
  // Success is written as its own first row; the loop below covers only the codes in
  // CTLRX_ERROR_CODE_TABLE.
  aTable << "| exit status | codes | meaning |\n|---|---|---|\n| 0 | 0 | success |\n";
  for (const auto &[aStatus, aCodes] : aByStatus) {
    aTable << "| " << aStatus << " | ";
    // Runs of consecutive codes are shown as "a-b".
    for (size_t i = 0, j = 0; i < aCodes.size(); i = ++j) {
      // j walks to the end of the run that starts at i, and i = ++j starts the next run after it.
      // Codes 5, 6, 7 and 9 print as "5-7, 9". Only codes that sit next to each other in table
      // order are merged.
      while (j + 1 < aCodes.size() && aCodes[j + 1] == aCodes[j] + 1)
        ++j;
      // i > 0 puts a comma before every run but the first, and a lone code prints without a dash.
      aTable << (i > 0 ? ", " : "") << aCodes[i] << (j > i ? "-" + std::to_string(aCodes[j]) : "");
    }
    // The meaning column comes from the class of the group's first code.
    aTable << " | " << CTLRX_ERROR_CLASS_MEANINGS[fdfGetPEC(aCodes.front())] << " |\n";
  }
  return aTable.str();
}

std::string fdfHelpOverview() {
  std::ostringstream aText;
  aText << "# main_features_extraction\n\n"
        << fdfWrapped("Feature images from co-registered SAR images of one scene. A host starts the program once "
                      "per operation with one command line, then reads the status files and the exit status.")
        << "\n    main_features_extraction COMMAND#ARGUMENT\n"
           "    main_features_extraction --help [COMMAND]\n"
           "    main_features_extraction --version\n\n"
        << fdfWrapped("Anything from \"###Tellurix###\" on is ignored. `main_principal_component_analysis#` is "
                      "recognised and answered as an unknown command.")
        << "\n| command | argument | what it makes |\n|---|---|---|\n";
  // The argument column follows the same rule as the heading: an entry with no tokens takes an XML
  // parameter file.
  for (const STLRXCommandHelp &aCommand : fdfCommandHelp())
    aText << "| `" << aCommand.mPrefix << "` | " << (aCommand.mTokens.empty() ? "XML parameter file" : "argument file")
          << " | " << aCommand.mTitle << " |\n";
  aText << "\n"
        << fdfWrapped("Environment: TELLURIX_WORKING_DIR (log and trace), TELLURIX_BATCH_DIR (working file; default "
                      "the working folder), TELLURIX_WORKING_FILE (default \"Process.working\"), TELLURIX_INIT_DIR "
                      "(folder of Tellurix_configuration.ini), TELLURIX_THREADS (threads of one run).")
        << "\n"
        << fdfWrapped("Status: the working file holds the progress (0 to 99) and a status text; a host writes a "
                      "value above 100 to interrupt. On success it is removed; on failure its first line is -1 and "
                      "the error texts, also in the working file name + \"_error\", follow. Process.log in the "
                      "working folder keeps every run. When standard error is a terminal, a progress line is shown "
                      "there too.")
        << "\n## Exit status\n\n"
        << fdfExitStatusTable();
  return aText.str();
}

// The result is the overview and then each command's text, in table order, each after a blank
// line.
std::string fdfHelpText() {
  std::string aText = fdfHelpOverview();
  for (const STLRXCommandHelp &aCommand : fdfCommandHelp())
    aText += "\n" + fdfCommandHelpText(aCommand);
  return aText;
}

std::string fdfVersionText() {
  char aLibraries[256];
  // Each library text is cut to a fixed length so the three fit in the 256-byte buffer, and
  // snprintf truncates in any case.
  std::snprintf(aLibraries, sizeof aLibraries, "expat %.40s, FFTW %.40s, %.80s", XML_ExpatVersion(), fftwf_version,
                TIFFGetVersion());
  // libtiff's version text runs over several lines; keep its first.
  aLibraries[std::strcspn(aLibraries, "\n")] = '\0';
  // __DATE__ is the compile date, so the text changes with each build but not between runs.
  return std::string("main_features_extraction 4.3.000, built " __DATE__ "\n") + fdfProductBanner() + "\n" +
         aLibraries + "\n";
}

void fdfRequireTokens(const std::vector<std::string> &theTokens, const char *theArgumentFile,
                      const char *thePrefix, size_t theDriverCount) {
  // Two cases are told apart here. A driver whose token count differs from its help entry raises
  // the unexpected error. An argument file holding too few tokens raises the argument error. Extra
  // tokens in the file are accepted, because only a shortfall is checked. A prefix with no help
  // entry reports -1 as the listed count.
  const STLRXCommandHelp *aHelp = fdfFindCommandHelp(thePrefix);
  if (aHelp == nullptr || aHelp->mTokens.size() != theDriverCount)
    TLRX_RAISE_F(CTLRX_ERR_UNEXPECTED, "%.60s reads %d tokens, its help lists %d", thePrefix,
                 static_cast<int>(theDriverCount), aHelp != nullptr ? static_cast<int>(aHelp->mTokens.size()) : -1);
  if (theTokens.size() < theDriverCount)
    TLRX_RAISE_F(CTLRX_ERR_ARGUMENTS, "%.200s holds %d of the %d tokens %.60s needs", theArgumentFile,
                 static_cast<int>(theTokens.size()), static_cast<int>(theDriverCount), thePrefix);
}

// Returns -1 when the arguments are not a help or version request; otherwise it returns the exit
// status, 0 after printing or 2 for an unknown command. No arguments at all is not a request.
int fdfAnswerHelp(int argc, char **argv) {
  if (argc < 2)
    return -1;
  const std::string aFirst = argv[1];
  // --version counts only as the sole argument. With more arguments this returns -1, and the words
  // run as a command line.
  if (aFirst == "--version" && argc == 2) {
    std::fputs(fdfVersionText().c_str(), stdout);
    return 0;
  }
  // Anything other than --help or -h is left to the command dispatch.
  if (aFirst != "--help" && aFirst != "-h")
    return -1;
  // A lone --help or -h prints the overview and every command's text, then returns 0, so main
  // exits without starting a run.
  if (argc == 2) {
    std::fputs(fdfHelpText().c_str(), stdout);
    return 0;
  }
  // A command is looked up only with exactly one name after --help. Two or more names end like an
  // unknown name, with status 2 and the first name in the message.
  const STLRXCommandHelp *aCommand = argc == 3 ? fdfFindCommandHelp(argv[2]) : nullptr;
  if (aCommand == nullptr) {
    std::fprintf(stderr, "main_features_extraction: no command \"%.200s\"; --help lists them\n", argv[2]);
    return 2;
  }
  // Help goes to standard output with status 0; only the failure message uses standard error.
  std::fputs(fdfCommandHelpText(*aCommand).c_str(), stdout);
  return 0;
}
