/*
 * Opens one raster band through GDAL and turns what it finds into values the import can write into
 * its headers. The constructor opens the dataset, checks the band number and size, and reads the
 * no-data value. It then calls takeCellType, which maps GDAL's cell type to the program's, and
 * takeGeocoding, which turns the geotransform and coordinate system into an SImportGeocoding. Each
 * refusal throws a CImportError that names the file. After construction, files, metadataItem and
 * readLines work on the held dataset and band; readLines reads in the band's own data type, so the
 * caller sizes its buffer by that type.
 */
#include "tlrx_import_source.h"

#include "tlrx_cell_types.h"
#include "tlrx_import_options.h"
#include "tlrx_raster_file.h"

#include <cpl_error.h>
#include <cpl_string.h>
#include <ogr_spatialref.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// GDAL's cell types and the program's. Others (CInt32, 64-bit integers,
// signed bytes, which no ENVI header can describe) are refused.
const struct {
  // takeCellType walks this table in a straight loop; a GDAL type that is not in it leaves the
  // cell type unset and is refused.
  GDALDataType mGdal;
  int32_t mCellType;
} sCellTypes[] = {
    {GDT_Byte, CTLRX_CELL_UNSIGNED_BYTE}, {GDT_Int16, CTLRX_CELL_SHORT},
    {GDT_UInt16, CTLRX_CELL_UNSIGNED_SHORT}, {GDT_Int32, CTLRX_CELL_INT},
    {GDT_UInt32, CTLRX_CELL_UNSIGNED_INT}, {GDT_Float32, CTLRX_CELL_FLOAT},
    {GDT_Float64, CTLRX_CELL_DOUBLE}, {GDT_CInt16, CTLRX_CELL_SHORT_COMPLEX},
    {GDT_CFloat32, CTLRX_CELL_FLOAT_COMPLEX}, {GDT_CFloat64, CTLRX_CELL_DOUBLE_COMPLEX},
};

// Quoted by both EPSG refusals of takeGeocoding, so the accepted codes are stated in one place.
constexpr const char *CTLRX_IMPORT_EPSG_CODES = "EPSG:4326 and WGS 84 UTM (EPSG:32601-32660, 32701-32760)";

std::string gdalProblem() {
  const char *aMessage = CPLGetLastErrorMsg();
  // Gives ": " followed by GDAL's last message, or an empty string when GDAL recorded none, so the
  // messages built on it never end in a dangling colon.
  return aMessage != nullptr && aMessage[0] != '\0' ? std::string(": ") + aMessage : std::string();
}

std::string number(double theValue) {
  char aText[32];
  // 17 significant digits round-trip a double, so the geotransform terms quoted in a refusal are
  // the exact values that were rejected.
  std::snprintf(aText, sizeof aText, "%.17g", theValue);
  return aText;
}

} // namespace

CImportSource::CImportSource(const std::string &theName, int32_t theBand) : mName(theName) {
  // Clears GDAL's last error so that gdalProblem reports only what this open left behind, not a
  // message from an earlier call.
  CPLErrorReset();
  mDataset.reset(GDALDataset::Open(theName.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR));
  if (!mDataset)
    throw CImportError(theName + ": cannot be opened as a raster by GDAL" + gdalProblem());
  const int aBands = mDataset->GetRasterCount();
  // GDAL numbers bands from 1, so band aBands is the last one; for example, asking for band 3 of a
  // 2-band file gives "no band 3, the file has 2 bands".
  if (theBand > aBands)
    throw CImportError(theName + ": no band " + std::to_string(theBand) + ", the file has " + std::to_string(aBands) +
                       (aBands == 1 ? " band" : " bands"));
  mBand = mDataset->GetRasterBand(theBand);
  mLines = mDataset->GetRasterYSize();
  mPixels = mDataset->GetRasterXSize();
  // Both dimensions are held to the same limit, CTLRX_RASTER_FILE_MAX_ROWS.
  if (mLines > CTLRX_RASTER_FILE_MAX_ROWS || mPixels > CTLRX_RASTER_FILE_MAX_ROWS)
    throw CImportError(theName + ": " + std::to_string(mLines) + " lines of " + std::to_string(mPixels) +
                       " pixels, above the limit of " + std::to_string(CTLRX_RASTER_FILE_MAX_ROWS));
  int aHasNoData = 0;
  // GetNoDataValue sets aHasNoData to nonzero only when the band declares a no-data value; mNoData
  // keeps whatever value was returned either way.
  mNoData = mBand->GetNoDataValue(&aHasNoData);
  mHasNoData = aHasNoData != 0;
  takeCellType();
  takeGeocoding();
}

void CImportSource::takeCellType() {
  const GDALDataType aType = mBand->GetRasterDataType();
  const char *aPixelType = mBand->GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE");
  // GDAL reports a signed byte band as GDT_Byte with PIXELTYPE=SIGNEDBYTE in the IMAGE_STRUCTURE
  // domain; such a band matches no row of the table and is refused as Int8.
  const bool aSigned = aType == GDT_Byte && aPixelType != nullptr && std::strcmp(aPixelType, "SIGNEDBYTE") == 0;
  for (const auto &aEntry : sCellTypes)
    if (aEntry.mGdal == aType && !aSigned)
      mCellType = aEntry.mCellType;
  // mCellType starts at -1 and only a matching row of sCellTypes makes it non-negative.
  if (mCellType < 0)
    throw CImportError(mName + ": cells of type " + (aSigned ? "Int8" : GDALGetDataTypeName(aType)) +
                       " cannot be imported (Byte, Int16, UInt16, Int32, UInt32, Float32, Float64, CInt16, "
                       "CFloat32 or CFloat64)");
}

