// Cell encoding, headers and line-by-line raster output of the simulator.
#include "tlrx_sim_writer.h"

#include "tlrx_description_xml.h"
#include "tlrx_errors.h"
#include "tlrx_generic_utility.h"
#include "tlrx_map_grid.h"
#include "tlrx_sim_dates.h"
#include "tlrx_standard_header.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

// ------------------------------------------------------------- encoding

CSimCellEncoder::CSimCellEncoder(int32_t theCellType, double theNull, double theScaleFactor)
    : mCellType(theCellType), mNull(theNull), mNoData(theNull), mScaleFactor(theScaleFactor) {}

// Returns the size in bytes of one encoded line of thePixels cells; the constructor sizes the line
// buffer with it, and encode fills exactly that many bytes.
size_t CSimCellEncoder::lineBytes(int32_t thePixels) const {
  return static_cast<size_t>(fdfCellLineBytes(mCellType, thePixels));
}

// Divides by the scale factor so that a reader multiplying by it gets the value back, then clamps
// to the range of T and counts each clamp in mClipped. Example: scale 0.5 and value 100 give 200,
// which an int8_t cell stores as 127, with one clip counted.
template <typename T>
T CSimCellEncoder::toCell(double theValue) {
  const double aScaled = theValue / mScaleFactor;
  constexpr double aLow = static_cast<double>(std::numeric_limits<T>::lowest());
  constexpr double aHigh = static_cast<double>(std::numeric_limits<T>::max());
  // NaN has no integer form, so an integer cell stores 0 and counts a clip; for floating types NaN
  // fails both range tests below and is stored as NaN.
  if constexpr (std::is_integral<T>::value) {
    if (std::isnan(aScaled)) {
      ++mClipped;
      return 0;
    }
  }
  // Integer cells round to the nearest whole number in the current rounding mode before the range
  // test, so 127.4 still fits an int8_t.
  const double aStored = std::is_integral<T>::value ? std::nearbyint(aScaled) : aScaled;
  if (aStored < aLow || aStored > aHigh) {
    ++mClipped;
    return static_cast<T>(aStored < aLow ? aLow : aHigh);
  }
  return static_cast<T>(aStored);
}

// The null value of an integer type is a whole number within its range
// (checked with the options), so null + 1 or null - 1 exists. For floating
// types the step is well beyond the no-data tolerance of the readers.
template <typename T>
T CSimCellEncoder::awayFromNull(T theCell) const {
  // Cells that the no-data test does not take for null are returned unchanged.
  if (!mNoData.isNull(static_cast<double>(theCell)))
    return theCell;
  // For an integer null the cell moves one step up, or one step down when null is the type's
  // maximum. Example: an unsigned byte with null 255 gives 254, and with null 0 it gives 1.
  if (std::is_integral<T>::value)
    return mNull < static_cast<double>(std::numeric_limits<T>::max()) ? static_cast<T>(mNull + 1.0)
                                                                       : static_cast<T>(mNull - 1.0);
  // The step is one millionth of the null's magnitude, and at least 1e-30. Example: null -9999
  // gives about -9998.99, and null 0 gives 1e-30.
  const double aStep = std::fmax(std::fabs(mNull) * 1e-6, 1e-30);
  return static_cast<T>(mNull + aStep);
}

template <typename T>
void CSimCellEncoder::encodeReal(const double *theRe, const uint8_t *theValid, int32_t thePixels, T *theCells) {
  // Invalid pixels get exactly the null value and valid pixels never do, so a reader can rebuild
  // the validity mask from the cells alone.
  const T aNull = static_cast<T>(mNull);
  for (int32_t p = 0; p < thePixels; ++p)
    theCells[p] = theValid[p] != 0 ? awayFromNull(toCell<T>(theRe[p])) : aNull;
}

