/*
 * Holds the table of header values an import can set, the reader that checks and normalizes their
 * text, and the command-line parser. The same reader serves twice: as the validator of each value
 * option while parsing, and from the header builder on option or metadata text before it is
 * stored, so both sources obey one rule per field. Parsing returns 0 after help, the usage status
 * after a bad command line, and -1 when the import should go on.
 */
#include "tlrx_import_options.h"

#include "tlrx_cell_types.h"
#include "tlrx_time_man_utility.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

namespace {

// Each entry gives the header key, its option, its metadata item, its rule, whether a complex
// source must have it, and its help. The table's order is the index into mFieldTexts; six entries
// are required for complex sources.
const std::vector<SImportField> sFields = {
    {"ACQUISITION TIME", "--acquisition-time", "AcquisitionTime", EImportRule::kTime, false,
     "acquisition time, YYYY-MM-DDThh:mm:ss[.ffffff] or DD-MMM-YYYY hh:mm:ss.ffffff (the dates of min and max and "
     "of the temporal features)"},
    {"RasterInfo.DataUnits", "--units", "DataUnits", EImportRule::kUnits, false,
     "data units (POWER, AMPLITUDE, SLC, ...; default SLC for complex cells, else AMPLITUDE)"},
    {"ChannelInfo.Wavelength", "--wavelength", "Wavelength", EImportRule::kPositive, false, "radar wavelength, m"},
    {"ChannelInfo.PulseRepetitionFrequency", "--pulse-repetition-frequency", "PulseRepetitionFrequency",
     EImportRule::kPositive, true, "pulse repetition frequency, Hz"},
    {"ChannelInfo.RangeSamplingRate", "--range-sampling-rate", "RangeSamplingRate", EImportRule::kPositive, true,
     "range sampling rate, Hz"},
    {"ChannelInfo.RangeBandwidth", "--range-bandwidth", "RangeBandwidth", EImportRule::kPositive, true,
     "processed range bandwidth, Hz"},
    {"ChannelInfo.AzimuthBandwidth", "--azimuth-bandwidth", "AzimuthBandwidth", EImportRule::kPositive, true,
     "processed azimuth bandwidth, Hz"},
    {"ChannelInfo.DopplerCentroidCoeff", "--doppler-centroid-coeff", "DopplerCentroidCoeff", EImportRule::kVector,
     true, "Doppler centroid, Hz: coefficients c0,c1,... of the two-way range time, s"},
    {"ChannelInfo.RangeTimeFirstPixel", "--range-time-first-pixel", "RangeTimeFirstPixel", EImportRule::kPositive,
     true, "two-way range time of the first pixel, s"},
    {"ChannelInfo.IncidenceAngle", "--incidence-angle", "IncidenceAngle", EImportRule::kAngle, false,
     "incidence angle at the scene centre, degrees"},
    {"Processing.PixelSpacingRg", "--pixel-spacing-rg", "PixelSpacingRg", EImportRule::kPositive, false,
     "range pixel spacing, m"},
    {"Processing.PixelSpacingAz", "--pixel-spacing-az", "PixelSpacingAz", EImportRule::kPositive, false,
     "azimuth pixel spacing, m"},
};

const char *const sMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// An ISO date into the header form, which the commands' own parser then
// checks (calendar, years 1970..2100).
bool readTime(std::string &theText, std::string &theProblem) {
  // The whole text must match: a date, optionally followed by hour and minute after T or a space,
  // then optional seconds with up to six fraction digits. Text that does not match, such as the
  // DD-MMM-YYYY form, goes to the parser unchanged.
  static const std::regex aIsoDate(R"((\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,6}))?)?)?)");
  std::smatch aMatch;
  std::string aHeaderForm = theText;
  if (std::regex_match(theText, aMatch, aIsoDate)) {
    const int aMonth = std::atoi(aMatch[2].str().c_str());
    std::string aFraction = aMatch[7].str();
    // The fraction is padded on the right to six digits: .5 becomes 500000, and no fraction gives
    // 000000.
    aFraction.resize(6, '0');
    char aText[64];
    std::snprintf(aText, sizeof aText, "%s-%s-%s %s:%s:%s.%s", aMatch[3].str().c_str(),
                  aMonth >= 1 && aMonth <= 12 ? sMonths[aMonth - 1] : "???", aMatch[1].str().c_str(),
                  aMatch[4].matched ? aMatch[4].str().c_str() : "00", aMatch[5].matched ? aMatch[5].str().c_str() : "00",
                  aMatch[6].matched ? aMatch[6].str().c_str() : "00", aFraction.c_str());
    aHeaderForm = aText;
  }
  STLRXDate aDate;
  if (!fdfParseAcquisitionDate(aHeaderForm, aDate)) {
    theProblem = "not a date of 1970..2100 (YYYY-MM-DDThh:mm:ss[.ffffff] or DD-MMM-YYYY hh:mm:ss.ffffff)";
    return false;
  }
  // Only an accepted date replaces theText, so the caller stores the header form; on failure the
  // text is left as given.
  theText = aHeaderForm;
  return true;
}

bool readNumber(const std::string &theText, double &theValue) {
  char *aEnd = nullptr;
  theValue = std::strtod(theText.c_str(), &aEnd);
  // The whole text must be one finite number: 1e3 passes, while 12abc, inf, nan and an empty text
  // fail.
  return !theText.empty() && aEnd != theText.c_str() && *aEnd == '\0' && std::isfinite(theValue);
}

std::string trimmed(const std::string &theText) {
  const size_t aFirst = theText.find_first_not_of(" \t\r\n");
  // Text of only whitespace gives an empty string; otherwise both ends are cut, so a 5 with spaces
  // and a newline around it gives 5.
  return aFirst == std::string::npos ? "" : theText.substr(aFirst, theText.find_last_not_of(" \t\r\n") - aFirst + 1);
}

} // namespace

