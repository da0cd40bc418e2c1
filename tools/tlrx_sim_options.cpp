// Command line of the scene simulator, declared once with CLI11: the commands,
// and every option with its meaning, value form, default, range and the
// commands it applies to. CLI11 parses and checks the values and prints the
// help from that declaration; whole-run checks (counts against lists, null
// value against cell type, ...) follow parsing.
#include "tlrx_sim_options.h"

#include "tlrx_cell_types.h"
#include "tlrx_description_xml.h"
#include "tlrx_raster_file.h"
#include "tlrx_sim_dates.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>

namespace {

using TNumbers = std::vector<double>;

// One row per command. The order of sCommands sets the order in which declare creates the
// subcommands, and so their order in the help; mCommand is a bit that the masks given to on are
// tested against.
struct SSimCommandName {
  const char *mName;
  int mCommand;
  const char *mHelp;
};
const SSimCommandName sCommands[] = {
    {"series", CTLRX_SIM_SERIES, "dated time series ROOT_01 .. ROOT_NN"},
    {"pair", CTLRX_SIM_PAIR, "two images ROOT_1, ROOT_2 of known coherence"},
    {"constant", CTLRX_SIM_CONSTANT, "one constant image NAME (--out NAME --value V)"},
    {"slc", CTLRX_SIM_SLC, "single-look complex pair ROOT_1 (master), ROOT_2 (slave)"}};

// Maps a command back to its name for messages, or to "?" when the code matches no row.
const char *commandName(int theCommand) {
  for (const SSimCommandName &aCommand : sCommands)
    if (aCommand.mCommand == theCommand)
      return aCommand.mName;
  return "?";
}

// ------------------------------------------------------------------ values

// Numbers are read here rather than by CLI11, which reads whole numbers in
// base 0 (010 would be 8, and a seed of -1 the largest one) and reals through
// long double (which rounds some texts otherwise than strtod: the files would
// change). The text holds the number alone, whole numbers in base 10.
bool readNumber(const std::string &theText, bool theWhole, double &theValue) {
  // An empty text is refused, and so is a text with leading blanks, which strtoll and strtod would
  // otherwise skip in silence.
  if (theText.empty() || std::isspace(static_cast<unsigned char>(theText[0])))
    return false;
  errno = 0;
  char *aEnd = nullptr;
  // Whole numbers go through strtoll in base 10, so "010" reads as 10 and "1.5" stops at the dot
  // and is refused; the result is held as a double.
  theValue = theWhole ? static_cast<double>(std::strtoll(theText.c_str(), &aEnd, 10))
                      : std::strtod(theText.c_str(), &aEnd);
  // errno catches out-of-range texts, *aEnd catches trailing characters such as "12abc", and
  // isfinite refuses "inf" and "nan".
  return errno == 0 && *aEnd == '\0' && std::isfinite(theValue);
}

std::string formatNumber(const char *theFormat, double theValue) {
  char aText[40];
  std::snprintf(aText, sizeof aText, theFormat, theValue);
  return aText;
}

// A whole number in theMin..theMax, handed on to CLI11 in plain base 10.
CLI::Validator whole(int64_t theMin, int64_t theMax) {
  // The CLI::Range supplies both the bounds check and the description shown in the help.
  const CLI::Range aRange(theMin, theMax);
  return CLI::Validator(
      [aRange](std::string &theText) {
        double aValue = 0.0;
        if (!readNumber(theText, true, aValue))
          return "Value " + theText + " is not a whole number";
        // The text is rewritten to plain base 10 before the range check and before CLI11 converts
        // it; for example, "+007" becomes "7".
        theText = formatNumber("%.0f", aValue);
        return aRange(theText);
      },
      aRange.get_description());
}

// A real in [theMin, theMax], described as theDescription (by default "FLOAT
// in [theMin - theMax]"; CLI::Range would print its bounds as 0.000000),
// handed on with 17 digits, which CLI11 reads back as strtod's double.
CLI::Validator real(double theMin, double theMax, std::string theDescription = "") {
  // For example, real(0.0, 60.0) is described as "FLOAT in [0 - 60]".
  if (theDescription.empty())
    theDescription = "FLOAT in [" + formatNumber("%g", theMin) + " - " + formatNumber("%g", theMax) + "]";
  return CLI::Validator(
      [=](std::string &theText) {
        double aValue = 0.0;
        if (!readNumber(theText, false, aValue) || aValue < theMin || aValue > theMax)
          return "Value " + theText + " is not a " + theDescription;
        // The text is replaced by its 17-digit form so that CLI11 rebuilds exactly the double
        // strtod gave; for example, "0.1" becomes "0.10000000000000001".
        theText = formatNumber("%.17g", aValue);
        return std::string();
      },
      theDescription);
}

// getline drops a final empty item, so one is added when the text ends in the separator: "1,2,"
// gives "1", "2" and "", and "," gives two empty items. An empty text gives no items.
std::vector<std::string> splitList(const std::string &theText, char theSeparator) {
  std::vector<std::string> aItems;
  std::string aItem;
  std::istringstream aIn(theText);
  while (std::getline(aIn, aItem, theSeparator))
    aItems.push_back(aItem);
  if (!theText.empty() && theText.back() == theSeparator)
    aItems.emplace_back();
  return aItems;
}

// The items of a list value; "K:A,B" (theColon) gives K, A and B, and no
// items without its colon.
std::vector<std::string> listItems(std::string theText, bool theColon) {
  const size_t aColon = theText.find(':');
  // Returns no items when a colon is present but not expected, absent but expected, or preceded by
  // a comma; for example, "3,1:2" is refused while "3:1,2" gives 3, 1 and 2.
  if (theColon != (aColon != std::string::npos) || (theColon && theText.find(',') < aColon))
    return {};
  if (theColon)
    theText[aColon] = ',';
  return splitList(theText, ',');
}

// A list value of the form theForm ("L0,P0,NL,NP[,K]", "K:X,Y"), one
// validator per item; the bracketed items may be left out.
CLI::Validator listOf(const std::string &theForm, const std::vector<CLI::Validator> &theItems) {
  // The form alone decides whether the values carry a "K:" prefix.
  const bool aColon = theForm.find(':') != std::string::npos;
  std::string aNames = theForm;
  aNames.erase(std::remove_if(aNames.begin(), aNames.end(), [](char c) { return c == '[' || c == ']'; }),
               aNames.end());
  // The names of every item, the optional ones included; for example, "L0,P0,NL,NP[,K]" gives five
  // names.
  const std::vector<std::string> aItemNames = listItems(aNames, aColon);
  // Counts the items before the first bracket: "L0,P0,NL,NP[,K]" needs 4, "S[,SN]" needs 1 and
  // "K:S[,SN]" needs 2.
  const size_t aRequired = listItems(theForm.substr(0, theForm.find('[')), aColon).size();
  return CLI::Validator(
      [=](std::string &theText) {
        const std::vector<std::string> aItems = listItems(theText, aColon);
        if (aItems.size() < aRequired || aItems.size() > aItemNames.size())
          return "expected " + theForm + ", got '" + theText + "'";
        for (size_t i = 0; i < aItems.size(); ++i) {
          // Each item is checked on a copy because item validators rewrite their text; the
          // rewritten texts are discarded, and the stored numbers come from strtod on the raw
          // items in addList.
          std::string aItem = aItems[i];
          // A CLI::Validator returns an empty string when the text passes, else its message, which
          // is prefixed here with the item's name.
          const std::string aError = theItems[i](aItem);
          if (!aError.empty())
            return aItemNames[i] + ": " + aError;
        }
        return std::string();
      },
      "");
}

// A list-valued option: the numbers of each value, checked by listOf(theForm,
// theItems), go to theStore in the order given (repeatable options add to a
// list, the others replace their value).
CLI::Option *addList(CLI::App *theApp, const char *theName, const std::string &theForm,
                     const std::vector<CLI::Validator> &theItems, const char *theHelp,
                     const std::function<void(const TNumbers &)> &theStore) {
  // CLI11 hands over every value of the option; each one becomes its own TNumbers and its own call
  // of theStore, in command-line order.
  const auto aStore = [theStore](const std::vector<std::string> &theTexts) {
    for (const std::string &aText : theTexts) {
      TNumbers aNumbers;
      // The values already passed listOf, so strtod reads each item whole.
      for (const std::string &aItem : listItems(aText, aText.find(':') != std::string::npos))
        aNumbers.push_back(std::strtod(aItem.c_str(), nullptr));
      theStore(aNumbers);
    }
  };
  // expected(1) with no extra arguments makes each occurrence take exactly one value, and TakeAll
  // overrides the TakeLast default, so "--change A --change B" stores both; options whose store
  // assigns rather than appends keep the last value.
  return theApp->add_option_function<std::vector<std::string>>(theName, aStore, theHelp)
      ->check(listOf(theForm, theItems))
      ->type_name(theForm)
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// A value option, checked and handed on to CLI11 by theCheck.
template <typename T>
CLI::Option *addValue(CLI::App *theApp, const char *theName, T &theValue, const char *theHint,
                      const CLI::Validator &theCheck, const char *theHelp) {
  // transform is used rather than check so that the text rewritten by the validator is the one
  // CLI11 converts into theValue.
  return theApp->add_option(theName, theValue, theHelp)->transform(theCheck)->type_name(theHint);
}

// One of theNames, given to theStore.
CLI::Option *addChoice(CLI::App *theApp, const char *theName, const char *theHint,
                       const std::vector<std::string> &theNames, const char *theHelp,
                       const std::function<void(const std::string &)> &theStore) {
  // default_str only shows theNames[0] in the help; theStore runs only when the option is given.
  return theApp->add_option_function<std::string>(theName, theStore, theHelp)
      ->check(CLI::IsMember(theNames))
      ->type_name(theHint)
      ->default_str(theNames[0]);
}

SSimBox box(const TNumbers &theNumbers) {
  // The items passed whole-number validators, so these casts are exact.
  return {static_cast<int32_t>(theNumbers[0]), static_cast<int32_t>(theNumbers[1]),
          static_cast<int32_t>(theNumbers[2]), static_cast<int32_t>(theNumbers[3])};
}

// "K:A[,B]": image K and two values, B equal to A when left out.
SSimImageValue imageValue(const TNumbers &theNumbers) {
  // back() repeats the first value when the second is left out: "3:0.0004" gives image 3 with
  // 0.0004 and 0.0004.
  return {static_cast<int32_t>(theNumbers[0]), theNumbers[1], theNumbers.back()};
}

// CLI11 prints the meaning of an option on one line; long ones are wrapped.
class CSimFormatter : public CLI::Formatter {
public:
  std::string make_option_desc(const CLI::Option *theOption) const override {
    std::string aText, aLine;
    std::istringstream aWords(theOption->get_description());
    // Greedy wrapping: a word is written to the current line unless adding it would pass 64
    // characters, in which case the line is flushed first; a single longer word still gets its own
    // line.
    for (std::string aWord; aWords >> aWord; aLine += (aLine.empty() ? "" : " ") + aWord)
      if (!aLine.empty() && aLine.size() + 1 + aWord.size() > 64) {
        aText += aLine + "\n";
        aLine.clear();
      }
    return aText + aLine;
  }
};

// ------------------------------------------------------------- declaration

const char *const sDescription =
    "tlrx_simulate: writes simulated SAR scenes with known truth, each raster with its header (NAME.sml)\n"
    "and its ENVI header when the runtime writes one.\n\n"
    "Speckle model: at a pixel of reflectivity R an L-look intensity is R times a gamma variable of shape L\n"
    "and mean 1 (exponential for L = 1); AMPLITUDE images hold its square root; complex cells hold\n"
    "sqrt(intensity) with a uniform random phase. The pair draws, per look, two unit circular complex\n"
    "Gaussians x1 and x2 and writes z1 = s x1 and z2 = s (g x1 + sqrt(1 - g^2) x2), s = sqrt(R), as\n"
    "intensities |z|^2 averaged over the looks (single-look intensity correlation coefficient g^2).\n\n"
    "The configuration is read as by the main program: TELLURIX_INIT_DIR, else the installation's\n"
    "etc/tellurix next to the executable. Exit status: 0 success, 1 a failure while writing, 2 a bad\n"
    "command line. Values may also be given as --option=value; a repeated option counts with its last value.\n";

const char *const sExamples =
    "Examples:\n"
    "  # 5 dates, 12 days apart, UTM 32N; a field brightens 4x from date 3; a no-data rectangle\n"
    "  tlrx_simulate series --out demo/s --count 5 --utm 32N --origin 600000,5100000 --spacing 20 \\\n"
    "      --change 40,40,48,64,3,4 --nodata-box 200,0,56,40 --null -9999 --seed 7\n"
    "  # homogeneous 4-look intensities for statistics, dates given explicitly, 16-bit cells\n"
    "  tlrx_simulate series --out t/h --scene flat --reflectivity 2.5 --looks 4 \\\n"
    "      --dates 2021-03-05,2021-01-10T09:30:15.5 --cell-type UNSIGNED_SHORT --scale-factor 0.001\n"
    "  # a geographic series whose third image covers another extent at a coarser spacing\n"
    "  tlrx_simulate series --out g/s --count 3 --geographic --origin 11.0,46.0 --spacing 0.0002 \\\n"
    "      --image-origin 3:11.01,45.99 --image-spacing 3:0.0004 --image-size 3:128,128\n"
    "  # a pair whose coherence rises from 0.2 to 0.95 across the columns, with its SLC pair\n"
    "  tlrx_simulate pair --out p/pair --scene flat --coherence-ramp 0.2,0.95 --slc --phase-ramp 0,0.02\n"
    "  # an SLC pair at coherence 0.8 whose slave is moved by an affine field, with a decorrelated box\n"
    "  tlrx_simulate slc --out s/pair --lines 1024 --pixels 1024 --shift-field 0.3,4e-4,-2e-4,-0.7,2e-4,4e-4 \\\n"
    "      --coherence-box 0,0,256,410,0 --cell-type SHORT_COMPLEX --reflectivity 10000\n"
    "  # a pair for the coherence command: shift, fringes over hills with their elevation model\n"
    "  tlrx_simulate slc --out c/pair --lines 512 --pixels 512 --shift-field 0.4,2e-4,0,-0.3,0,1e-4 \\\n"
    "      --coherence-ramp 0.2,0.95 --phase-ramp 0.01,0.05 --topography 20 --dem 400 --command-file c/cc.xml\n"
    "  # a constant image of 4 with NaN as no-data value\n"
    "  tlrx_simulate constant --out c/four --value 4 --null NaN --nodata-box 0,0,2,2\n";

// The commands and their options, stored into o.
void declare(CLI::App &theApp, SSimOptions &o) {
  theApp.formatter(std::make_shared<CSimFormatter>());
  // With no arguments, set_help_flag removes CLI11's own -h/--help, so the help-all flag below can
  // take both names.
  theApp.set_help_flag();
  // Asking for help raises CLI::CallForAllHelp, which fdfParseImportOptions' sibling
  // fdfSimParseOptions catches to return the help of every command.
  theApp.set_help_all_flag("-h,--help", "print this help (after a command: the options of that command)");
  theApp.require_subcommand(1);
  // These defaults are set before the subcommands are added so that the subcommands take them
  // over: a repeated option keeps its last value, defaults are shown, and a flag refuses =value.
  theApp.option_defaults()
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->always_capture_default()
      ->disable_flag_override();
  std::vector<std::pair<int, CLI::App *>> aCommands;
  for (const SSimCommandName &aCommand : sCommands)
    aCommands.emplace_back(aCommand.mCommand, theApp.add_subcommand(aCommand.mName, aCommand.mHelp));
  theApp.footer(sExamples); // after the commands, whose help lists their own options only
  // The commands of theMask, whose next options go to the help section theGroup.
  const auto on = [&aCommands](int theMask, const char *theGroup) {
    std::vector<CLI::App *> aApps;
    for (const auto &aCommand : aCommands)
      if ((aCommand.first & theMask) != 0) {
        aCommand.second->option_defaults()->group(theGroup);
        aApps.push_back(aCommand.second);
      }
    return aApps;
  };
  // The masks are tested with & in on; aSpeckle picks series and pair.
  constexpr int aEvery = CTLRX_SIM_ALL | CTLRX_SIM_SLC, aSpeckle = CTLRX_SIM_SERIES | CTLRX_SIM_PAIR;
  const double aHuge = std::numeric_limits<double>::max();
  // Positions range over both signs of the raster limit, so a box may begin above or left of the
  // image.
  const CLI::Validator aSize = whole(1, CTLRX_RASTER_FILE_MAX_ROWS);
  const CLI::Validator aPosition = whole(-CTLRX_RASTER_FILE_MAX_ROWS, CTLRX_RASTER_FILE_MAX_ROWS);
  const CLI::Validator aImage = whole(1, CTLRX_SIM_MAX_IMAGES), aAny = real(-aHuge, aHuge, "FLOAT");
  // denorm_min as the lower bound refuses 0 and negatives but accepts any positive finite double.
  const CLI::Validator aPositive = real(std::numeric_limits<double>::denorm_min(), aHuge, "FLOAT > 0");
  const CLI::Validator aUnit = real(0.0, 1.0), aShift = real(-1e4, 1e4);
  const std::string aSeeds = "INT in [0 - " + std::to_string(std::numeric_limits<uint64_t>::max()) + "]";
  const CLI::Validator aSeed(
      [aSeeds](std::string &theText) {
        errno = 0;
        // Only digits are accepted, so "-1", which strtoull would wrap to the largest value, is
        // refused; values above 2^64 - 1 set errno.
        const bool aDigits = !theText.empty() && theText.find_first_not_of("0123456789") == std::string::npos;
        const unsigned long long aValue = aDigits ? std::strtoull(theText.c_str(), nullptr, 10) : 0;
        if (!aDigits || errno != 0)
          return "Value " + theText + " is not an " + aSeeds;
        // to_string normalises leading zeros: "007" is handed on as "7".
        theText = std::to_string(aValue);
        return std::string();
      },
      aSeeds);
  const CLI::Validator aNull(
      [aAny](std::string &theText) {
        // aAny refuses NaN through isfinite, so the three NaN spellings are caught first and
        // handed on as "nan"; other texts pass through aAny, which rewrites them to 17 digits.
        const bool aNaN = theText == "NaN" || theText == "nan" || theText == "NAN";
        if (!aNaN && !aAny(theText).empty())
          return "Value " + theText + " is not a FLOAT or NaN";
        theText = aNaN ? "nan" : theText;
        return std::string();
      },
      "FLOAT or NaN");
  // FLOAT is put first so that addChoice shows it as the default; the loop adds every other code
  // up to CTLRX_CELL_UNSIGNED_SHORT_COMPLEX except BIT.
  std::vector<std::string> aCellTypes = {"FLOAT"};
  for (int32_t aType = 0; aType <= CTLRX_CELL_UNSIGNED_SHORT_COMPLEX; ++aType)
    if (aType != CTLRX_CELL_BIT && aType != CTLRX_CELL_FLOAT)
      aCellTypes.emplace_back(fdfCellTypeName(aType));
  // Shared by --coherence-ramp and --coherence; with one value, back() equals v[0], so G0 and G1
  // are the same.
  const auto aCoherence = [&o](const TNumbers &v) {
    o.mCoherence0 = v[0];
    o.mCoherence1 = v.back();
  };

  for (CLI::App *a : on(aEvery, "Output and layout")) {
    a->add_option("--out", o.mOut, "raster name (constant) or root of the names: series ROOT_01 .. ROOT_NN, pair "
                                   "and slc ROOT_1 and ROOT_2")
        ->required()
        ->type_name("ROOT");
    a->add_option("--list", o.mList,
                  "list file of the written image names, one per line (default ROOT_list.txt; constant: none)")
        ->type_name("FILE");
    addValue(a, "--lines", o.mLines, "N", aSize, "lines per image");
    addValue(a, "--pixels", o.mPixels, "N", aSize, "pixels per line");
    addChoice(a, "--cell-type", "TYPE", aCellTypes,
              "cell type (slc: FLOAT_COMPLEX, the default, or SHORT_COMPLEX); complex types hold a complex field "
              "whose intensity follows the speckle model; unsigned complex types keep |re| and |im|, so the "
              "intensity is kept and the phase folded",
              [&o](const std::string &v) { o.mCellType = fdfCellTypeFromName(v.c_str()); });
    addValue(a, "--null", o.mNull, "VALUE", aNull,
             "no-data value written as NullCellValue and into no-data pixels; valid pixels never take it");
    addValue(a, "--scale-factor", o.mScaleFactor, "F", aPositive,
             "cells store value / F and the header says RealScaleFactor (and ImaginaryScaleFactor) F, so readers "
             "get the value back; use it to fit integer cell types (values beyond the type are clipped)");
    addChoice(a, "--byte-order", "ORDER", {"LSBF", "MSBF"}, "byte order of the cells",
              [&o](const std::string &v) { o.mMSBF = v == "MSBF"; });
    addValue(a, "--seed", o.mSeed, "N", aSeed, "seed of every random draw; the same seed gives the same files");
  }
  // Only the names are checked here; which units each command accepts is decided in checkUnits
  // after parsing.
  for (CLI::App *a : on(CTLRX_SIM_ALL, "Output and layout"))
    a->add_option("--units", o.mUnits,
                  "data units: POWER (intensity, default) or AMPLITUDE for series and pair (complex types are "
                  "written as SLC); any name of the vocabulary for constant (default NUMBER)")
        ->check(CLI::Validator(
            [](std::string &v) {
              return fdfDataUnitsFromName(v.c_str()) != CTLRX_UNITS_UNKNOWN
                         ? std::string()
                         : "Value " + v + " is not a data units name such as POWER or AMPLITUDE";
            },
            ""))
        ->type_name("UNITS");

  const char *const aScene = "Scene (mean reflectivity of every pixel)";
  for (CLI::App *a : on(aSpeckle | CTLRX_SIM_SLC, aScene))
    addValue(a, "--reflectivity", o.mReflectivity, "R", aPositive,
             "mean intensity R of the scene; the textured scene varies around it");
  for (CLI::App *a : on(aSpeckle, aScene)) {
    addChoice(a, "--scene", "KIND", {"fields", "flat"},
              "fields: square fields of random level times a smooth wave; flat: R everywhere",
              [&o](const std::string &v) { o.mFlatScene = v == "flat"; });
    addValue(a, "--field-size", o.mFieldSize, "N", aSize, "side of the fields in pixels");
    addValue(a, "--contrast-db", o.mContrastDb, "DB", real(0.0, 60.0), "spread of the field levels around R, in dB");
    addList(a, "--flat-box", "L0,P0,NL,NP", {aPosition, aPosition, aSize, aSize},
            "homogeneous area: reflectivity exactly R in NL lines from L0 and NP pixels from P0 (repeatable)",
            [&o](const TNumbers &v) { o.mFlatBoxes.push_back(box(v)); });
  }

  for (CLI::App *a : on(CTLRX_SIM_SERIES, "Time series")) {
    addValue(a, "--count", o.mCount, "N", aImage, "number of images (without it, the number of --dates if given)");
    addList(a, "--change", "L0,P0,NL,NP,K,F", {aPosition, aPosition, aSize, aSize, aImage, aPositive},
            "the box's reflectivity is multiplied by F from image K on (repeatable)",
            [&o](const TNumbers &v) { o.mChanges.push_back({box(v), static_cast<int32_t>(v[4]), v[5]}); });
    addList(a, "--trend", "L0,P0,NL,NP,DB", {aPosition, aPosition, aSize, aSize, real(-60.0, 60.0)},
            "the box's reflectivity changes by DB decibels from one image to the next (repeatable)",
            [&o](const TNumbers &v) { o.mTrends.push_back({box(v), v[4]}); });
  }
  for (CLI::App *a : on(aSpeckle, "Time series"))
    addValue(a, "--looks", o.mLooks, "L", whole(1, CTLRX_SIM_MAX_LOOKS),
             "number of looks: intensity is gamma distributed with shape L and mean the reflectivity, so its "
             "coefficient of variation is 1/sqrt(L)");

  const char *const aDates = "Acquisition dates (written as \"ACQUISITION TIME\" DD-MMM-YYYY hh:mm:ss.ffffff)";
  for (CLI::App *a : on(aEvery, aDates)) {
    a->add_option("--start", o.mStart, "date of the first image, YYYY-MM-DD[Thh:mm[:ss[.ffffff]]]")->type_name("DATE");
    // The dates are only split here; they are parsed in resolveDates once the image count is
    // known.
    a->add_option_function<std::string>(
         "--dates", [&o](const std::string &v) { o.mDateTexts = splitList(v, ','); },
         "explicit dates, one per image in the order written (any order, repeats allowed)")
        ->type_name("D1,D2,...");
  }
  for (CLI::App *a : on(aSpeckle | CTLRX_SIM_SLC, aDates))
    addValue(a, "--interval", o.mIntervalDays, "DAYS", real(0.0, 100000.0), "days between images");

  for (CLI::App *a : on(CTLRX_SIM_ALL, "No-data pixels (set exactly to the null value)")) {
    addList(a, "--nodata-box", "L0,P0,NL,NP[,K]", {aPosition, aPosition, aSize, aSize, aImage},
            "a rectangle, in every image or only in image K (repeatable)", [&o](const TNumbers &v) {
              // A fifth item is validated as 1 or more, so 0 marks a box that applies to every
              // image.
              o.mNoDataBoxes.push_back({box(v), v.size() == 5 ? static_cast<int32_t>(v[4]) : 0});
            });
    addValue(a, "--nodata-fraction", o.mNoDataFraction, "F", aUnit,
             "each pixel of each image is no data with probability F");
  }

  const char *const aGeocoding =
      "Geocoding (boxes are lines and pixels of the grid given by --lines, --pixels, --origin and --spacing)";
  for (CLI::App *a : on(CTLRX_SIM_ALL, aGeocoding)) {
    const CLI::Validator aZone(
        [aNumber = whole(1, 60)](std::string &v) {
          // Everything but the last character must be a whole number 1..60 and the last character
          // N or S in either case: "32N" passes, while "61S" and "N" (empty digits) fail.
          std::string aDigits = v.substr(0, v.size() - (v.empty() ? 0 : 1));
          return !v.empty() && std::strchr("NSns", v.back()) != nullptr && aNumber(aDigits).empty()
                     ? std::string()
                     : "Value " + v + " is not a zone 1..60 followed by N or S";
        },
        "");
    const auto aUtm = [&o](const std::string &v) {
      o.mGeoKind = CTLRX_SIM_GEO_UTM;
      // strtol stops at the hemisphere letter, so "32N" gives zone 32.
      o.mZone = static_cast<int32_t>(std::strtol(v.c_str(), nullptr, 10));
      o.mNorth = v.back() == 'N' || v.back() == 'n';
    };
    CLI::Option *aUtmOption = a->add_option_function<std::string>(
                                   "--utm", aUtm,
                                   "UTM-GLOBAL images in that zone and hemisphere, e.g. 32N (origin default "
                                   "500000,5000000; spacing default 10 m)")
                                  ->check(aZone)
                                  ->type_name("ZONE{N|S}");
    a->add_flag_callback(
         "--geographic", [&o] { o.mGeoKind = CTLRX_SIM_GEO_GEOGRAPHIC; },
         "GEO-GLOBAL images in longitude and latitude (origin default 10,45; spacing default 0.0001 degrees)")
        ->excludes(aUtmOption);
    addList(a, "--origin", "X,Y", {aAny, aAny}, "easting (longitude) and northing (latitude) of the upper-left corner",
            [&o](const TNumbers &v) {
              o.mOriginX = v[0];
              o.mOriginY = v[1];
              o.mOriginGiven = true;
            });
    addList(a, "--spacing", "S[,SN]", {aPositive, aPositive},
            "pixel spacing east (and north; default the same); headers hold the north spacing negated",
            [&o](const TNumbers &v) {
              o.mSpacingX = v[0];
              // With "S" alone, back() is S, so both spacings are equal.
              o.mSpacingY = v.back();
              o.mSpacingGiven = true;
            });
  }
  for (CLI::App *a : on(CTLRX_SIM_SERIES, aGeocoding)) {
    addList(a, "--image-size", "K:LINES,PIXELS", {aImage, aSize, aSize}, "another size for image K (repeatable)",
            [&o](const TNumbers &v) { o.mImageSizes.push_back(imageValue(v)); });
    addList(a, "--image-origin", "K:X,Y", {aImage, aAny, aAny},
            "another upper-left corner for image K (geocoded only; repeatable)",
            [&o](const TNumbers &v) { o.mImageOrigins.push_back(imageValue(v)); });
    addList(a, "--image-spacing", "K:S[,SN]", {aImage, aPositive, aPositive},
            "another spacing for image K (geocoded only; repeatable); the scene is sampled at the new pixel centres",
            [&o](const TNumbers &v) { o.mImageSpacings.push_back(imageValue(v)); });
  }

  for (CLI::App *a : on(CTLRX_SIM_PAIR | CTLRX_SIM_SLC, "Correlated pair")) {
    // Values are stored in the order of this declaration, not of the command
    // line: a coherence and a ramp exclude each other.
    CLI::Option *aRamp = addList(a, "--coherence-ramp", "G0,G1", {aUnit, aUnit},
                                 "coherence rising linearly from G0 at pixel 0 to G1 at the last pixel", aCoherence);
    // The single value goes through the same store as the ramp, so G0 = G1 = g; transform(aUnit)
    // hands CLI11 the 17-digit form, and default_str only sets the help text.
    a->add_option_function<double>(
         "--coherence", [aCoherence](const double &g) { aCoherence({g}); },
         "coherence |gamma| of the two complex fields")
        ->transform(aUnit)
        ->type_name("G")
        ->default_str("0.8")
        ->excludes(aRamp);
    addList(a, "--phase-ramp", "FL,FP", {real(-1e6, 1e6), real(-1e6, 1e6)},
            "interferometric phase of slc_1 x conj(slc_2): 2 pi (FL line + FP pixel), FL and FP in cycles per line "
            "and per pixel (default 0,0)",
            [&o](const TNumbers &v) {
              o.mFringesPerLine = v[0];
              o.mFringesPerPixel = v[1];
            });
  }
  for (CLI::App *a : on(CTLRX_SIM_PAIR, "Correlated pair"))
    a->add_flag("--slc", o.mSlc,
                "also write the complex pair ROOT_slc_1 and ROOT_slc_2 (FLOAT_COMPLEX, SLC; needs --looks 1)");

  for (CLI::App *a : on(CTLRX_SIM_SLC, "Single-look complex pair (slc: ROOT_1 master, ROOT_2 slave)")) {
    addList(a, "--band-oversampling", "OSR[,OSR_AZ]", {real(1.0, 4.0), real(1.0, 4.0)},
            "sampling rate / bandwidth of the circular Gaussian speckle in range and azimuth (default 1.2)",
            [&o](const TNumbers &v) {
              o.mBandOversampling[0] = v[0];
              // One value sets both the range and the azimuth oversampling.
              o.mBandOversampling[1] = v.back();
            });
    addList(a, "--coherence-box", "L0,P0,NL,NP,G", {aPosition, aPosition, aSize, aSize, aUnit},
            "coherence G inside a rectangle of the master (repeatable)",
            [&o](const TNumbers &v) { o.mCoherenceBoxes.emplace_back(box(v), v[4]); });
    addList(a, "--shift", "RG,AZ", {aShift, aShift},
            "constant shift of the slave (slave - master position) in pixels and lines, as a Fourier phase ramp",
            [&o](const TNumbers &v) { std::copy(v.begin(), v.end(), o.mShift); });
    addList(a, "--shift-field", "R0,RX,RY,A0,AX,AY", std::vector<CLI::Validator>(6, aShift),
            "affine shift of the slave: range R0 + RX x + RY y, azimuth A0 + AX x + AY y at master pixel x, line y "
            "(0-based); the band-limited signal is evaluated at the moved positions column by column, then line by "
            "line, by exact DFT sums (chirp-z)",
            [&o](const TNumbers &v) {
              // The six coefficients in form order; mFieldGiven lets checkUnits refuse it next to
              // a nonzero --shift.
              std::copy(v.begin(), v.end(), o.mField);
              o.mFieldGiven = true;
            });
    addValue(a, "--topography", o.mTopography, "RAD", aAny,
             "adds hills of peak phase RAD radians to the interferometric phase");
    // default_str("") keeps the help from showing a default that always_capture_default would
    // otherwise capture.
    addValue(a, "--dem", o.mDemHeight, "H", real(1e-3, 1e5),
             "also writes ROOT_dem (FLOAT, metres, on the master grid): the hills of --topography as heights of "
             "peak H metres, so the topographic phase is RAD / H radians per metre of height")
        ->default_str("");
    a->add_option("--command-file", o.mCommandFile,
                  "also writes a parameter file of the coherence command for the pair: output root ROOT_cc, one "
                  "look, a 5 x 5 window, co-registration estimated, ROOT_dem as elevation model with --dem, a "
                  "GeoTIFF copy")
        ->type_name("FILE");
    addList(a, "--doppler", "F1,F2", {real(-0.5, 0.5), real(-0.5, 0.5)},
            "Doppler centroids of master and slave as fractions of the PRF: both see one reflectivity, each "
            "through the azimuth band of width PRF / OSR_AZ centred at its own centroid, the same content at the "
            "same frequency (centroids are ground frequencies: 0.45 and -0.45 lie 0.9 PRF apart), so the pair's "
            "coherence is g (1 - |F1 - F2| OSR_AZ) until both are filtered to the common band",
            [&o](const TNumbers &v) { std::copy(v.begin(), v.end(), o.mDoppler); });
    // nextafter(1.0, 0.0) is the largest double below 1, so F may reach but never equal 1.
    addValue(a, "--range-band-shift", o.mRangeBandShift, "F", real(0.0, std::nextafter(1.0, 0.0), "FLOAT in [0 - 1)"),
             "geometric decorrelation: master and slave see one reflectivity through range bands moved by F times "
             "the range bandwidth, the master the lower end and the slave the upper end, each brought to baseband; "
             "master x conj(slave) then shows a range fringe of F / OSR cycles per pixel and a coherence 1 - F "
             "times the chosen one until both are filtered to the common band (needs (1 + F) / OSR <= 1, so that "
             "the reflectivity's band fits the sampling)");
  }

  for (CLI::App *a : on(CTLRX_SIM_CONSTANT, "Constant image"))
    addList(a, "--value", "V[,IM]", {aAny, aAny}, "the value of every pixel (complex types: real and imaginary part)",
            [&o](const TNumbers &v) {
              o.mValueRe = v[0];
              // A single V leaves the imaginary part at 0.
              o.mValueIm = v.size() == 2 ? v[1] : 0.0;
            })
        ->required();
}

// ------------------------------------------------------- whole-run checks

// Raster names whose header would not land beside them: the header reader
// takes such a name as the header itself.
const char *const sHeaderSuffixes[] = {"_hdr", ".sml", "_par", "_map", ".orb", "_orb_hdr", "_orb.sml"};

void checkName(const std::string &theName) {
  for (const char *aSuffix : sHeaderSuffixes)
    if (fdfEndsWithNoCase(theName, aSuffix))
      throw CSimUsageError("raster name '" + theName + "' ends in '" + aSuffix +
                           "', which names a header file; choose another --out");
}

// Integer cell types can store the null value only when it is a whole number
// within the range of their values.
void checkNullFitsCellType(const SSimOptions &theOptions) {
  struct SRange {
    int32_t mCellType;
    double mMin;
    double mMax;
  };
  // The complex types share the range of their components. Cell types missing from this table,
  // such as FLOAT, accept any null value, NaN included.
  static const SRange aRanges[] = {
      {CTLRX_CELL_BYTE, -128.0, 127.0},           {CTLRX_CELL_BYTE_COMPLEX, -128.0, 127.0},
      {CTLRX_CELL_UNSIGNED_BYTE, 0.0, 255.0},     {CTLRX_CELL_UBYTE_COMPLEX, 0.0, 255.0},
      {CTLRX_CELL_SHORT, -32768.0, 32767.0},      {CTLRX_CELL_SHORT_COMPLEX, -32768.0, 32767.0},
      {CTLRX_CELL_UNSIGNED_SHORT, 0.0, 65535.0},  {CTLRX_CELL_UNSIGNED_SHORT_COMPLEX, 0.0, 65535.0},
      {CTLRX_CELL_INT, -2147483648.0, 2147483647.0}, {CTLRX_CELL_UNSIGNED_INT, 0.0, 4294967295.0},
  };
  for (const SRange &aRange : aRanges) {
    if (aRange.mCellType != theOptions.mCellType)
      continue;
    const double aNull = theOptions.mNull;
    // For example, SHORT accepts -9999 but refuses 1.5, 70000 and NaN.
    if (std::isnan(aNull) || aNull != std::floor(aNull) || aNull < aRange.mMin || aNull > aRange.mMax) {
      char aText[256];
      std::snprintf(aText, sizeof aText, "option --null: %s cannot store %.17g; give a whole number in %.0f..%.0f",
                    fdfCellTypeName(aRange.mCellType), aNull, aRange.mMin, aRange.mMax);
      throw CSimUsageError(aText);
    }
  }
}

void checkUnits(SSimOptions &theOptions) {
  const bool aComplex = fdfIsComplexCellType(theOptions.mCellType);
  if (theOptions.mCommand == CTLRX_SIM_CONSTANT) {
    if (theOptions.mUnits.empty())
      theOptions.mUnits = aComplex ? "SLC" : "NUMBER";
    return;
  }
  if (theOptions.mCommand == CTLRX_SIM_SLC) {
    // FLOAT is the default cell type, so slc given no --cell-type writes FLOAT_COMPLEX.
    if (theOptions.mCellType == CTLRX_CELL_FLOAT)
      theOptions.mCellType = CTLRX_CELL_FLOAT_COMPLEX;
    if (theOptions.mCellType != CTLRX_CELL_FLOAT_COMPLEX && theOptions.mCellType != CTLRX_CELL_SHORT_COMPLEX)
      throw CSimUsageError("slc writes FLOAT_COMPLEX or SHORT_COMPLEX images, not " +
                           std::string(fdfCellTypeName(theOptions.mCellType)));
    theOptions.mUnits = "SLC";
    if (theOptions.mFieldGiven && (theOptions.mShift[0] != 0.0 || theOptions.mShift[1] != 0.0))
      throw CSimUsageError("give either --shift or --shift-field, not both");
    // (1 + F) / OSR must not pass 1: with OSR 1.2, F = 0.2 passes, since the 1e-12 margin absorbs
    // rounding in the equality, while F = 0.3 gives 1.083 and is refused.
    if ((1.0 + theOptions.mRangeBandShift) / theOptions.mBandOversampling[0] > 1.0 + 1e-12) {
      char aText[200];
      std::snprintf(aText, sizeof aText,
                    "option --range-band-shift: a shift of %g needs a range band oversampling of at least %g, not %g",
                    theOptions.mRangeBandShift, 1.0 + theOptions.mRangeBandShift, theOptions.mBandOversampling[0]);
      throw CSimUsageError(aText);
    }
    return;
  }
  if (theOptions.mCommand == CTLRX_SIM_PAIR && aComplex)
    throw CSimUsageError("pair writes real intensity or amplitude images; use --slc for the complex pair");
  // Complex series images are always written as SLC, and a different --units is refused.
  if (aComplex) {
    if (!theOptions.mUnits.empty() && theOptions.mUnits != "SLC")
      throw CSimUsageError("option --units: complex cell types are written as SLC, not " + theOptions.mUnits);
    theOptions.mUnits = "SLC";
    return;
  }
  if (theOptions.mUnits.empty())
    theOptions.mUnits = "POWER";
  if (theOptions.mUnits != "POWER" && theOptions.mUnits != "AMPLITUDE")
    throw CSimUsageError("option --units: " + std::string(commandName(theOptions.mCommand)) +
                         " writes POWER or AMPLITUDE images, not " + theOptions.mUnits);
}

void checkImageIndex(const char *theOption, int32_t theImage, int32_t theCount) {
  // Only the upper bound is tested here; the validators keep image numbers at 1 or more, and 0 in
  // a no-data box means every image.
  if (theImage > theCount)
    throw CSimUsageError(std::string("option ") + theOption + ": image " + std::to_string(theImage) +
                         " does not exist (the run writes " + std::to_string(theCount) + ")");
}

void checkImageIndices(const SSimOptions &theOptions) {
  // fdfSimImageCount reads mCount, which fdfSimParseOptions has already taken from --dates when
  // --count was not given.
  const int32_t aCount = fdfSimImageCount(theOptions);
  for (const SSimChange &aChange : theOptions.mChanges)
    checkImageIndex("--change", aChange.mImage, aCount);
  for (const SSimNoDataBox &aBox : theOptions.mNoDataBoxes)
    checkImageIndex("--nodata-box", aBox.mImage, aCount);
  for (const SSimImageValue &aValue : theOptions.mImageSizes)
    checkImageIndex("--image-size", aValue.mImage, aCount);
  for (const SSimImageValue &aValue : theOptions.mImageOrigins)
    checkImageIndex("--image-origin", aValue.mImage, aCount);
  for (const SSimImageValue &aValue : theOptions.mImageSpacings)
    checkImageIndex("--image-spacing", aValue.mImage, aCount);
}

void resolveDates(SSimOptions &theOptions) {
  const int32_t aCount = fdfSimImageCount(theOptions);
  std::string aError;
  theOptions.mDates.clear();
  if (!theOptions.mDateTexts.empty()) {
    // Explicit dates must be exactly one per image; for example, three dates for a five-image
    // series are refused.
    if (static_cast<int32_t>(theOptions.mDateTexts.size()) != aCount)
      throw CSimUsageError("option --dates: " + std::to_string(theOptions.mDateTexts.size()) + " dates for " +
                           std::to_string(aCount) + " images");
    for (const std::string &aText : theOptions.mDateTexts) {
      int64_t aMicros = 0;
      if (!fdfSimParseIsoDate(aText, aMicros, aError))
        throw CSimUsageError("option --dates: '" + aText + "': " + aError);
      theOptions.mDates.push_back(aMicros);
    }
    return;
  }
  int64_t aStart = 0;
  if (!fdfSimParseIsoDate(theOptions.mStart, aStart, aError))
    throw CSimUsageError("option --start: '" + theOptions.mStart + "': " + aError);
  // The interval in microseconds; image k is acquired k steps after the start.
  const double aStep = theOptions.mIntervalDays * static_cast<double>(CTLRX_SIM_MICROS_PER_DAY);
  for (int32_t k = 0; k < aCount; ++k) {
    // Checked in floating point first: a long series of long intervals overflows 64 bits.
    const double aOffset = aStep * k;
    // 1e17 microseconds is about 3170 years, so a larger offset is out of range before llround
    // could overflow, and fdfSimDateInRange judges the rest exactly.
    const bool aInRange = aOffset < 1e17 && fdfSimDateInRange(aStart + std::llround(aOffset));
    if (!aInRange)
      throw CSimUsageError("option --interval: image " + std::to_string(k + 1) +
                           " would be acquired after the year 2100");
    theOptions.mDates.push_back(aStart + std::llround(aOffset));
  }
}

void checkGeocoding(SSimOptions &theOptions) {
  const bool aGeocoded = theOptions.mGeoKind != CTLRX_SIM_GEO_NONE;
  if (!aGeocoded) {
    if (theOptions.mOriginGiven || theOptions.mSpacingGiven || !theOptions.mImageOrigins.empty() ||
        !theOptions.mImageSpacings.empty())
      throw CSimUsageError("--origin, --spacing, --image-origin and --image-spacing need --utm or --geographic");
    return;
  }
  const bool aUtm = theOptions.mGeoKind == CTLRX_SIM_GEO_UTM;
  if (!theOptions.mOriginGiven) {
    theOptions.mOriginX = aUtm ? 500000.0 : 10.0;
    theOptions.mOriginY = aUtm ? 5000000.0 : 45.0;
  }
  if (!theOptions.mSpacingGiven)
    theOptions.mSpacingX = theOptions.mSpacingY = aUtm ? 10.0 : 0.0001;
  if (aUtm)
    return;
  // Geographic grids must stay on the globe.
  for (int32_t k = 1; k <= fdfSimImageCount(theOptions); ++k) {
    const SSimGrid aGrid = fdfSimImageGrid(theOptions, k);
    // The spacings here are positive, so the south edge lies below Y0; for example, Y0 45.99 with
    // 128 lines of 0.0004 gives 45.9388.
    const double aSouth = aGrid.mY0 - aGrid.mLines * aGrid.mSpacingY;
    const double aEast = aGrid.mX0 + aGrid.mPixels * aGrid.mSpacingX;
    if (aGrid.mY0 > 90.0 || aSouth < -90.0 || aGrid.mX0 < -180.0 || aEast > 360.0)
      throw CSimUsageError("image " + std::to_string(k) +
                           " leaves the globe: latitudes must stay in -90..90 and longitudes in -180..360");
  }
}

void checkOptions(SSimOptions &theOptions) {
  if (theOptions.mOut.empty())
    throw CSimUsageError("--out is empty");
  if (theOptions.mSlc && theOptions.mLooks != 1)
    throw CSimUsageError("--slc writes single-look complex images and needs --looks 1");
  // checkUnits runs first because it may change the slc cell type, which the null-value check then
  // reads; the geocoding and dates are resolved before the names are checked.
  checkUnits(theOptions);
  checkNullFitsCellType(theOptions);
  checkImageIndices(theOptions);
  checkGeocoding(theOptions);
  resolveDates(theOptions);
  // Each name the run will write is checked, so a series of 12 checks ROOT_01 to ROOT_12.
  for (int32_t k = 1; k <= fdfSimImageCount(theOptions); ++k)
    checkName(fdfSimImageName(theOptions, k));
  // Only constant writes no list by default.
  if (theOptions.mList.empty() && theOptions.mCommand != CTLRX_SIM_CONSTANT)
    theOptions.mList = theOptions.mOut + "_list.txt";
}

// The message of a refused command line. CLI11 names neither an unknown
// command nor, in order, the unexpected arguments: the first is named here,
// with the command it does not apply to when another command knows it.
std::string usageMessage(const CLI::App &theApp, const CLI::ParseError &theError,
                         const std::vector<std::string> &theArgs) {
  const std::vector<CLI::App *> aChosen = theApp.get_subcommands();
  // theArgs is in command-line order, so a first word that is not an option while no command was
  // recognised names the unknown command.
  if (aChosen.empty() && !theArgs.empty() && theArgs[0].compare(0, 1, "-") != 0)
    return "unknown command '" + theArgs[0] + "' (series, pair, constant or slc)";
  // remaining(true) also gathers the leftovers of the chosen command.
  const std::vector<std::string> aExtras = theApp.remaining(true);
  if (dynamic_cast<const CLI::ExtrasError *>(&theError) == nullptr || aExtras.empty())
    return theError.what();
  // A value given as "--name=value" is reduced to "--name" before it is looked up.
  const std::string aName = aExtras.front().substr(0, aExtras.front().find('='));
  if (aName.compare(0, 1, "-") != 0)
    return "unexpected argument '" + aExtras.front() + "'";
  // The empty filter passes every command; an option that some command declares is reported as not
  // applying to the chosen one.
  for (const CLI::App *aCommand : theApp.get_subcommands({}))
    if (aCommand->get_option_no_throw(aName) != nullptr && !aChosen.empty())
      return "option " + aName + " does not apply to " + aChosen.front()->get_name();
  return "unknown option '" + aName + "'";
}

} // namespace

// Returns the help text when help was asked for and "" otherwise; a refused command line throws
// CSimUsageError, and theOptions is written only after every check has passed.
std::string fdfSimParseOptions(const std::vector<std::string> &theArgs, SSimOptions &theOptions) {
  SSimOptions aOptions;
  CLI::App aApp(sDescription, "tlrx_simulate");
  declare(aApp, aOptions);
  // CLI11 takes the arguments last first; "help" as the command asks for the help too.
  std::vector<std::string> aArgs(theArgs.rbegin(), theArgs.rend());
  // aArgs is reversed, so back() is the first argument; "help" there is turned into the help flag.
  if (!aArgs.empty() && aArgs.back() == "help")
    aArgs.back() = "--help";
  try {
    aApp.parse(aArgs);
  } catch (const CLI::CallForAllHelp &) {
    return aApp.help("", CLI::AppFormatMode::All);
  } catch (const CLI::ParseError &aError) {
    throw CSimUsageError(usageMessage(aApp, aError, theArgs));
  }
  for (const SSimCommandName &aCommand : sCommands)
    if (aApp.got_subcommand(aCommand.mName))
      aOptions.mCommand = aCommand.mCommand;
  // count("--count") is 0 when --count was not given, and the series then takes its count from the
  // number of --dates.
  if (aOptions.mCommand == CTLRX_SIM_SERIES && aApp.get_subcommand("series")->count("--count") == 0 &&
      !aOptions.mDateTexts.empty())
    aOptions.mCount = static_cast<int32_t>(aOptions.mDateTexts.size());
  checkOptions(aOptions);
  theOptions = aOptions;
  return "";
}

int32_t fdfSimImageCount(const SSimOptions &theOptions) {
  switch (theOptions.mCommand) {
  case CTLRX_SIM_SERIES: return theOptions.mCount;
  case CTLRX_SIM_PAIR:
  case CTLRX_SIM_SLC: return 2;
  default: return 1;
  }
}

SSimGrid fdfSimReferenceGrid(const SSimOptions &theOptions) {
  SSimGrid aGrid;
  aGrid.mLines = theOptions.mLines;
  aGrid.mPixels = theOptions.mPixels;
  // Without geocoding, the grid keeps SSimGrid's own origin and spacings, since --origin and
  // --spacing are then refused.
  if (theOptions.mGeoKind != CTLRX_SIM_GEO_NONE) {
    aGrid.mX0 = theOptions.mOriginX;
    aGrid.mY0 = theOptions.mOriginY;
    aGrid.mSpacingX = theOptions.mSpacingX;
    aGrid.mSpacingY = theOptions.mSpacingY;
  }
  return aGrid;
}

SSimGrid fdfSimImageGrid(const SSimOptions &theOptions, int32_t theImage) {
  SSimGrid aGrid = fdfSimReferenceGrid(theOptions);
  // The last replacement given for an image wins.
  for (const SSimImageValue &aValue : theOptions.mImageSizes)
    if (aValue.mImage == theImage) {
      aGrid.mLines = static_cast<int32_t>(aValue.mFirst);
      aGrid.mPixels = static_cast<int32_t>(aValue.mSecond);
    }
  for (const SSimImageValue &aValue : theOptions.mImageOrigins)
    if (aValue.mImage == theImage) {
      aGrid.mX0 = aValue.mFirst;
      aGrid.mY0 = aValue.mSecond;
    }
  for (const SSimImageValue &aValue : theOptions.mImageSpacings)
    if (aValue.mImage == theImage) {
      aGrid.mSpacingX = aValue.mFirst;
      aGrid.mSpacingY = aValue.mSecond;
    }
  return aGrid;
}

std::string fdfSimImageName(const SSimOptions &theOptions, int32_t theImage) {
  switch (theOptions.mCommand) {
  case CTLRX_SIM_SERIES: {
    // The suffix width follows the image count: 5 images give "_01", 150 give "_001" and 1000 give
    // "_0001".
    const int aWidth = theOptions.mCount >= 1000 ? 4 : theOptions.mCount >= 100 ? 3 : 2;
    char aSuffix[16];
    std::snprintf(aSuffix, sizeof aSuffix, "_%0*d", aWidth, static_cast<int>(theImage));
    return theOptions.mOut + aSuffix;
  }
  case CTLRX_SIM_PAIR:
  // The two images of pair and slc are ROOT_1 and ROOT_2.
  case CTLRX_SIM_SLC: return theOptions.mOut + "_" + std::to_string(theImage);
  default: return theOptions.mOut;
  }
}