// When theUnsigned is true, each part is encoded as its magnitude, so a negative part keeps its
// size instead of being clamped to 0.
template <typename T, bool theUnsigned>
void CSimCellEncoder::encodeComplex(const double *theRe, const double *theIm, const uint8_t *theValid,
                                    int32_t thePixels, T *theCells) {
  using TPart = decltype(theCells->mRe);
  // TPart is the type of one part of the complex cell.
  const TPart aNull = static_cast<TPart>(mNull);
  for (int32_t p = 0; p < thePixels; ++p) {
    T &aCell = theCells[p];
    if (theValid[p] == 0) {
      aCell.mRe = aNull;
      aCell.mIm = aNull;
      continue;
    }
    // Both parts are encoded independently, so each part can be clamped on its own.
    aCell.mRe = toCell<TPart>(theUnsigned ? std::fabs(theRe[p]) : theRe[p]);
    aCell.mIm = toCell<TPart>(theUnsigned ? std::fabs(theIm[p]) : theIm[p]);
    // A complex cell is no data only when both parts are.
    if (mNoData.isNull(static_cast<double>(aCell.mIm)))
      aCell.mRe = awayFromNull(aCell.mRe);
  }
}

// Picks the cell layout from the cell type. theCells must hold lineBytes(thePixels) bytes, and
// theIm is read only for the complex types. Any other type raises a parse error.
void CSimCellEncoder::encode(const double *theRe, const double *theIm, const uint8_t *theValid, int32_t thePixels,
                             uint8_t *theCells) {
  switch (mCellType) {
  case CTLRX_CELL_BYTE: encodeReal(theRe, theValid, thePixels, reinterpret_cast<int8_t *>(theCells)); break;
  case CTLRX_CELL_UNSIGNED_BYTE: encodeReal(theRe, theValid, thePixels, theCells); break;
  case CTLRX_CELL_SHORT: encodeReal(theRe, theValid, thePixels, reinterpret_cast<int16_t *>(theCells)); break;
  case CTLRX_CELL_UNSIGNED_SHORT:
    encodeReal(theRe, theValid, thePixels, reinterpret_cast<uint16_t *>(theCells));
    break;
  case CTLRX_CELL_INT: encodeReal(theRe, theValid, thePixels, reinterpret_cast<int32_t *>(theCells)); break;
  case CTLRX_CELL_UNSIGNED_INT:
    encodeReal(theRe, theValid, thePixels, reinterpret_cast<uint32_t *>(theCells));
    break;
  case CTLRX_CELL_FLOAT: encodeReal(theRe, theValid, thePixels, reinterpret_cast<float *>(theCells)); break;
  case CTLRX_CELL_DOUBLE: encodeReal(theRe, theValid, thePixels, reinterpret_cast<double *>(theCells)); break;
  case CTLRX_CELL_BYTE_COMPLEX:
    encodeComplex<bcomplex, false>(theRe, theIm, theValid, thePixels, reinterpret_cast<bcomplex *>(theCells));
    break;
  case CTLRX_CELL_UBYTE_COMPLEX:
    encodeComplex<ubcomplex, true>(theRe, theIm, theValid, thePixels, reinterpret_cast<ubcomplex *>(theCells));
    break;
  case CTLRX_CELL_SHORT_COMPLEX:
    encodeComplex<scomplex, false>(theRe, theIm, theValid, thePixels, reinterpret_cast<scomplex *>(theCells));
    break;
  case CTLRX_CELL_UNSIGNED_SHORT_COMPLEX:
    encodeComplex<uscomplex, true>(theRe, theIm, theValid, thePixels, reinterpret_cast<uscomplex *>(theCells));
    break;
  case CTLRX_CELL_FLOAT_COMPLEX:
    encodeComplex<fcomplex, false>(theRe, theIm, theValid, thePixels, reinterpret_cast<fcomplex *>(theCells));
    break;
  case CTLRX_CELL_DOUBLE_COMPLEX:
    encodeComplex<dcomplex, false>(theRe, theIm, theValid, thePixels, reinterpret_cast<dcomplex *>(theCells));
    break;
  default:
    TLRX_RAISE_F(CTLRX_ERR_FILE_PARSE, "cell type %s cannot be simulated", fdfCellTypeName(mCellType));
  }
}

// ---------------------------------------------------------------- header