const std::vector<SImportField> &fdfImportFields() { return sFields; }

// theText is trimmed in place and may be rewritten. kTime and kUnits succeed with no values, and
// the other rules only with at least one. theProblem is set only on failure.
bool fdfReadImportValue(EImportRule theRule, std::string &theText, std::vector<double> &theValues,
                        std::string &theProblem) {
  theText = trimmed(theText);
  theValues.clear();
  switch (theRule) {
  case EImportRule::kTime: return readTime(theText, theProblem);
  case EImportRule::kUnits:
    if (fdfDataUnitsFromName(theText.c_str()) != CTLRX_UNITS_UNKNOWN)
      return true;
    theProblem = "not a data unit name (POWER, AMPLITUDE, SLC, ...)";
    return false;
  case EImportRule::kVector: {
    // Commas count as spaces, so 0.5,-1e3 and 0.5 -1e3 both give two values; a text of only commas
    // gives none and fails.
    std::istringstream aItems(std::regex_replace(theText, std::regex(","), " "));
    for (std::string aItem; aItems >> aItem;) {
      double aValue = 0.0;
      if (!readNumber(aItem, aValue)) {
        theProblem = "not a list of finite numbers";
        return false;
      }
      theValues.push_back(aValue);
    }
    if (theValues.empty())
      theProblem = "not a list of finite numbers";
    return !theValues.empty();
  }
  default: break;
  }
  double aValue = 0.0;
  const bool aNumber = readNumber(theText, aValue);
  // A positive rule needs a value above 0, and an angle must lie strictly between 0 and 90, so 90
  // fails. Any other rule takes any finite number.
  if (theRule == EImportRule::kPositive && !(aNumber && aValue > 0.0))
    theProblem = "not a positive number";
  else if (theRule == EImportRule::kAngle && !(aNumber && aValue > 0.0 && aValue < 90.0))
    theProblem = "not an angle above 0 and below 90 degrees";
  else if (!aNumber)
    theProblem = "not a finite number";
  else
    theValues.push_back(aValue);
  return !theValues.empty();
}

int fdfParseImportOptions(int argc, char **argv, SImportOptions &theOptions) {
  CLI::App aApp("tlrx_import: copies one band of a raster that GDAL reads into a raster of this program with its\n"
                "header OUTPUT.sml and its ENVI header OUTPUT.hdr. Header values are taken from the option, else\n"
                "from the GDAL metadata item named in brackets or by the header key it fills (Wavelength or\n"
                "ChannelInfo.Wavelength; the band's, else the dataset's). Complex inputs need the values marked\n"
                "[complex]. Exit status: 0 success, 1 failure, 2 bad command line.",
                "tlrx_import");
  aApp.add_option("input", theOptions.mInput, "raster read through GDAL")->required();
  aApp.add_option("output", theOptions.mOutput, "raster written, without header, beside OUTPUT.sml and OUTPUT.hdr")
      ->required();
  aApp.add_option("--band", theOptions.mBand, "band to import, from 1")->check(CLI::Range(1, 65535))->capture_default_str();
  aApp.add_option("--nodata", theOptions.mNoData, "no-data value (default: the band's, else none)");
  aApp.add_option("--byte-order", theOptions.mByteOrder, "byte order written (default: the configuration's)")
      ->check(CLI::IsMember({"LSBF", "MSBF"}));
  // The vector is sized before its elements are bound to options, which keep references to them;
  // resizing it later would leave those references dangling.
  theOptions.mFieldTexts.assign(sFields.size(), "");
  for (size_t i = 0; i < sFields.size(); ++i) {
    const SImportField &aField = sFields[i];
    const std::string aHelp = std::string(aField.mHelp) + " [" + aField.mItem + "]" + (aField.mComplexNeeds ? " [complex]" : "");
    aApp.add_option(aField.mOption, theOptions.mFieldTexts[i], aHelp)
        ->check(CLI::Validator(
            [aField](std::string &theText) {
              std::vector<double> aValues;
              std::string aProblem;
              return fdfReadImportValue(aField.mRule, theText, aValues, aProblem) ? std::string() : aProblem;
            },
            "", aField.mItem));
  }
  // CLI11's help request is itself a ParseError, so it must be caught first to print help on
  // standard output and return 0.
  try {
    aApp.parse(argc, argv);
  } catch (const CLI::CallForHelp &) {
    std::fputs(aApp.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError &aError) {
    std::fprintf(stderr, "tlrx_import: error: %s (see tlrx_import --help)\n", aError.what());
    return CTLRX_IMPORT_EXIT_USAGE;
  }
  // Whether --nodata was given is read from its count, because mNoData alone cannot show whether
  // it was set.
  theOptions.mNoDataGiven = aApp.count("--nodata") > 0;
  return -1;
}
