/*
 * Reads, stores and combines the map grid of a geocoded raster header. Reading takes the line and
 * pixel counts from RasterInfo and the corner and spacings from the registration reader, then
 * refuses any grid that is not north-up. Storing writes the corner and spacings back into fields
 * that already exist; the WGS 84 variant sets the cartographic system fields first.
 * fdfUnionMapGrid merges grids into one extent at the finest spacings, and fdfCellCentrePosition
 * maps an output cell centre onto an input axis. Both snap values within a relative 1e-9 of a
 * whole number, so that exact grids do not lose or shift a cell to floating-point rounding.
 */
#include "tlrx_map_grid.h"

#include "tlrx_description_section.h"
#include "tlrx_header_numbers.h"
#include "tlrx_raster_file.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

namespace {

// Relative tolerance: it is scaled by max(1, |value|), so large cell counts get a proportionally
// wider snap.
constexpr double CTLRX_GRID_SNAP = 1e-9;

// A count of the header: an integer in 1..CTLRX_RASTER_FILE_MAX_ROWS.
bool fdfReadCount(const CDescription &theHeader, const char *theKey, int32_t &theCount, std::string &theProblem) {
  int32_t aValue = 0;
  // A reader failure (non-empty result), zero, a negative count or one above the file limit all
  // fail alike; theProblem gets the key, so callers report which count was bad.
  if (!fdfReadHeaderInteger(theHeader, theKey, aValue).empty() || aValue < 1 || aValue > CTLRX_RASTER_FILE_MAX_ROWS) {
    theProblem = theKey;
    return false;
  }
  theCount = aValue;
  return true;
}

bool fdfCellCount(double theExtent, double theStep, int32_t &theCount) {
  const double aCells = theExtent / theStep;
  if (!std::isfinite(aCells))
    return false;
  // Example: an extent of 300 at step 30 computed as 9.9999999999 gains about 1e-8 and floors to
  // 10, not 9; 9.5 stays 9.
  const double aWhole = std::floor(aCells + CTLRX_GRID_SNAP * std::max(1.0, std::fabs(aCells)));
  if (aWhole < 1 || aWhole > CTLRX_RASTER_FILE_MAX_ROWS)
    return false;
  theCount = static_cast<int32_t>(aWhole);
  return true;
}

} // namespace

bool fdfIsGeocodedHeader(const CDescription &theHeader) {
  const CDescriptionField *aField = theHeader.findField("RasterInfo.GeocodedImage");
  return aField != nullptr && aField->holdsValue() && aField->getValueType() == CTLRX_DS_STRING &&
         aField->getShape() == CTLRX_DS_SCALAR && strcasecmp(aField->getString(), "OK") == 0;
}

bool fdfReadRasterSize(const CDescription &theHeader, int32_t &theLines, int32_t &thePixels, std::string &theProblem) {
  return fdfReadCount(theHeader, "RasterInfo.NrOfLinesPerImage", theLines, theProblem) &&
         fdfReadCount(theHeader, "RasterInfo.NrOfPixelsPerLine", thePixels, theProblem);
}

bool fdfReadMapGrid(const CDescription &theHeader, SMapGrid &theGrid, std::string &theProblem) {
  if (!fdfReadRasterSize(theHeader, theGrid.mLines, theGrid.mPixels, theProblem))
    return false;
  SMapRegistration aRegistration;
  std::string aWhy;
  if (!fdfReadMapRegistration(theHeader, aRegistration, theProblem, aWhy))
    return false;
  theGrid.mNorth0 = aRegistration.mNorthing;
  theGrid.mEast0 = aRegistration.mEasting;
  theGrid.mNorthStep = aRegistration.mNorthSpacing;
  theGrid.mEastStep = aRegistration.mEastSpacing;
  // The union and the cell mapping assume north-up rasters.
  if (!(theGrid.mNorthStep < 0.0)) {
    theProblem = "RegistrationCoordinates.PixelSpacingLatNorth";
    return false;
  }
  if (!(theGrid.mEastStep > 0.0)) {
    theProblem = "RegistrationCoordinates.PixelSpacingLonEast";
    return false;
  }
  return true;
}

