// The raster read by the import, through GDAL: one band, its cell type in
// the program's vocabulary, its no-data value, its map grid in a form the
// headers can express (north-up, WGS 84 geographic or UTM), its metadata and
// its lines in blocks. Every refusal is a CImportError naming the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gdal_priv.h>

constexpr int CTLRX_IMPORT_GEO_NONE = 0;       // no geotransform: radar geometry
constexpr int CTLRX_IMPORT_GEO_UTM = 1;        // EPSG 32601..32660, 32701..32760
constexpr int CTLRX_IMPORT_GEO_GEOGRAPHIC = 2; // EPSG 4326, longitude along lines

// Upper-left outer corner and spacings as GDAL's geotransform gives them:
// x0 = gt[0], y0 = gt[3], east spacing gt[1] > 0, north spacing gt[5] < 0.
struct SImportGeocoding {
  int mKind = CTLRX_IMPORT_GEO_NONE;
  int mEpsg = 0;
  int32_t mZone = 0;
  bool mNorth = true;
  double mX0 = 0.0;
  double mY0 = 0.0;
  double mSpacingX = 0.0;
  double mSpacingY = 0.0; // negative
};

class CImportSource {
public:
  // Opens theName read-only and takes band theBand (from 1); refuses a
  // missing band, a cell type the program has not, a size beyond its limits
  // and a map grid its headers cannot express.
  CImportSource(const std::string &theName, int32_t theBand);

  int32_t lines() const { return mLines; }
  int32_t pixels() const { return mPixels; }
  int32_t cellType() const { return mCellType; }
  bool hasNoData() const { return mHasNoData; }
  double noData() const { return mNoData; }
  const SImportGeocoding &geocoding() const { return mGeocoding; }
  // The files GDAL reads for this dataset (the raster and its companions).
  std::vector<std::string> files() const;
  // Metadata item theItem of the band, else of the dataset; false when neither has it.
  bool metadataItem(const char *theItem, std::string &theValue) const;
  // theCount lines from theFirst, cells in machine order, one line after the other.
  void readLines(int32_t theFirst, int32_t theCount, void *theCells) const;

private:
  void takeCellType();
  void takeGeocoding();

  std::string mName;
  GDALDatasetUniquePtr mDataset;
  GDALRasterBand *mBand = nullptr;
  int32_t mLines = 0;
  int32_t mPixels = 0;
  int32_t mCellType = -1;
  bool mHasNoData = false;
  double mNoData = 0.0;
  SImportGeocoding mGeocoding;
};
