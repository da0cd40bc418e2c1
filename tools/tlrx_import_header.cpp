/*
 * Fills the standard header of an imported raster. The standard fields are declared first, then
 * come the layout, byte order and no-data value, then the map grid when the source is geocoded,
 * and last each entry of fdfImportFields(), taken from its option text, else from its metadata
 * item. Every value is read and checked here, so a metadata item that cannot be read, or a complex
 * source that lacks a needed value, throws a CImportError before the caller writes anything.
 */
#include "tlrx_import_header.h"

#include "tlrx_cell_types.h"
#include "tlrx_description_xml.h"
#include "tlrx_enviroment.h"
#include "tlrx_map_grid.h"
#include "tlrx_standard_header.h"
#include "tlrx_step_common.h"

#include <limits>

namespace {

void setLayout(const CImportSource &theSource, const SImportOptions &theOptions, CDescription &theHeader) {
  fdfSetHeaderNumber(theHeader, "RasterInfo.NrOfLinesPerImage", theSource.lines());
  fdfSetHeaderNumber(theHeader, "RasterInfo.NrOfPixelsPerLine", theSource.pixels());
  fdfSetHeaderText(theHeader, "RasterInfo.CellType", fdfCellTypeName(theSource.cellType()));
  for (const char *aKey : {"RasterInfo.HeaderOffset", "RasterInfo.RowPrefix", "RasterInfo.RowSuffix",
                           "RasterInfo.FooterLen"})
    fdfSetHeaderNumber(theHeader, aKey, 0);
  fdfSetHeaderNumber(theHeader, "RasterInfo.NrOfChannels", 1);
  std::string aOrder = theOptions.mByteOrder;
  // The option wins. Without it, the environment variable gives MSBF only when it holds exactly
  // MSBF; any other value, or none, gives LSBF.
  if (aOrder.empty() && (!fdfGetEnvVar(aOrder, "TELLURIX_DEFAULT_BYTE_ORDER") || aOrder != "MSBF"))
    aOrder = "LSBF";
  fdfSetHeaderText(theHeader, "RasterInfo.BytesOrder", aOrder.c_str());
  // Without a no-data value none of the cells is no data: a NaN null matches
  // only NaN cells, where an absent one would make every 0 no data.
  const double aNull = theOptions.mNoDataGiven ? theOptions.mNoData
                       : theSource.hasNoData() ? theSource.noData()
                                               : std::numeric_limits<double>::quiet_NaN();
  // With NaN as the null, an import without a no-data value still stores a number that no ordinary
  // cell equals.
  fdfSetHeaderNumber(theHeader, "RasterInfo.NullCellValue", aNull);
  fdfStampOtherInfo(theHeader, "IMPORTED FROM", theOptions.mInput.c_str());
}

void setMapGrid(const SImportGeocoding &theGeocoding, CDescription &theHeader) {
  SMapGrid aGrid;
  aGrid.mEast0 = theGeocoding.mX0;
  aGrid.mNorth0 = theGeocoding.mY0;
  aGrid.mEastStep = theGeocoding.mSpacingX;
  aGrid.mNorthStep = theGeocoding.mSpacingY;
  // The zone is passed only for UTM geocoding; any other kind passes 0, and the hemisphere flag is
  // passed as it is.
  fdfStoreWgs84MapGrid(theHeader, aGrid, theGeocoding.mKind == CTLRX_IMPORT_GEO_UTM ? theGeocoding.mZone : 0,
                       theGeocoding.mNorth);
}

// The value of theField: its option's text, else its metadata item's.
void setField(const SImportField &theField, const std::string &theOption, const CImportSource &theSource,
              const SImportOptions &theOptions, CDescription &theHeader) {
  // The option text comes first, and the header key is tried as an item name only when the lookup
  // by short name returns false.
  std::string aText = theOption;
  // The item by its short name, else by the header key it fills.
  if (aText.empty() && !theSource.metadataItem(theField.mItem, aText))
    theSource.metadataItem(theField.mKey, aText);
  const bool aComplex = fdfIsComplexCellType(theSource.cellType());
  // Units never stay empty: a complex source defaults to SLC and any other to AMPLITUDE, and the
  // default is then checked like any given text.
  if (aText.empty() && theField.mRule == EImportRule::kUnits)
    aText = aComplex ? "SLC" : "AMPLITUDE";
  if (aText.empty()) {
    if (aComplex && theField.mComplexNeeds)
      throw CImportError(theOptions.mInput + " is complex and has no " + theField.mKey + ": give " +
                         theField.mOption + " or the metadata item " + theField.mItem);
    return;
  }
  // Options were checked with the command line: only a metadata item fails here.
  std::vector<double> aValues;
  std::string aProblem;
  // Option text is read again here because the reader trims it and, for the time, rewrites it into
  // the header form, which is the text then stored.
  if (!fdfReadImportValue(theField.mRule, aText, aValues, aProblem))
    throw CImportError(theOptions.mInput + ": metadata item " + theField.mItem + " [" + aText + "] for " +
                       theField.mKey + ": " + aProblem);
  if (theField.mRule == EImportRule::kTime) {
    fdfStampOtherInfo(theHeader, theField.mKey, aText.c_str());
  } else if (theField.mRule == EImportRule::kUnits) {
    fdfSetHeaderText(theHeader, theField.mKey, aText.c_str());
  } else if (theField.mRule == EImportRule::kVector) {
    CDescriptionField &aField = theHeader.getField(theField.mKey);
    // The element count comes from the list, so three coefficients give a field of exactly three
    // elements.
    aField.setNumberOfElements(static_cast<int32_t>(aValues.size()));
    for (size_t i = 0; i < aValues.size(); ++i)
      aField.setDouble(static_cast<int32_t>(i), aValues[i]);
  } else {
    // Positive and angle rules leave exactly one value on success.
    fdfSetHeaderNumber(theHeader, theField.mKey, aValues[0]);
  }
}

} // namespace

void fdfBuildImportHeader(const CImportSource &theSource, const SImportOptions &theOptions, CDescription &theHeader) {
  fdfDeclareStandardHeader(theHeader);
  setLayout(theSource, theOptions, theHeader);
  if (theSource.geocoding().mKind != CTLRX_IMPORT_GEO_NONE)
    setMapGrid(theSource.geocoding(), theHeader);
  // mFieldTexts was sized from the same table when the options were parsed, so its entry i is the
  // option text of field i.
  const std::vector<SImportField> &aFields = fdfImportFields();
  for (size_t i = 0; i < aFields.size(); ++i)
    setField(aFields[i], theOptions.mFieldTexts[i], theSource, theOptions, theHeader);
}