void fdfStoreMapGrid(CDescription &theHeader, const SMapGrid &theGrid) {
  const struct {
    const char *mKey;
    double mValue;
  } aValues[] = {{"RegistrationCoordinates.PixelSpacingLonEast", theGrid.mEastStep},
                 {"RegistrationCoordinates.PixelSpacingLatNorth", theGrid.mNorthStep},
                 {"RegistrationCoordinates.LonEasting", theGrid.mEast0},
                 {"RegistrationCoordinates.LatNorthing", theGrid.mNorth0}};
  // findField leaves missing keys alone: only fields the header already declares are updated, and
  // the header gains no new field here.
  for (const auto &aValue : aValues)
    if (CDescriptionField *aField = theHeader.findField(aValue.mKey))
      aField->setDouble(aValue.mValue);
}

void fdfStoreWgs84MapGrid(CDescription &theHeader, const SMapGrid &theGrid, int32_t theZone, bool theNorth) {
  const bool aUtm = theZone > 0;
  const char *aUnits = aUtm ? "Meters" : "Degrees";
  theHeader.getField("RasterInfo.GeocodedImage").setString("OK");
  theHeader.getField("CartographicSystem.State").setString(aUtm ? "UTM-GLOBAL" : "GEO-GLOBAL");
  if (aUtm) {
    theHeader.getField("CartographicSystem.Zone").setInteger(theZone);
    theHeader.getField("CartographicSystem.Hemisphere").setString(theNorth ? "NORTH" : "SOUTH");
    theHeader.getField("CartographicSystem.Projection").setString("UTM");
  }
  theHeader.getField("CartographicSystem.Ellipsoid").setString("WGS84");
  theHeader.getField("CartographicSystem.Datum").setString("WGS-84");
  theHeader.getField("CartographicSystem.Units").setString(aUnits);
  theHeader.getField("RegistrationCoordinates.RegistrationUnits").setString(aUnits);
  fdfStoreMapGrid(theHeader, theGrid);
}

// The union starts from the first grid; the loop visits it again, which changes nothing. North
// ends are lower edges, so the minimum wins; the maximum of negative north steps is the one
// nearest zero, the finest.
bool fdfUnionMapGrid(const std::vector<SMapGrid> &theGrids, SMapGrid &theUnion) {
  if (theGrids.empty())
    return false;
  double aEastEnd = theGrids[0].mEast0 + theGrids[0].mPixels * theGrids[0].mEastStep;
  double aNorthEnd = theGrids[0].mNorth0 + theGrids[0].mLines * theGrids[0].mNorthStep;
  theUnion = theGrids[0];
  for (const SMapGrid &aGrid : theGrids) {
    theUnion.mEast0 = std::min(theUnion.mEast0, aGrid.mEast0);
    theUnion.mNorth0 = std::max(theUnion.mNorth0, aGrid.mNorth0);
    aEastEnd = std::max(aEastEnd, aGrid.mEast0 + aGrid.mPixels * aGrid.mEastStep);
    aNorthEnd = std::min(aNorthEnd, aGrid.mNorth0 + aGrid.mLines * aGrid.mNorthStep);
    theUnion.mEastStep = std::min(theUnion.mEastStep, aGrid.mEastStep);
    theUnion.mNorthStep = std::max(theUnion.mNorthStep, aGrid.mNorthStep);
  }
  // Both axes divide a positive extent, or a negative one by a negative step, so each count comes
  // out positive; a single grid gives back its own counts.
  return fdfCellCount(aEastEnd - theUnion.mEast0, theUnion.mEastStep, theUnion.mPixels) &&
         fdfCellCount(aNorthEnd - theUnion.mNorth0, theUnion.mNorthStep, theUnion.mLines);
}

double fdfCellCentrePosition(int32_t theIndex, double theOrigin, double theStep, double theInputOrigin,
                             double theInputStep) {
  // Example: output origin 100, step 10, index 3, on an input of origin 100 and step 20: (0 + 3.5
  // * 10) / 20 - 0.5 = 1.25; with an input step of 10 it is exactly 3.
  const double aPosition = ((theOrigin - theInputOrigin) + (theIndex + 0.5) * theStep) / theInputStep - 0.5;
  const double aNearest = std::nearbyint(aPosition);
  return std::fabs(aPosition - aNearest) < CTLRX_GRID_SNAP * std::max(1.0, std::fabs(aPosition)) ? aNearest
                                                                                                  : aPosition;
}
