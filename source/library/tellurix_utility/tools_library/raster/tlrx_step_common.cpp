/*
 * Shared steps for the raster command drivers: reading an argument file and opening the run with
 * its banner, tracing tokens, loading an input header, parsing whole number tokens, and building,
 * filling and writing a result header. fdfMakeResultHeader builds a result from an input header,
 * the fdfSetHeader* helpers and fdfStampPairHeaders fill it, and fdfWriteResultHeader saves it
 * beside the raster. fdfFindOtherInfo reads values from the free key/value table of an input
 * header. Failures are raised with the caller's code or a fixed one. CLineProgress turns a line
 * count into percentages for getAndSetPerc.
 */
#include "tlrx_step_common.h"

#include "tlrx_description_xml.h"
#include "tlrx_enviroment.h"
#include "tlrx_errors.h"
#include "tlrx_generic_utility.h"
#include "tlrx_standard_header.h"

#include <climits>
#include <cstring>

// aArgv only borrows the token strings, so aTokens must outlive the fdfStartProcess call. With no
// parameter text, the banner lists each token as " Parameter i (token)". The tokens are returned
// so the caller can parse them after the banner.
std::vector<std::string> fdfStartArgumentCommand(const char *theArguments, const char *theTitle) {
  const std::vector<std::string> aTokens = fdfReadArgumentFile(theArguments);
  std::vector<const char *> aArgv;
  for (const std::string &aToken : aTokens)
    aArgv.push_back(aToken.c_str());
  fdfStartProcess(aArgv.data(), static_cast<int>(aArgv.size()), theTitle, nullptr);
  return aTokens;
}

// Stops at the smaller of theCount and the number of tokens, so asking for more tokens than exist
// prints only those that exist.
void fdfTraceTokens(const std::vector<std::string> &theTokens, size_t theCount) {
  for (size_t i = 0; i < theCount && i < theTokens.size(); ++i)
    fdfTraceMessage(" argv[%d] = %s\n", static_cast<int>(i), theTokens[i].c_str());
}

void fdfLoadInputHeader(const std::string &theRaster, CDescription &theHeader) {
  const std::string aHeaderName = fdfHeaderFileName(theRaster);
  // Either header form is enough here, and fdfReadStandardHeader then reads the header. The check
  // comes first so that a missing header is traced and raised with its own name.
  if (!fdfExistFile(fdfXmlHeaderFileName(aHeaderName).c_str()) && !fdfExistFile(aHeaderName.c_str())) {
    fdfTraceMessage("Error: missing parameter file %s\n", aHeaderName.c_str());
    TLRX_RAISE(CTLRX_ERR_FILE_OPEN, aHeaderName.c_str());
  }
  fdfReadStandardHeader(theRaster.c_str(), theHeader);
}

// Keys match on the first strlen(theKey) characters. With theKey "ACQUISITION TIME", a row keyed
// "ACQUISITION TIME UTC" also matches, and the first matching row wins. A table with fewer than
// two columns yields false. An unset value cell yields an empty string with true. theValue is
// written only when the result is true.
bool fdfFindOtherInfo(const CDescription &theHeader, const char *theKey, std::string &theValue) {
  const CDescriptionField *aTable = theHeader.findField("RasterInfo.OtherInfo");
  if (aTable == nullptr || aTable->getColNbr() < 2)
    return false;
  const size_t aKeyLen = std::strlen(theKey);
  for (int32_t aRow = 0; aRow < aTable->getRowNbr(); ++aRow) {
    if (!aTable->isSet(aRow, 0))
      continue;
    if (std::strncmp(aTable->getString(aRow, 0), theKey, aKeyLen) == 0) {
      theValue = aTable->isSet(aRow, 1) ? aTable->getString(aRow, 1) : "";
      return true;
    }
  }
  return false;
}

// The token must parse whole. The message quotes at most 200 characters of the token and shows a
// null token as empty.
int32_t fdfIntegerToken(const char *theToken, const char *theWhat, int32_t theCode) {
  int32_t aValue = 0;
  if (!fdfParseWholeInteger(theToken, aValue))
    TLRX_RAISE_F(theCode, "%s: not an integer [%.200s]", theWhat, theToken != nullptr ? theToken : "");
  return aValue;
}

// Same contract as fdfIntegerToken, for reals.
double fdfRealToken(const char *theToken, const char *theWhat, int32_t theCode) {
  double aValue = 0.0;
  if (!fdfParseWholeDouble(theToken, aValue, true))
    TLRX_RAISE_F(theCode, "%s: not a number [%.200s]", theWhat, theToken != nullptr ? theToken : "");
  return aValue;
}

// argv[0] is the program name, so aGiven excludes it, and a non-positive theArgc counts as zero
// given. Example: theArgc 3 and theNeeded 4 give 2 given, and with theNames the message names
// theNames[2], the first missing argument.
void fdfCheckArgumentCount(int theArgc, int theNeeded, const char *theProgram, int32_t theCode,
                           const char *const *theNames) {
  const int aGiven = theArgc > 0 ? theArgc - 1 : 0;
  if (aGiven >= theNeeded)
    return;
  if (theNames != nullptr)
    TLRX_RAISE_F(theCode, "%.64s: %d arguments given, %d needed; missing %.200s", theProgram, aGiven, theNeeded,
                 theNames[aGiven]);
  TLRX_RAISE_F(theCode, "%.64s: %d arguments given, %d needed", theProgram, aGiven, theNeeded);
}

