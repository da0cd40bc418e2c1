// Command line of the import: one CLI11 declaration gives the parsing, the
// validation and the help. The header values an import may take from the
// command line or from the GDAL metadata (acquisition time, units, SAR
// fields) are one table, walked to declare their options, to read their
// metadata items and to write their header keys.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// A failure after the command line was accepted: one line naming the file or
// the key at fault, exit status 1.
class CImportError : public std::runtime_error {
public:
  explicit CImportError(const std::string &theMessage) : std::runtime_error(theMessage) {}
};

constexpr int CTLRX_IMPORT_EXIT_FAILURE = 1;
constexpr int CTLRX_IMPORT_EXIT_USAGE = 2;

// How the text of a header value is read.
enum class EImportRule {
  kTime,     // "YYYY-MM-DD[Thh:mm[:ss[.ffffff]]]" or "DD-MMM-YYYY hh:mm:ss[.ffffff]"
  kUnits,    // a data unit name ("POWER", "AMPLITUDE", "SLC", ...)
  kPositive, // a finite number above 0
  kAngle,    // degrees, above 0 and below 90
  kFinite,   // a finite number
  kVector    // finite numbers separated by commas or blanks
};

// One header value: its key, option and metadata item.
struct SImportField {
  const char *mKey;    // header key ("ACQUISITION TIME" is a row of RasterInfo.OtherInfo)
  const char *mOption; // long option
  const char *mItem;   // GDAL metadata item, of the band or, when the band has none, of the dataset
  EImportRule mRule;
  bool mComplexNeeds;  // the coherence chain reads it: required for complex inputs
  const char *mHelp;
};

const std::vector<SImportField> &fdfImportFields();

struct SImportOptions {
  std::string mInput;
  std::string mOutput;
  int32_t mBand = 1;
  bool mNoDataGiven = false;
  double mNoData = 0.0;
  std::string mByteOrder;              // "" for the configuration's default
  std::vector<std::string> mFieldTexts; // per field of fdfImportFields(); "" when not given
};

// Parses the command line. Returns -1 when the import is to run, else the
// exit status: 0 after the help, CTLRX_IMPORT_EXIT_USAGE after a bad command
// line (its one-line message on standard error).
int fdfParseImportOptions(int argc, char **argv, SImportOptions &theOptions);

// Reads theText by theRule into theValues (one value, none for texts; a time
// becomes its header form in theText). False with theProblem saying why.
bool fdfReadImportValue(EImportRule theRule, std::string &theText, std::vector<double> &theValues,
                        std::string &theProblem);