namespace {

void setText(CDescription &theHeader, const char *theKey, const std::string &theValue) {
  theHeader.getField(theKey).setString(theValue.c_str());
}
void setInteger(CDescription &theHeader, const char *theKey, int32_t theValue) {
  theHeader.getField(theKey).setInteger(theValue);
}
void setDouble(CDescription &theHeader, const char *theKey, double theValue) {
  theHeader.getField(theKey).setDouble(theValue);
}

// Turns the simulator grid, which uses positive spacings, into the map grid stored in the header.
void setMapGrid(const SSimOptions &theOptions, const SSimGrid &theGrid, CDescription &theHeader) {
  SMapGrid aGrid;
  aGrid.mEast0 = theGrid.mX0;
  aGrid.mNorth0 = theGrid.mY0;
  aGrid.mEastStep = theGrid.mSpacingX;
  // North-up grids: northing decreases from one line to the next.
  aGrid.mNorthStep = -theGrid.mSpacingY;
  // The zone is passed only for UTM; geographic grids pass 0.
  fdfStoreWgs84MapGrid(theHeader, aGrid, theOptions.mGeoKind == CTLRX_SIM_GEO_UTM ? theOptions.mZone : 0,
                       theOptions.mNorth);
}

} // namespace

// Fills a standard header for a single-channel raster with no header offset, row prefix, row
// suffix or footer. It also stores the acquisition time of theSpec.mDate, the optional note, and a
// map grid only when the images are geocoded.
void fdfSimBuildHeader(const SSimOptions &theOptions, const SSimImageSpec &theSpec, CDescription &theHeader) {
  fdfDeclareStandardHeader(theHeader);
  setInteger(theHeader, "RasterInfo.NrOfLinesPerImage", theSpec.mGrid.mLines);
  setInteger(theHeader, "RasterInfo.NrOfPixelsPerLine", theSpec.mGrid.mPixels);
  setText(theHeader, "RasterInfo.CellType", fdfCellTypeName(theSpec.mCellType));
  setText(theHeader, "RasterInfo.DataUnits", theSpec.mUnits);
  for (const char *aKey : {"RasterInfo.HeaderOffset", "RasterInfo.RowPrefix", "RasterInfo.RowSuffix",
                           "RasterInfo.FooterLen"})
    setInteger(theHeader, aKey, 0);
  setText(theHeader, "RasterInfo.BytesOrder", theOptions.mMSBF ? "MSBF" : "LSBF");
  setInteger(theHeader, "RasterInfo.NrOfChannels", 1);
  setDouble(theHeader, "RasterInfo.NullCellValue", theOptions.mNull);
  // The scale factors are written only when the factor differs from 1. The same factor goes to
  // both parts because toCell divides both parts by it.
  if (theOptions.mScaleFactor != 1.0) {
    setDouble(theHeader, "RasterInfo.RealScaleFactor", theOptions.mScaleFactor);
    setDouble(theHeader, "RasterInfo.ImaginaryScaleFactor", theOptions.mScaleFactor);
  }
  fdfStampOtherInfo(theHeader, "ACQUISITION TIME", fdfSimAcquisitionText(theSpec.mDate).c_str());
  if (!theSpec.mNote.empty())
    fdfStampOtherInfo(theHeader, "SIMULATION", theSpec.mNote.c_str());
  if (theOptions.mGeoKind != CTLRX_SIM_GEO_NONE)
    setMapGrid(theOptions, theSpec.mGrid, theHeader);
}

// ---------------------------------------------------------------- raster

CSimRasterWriter::CSimRasterWriter(const SSimOptions &theOptions, const SSimImageSpec &theSpec)
    : mSpec(theSpec), mEncoder(theSpec.mCellType, theOptions.mNull, theOptions.mScaleFactor),
      mCells(mEncoder.lineBytes(theSpec.mGrid.mPixels)) {
  // The header is built before open_write, because opening the file takes it.
  fdfSimBuildHeader(theOptions, mSpec, mHeader);
  mFile.open_write(mSpec.mName.c_str(), mHeader);
}

// Each line is encoded into the one reused buffer and then handed to the file under its line index
// theLine.
void CSimRasterWriter::putLine(int32_t theLine, const double *theRe, const double *theIm, const uint8_t *theValid) {
  mEncoder.encode(theRe, theIm, theValid, mSpec.mGrid.mPixels, mCells.data());
  mFile.putLine(theLine, mCells.data());
}

// The header is written last, so a header on disk stands for a complete raster.
void CSimRasterWriter::finish() {
  // The raster file is closed before its header is written.
  mFile.close();
  fdfWriteStandardHeader(mSpec.mName.c_str(), mHeader, true);
}