void CImportSource::takeGeocoding() {
  double aGt[6];
  const double aDefault[6] = {0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
  // With no geotransform, or with GDAL's default identity transform (0, 1, 0, 0, 0, 1), the raster
  // is taken as radar geometry and mGeocoding stays CTLRX_IMPORT_GEO_NONE.
  if (mDataset->GetGeoTransform(aGt) != CE_None || std::memcmp(aGt, aDefault, sizeof aGt) == 0)
    return;
  if (aGt[2] != 0.0 || aGt[4] != 0.0)
    throw CImportError(mName + ": the geotransform is rotated (terms " + number(aGt[2]) + " and " + number(aGt[4]) +
                       "); only north-up grids can be imported");
  // The comparisons are written negated so that a NaN pixel size is refused as well.
  if (!(aGt[1] > 0.0) || !(aGt[5] < 0.0))
    throw CImportError(mName + ": the geotransform is not north-up (pixel sizes " + number(aGt[1]) + " and " +
                       number(aGt[5]) + ")");
  const OGRSpatialReference *aReference = mDataset->GetSpatialRef();
  if (aReference == nullptr || aReference->IsEmpty())
    throw CImportError(mName + ": a geotransform without a coordinate system");
  // AutoIdentifyEPSG is called on this clone, so the dataset's own reference is left as it was.
  std::unique_ptr<OGRSpatialReference> aSrs(aReference->Clone());
  const char *aAuthority = aSrs->GetAuthorityName(nullptr);
  if (aAuthority == nullptr || std::strcmp(aAuthority, "EPSG") != 0)
    aSrs->AutoIdentifyEPSG();
  aAuthority = aSrs->GetAuthorityName(nullptr);
  const char *aCode = aSrs->GetAuthorityCode(nullptr);
  if (aAuthority == nullptr || aCode == nullptr || std::strcmp(aAuthority, "EPSG") != 0)
    throw CImportError(mName + ": the coordinate system has no EPSG code; only " + CTLRX_IMPORT_EPSG_CODES +
                       " can be imported");
  SImportGeocoding &aGeo = mGeocoding;
  aGeo.mEpsg = std::atoi(aCode);
  if (aGeo.mEpsg == 4326) {
    aGeo.mKind = CTLRX_IMPORT_GEO_GEOGRAPHIC;
  } else if ((aGeo.mEpsg > 32600 && aGeo.mEpsg <= 32660) || (aGeo.mEpsg > 32700 && aGeo.mEpsg <= 32760)) {
    aGeo.mKind = CTLRX_IMPORT_GEO_UTM;
    aGeo.mZone = aGeo.mEpsg % 100;
    aGeo.mNorth = aGeo.mEpsg < 32700;
  } else {
    throw CImportError(mName + ": EPSG:" + aCode + " cannot be expressed in a header; only " +
                       CTLRX_IMPORT_EPSG_CODES + " can be imported");
  }
  // The corner is taken as GDAL gives it, the outer edge of the upper-left pixel, with no
  // half-pixel shift.
  aGeo.mX0 = aGt[0];
  aGeo.mY0 = aGt[3];
  aGeo.mSpacingX = aGt[1];
  aGeo.mSpacingY = aGt[5];
}

std::vector<std::string> CImportSource::files() const {
  // mName comes first, followed by each entry of GDAL's list in GDAL's order.
  std::vector<std::string> aFiles{mName};
  char **aList = mDataset->GetFileList();
  for (char **aFile = aList; aFile != nullptr && *aFile != nullptr; ++aFile)
    aFiles.emplace_back(*aFile);
  // GetFileList hands its list to the caller, and CSLDestroy frees it, including a null list.
  CSLDestroy(aList);
  return aFiles;
}

bool CImportSource::metadataItem(const char *theItem, std::string &theValue) const {
  // The default metadata domain is read, first on the band and then on the dataset.
  const char *aValue = mBand->GetMetadataItem(theItem);
  if (aValue == nullptr)
    aValue = mDataset->GetMetadataItem(theItem);
  if (aValue != nullptr)
    theValue = aValue;
  return aValue != nullptr;
}

void CImportSource::readLines(int32_t theFirst, int32_t theCount, void *theCells) const {
  CPLErrorReset();
  // Reads the full width of theCount lines into a packed buffer (spacings 0 mean contiguous) of
  // theCount × mPixels cells in the band's data type.
  if (mBand->RasterIO(GF_Read, 0, theFirst, mPixels, theCount, theCells, mPixels, theCount,
                      mBand->GetRasterDataType(), 0, 0, nullptr) != CE_None)
    throw CImportError(mName + ": lines " + std::to_string(theFirst + 1) + " to " +
                       std::to_string(theFirst + theCount) + " cannot be read" + gdalProblem());
}