namespace {

// A result header without the field would silently lose the value: the
// readers' missing-field error (848642 naming the key) says so.
CDescriptionField &declaredField(CDescription &theHeader, const char *theKey) { return theHeader.getField(theKey); }

} // namespace

void fdfSetHeaderText(CDescription &theHeader, const char *theKey, const char *theValue) {
  declaredField(theHeader, theKey).setString(theValue);
}

// A NaN fails both comparisons, so the negated test raises for it as well as for values beyond the
// range. 3e9 raises, while 12.7 is stored as 12 because the cast truncates toward zero.
void fdfSetHeaderNumber(CDescription &theHeader, const char *theKey, double theValue) {
  CDescriptionField &aField = declaredField(theHeader, theKey);
  if (aField.getValueType() != CTLRX_DS_INTEGER) {
    aField.setDouble(theValue);
    return;
  }
  // Converting a value outside the 32-bit range is undefined behaviour.
  if (!(theValue >= INT32_MIN && theValue <= INT32_MAX))
    TLRX_RAISE_F(CTLRX_ERR_DS_TYPE, "%.200s: %.17g is not a 32-bit integer", theKey, theValue);
  aField.setInteger(static_cast<int32_t>(theValue));
}

// The element count is set first, so that each index from 0 to size-1 exists before it is written.
// An empty list gives zero elements.
void fdfSetHeaderList(CDescription &theHeader, const char *theKey, const std::vector<std::string> &theNames) {
  CDescriptionField &aField = declaredField(theHeader, theKey);
  aField.setNumberOfElements(static_cast<int32_t>(theNames.size()));
  for (size_t i = 0; i < theNames.size(); ++i)
    aField.setString(static_cast<int32_t>(i), theNames[i].c_str());
}

// The header name is worked out only on failure, for the trace and for the raised error.
void fdfWriteResultHeader(const std::string &theRaster, CDescription &theHeader, int32_t theCode) {
  if (fdfWriteStandardHeader(theRaster.c_str(), theHeader, false))
    return;
  const std::string aHeaderName = fdfHeaderFileName(theRaster);
  fdfTraceMessage("Error while writing parameter file %s\n", aHeaderName.c_str());
  TLRX_RAISE(theCode, aHeaderName.c_str());
}

void CLineProgress::update(int64_t theLine, int64_t theLines) {
  const int aPercent = static_cast<int>(static_cast<double>(theLine) / static_cast<double>(theLines) * mScale) + mOffset;
  if (aPercent != mLast && aPercent < 100) {
    getAndSetPerc(mLast, aPercent, nullptr);
    mLast = aPercent;
  }
}

namespace {

// Resets a copied layout field only where the input set it.
void resetIfSet(CDescription &theHeader, const char *theKey, double theValue) {
  // findField returns null for a key the header lacks, so an absent or unset field is left as it
  // is instead of being given a value.
  const CDescriptionField *aField = theHeader.findField(theKey);
  if (aField != nullptr && aField->holdsValue())
    fdfSetHeaderNumber(theHeader, theKey, theValue);
}

} // namespace

// Declares the standard fields and then copies the input over them. Every set below runs after the
// copy, so each one overrides the value taken from the input.
void fdfMakeResultHeader(CDescription &theResult, const CDescription &theInput, const char *theCellType,
                         const char *theUnits, double theNull) {
  fdfDeclareStandardHeader(theResult);
  theResult = theInput;
  fdfSetHeaderNumber(theResult, "RasterInfo.HeaderOffset", 0);
  fdfSetHeaderNumber(theResult, "RasterInfo.RowPrefix", 0);
  fdfSetHeaderNumber(theResult, "RasterInfo.RowSuffix", 0);
  fdfSetHeaderText(theResult, "RasterInfo.CellType", theCellType);
  if (theUnits != nullptr)
    fdfSetHeaderText(theResult, "RasterInfo.DataUnits", theUnits);
  fdfSetHeaderNumber(theResult, "RasterInfo.NullCellValue", theNull);
  resetIfSet(theResult, "RasterInfo.FooterLen", 0);
  resetIfSet(theResult, "RasterInfo.RealScaleFactor", 1.0);
  resetIfSet(theResult, "RasterInfo.ImaginaryScaleFactor", 1.0);
}

// aTime is reused. fdfFindOtherInfo writes it only when it finds a row, and the slave stamp
// depends on that second result, so the first input's time never ends up as the slave time.
void fdfStampPairHeaders(CDescription &theResult, const std::string &theFirstName, const CDescription &theFirst,
                         const std::string &theSecondName, const CDescription &theSecond) {
  fdfSetHeaderList(theResult, "RasterInfo.FilesList", {theFirstName, theSecondName});
  std::string aTime;
  if (fdfFindOtherInfo(theFirst, CTLRX_ACQUISITION_TIME_KEY, aTime)) {
    fdfStampOtherInfo(theResult, "ACQUISITION TIME", aTime.c_str());
    fdfStampOtherInfo(theResult, "MASTER ACQUISITION TIME", aTime.c_str());
  }
  if (fdfFindOtherInfo(theSecond, CTLRX_ACQUISITION_TIME_KEY, aTime))
    fdfStampOtherInfo(theResult, "SLAVE ACQUISITION TIME", aTime.c_str());
}
