// Raster file: every cell type and layout against an independent encoder,
// typed access, caches, 64-bit positions, closing, and bad input with its code.
#include <gtest/gtest.h>
#include <cmath>
#include <complex>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "tlrx_command_test_support.h"
#include "tlrx_description_section.h"
#include "tlrx_enviroment.h"
#include "tlrx_raster_file.h"
#include "tlrx_standard_header.h"
#include "tlrx_trace_test_support.h"

namespace {

// isNullBy counts a value as no data when it lies within this distance on either side of the null.
// With null 0.0, the values 1e-38 and -1e-38 are no data but 2e-38 is not, as the extremes test
// expects.
constexpr double sTolerance = 1.1754943508222875e-38;

// Stores 1 in a two-byte word and reads its first byte in memory: a zero there means the most
// significant byte comes first on this machine.
bool machineIsMSBF() {
  const uint16_t aProbe = 1;
  return *reinterpret_cast<const uint8_t *>(&aProbe) == 0;
}

// Chooses how encodeComponent turns a double into stored bits: the integer kinds by casting,
// kFloat by copying the IEEE bit pattern.
enum class EKind { kSigned, kUnsigned, kFloat, kBit };

// Storage of each cell type, written out independently of the library.
struct STypeInfo {
  // The cell type code handed to the library as mCellType and to fdfCellTypeName.
  int32_t mCode;
  // Bytes in one component, and components per cell: 2 for the entries holding a real and an
  // imaginary part, 1 otherwise.
  int mComponentBytes, mValues;
  EKind mKind;
};

// Each entry is {code, component bytes, components per cell, kind}; the codes are 0 to 12 and 14,
// and the round-trip test loops over all of them.
const std::vector<STypeInfo> sTypes = {
    {0, 1, 1, EKind::kSigned},   {1, 1, 2, EKind::kSigned},   {2, 1, 1, EKind::kUnsigned},
    {3, 1, 2, EKind::kUnsigned}, {4, 2, 1, EKind::kSigned},   {5, 2, 1, EKind::kUnsigned},
    {6, 2, 2, EKind::kSigned},   {7, 4, 1, EKind::kFloat},    {8, 4, 2, EKind::kFloat},
    {9, 8, 1, EKind::kFloat},    {10, 8, 2, EKind::kFloat},   {11, 4, 1, EKind::kUnsigned},
    {12, 4, 1, EKind::kSigned},  {14, 2, 2, EKind::kUnsigned},
};
// Picked by position in sTypes: the two-byte signed single part, the four-byte float single part
// and the four-byte float pair. Reordering the table changes which types these name.
const STypeInfo &sShort = sTypes[4], &sFloat = sTypes[7], &sFloatComplex = sTypes[8];

// One component in the given byte order, whatever the machine's.
void encodeComponent(double theValue, const STypeInfo &theType, bool theMSBF, uint8_t *theOut) {
  // Signed kinds cast through int64_t, so a negative value keeps its two's-complement bits; e.g.
  // -50 in two bytes gives 0xFFCE. The other kinds start at zero and are overwritten below.
  uint64_t aBits = theType.mKind == EKind::kSigned ? static_cast<uint64_t>(static_cast<int64_t>(theValue)) : 0;
  if (theType.mKind == EKind::kUnsigned) {
    // makeGrid gives unsigned kinds only values from 0 to 99, and the extremes test gives at most
    // 4294967295, so the cast keeps the value exactly.
    aBits = static_cast<uint64_t>(theValue);
  } else if (theType.mKind == EKind::kFloat && theType.mComponentBytes == 8) {
    // Eight-byte floats keep their exact 64-bit pattern.
    std::memcpy(&aBits, &theValue, 8);
  } else if (theType.mKind == EKind::kFloat) {
    // The value is narrowed to float first, so a four-byte component holds the single-precision
    // pattern in the low 32 bits.
    const float aSingle = static_cast<float>(theValue);
    uint32_t aWord;
    std::memcpy(&aWord, &aSingle, 4);
    aBits = aWord;
  }
  // Writes the low mComponentBytes bytes of aBits, least significant first, mirroring the
  // positions for MSBF. E.g. 0x1234 in two bytes is 12 34 in MSBF and 34 12 in LSBF.
  for (int b = 0; b < theType.mComponentBytes; ++b)
    theOut[theMSBF ? theType.mComponentBytes - 1 - b : b] = static_cast<uint8_t>(aBits >> (8 * b));
}

using TGrid = std::vector<std::vector<std::vector<double>>>; // [row][col][part]

// Byte counts: mHeader before the first line, mPrefix before and mSuffix after the cells of each
// line.
struct SLayout {
  int32_t mHeader, mPrefix, mSuffix;
};

// Cells of lines theRow..theLastRow, columns theColStart..theColEnd (all when -1).
std::vector<uint8_t> encodeCells(const TGrid &theGrid, const STypeInfo &theType, bool theMSBF, int theRow,
                                 int theLastRow = -1, int theColStart = 0, int theColEnd = -1) {
  // A negative last row means the single row theRow. A negative column end means through the last
  // column of that row.
  theLastRow = theLastRow < 0 ? theRow : theLastRow;
  theColEnd = theColEnd < 0 ? static_cast<int>(theGrid[theRow].size()) - 1 : theColEnd;
  std::vector<uint8_t> aOut;
  // Bytes come out row by row, then column by column, with the parts of a cell in order (real
  // before imaginary). E.g. rows 1..3 and columns 1..4 of a two-byte pair type give 3*4*2*2 = 48
  // bytes.
  for (int r = theRow; r <= theLastRow; ++r)
    for (int c = theColStart; c <= theColEnd; ++c)
      for (int p = 0; p < theType.mValues; ++p) {
        // Grows the buffer by one component, then encodes into that new tail.
        aOut.resize(aOut.size() + theType.mComponentBytes);
        encodeComponent(theGrid[r][c][p], theType, theMSBF, aOut.data() + aOut.size() - theType.mComponentBytes);
      }
  return aOut;
}

// The whole file image: header bytes, then prefix + cells + suffix per line.
std::string encodeFile(const TGrid &theGrid, const STypeInfo &theType, bool theMSBF, const SLayout &theLayout,
                       uint8_t theFill = 0) {
  // The header is filled with theFill, so a fill such as 0xEE puts junk where the reader must skip
  // by position.
  std::string aFile(static_cast<size_t>(theLayout.mHeader), static_cast<char>(theFill));
  // Each record is prefix + cells + suffix. E.g. layout {7, 3, 5} with 9 two-byte cells gives 7 +
  // 5 * (3 + 18 + 5) = 137 bytes for 5 lines.
  for (size_t r = 0; r < theGrid.size(); ++r) {
    aFile.append(static_cast<size_t>(theLayout.mPrefix), static_cast<char>(theFill));
    const std::vector<uint8_t> aCells = encodeCells(theGrid, theType, theMSBF, static_cast<int>(r));
    aFile.append(reinterpret_cast<const char *>(aCells.data()), aCells.size());
    aFile.append(static_cast<size_t>(theLayout.mSuffix), static_cast<char>(theFill));
  }
  return aFile;
}

// Cell (1, 3) is no data; cell (2, 4) has only its first part equal to it.
TGrid makeGrid(const STypeInfo &theType, int theRows, int theCols, double theNull) {
  // Each cell starts empty; the loop below pushes mValues parts into it.
  TGrid aGrid(theRows, std::vector<std::vector<double>>(theCols));
  for (int r = 0; r < theRows; ++r)
    for (int c = 0; c < theCols; ++c)
      for (int p = 0; p < theType.mValues; ++p) {
        // A fixed pattern from 0 to 99; e.g. row 1, column 3, part 0 gives (31 + 21) % 100 = 52.
        // That maps to -50..49 for signed kinds, 0..99 for unsigned kinds and steps of 0.25 from
        // -12.5 for floats, all exact in every type.
        const int k = (r * 31 + c * 7 + p * 13) % 100;
        aGrid[r][c].push_back(theType.mKind == EKind::kSigned     ? k - 50
                              : theType.mKind == EKind::kUnsigned ? k
                                                                  : (k - 50) * 0.25);
      }
  // Both parts of cell (1, 3) become the null, so the cell is no data for every type. The grid
  // needs at least 3 rows and 5 columns for these two writes.
  aGrid[1][3].assign(theType.mValues, theNull);
  // Only the first part becomes the null: a single-part cell turns into no data, while a two-part
  // cell stays valid because both parts must be null.
  aGrid[2][4][0] = theNull;
  return aGrid;
}

// A NaN null matches only NaN, since NaN fails every comparison. Otherwise the value matches
// inside the closed interval null ± sTolerance, and an infinite null then matches only that same
// infinity.
bool isNullBy(double theNull, double theValue) {
  return (std::isnan(theNull) && std::isnan(theValue)) ||
         (theNull - sTolerance <= theValue && theValue <= theNull + sTolerance);
}

// The typed value by the rule, computed directly.
double expectedValue(const std::vector<double> &theCell, double theNull, double theRealScale = 1.0,
                     double theImagScale = 1.0, bool theAmplitude = false) {
  // Scaling is on when either factor differs from 1. A NaN factor turns it on, because NaN == 1.0
  // is false.
  const bool aScale = !(theRealScale == 1.0 && theImagScale == 1.0);
  // A single part that is no data comes back as the null, unscaled; any other single part is
  // multiplied only by the real factor.
  if (theCell.size() == 1)
    return isNullBy(theNull, theCell[0]) ? theNull : (aScale ? theCell[0] * theRealScale : theCell[0]);
  // A two-part cell is no data only when both parts match the null.
  if (isNullBy(theNull, theCell[0]) && isNullBy(theNull, theCell[1]))
    return theNull;
  // Otherwise the result is the power of the scaled parts, or its square root for amplitude. E.g.
  // parts 3 and 4 with factors 1 give 25, or 5 as amplitude.
  const double aRe = theCell[0] * theRealScale, aIm = theCell[1] * theImagScale;
  const double aPower = aRe * aRe + aIm * aIm;
  return theAmplitude ? std::sqrt(aPower) : aPower;
}

// A NaN expectation needs a NaN result, since NaN never equals itself. Any other value must match
// exactly, with no tolerance.
bool sameNumber(double theActual, double theExpected) {
  return std::isnan(theExpected) ? std::isnan(theActual) : theActual == theExpected;
}

template <typename T>
void expectSameValues(const std::vector<T> &theActual, const std::vector<T> &theExpected, const std::string &theWhat) {
  // On a size mismatch, ASSERT returns from this helper, so the loop never indexes past the
  // shorter vector.
  ASSERT_EQ(theActual.size(), theExpected.size()) << theWhat;
  for (size_t i = 0; i < theActual.size(); ++i)
    EXPECT_TRUE(sameNumber(theActual[i], theExpected[i])) << theWhat << " cell " << i << ": " << theActual[i];
}

// theBody raises theCode.
// theMessage, when given, is the whole message the error must carry.
void expectCode(int32_t theCode, const std::function<void()> &theBody, const std::string &theWhat = "",
                const std::string &theMessage = "") {
  std::string aMessage;
  // tlrxRaisedCode runs theBody and returns the code it raised, filling aMessage, so a wrong code
  // also shows the message.
  EXPECT_EQ(tlrxRaisedCode(theBody, &aMessage), theCode) << theWhat << " message [" << aMessage << "]";
  // An empty theMessage checks only the code.
  if (!theMessage.empty())
    EXPECT_EQ(aMessage, theMessage) << theWhat;
}

// Byte vectors make gtest failures show byte values instead of strings with binary content.
std::vector<uint8_t> bytesOf(const std::string &theText) { return std::vector<uint8_t>(theText.begin(), theText.end()); }

struct SRoundTripCase {
  // The header, prefix and suffix lengths used both to write the file and to encode the expected
  // image.
  SLayout mLayout;
  bool mMSBF;
  double mRealScale, mImagScale;
  bool mNaNNull; // which only floating parts can hold
};

// Each test gets a fresh temporary folder; SetUp starts the library environment there, which is
// also where Process.log is expected.
class RasterFileTest : public ::testing::Test {
protected:
  CTempDir mDir;
  void SetUp() override { tlrxStartLibraryEnvironment(mDir.path()); }
  // Tracing that a test left on is stopped here, so it does not carry over into the next test.
  void TearDown() override {
    if (fdfIsTracing())
      traceText();
  }
  // Names the file inside the temporary folder. Fields not set here (byte order, scale factors,
  // units, reversal) keep the values of a default-constructed CRasterFileParam.
  CRasterFileParam param(const std::string &theName, int32_t theCellType, int32_t theLines, int32_t thePixels,
                         const SLayout &theLayout = {0, 0, 0}, double theNull = 0.0) const {
    CRasterFileParam aParam;
    aParam.mFileName = mDir.file(theName);
    aParam.mCellType = theCellType;
    aParam.mNrOfLinesPerImage = theLines;
    aParam.mNrOfPixelsPerLine = thePixels;
    aParam.mHeaderOffset = theLayout.mHeader;
    aParam.mRowPrefix = theLayout.mPrefix;
    aParam.mRowSuffix = theLayout.mSuffix;
    aParam.mNullCellValue = theNull;
    return aParam;
  }
  // theGrid stored as theParam says, written by the test.
  void writeImage(const CRasterFileParam &theParam, const TGrid &theGrid, const STypeInfo &theType,
                  uint8_t theFill = 0) const {
    // Writes the bytes directly, without CRasterFile, so reads are checked against an image the
    // library did not produce; the byte order is taken from theParam.mMSBF.
    tlrxWriteFile(theParam.mFileName,
                  encodeFile(theGrid, theType, theParam.mMSBF,
                             {theParam.mHeaderOffset, theParam.mRowPrefix, theParam.mRowSuffix}, theFill));
  }
  // Complex lines of theParam's file (theGrid) read by the rule, also with
  // lines and pixels reversed; each written back gives the same bytes.
  void expectComplexRoundTrip(const CRasterFileParam &theParam, const STypeInfo &theType, const TGrid &theGrid);
  void startTrace() { ASSERT_TRUE(tlrxStartTrace()); }
  // Stops the trace and returns what it collected.
  std::string traceText() { return tlrxStopTrace(mDir.path()); }
  bool traced(const std::string &theTrace, const std::string &thePart) const {
    return theTrace.find(thePart) != std::string::npos;
  }
};

// All numeric fields of a parameter set, in declaration order.
std::vector<double> fieldsOf(const CRasterFileParam &theParam) {
  // Integers and flags become doubles so that a whole parameter set compares in one EXPECT_EQ. A
  // NaN field would make two identical sets compare unequal.
  return {double(theParam.mNrOfLinesPerImage), double(theParam.mNrOfPixelsPerLine), double(theParam.mCellType),
          double(theParam.mDataUnits),         double(theParam.mHeaderOffset),      double(theParam.mRowPrefix),
          double(theParam.mRowSuffix),         double(theParam.mFooterLen),         theParam.mNullCellValue,
          double(theParam.mMSBF),              double(theParam.mNrOfChannels),      theParam.mRealScaleFactor,
          theParam.mImaginaryScaleFactor};
}

// A complex line read from theFile against the grid: (D, D) and not valid
// when both parts are no data, else the scaled parts.
template <typename T>
void expectComplexLine(CRasterFile &theFile, const TGrid &theGrid, int theRow, int theColStart, int theColEnd,
                       double theNull, double theRealScale, double theImagScale) {
  // The column range is inclusive; e.g. columns 2..4 give 3 cells.
  const size_t aCount = static_cast<size_t>(theColEnd - theColStart + 1);
  std::vector<std::complex<T>> aLine(aCount);
  // Flags are preset to 9, so an entry that getComplexLine leaves untouched fails the 0/1 check.
  std::vector<uint8_t> aValid(aCount, 9);
  theFile.getComplexLine(aLine.data(), theRow, theColStart, theColEnd, aValid.data());
  for (size_t i = 0; i < aCount; ++i) {
    const std::vector<double> &aCell = theGrid[theRow][theColStart + i];
    // A cell is invalid only when both parts match the null, the same rule expectedValue uses for
    // complex cells.
    const bool aExpectedValid = !(isNullBy(theNull, aCell[0]) && isNullBy(theNull, aCell[1]));
    // Invalid cells expect the null in both parts, unscaled. Valid cells expect each part times
    // its factor, cast to T so that float lines are compared after float rounding.
    const std::vector<T> aExpected = {static_cast<T>(aExpectedValid ? aCell[0] * theRealScale : theNull),
                                      static_cast<T>(aExpectedValid ? aCell[1] * theImagScale : theNull)};
    expectSameValues(std::vector<T>{aLine[i].real(), aLine[i].imag()}, aExpected,
                     "row " + std::to_string(theRow) + " col " + std::to_string(theColStart + i));
    EXPECT_EQ(aValid[i], aExpectedValid ? 1 : 0) << "row " << theRow << " col " << theColStart + i;
  }
}

void RasterFileTest::expectComplexRoundTrip(const CRasterFileParam &theParam, const STypeInfo &theType,
                                            const TGrid &theGrid) {
  // Assumes a non-empty grid with all rows of equal length.
  const int aRows = static_cast<int>(theGrid.size()), aCols = static_cast<int>(theGrid[0].size());
  const double aNull = theParam.mNullCellValue, aRe = theParam.mRealScaleFactor, aIm = theParam.mImaginaryScaleFactor;
  CRasterFileParam aParams[2] = {theParam, theParam};
  // The second parameter set reverses both lines and pixels, so caller cell (r, c) is file cell
  // (rows-1-r, cols-1-c).
  aParams[1].mLinesReversed = aParams[1].mPixelsReversed = true;
  std::vector<std::vector<std::complex<double>>> aRead[2];
  for (int aReversed : {0, 1}) {
    CRasterFile aFile;
    aFile.open_read(aParams[aReversed]);
    aRead[aReversed].assign(aRows, std::vector<std::complex<double>>(aCols));
    for (int r = 0; r < aRows; ++r) {
      if (aReversed == 0) {
        // Only the forward reader checks whole lines as double and the column window 2..4 as
        // float, with validity flags.
        expectComplexLine<double>(aFile, theGrid, r, 0, aCols - 1, aNull, aRe, aIm);
        expectComplexLine<float>(aFile, theGrid, r, 2, 4, aNull, aRe, aIm);
      }
      // The whole line is kept, without columns or flags, to be written back below.
      aFile.getComplexLine(aRead[aReversed][r].data(), r);
    }
  }
  // With both reversed, caller (0, 0) is file (rows-1, cols-1) and caller (0, cols-1) is file
  // (rows-1, 0); one part of each corner is compared.
  expectSameValues(std::vector<double>{aRead[1][0][0].imag(), aRead[1][0][aCols - 1].real()},
                   {aRead[0][aRows - 1][aCols - 1].imag(), aRead[0][aRows - 1][0].real()}, "reversed corners");
  const std::string aBytes = tlrxReadFile(theParam.mFileName);
  // Each read is written back with its own reversal. Equal bytes show that the writer undoes the
  // reversal and the scaling and stores invalid cells as the null. The factors used are 1, 2 and
  // 0.5, so division restores the parts exactly.
  for (int aReversed : {0, 1}) {
    CRasterFileParam aWrite = aParams[aReversed];
    aWrite.mFileName = mDir.file("cx_out.raw");
    CRasterFile aFile;
    aFile.open_write(aWrite);
    for (int r = 0; r < aRows; ++r)
      aFile.putComplexLine(r, aRead[aReversed][r].data());
    aFile.close();
    EXPECT_EQ(bytesOf(tlrxReadFile(aWrite.mFileName)), bytesOf(aBytes)) << "written back, reversed " << aReversed;
  }
}

} // namespace

// Files written by the raster file match an independent encoder; files
// composed byte by byte read back by the rule, as values, windows, raw cells
// and complex lines; complex values read and written back give the same bytes.
TEST_F(RasterFileTest, EveryCellTypeRoundTripsInBothByteOrdersAndLayouts) {
  // At least 3 rows and 5 columns are needed by makeGrid's two no-data cells; 5x9 also allows the
  // windows below.
  const int aRows = 5, aCols = 9;
  const bool aMachine = machineIsMSBF();
  // Each case is {layout, MSBF, real factor, imaginary factor, NaN null}; both byte orders appear
  // with zero and non-zero layouts.
  const SRoundTripCase aCases[] = {{{0, 0, 0}, false, 1.0, 1.0, false}, {{0, 0, 0}, true, 1.0, 1.0, false},
                                   {{7, 3, 5}, false, 2.0, 0.5, false}, {{7, 3, 5}, true, 1.0, 1.0, false},
                                   {{16, 0, 2}, true, 0.5, 1.0, false}, {{5, 2, 3}, true, 2.0, 0.5, false},
                                   {{0, 0, 0}, true, 1.0, 1.0, true}};
  for (const STypeInfo &aType : sTypes) {
    for (size_t k = 0; k < std::size(aCases); ++k) {
      const SRoundTripCase &aCase = aCases[k];
      // Integer cells cannot hold NaN, so the NaN-null case runs only for float types.
      if (aCase.mNaNNull && aType.mKind != EKind::kFloat)
        continue;
      // 7.0 fits every type and is a value makeGrid can also produce.
      const double aNull = aCase.mNaNNull ? NAN : 7.0;
      SCOPED_TRACE(std::string(fdfCellTypeName(aType.mCode)) + " case " + std::to_string(k));
      const TGrid aGrid = makeGrid(aType, aRows, aCols, aNull);
      CRasterFileParam aParam = param("rt_" + std::to_string(aType.mCode) + "_" + std::to_string(k) + ".raw",
                                      aType.mCode, aRows, aCols, aCase.mLayout, aNull);
      aParam.mMSBF = aCase.mMSBF;
      aParam.mRealScaleFactor = aCase.mRealScale;
      aParam.mImaginaryScaleFactor = aCase.mImagScale;
      // Write: a block of two lines, one line through the line buffer, the
      // rest line by line. Sources are in machine order and stay unchanged.
      {
        CRasterFile aFile;
        aFile.open_write(aParam);
        // Swapping happens only when the file order differs from the machine's and a component has
        // more than one byte; one-byte types are never swapped.
        EXPECT_EQ(aFile.isSwapped(), aCase.mMSBF != aMachine && aType.mComponentBytes > 1);
        std::vector<uint8_t> aBlock = encodeCells(aGrid, aType, aMachine, 0, 1);
        const std::vector<uint8_t> aBlockCopy = aBlock;
        EXPECT_EQ(aFile.writeRecords(0, 2, aBlock.data()), 2);
        // writeRecords must do any byte swap in its own storage, never in the caller's cells.
        EXPECT_EQ(aBlock, aBlockCopy) << "the caller's cells were modified";
        const std::vector<uint8_t> aLine2 = encodeCells(aGrid, aType, aMachine, 2);
        std::memcpy(aFile.getLineBuffer(2), aLine2.data(), aLine2.size());
        aFile.putLine(2);
        for (int r = 3; r < aRows; ++r)
          aFile.putLine(r, encodeCells(aGrid, aType, aMachine, r).data());
        aFile.close();
        EXPECT_EQ(aFile.getRasterStatus(), CTLRX_RF_CLOSE);
      }
      // Header, prefixes and suffixes are zero; cells in the stored order.
      EXPECT_EQ(bytesOf(tlrxReadFile(aParam.mFileName)), bytesOf(encodeFile(aGrid, aType, aCase.mMSBF, aCase.mLayout)));
      // Read back our own file, and an independently made one whose header,
      // prefixes and suffixes hold junk; in the caller's order when lines and
      // pixels run reversed.
      CRasterFileParam aForeign = aParam, aReversed = aParam;
      // The foreign copy has the same layout but is written by the test, with 0xEE in the header,
      // prefixes and suffixes.
      aForeign.mFileName += ".foreign";
      writeImage(aForeign, aGrid, aType, 0xEE);
      aReversed.mLinesReversed = aReversed.mPixelsReversed = true;
      CRasterFile aFile;
      aFile.open_read(aReversed);
      for (int r = 0; r < aRows; ++r) {
        std::vector<double> aLine(3);
        // Asks for caller columns 1..3 of caller line r.
        aFile.getLine(aLine.data(), r, 1, 3);
        for (int c = 1; c <= 3; ++c) // caller column c is file column 8 - c of file line 4 - r
          EXPECT_TRUE(sameNumber(aLine[c - 1], expectedValue(aGrid[aRows - 1 - r][aCols - 1 - c], aNull,
                                                             aCase.mRealScale, aCase.mImagScale)))
              << "reversed " << r << "," << c;
      }
      aFile.close();
      // Both files must read alike, which holds only if the reader skips the header, prefixes and
      // suffixes by position and ignores what they contain.
      for (const CRasterFileParam &aRead : {aParam, aForeign}) {
        aFile.open_read(aRead);
        for (int r = 0; r < aRows; ++r) {
          for (bool aAmplitude : {false, true}) {
            std::vector<double> aExpected, aLine(aCols);
            for (int c = 0; c < aCols; ++c)
              aExpected.push_back(expectedValue(aGrid[r][c], aNull, aCase.mRealScale, aCase.mImagScale, aAmplitude));
            // A column end of -1 means through the last pixel. The amplitude flag only changes
            // two-part cells: the square root instead of the power.
            aFile.getLine(aLine.data(), r, 0, -1, aAmplitude);
            expectSameValues(aLine, aExpected, "double row " + std::to_string(r));
            // Column window 2..6 as float.
            std::vector<float> aWindow(5);
            // The float window is checked against elements 2..6 of the double expectation,
            // narrowed to float.
            aFile.getLine(aWindow.data(), r, 2, 6, aAmplitude);
            expectSameValues(aWindow, std::vector<float>(aExpected.begin() + 2, aExpected.begin() + 7),
                             "float window row " + std::to_string(r));
          }
        }
        // Raw cells of a block with a column window, in machine order.
        std::vector<uint8_t> aRaw(static_cast<size_t>(3 * 4 * aType.mComponentBytes * aType.mValues), 0x5A);
        EXPECT_EQ(aFile.readRecords(1, 3, 1, 4, aRaw.data()), 3);
        // Raw cells come back unscaled, with no null handling, in machine order: exactly what
        // encodeCells gives for machine order.
        EXPECT_EQ(aRaw, encodeCells(aGrid, aType, aMachine, 1, 3, 1, 4)) << "raw window of " << aRead.mFileName;
        aFile.close();
      }
      // Two-part types are also read as complex lines and written back.
      if (aType.mValues == 2)
        expectComplexRoundTrip(aParam, aType, aGrid);
    }
  }
}

TEST_F(RasterFileTest, BitRastersPackEightPixelsPerByte) {
  const int aRows = 4, aCols = 10;
  // (3r + c) % 3 is c % 3, so bits are set in columns 0, 3, 6 and 9, plus column 8.
  const auto aBit = [](int theRow, int theCol) { return (theRow * 3 + theCol) % 3 == 0 || theCol == 8; };
  // Records of 10 BIT pixels: prefix + 2 + suffix bytes; never swapped: single bytes.
  CRasterFileParam aParam = param("bits.raw", CTLRX_CELL_BIT, aRows, aCols, {2, 1, 3}, -1.0);
  // The file order is opposite to the machine's, yet no swap is expected, because BIT cells are
  // stored in single bytes.
  aParam.mMSBF = !machineIsMSBF();
  // The expected image starts with the two zero header bytes.
  std::string aExpected(2, '\0');
  CRasterFile aFile;
  aFile.open_write(aParam);
  // 10 pixels pack into ceil(10 / 8) = 2 bytes, between a 1-byte prefix and a 3-byte suffix.
  EXPECT_EQ(aFile.getRecordLen(), 1 + 2 + 3);
  EXPECT_FALSE(aFile.isSwapped());
  for (int r = 0; r < aRows; ++r) {
    uint8_t aLine[2] = {0, 0};
    for (int c = 0; c < aCols; ++c)
      if (aBit(r, c))
        aLine[c / 8] = static_cast<uint8_t>(aLine[c / 8] | (0x80 >> (c % 8)));
    aFile.writeRecords(r, 1, aLine, 3, 5); // a window is widened to the whole packed line
    // Each record is one zero prefix byte, the two packed bytes and three zero suffix bytes.
    aExpected += std::string(1, '\0') + std::string(reinterpret_cast<char *>(aLine), 2) + std::string(3, '\0');
  }
  aFile.close();
  EXPECT_EQ(tlrxReadFile(aParam.mFileName), aExpected);
  aFile.open_read(aParam);
  for (int r = 0; r < aRows; ++r) {
    std::vector<float> aLine(aCols);
    // Bits read back as 1 or 0. The null of -1.0 matches neither, so no cell reads as no data.
    aFile.getLine(aLine.data(), r);
    std::vector<double> aWindow(3);
    // The window 7..9 crosses the byte boundary at pixel 8.
    aFile.getLine(aWindow.data(), r, 7, 9);
    for (int c = 0; c < aCols; ++c) {
      EXPECT_EQ(aLine[c], aBit(r, c) ? 1.0f : 0.0f) << r << "," << c;
      if (c >= 7)
        EXPECT_EQ(aWindow[c - 7], aBit(r, c) ? 1.0 : 0.0) << r << "," << c;
    }
  }
  // The raw line is always whole, whatever the requested columns.
  uint8_t aRaw[2] = {0, 0};
  aFile.readRecords(0, 1, 8, 9, aRaw);
  EXPECT_EQ(aRaw[1] & 0x80, 0x80); // pixel 8 is the top bit of the second byte
}

TEST_F(RasterFileTest, ReadCacheRefillsWhenTheColumnsChange) {
  std::vector<double> aLine(9);
  CRasterFile aFile;
  const TGrid aShorts = makeGrid(sShort, 6, 9, 7.0);
  // Two junk-free prefix bytes per line, so cell offsets differ from the record start.
  const CRasterFileParam aPrefixed = param("cols.raw", CTLRX_CELL_SHORT, 6, 9, {0, 2, 0}, 7.0);
  writeImage(aPrefixed, aShorts, sShort);
  aFile.open_read(aPrefixed);
  ASSERT_TRUE(aFile.setBuffer(3));
  aFile.getLine(aLine.data(), 1, 2, 4);
  aFile.getLine(aLine.data(), 2, 0, 8); // another window on a cached line
  for (int c = 0; c < 9; ++c)
    EXPECT_EQ(aLine[c], expectedValue(aShorts[2][c], 7.0)) << c;
  // Results for a window start at aLine[0], so column 3 lands in element 0. The cache must not
  // serve cells of a window it was not filled for.
  aFile.getLine(aLine.data(), 2, 3, 8); // the first column alone moves
  for (int c = 0; c < 6; ++c)
    EXPECT_EQ(aLine[c], expectedValue(aShorts[2][c + 3], 7.0)) << c;
}

TEST_F(RasterFileTest, IntegerExtremesAndNoDataTolerance) {
  // float(0.1) differs from double 0.1 by about 1.5e-9, far beyond sTolerance. In the case with
  // null 0.1, cells stored as float are therefore not no data by the rule.
  const float aFloat01 = 0.1f;
  const struct {
    STypeInfo mType;
    std::vector<double> mCells;
    // Cases cover the ends of each integer range, floats just around a zero null, and NaN and
    // infinite nulls.
    double mNull;
  } aCases[] = {
      {{CTLRX_CELL_UNSIGNED_INT, 4, 1, EKind::kUnsigned}, {4294967295.0, 0, 7, 8}, 7.5},
      {{CTLRX_CELL_INT, 4, 1, EKind::kSigned}, {-2147483648.0, 2147483647.0, 7, -7}, 7.0},
      {{CTLRX_CELL_UNSIGNED_SHORT, 2, 1, EKind::kUnsigned}, {65535, 0, 1, 2}, 65535},
      {{CTLRX_CELL_SHORT, 2, 1, EKind::kSigned}, {-32768, 32767, 0, 1}, 0.0},
      {{CTLRX_CELL_FLOAT, 4, 1, EKind::kFloat}, {1e-38, 2e-38, -1e-38, 5.0}, 0.0},
      {{CTLRX_CELL_FLOAT, 4, 1, EKind::kFloat}, {aFloat01, 0.1, 5.0, 0.0}, 0.1},
      {{CTLRX_CELL_DOUBLE, 8, 1, EKind::kFloat}, {1e-38, 1.2e-38, -1.1e-38, 3.0}, 0.0},
      {{CTLRX_CELL_DOUBLE, 8, 1, EKind::kFloat}, {NAN, 1.0, INFINITY, NAN}, NAN},
      {{CTLRX_CELL_FLOAT, 4, 1, EKind::kFloat}, {INFINITY, -INFINITY, 1e30, 2.0}, INFINITY},
  };
  for (size_t k = 0; k < std::size(aCases); ++k) {
    const auto &aCase = aCases[k];
    SCOPED_TRACE("case " + std::to_string(k));
    // Single-precision cases need their cells rounded to float before expectations are made.
    const bool aSingle = aCase.mType.mKind == EKind::kFloat && aCase.mType.mComponentBytes == 4;
    TGrid aGrid(1);
    for (double aCell : aCase.mCells)
      aGrid[0].push_back({aSingle ? static_cast<double>(static_cast<float>(aCell)) : aCell});
    CRasterFileParam aParam = param("x" + std::to_string(k), aCase.mType.mCode, 1, 4, {0, 0, 0}, aCase.mNull);
    // The files are MSBF, so on an LSBF machine each read swaps bytes.
    aParam.mMSBF = true;
    writeImage(aParam, aGrid, aCase.mType);
    CRasterFile aFile;
    aFile.open_read(aParam);
    std::vector<double> aLine(4), aExpected;
    std::vector<float> aFloats(4), aExpectedFloats;
    aFile.getLine(aLine.data(), 0);
    aFile.getLine(aFloats.data(), 0);
    for (const std::vector<double> &aCell : aGrid[0]) {
      aExpected.push_back(expectedValue(aCell, aCase.mNull));
      // Float output is the double expectation narrowed; e.g. 4294967295 becomes 4294967296.0f.
      aExpectedFloats.push_back(static_cast<float>(aExpected.back()));
    }
    expectSameValues(aLine, aExpected, "double");
    expectSameValues(aFloats, aExpectedFloats, "float");
  }
}

TEST_F(RasterFileTest, ScaleFactorsAndTheValidMask) {
  // Scale factors of one are no scaling, a NaN factor scales everything,
  // and no data stays no data.
  CRasterFileParam aParam = param("s.raw", CTLRX_CELL_SHORT, 1, 3, {0, 0, 0}, 7);
  // Cells are written in machine order; mMSBF is set to match only afterwards, on the parameter
  // set.
  const int16_t aCells[3] = {3, -4, 7};
  tlrxWriteFile(aParam.mFileName, std::string(reinterpret_cast<const char *>(aCells), sizeof(aCells)));
  aParam.mMSBF = machineIsMSBF();
  std::vector<double> aLine(3);
  // A NaN real factor turns scaling on and makes every valid cell NaN, while the cell equal to the
  // null 7 stays 7.
  aParam.mRealScaleFactor = NAN;
  CRasterFile aFile;
  aFile.open_read(aParam);
  aFile.getLine(aLine.data(), 0);
  EXPECT_TRUE(std::isnan(aLine[0]) && std::isnan(aLine[1]));
  EXPECT_EQ(aLine[2], 7.0);
  aFile.close();
  aParam.mRealScaleFactor = 1.0;
  aParam.mImaginaryScaleFactor = 3.0; // any factor other than 1 turns scaling on
  aFile.open_read(aParam);
  aFile.getLine(aLine.data(), 0);
  // The real factor is 1, so single-part cells keep their values even with scaling on.
  EXPECT_EQ(aLine, (std::vector<double>{3, -4, 7}));
  aFile.close();
  // The valid mask marks no-data cells, NaN included when the null is NaN.
  CRasterFileParam aMasked = param("m.raw", CTLRX_CELL_FLOAT, 1, 5);
  const float aFloats[5] = {NAN, 5.0f, 0.0f, 1e-39f, -2.0f};
  tlrxWriteFile(aMasked.mFileName, std::string(reinterpret_cast<const char *>(aFloats), sizeof(aFloats)));
  aMasked.mMSBF = machineIsMSBF();
  std::vector<double> aValues(5);
  // Preset to 9 so an unwritten entry shows.
  std::vector<int32_t> aMask(5, 9);
  // 1 means valid, 0 means no data. A NaN null marks only the NaN cell, 5.0 only the 5 cell, and
  // 0.0 marks both 0 and 1e-39, which lies within sTolerance of it.
  for (const auto &aCase : std::vector<std::pair<double, std::vector<int32_t>>>{
           {NAN, {0, 1, 1, 1, 1}}, {5.0, {1, 0, 1, 1, 1}}, {0.0, {1, 1, 0, 0, 1}}}) {
    aMasked.mNullCellValue = aCase.first;
    aFile.open_read(aMasked);
    aFile.getValidMask(aValues.data(), aMask.data(), 0);
    EXPECT_EQ(aMask, aCase.second) << "null " << aCase.first;
    aFile.close();
  }
}

TEST_F(RasterFileTest, ComplexWritesRoundSaturateAndStoreNoDataAsTheNull) {
  CRasterFileParam aParam = param("cw.raw", CTLRX_CELL_SHORT_COMPLEX, 1, 5, {0, 0, 0}, -9999.0);
  aParam.mMSBF = true;
  // Imaginary parts are divided by 0.5 before they are stored.
  aParam.mImaginaryScaleFactor = 0.5;
  const std::vector<std::complex<float>> aValues = {
      {1.5f, -1.25f}, {1e6f, -1e6f}, {NAN, 3.0f}, {-9999.0f, -9999.0f}, {-9999.0f, 2.0f}};
  CRasterFile aFile;
  aFile.open_write(aParam);
  aFile.putComplexLine(0, aValues.data());
  expectCode(CTLRX_ERR_FILE_PARSE, [&] { aFile.putComplexLine(1, aValues.data()); }, "line outside");
  aFile.close();
  // Real parts rounded to the nearest (even on ties), imaginary parts
  // divided by 0.5 first; beyond the range saturated; NaN as 0; a no-data
  // value stored unscaled as the null in both parts.
  const TGrid aExpected = {{{2, -2}, {32767, -32768}, {0, 6}, {-9999, -9999}, {-9999, 4}}};
  EXPECT_EQ(bytesOf(tlrxReadFile(aParam.mFileName)),
            bytesOf(encodeFile(aExpected, {CTLRX_CELL_SHORT_COMPLEX, 2, 2, EKind::kSigned}, true, {0, 0, 0})));
}

TEST_F(RasterFileTest, ReadCacheServesItsLinesInBothDirections) {
  // Lines of 256 KiB, as large as the stream buffer: the stream reads them
  // straight into the cache, so what the cache holds is all the object has.
  const int aRows = 10, aCols = 65536;
  const TGrid aGrid = makeGrid(sFloat, aRows, aCols, -1.0);
  CRasterFileParam aParam = param("cache.raw", CTLRX_CELL_FLOAT, aRows, aCols, {0, 0, 0}, -1.0);
  // Expected floats for one file line, computed by the rule.
  const auto aExpectedLine = [&](int theFileRow) {
    std::vector<float> aLine;
    for (int c = 0; c < aCols; ++c)
      aLine.push_back(static_cast<float>(expectedValue(aGrid[theFileRow][c], -1.0)));
    return aLine;
  };
  std::vector<float> aLine(aCols);
  for (bool aReversed : {false, true}) {
    // The file is rewritten on each pass, because the previous pass truncated it.
    writeImage(aParam, aGrid, sFloat);
    aParam.mLinesReversed = aReversed;
    CRasterFile aFile;
    aFile.open_read(aParam);
    // A cache of four lines, filled by the first read below.
    ASSERT_TRUE(aFile.setBuffer(4));
    EXPECT_EQ(aFile.getBufferSize(), 4);
    aFile.getLine(aLine.data(), 0);
    expectSameValues(aLine, aExpectedLine(aReversed ? 9 : 0), "first line");
    // With the data gone, the three following lines still come from the cache.
    ASSERT_EQ(truncate(aParam.mFileName.c_str(), 0), 0);
    for (int r = 1; r < 4; ++r) {
      aFile.getLine(aLine.data(), r);
      expectSameValues(aLine, aExpectedLine(aReversed ? 9 - r : r), "cached line " + std::to_string(r));
    }
    // The next line needs a refill, which finds the file short.
    expectCode(CTLRX_ERR_FILE_READ, [&] { aFile.getLine(aLine.data(), 4); }, "refill of a truncated file");
  }
}

TEST_F(RasterFileTest, WriteCacheQueuesLinesUntilFullOrClosed) {
  const int aRows = 7, aCols = 5;
  const TGrid aGrid = makeGrid(sFloatComplex, aRows, aCols, 7.0);
  // Suffix of 4 bytes and a null of 0; the cells are written raw, so the grid's null value plays
  // no part.
  CRasterFileParam aParam = param("wcache.raw", CTLRX_CELL_FLOAT_COMPLEX, aRows, aCols, {0, 0, 4});
  aParam.mMSBF = true;
  CRasterFile aFile;
  aFile.open_write(aParam);
  ASSERT_TRUE(aFile.setBuffer(3));
  // Lines are queued out of order; the file must still hold them in line order.
  const int aOrder[aRows] = {6, 0, 2, 1, 3, 5, 4};
  for (int i = 0; i < aRows; ++i) {
    const std::vector<uint8_t> aCells = encodeCells(aGrid, sFloatComplex, machineIsMSBF(), aOrder[i]);
    // The first two lines go through putLine with caller data, the rest through the line buffer.
    if (i < 2) {
      aFile.putLine(aOrder[i], aCells.data());
      continue;
    }
    // Two lines are queued in a three-line cache, so nothing has reached the file yet.
    if (i == 2) {
      struct stat aStat;
      ASSERT_EQ(stat(aParam.mFileName.c_str(), &aStat), 0);
      EXPECT_EQ(aStat.st_size, 0) << "queued lines are not written yet";
    }
    std::memcpy(aFile.getLineBuffer(aOrder[i]), aCells.data(), aCells.size());
    aFile.putLine(aOrder[i]);
  }
  aFile.close(); // writes the last queued lines
  // Every line at its own position, with zero suffixes.
  EXPECT_EQ(bytesOf(tlrxReadFile(aParam.mFileName)), bytesOf(encodeFile(aGrid, sFloatComplex, true, {0, 0, 4})));
}

TEST_F(RasterFileTest, UpdateWritesOnlyTheCellsAndKeepsPrefixesAndOtherColumns) {
  TGrid aGrid = makeGrid(sShort, 4, 6, 7.0);
  // Header of 5 bytes, prefix of 3, suffix of 1; every one of these bytes is 0xEE in the file.
  CRasterFileParam aParam = param("upd.raw", CTLRX_CELL_SHORT, 4, 6, {5, 3, 1}, 7.0);
  aParam.mMSBF = true;
  writeImage(aParam, aGrid, sShort, 0xEE);
  CRasterFile aFile;
  // Update mode reads and writes the same file.
  aFile.open_read_write(aParam);
  std::vector<double> aLine(6);
  aFile.getLine(aLine.data(), 0);
  // Write columns 2..3 of line 1, then read line 2 right after it, then
  // write line 2 whole, then read line 3: the stream must follow each switch.
  const std::vector<int16_t> aWindow = {1000, -1000};
  aFile.writeRecords(1, 1, aWindow.data(), 2, 3);
  // The grid mirrors each write so that later reads and the final image can be checked.
  aGrid[1][2] = {1000};
  aGrid[1][3] = {-1000};
  for (int aRow : {2, 3}) {
    aFile.getLine(aLine.data(), aRow);
    for (int c = 0; c < 6; ++c)
      EXPECT_EQ(aLine[c], expectedValue(aGrid[aRow][c], 7.0)) << aRow << "," << c;
    if (aRow == 3)
      break;
    std::vector<int16_t> aWhole = {1, 2, 3, 4, 5, 6};
    const std::vector<int16_t> aWholeCopy = aWhole;
    // The file is MSBF, so on an LSBF machine the cells are swapped, but not in aWhole.
    aFile.writeRecords(2, 1, aWhole.data());
    EXPECT_EQ(aWhole, aWholeCopy);
    for (int c = 0; c < 6; ++c)
      aGrid[2][c] = {static_cast<double>(c + 1)};
  }
  aFile.close();
  // The final image keeps 0xEE in the header, prefixes and suffixes, so writes touched only cells.
  EXPECT_EQ(bytesOf(tlrxReadFile(aParam.mFileName)), bytesOf(encodeFile(aGrid, sShort, true, {5, 3, 1}, 0xEE)));
}

// Update mode creates a missing file; column windows keep each other's
// cells; rows beyond the image are clamped; lines never written are padded,
// with a warning; the destructor closes; a closed object reopens, and
// closes only once.
TEST_F(RasterFileTest, SmallWritesGiveTheExactBytes) {
  CRasterFile aFile;
  // A 2x3 image of one-byte cells in update mode, for a file that does not exist yet.
  const CRasterFileParam aNew = param("new_update.raw", CTLRX_CELL_UNSIGNED_BYTE, 2, 3);
  aFile.open_read_write(aNew);
  // aCells has four bytes, but a 3-pixel line takes only the first three.
  const uint8_t aCells[4] = {9, 8, 7, 6}, aA[2] = {1, 2}, aB[2] = {3, 4}, aC[4] = {5, 6, 7, 8};
  aFile.writeRecords(1, 1, aCells);
  aFile.close();
  EXPECT_EQ(tlrxReadFile(aNew.mFileName), std::string("\0\0\0\x09\x08\x07", 6));
  // Records are 1 + 4 + 1 = 6 bytes.
  const CRasterFileParam aWindows = param("win.raw", CTLRX_CELL_UNSIGNED_BYTE, 4, 4, {0, 1, 1});
  aFile.open_write(aWindows);
  aFile.writeRecords(2, 1, aA, 0, 1);
  aFile.writeRecords(0, 1, aC);
  aFile.writeRecords(2, 1, aB, 2, 3);
  const int32_t aWarnings = fdfGetWarningCount();
  startTrace();
  aFile.close(); // lines 1 and 3 never written: zeros, line 3 by padding
  EXPECT_TRUE(traced(traceText(), "\nWARNING NULL line writed : 1 in file : " + aWindows.mFileName));
  EXPECT_EQ(fdfGetWarningCount(), aWarnings + 1);
  const std::string aLog = tlrxReadFile(mDir.file("Process.log"));
  // The same event is logged to Process.log in the temporary folder, with its id and the file
  // name.
  EXPECT_TRUE(traced(aLog, "[ERROR ID : 130561]") && traced(aLog, aWindows.mFileName)) << aLog;
  EXPECT_EQ(tlrxReadFile(aWindows.mFileName), std::string("\0\x05\x06\x07\x08\0"
                                                          "\0\0\0\0\0\0"
                                                          "\0\x01\x02\x03\x04\0"
                                                          "\0\0\0\0\0\0",
                                                          24));
  // A 3x2 image of one-byte cells.
  const CRasterFileParam aClamped = param("wclamp.raw", CTLRX_CELL_BYTE, 3, 2);
  aFile.open_write(aClamped);
  EXPECT_EQ(aFile.writeRecords(12, 1, aCells), 1);
  aFile.close();
  EXPECT_EQ(tlrxReadFile(aClamped.mFileName), std::string("\0\0\0\0\x09\x08", 6));
  // A closed object opens again, this time for reading.
  aFile.open_read(aWindows);
  std::vector<float> aLine(4);
  aFile.getLine(aLine.data(), 2);
  EXPECT_EQ(aLine, (std::vector<float>{1, 2, 3, 4}));
  aFile.close();
  // A second close on a closed object raises a parse error.
  expectCode(CTLRX_ERR_FILE_PARSE, [&] { aFile.close(); }, "second close");
  const CRasterFileParam aDestroyed = param("dtor.raw", CTLRX_CELL_INT, 4, 2);
  const int32_t aInts[2] = {-1, 1};
  {
    CRasterFile aScoped;
    aScoped.open_write(aDestroyed);
    aScoped.setBuffer(2);
    aScoped.putLine(0, aInts);
  }
  EXPECT_EQ(tlrxReadFile(aDestroyed.mFileName),
            std::string(reinterpret_cast<const char *>(aInts), 8) + std::string(24, '\0'));
}

TEST_F(RasterFileTest, OutOfRangeRecordsAreClampedNeverOverrun) {
  const CRasterFileParam aParam = param("clamp.raw", CTLRX_CELL_UNSIGNED_SHORT, 10, 1000);
  std::vector<uint16_t> aAll(10 * 1000);
  for (size_t i = 0; i < aAll.size(); ++i)
    aAll[i] = static_cast<uint16_t>(i * 7);
  tlrxWriteFile(aParam.mFileName, std::string(reinterpret_cast<const char *>(aAll.data()), aAll.size() * 2));
  CRasterFile aFile;
  aFile.open_read(aParam);
  startTrace();
  std::vector<uint16_t> aLine(1000, 0xBEEF);
  EXPECT_EQ(aFile.readRecords(-3, 1, 0, 999, aLine.data()), 1);
  EXPECT_TRUE(std::equal(aLine.begin(), aLine.end(), aAll.begin())) << "line -3 reads line 0";
  std::fill(aLine.begin(), aLine.end(), 0xBEEF);
  // Columns 5..2000 are clamped to 5..999, giving 995 cells from index 4 * 1000 + 5 = 4005.
  aFile.readRecords(4, 1, 5, 2000, aLine.data());
  EXPECT_TRUE(std::equal(aLine.begin(), aLine.begin() + 995, aAll.begin() + 4005)) << "columns 5 to 999";
  EXPECT_EQ(aLine[995], 0xBEEF) << "nothing beyond the clamped columns";
  // A block that runs past the last line delivers only the lines that exist.
  std::vector<uint16_t> aBlock(5 * 1000, 0xBEEF);
  EXPECT_EQ(aFile.readRecords(8, 5, 0, 999, aBlock.data()), 2);
  EXPECT_TRUE(std::equal(aBlock.begin(), aBlock.begin() + 2000, aAll.begin() + 8000));
  EXPECT_EQ(aBlock[2000], 0xBEEF);
  const std::string aTrace = traceText();
  // Each clamp is traced with the value the caller asked for.
  for (const char *aPart : {"line -3", "column 2000", "line 12"})
    EXPECT_TRUE(traced(aTrace, std::string("Requested ") + aPart + " is outside the image!\n")) << aPart;
}

// Lines beyond 4 GB written with holes before them (no padding needed),
// found where an independent reader expects them, read and updated in place.
TEST_F(RasterFileTest, SparseFileBeyondFourGigabytes) {
  const int32_t aRows = 45000, aCols = 25000; // FLOAT: 100000-byte records, 4.5e9 bytes in all
  const CRasterFileParam aParam = param("big.raw", CTLRX_CELL_FLOAT, aRows, aCols, {13, 8, 0});
  // 4 * 25000 + 8 = 100008-byte records; 13 + 100008 * 45000 = 4500360013 bytes, above 4294967296.
  const int64_t aRecord = 4LL * aCols + 8, aSize = 13 + aRecord * aRows;
  ASSERT_GT(aSize, 4LL * 1024 * 1024 * 1024);
  std::vector<float> aLast(aCols), aLine(aCols, -1.0f);
  for (int c = 0; c < aCols; ++c)
    aLast[c] = static_cast<float>(c) * 0.5f;
  const int32_t aWarnings = fdfGetWarningCount();
  CRasterFile aFile;
  aFile.open_write(aParam);
  aFile.writeRecords(30000, 1, aLast.data());
  aFile.writeRecords(aRows - 1, 1, aLast.data());
  aFile.close();
  // No warning is counted, although most lines were never written.
  EXPECT_EQ(fdfGetWarningCount(), aWarnings);
  struct stat aStat;
  ASSERT_EQ(stat(aParam.mFileName.c_str(), &aStat), 0);
  // The file reaches its full computed size, suffixes and last line included.
  EXPECT_EQ(aStat.st_size, static_cast<off_t>(aSize));
  const int aFd = open(aParam.mFileName.c_str(), O_RDONLY);
  // pread at an absolute 64-bit offset reads the last 100000 bytes, the cells of the last line
  // (there is no suffix).
  ASSERT_EQ(pread(aFd, aLine.data(), 4LL * aCols, aSize - 4LL * aCols), 4LL * aCols);
  close(aFd);
  EXPECT_EQ(aLine, aLast);
  aFile.open_read_write(aParam);
  const float aPatch[2] = {-1.0f, -2.0f};
  // In update mode, columns 100..101 of the line before last become -1 and -2.
  aFile.writeRecords(aRows - 2, 1, aPatch, 100, 101);
  for (int32_t aRow : {aRows - 1, 30000}) {
    aFile.getLine(aLine.data(), aRow);
    EXPECT_EQ(aLine, aLast) << aRow;
  }
  aFile.getLine(aLine.data(), 0);
  EXPECT_EQ(aLine, std::vector<float>(aCols, 0.0f));
  aFile.getLine(aLine.data(), aRows - 1, 20000, 24999);
  EXPECT_TRUE(std::equal(aLine.begin(), aLine.begin() + 5000, aLast.begin() + 20000));
  // The window 99..102 shows the patch between unwritten zeros.
  aFile.getLine(aLine.data(), aRows - 2, 99, 102);
  EXPECT_EQ(std::vector<float>(aLine.begin(), aLine.begin() + 4), (std::vector<float>{0, -1, -2, 0}));
  aFile.close();
  // Removes the 4.5 GB file.
  unlink(aParam.mFileName.c_str());
}

TEST_F(RasterFileTest, ParametersComeFromTheHeaderWithDefaultsAndRoundTrip) {
  CDescription aHeader;
  // Declares the standard header fields before three of them are set.
  fdfDeclareStandardHeader(aHeader);
  aHeader.getField("RasterInfo.NrOfLinesPerImage").setInteger(12);
  aHeader.getField("RasterInfo.NrOfPixelsPerLine").setInteger(34);
  aHeader.getField("RasterInfo.CellType").setString("SHORT_COMPLEX");
  CRasterFileParam aParam;
  aParam.setFromDescription("data.raw", aHeader);
  EXPECT_EQ(aParam.mFileName, "data.raw");
  // Fields absent from the header come back as the defaults listed: unknown units, zero layout,
  // null 0, the machine's byte order, one channel, factors of 1.
  EXPECT_EQ(fieldsOf(aParam), (std::vector<double>{12, 34, CTLRX_CELL_SHORT_COMPLEX, CTLRX_UNITS_UNKNOWN, 0, 0, 0,
                                                    0, 0.0, double(machineIsMSBF()), 1, 1.0, 1.0}));
  // Only the exact text MSBF gives most-significant-first; lowercase or other words give false.
  for (const auto &aOrder : std::vector<std::pair<const char *, bool>>{{"MSBF", true}, {"LSBF", false},
                                                                       {"msbf", false}, {"BIG", false}}) {
    aHeader.getField("RasterInfo.BytesOrder").setString(aOrder.first);
    aParam.setFromDescription("data.raw", aHeader);
    EXPECT_EQ(aParam.mMSBF, aOrder.second) << aOrder.first;
  }
  // Lowercase float is not a known cell type name, so the type becomes unknown while the units are
  // still read.
  aHeader.getField("RasterInfo.CellType").setString("float");
  aHeader.getField("RasterInfo.DataUnits").setString("COHERENCE");
  aParam.setFromDescription("data.raw", aHeader);
  EXPECT_EQ(aParam.mCellType, CTLRX_CELL_UNKNOWN);
  EXPECT_EQ(aParam.mDataUnits, CTLRX_UNITS_COHERENCE);
  // The whole layout round trips through a header file.
  aParam = param("hdr.raw", CTLRX_CELL_UNSIGNED_SHORT_COMPLEX, 3, 4, {10, 2, 6}, -9999.5);
  aParam.mDataUnits = CTLRX_UNITS_SLC;
  aParam.mFooterLen = 3;
  aParam.mMSBF = !machineIsMSBF();
  aParam.mNrOfChannels = 2;
  aParam.mRealScaleFactor = 0.25;
  aParam.mImaginaryScaleFactor = 4.0;
  aHeader.clear();
  fdfDeclareStandardHeader(aHeader);
  aParam.storeInDescription(aHeader);
  // The header is written for the raster's file name, which readFromHeader and the by-name opens
  // then use.
  ASSERT_TRUE(fdfWriteStandardHeader(aParam.mFileName.c_str(), aHeader, true));
  CRasterFileParam aRead;
  aRead.readFromHeader(aParam.mFileName.c_str());
  EXPECT_EQ(aRead.mFileName, aParam.mFileName);
  // Every numeric field survives the header file.
  EXPECT_EQ(fieldsOf(aRead), fieldsOf(aParam));
  // Write by name (the header exists), then read by name and through the
  // loaded description.
  const std::vector<uint16_t> aCells = {1, 2, 3, 4, 5, 6, 7, 8};
  CRasterFile aFile;
  // Opening by name takes the layout from the header just written.
  aFile.open_write(aParam.mFileName.c_str());
  // Swapped: the file order is opposite to the machine's, with two-byte parts.
  EXPECT_TRUE(aFile.isSwapped());
  for (int r = 0; r < 3; ++r)
    aFile.writeRecords(r, 1, aCells.data());
  aFile.close();
  // 10 header bytes plus 3 records of 2 + 16 + 6 = 82 bytes; the 3-byte footer length adds nothing
  // to the file.
  EXPECT_EQ(tlrxReadFile(aParam.mFileName).size(), 10u + 3u * (2u + 16u + 6u));
  for (int aForm = 0; aForm < 2; ++aForm) {
    if (aForm == 0)
      aFile.open_read(aParam.mFileName.c_str());
    else
      aFile.open_read(aParam.mFileName.c_str(), aHeader);
    EXPECT_EQ(aFile.getDataUnits(), CTLRX_UNITS_SLC);
    EXPECT_EQ(aFile.getDataNbr(), 2);
    EXPECT_EQ(aFile.getDummyVal(), -9999.5);
    std::vector<double> aLine(4);
    aFile.getLine(aLine.data(), 2, 0, -1, true);
    for (int c = 0; c < 4; ++c)
      EXPECT_DOUBLE_EQ(aLine[c], std::hypot(aCells[2 * c] * 0.25, aCells[2 * c + 1] * 4.0)) << aForm << " " << c;
    aFile.close();
  }
}

TEST_F(RasterFileTest, SizesOutsideTheLimitAreRefused) {
  for (const auto &[aLines, aPixels] : std::vector<std::pair<int32_t, int32_t>>{
           {0, 5}, {5, 0}, {-1, 5}, {900001, 1}, {1, 900001}}) {
    for (int32_t aMode : {CTLRX_RF_OPEN_READ, CTLRX_RF_OPEN_WRITE, CTLRX_RF_OPEN_READ_WRITE}) {
      const CRasterFileParam aParam = param("size.raw", CTLRX_CELL_FLOAT, aLines, aPixels);
      // Earlier contents that must survive the refused open.
      tlrxWriteFile(aParam.mFileName, "keep");
      CRasterFile aFile;
      // The first count outside the limit is named with the header key.
      const bool aLinesOutside = aLines < 1 || aLines > 900000;
      const std::string aKey = aLinesOutside ? "NrOfLinesPerImage " + std::to_string(aLines)
                                             : "NrOfPixelsPerLine " + std::to_string(aPixels);
      expectCode(CTLRX_ERR_FILE_PARSE, [&] {
        if (aMode == CTLRX_RF_OPEN_READ)
          aFile.open_read(aParam);
        else if (aMode == CTLRX_RF_OPEN_WRITE)
          aFile.open_write(aParam);
        else
          aFile.open_read_write(aParam);
      }, std::to_string(aLines) + "x" + std::to_string(aPixels),
                 aParam.mFileName + ": RasterInfo." + aKey + " not from 1 to 900000");
      EXPECT_EQ(aFile.getRasterStatus(), CTLRX_RF_CLOSE);
      EXPECT_EQ(tlrxReadFile(aParam.mFileName), "keep") << "a refused layout leaves the file alone";
    }
  }
  // The limit itself is accepted.
  const CRasterFileParam aParam = param("limit.raw", CTLRX_CELL_BYTE, CTLRX_RASTER_FILE_MAX_ROWS, 1);
  CRasterFile aFile;
  aFile.open_write(aParam);
  EXPECT_EQ(aFile.getNrOfLinesPerImage(), 900000);
  aFile.close();
  EXPECT_EQ(tlrxReadFile(aParam.mFileName).size(), 900000u);
}

TEST_F(RasterFileTest, UnknownCellTypesAndNegativeLayoutsAreRefused) {
  CRasterFile aFile;
  // Codes outside the known set are refused on open, with the code in the message.
  for (int32_t aType : {-1, 15, 1000})
    expectCode(CTLRX_ERR_FILE_PARSE, [&] { aFile.open_write(param("t.raw", aType, 2, 2)); }, std::to_string(aType),
               mDir.file("t.raw") + ": RasterInfo.CellType: unknown cell type " + std::to_string(aType));
  const CRasterFileParam aParam = param("neg.raw", CTLRX_CELL_FLOAT, 2, 2);
  // 64 bytes hold the whole 2x2 float image, so only the layout can fail.
  tlrxWriteFile(aParam.mFileName, std::string(64, '\0'));
  // Each layout field in turn, paired with the message it must produce when set to -4.
  const std::pair<int32_t CRasterFileParam::*, const char *> aNegatives[] = {
      {&CRasterFileParam::mHeaderOffset, "HeaderOffset -4, RowPrefix 0, RowSuffix 0, FooterLen 0"},
      {&CRasterFileParam::mRowPrefix, "HeaderOffset 0, RowPrefix -4, RowSuffix 0, FooterLen 0"},
      {&CRasterFileParam::mRowSuffix, "HeaderOffset 0, RowPrefix 0, RowSuffix -4, FooterLen 0"},
      {&CRasterFileParam::mFooterLen, "HeaderOffset 0, RowPrefix 0, RowSuffix 0, FooterLen -4"}};
  for (const auto &[aField, aLayout] : aNegatives) {
    CRasterFileParam aBad = aParam;
    aBad.*aField = -4;
    expectCode(CTLRX_ERR_FILE_PARSE, [&] { aFile.open_read(aBad); }, "negative field",
               aParam.mFileName + ": negative layout: " + aLayout);
  }
  // Records longer than 2^31 - 1 bytes cannot be addressed by the layout:
  // 2147483000 + 2 floats + 1000 bytes.
  expectCode(CTLRX_ERR_FILE_PARSE, [&] { aFile.open_write(param("neg.raw", CTLRX_CELL_FLOAT, 2, 2, {0, 2147483000, 1000})); },
             "record too long",
             aParam.mFileName + ": record of 2147484008 bytes (RowPrefix, line, RowSuffix) above 2147483647");
  // A header naming a cell type outside the vocabulary.
  CDescription aHeader;
  fdfDeclareStandardHeader(aHeader);
  aHeader.getField("RasterInfo.NrOfLinesPerImage").setInteger(2);
  aHeader.getField("RasterInfo.NrOfPixelsPerLine").setInteger(2);
  aHeader.getField("RasterInfo.CellType").setString("float");
  // A header with an unrecognised cell type name is refused when opened with that description.
  expectCode(CTLRX_ERR_FILE_PARSE, [&] { aFile.open_read(aParam.mFileName.c_str(), aHeader); });
}

TEST_F(RasterFileTest, FilesShorterThanTheirHeaderAreNeverReadAsZeros) {
  // 4x4 floats need 64 bytes, which the full file has.
  const CRasterFileParam aParam = param("short.raw", CTLRX_CELL_FLOAT, 4, 4);
  const std::string aFull(64, '\x11');
  struct SCase {
    int32_t mHeader, mPrefix;
    size_t mBytes;
  };
  for (const SCase &aCase : std::vector<SCase>{{0, 0, 63},           // one byte short
                                               {100, 0, 64},         // header offset beyond the end
                                               {0, 1000, 64},        // prefix beyond the end
                                               {2000000000, 0, 64},  // offset far beyond the end
                                               {0, 2000000000, 64},  // refused before a 2 GB record buffer
                                               {0, 0, 0}}) {         // empty file
    CRasterFileParam aBad = aParam;
    aBad.mHeaderOffset = aCase.mHeader;
    aBad.mRowPrefix = aCase.mPrefix;
    tlrxWriteFile(aBad.mFileName, aFull.substr(0, aCase.mBytes));
    CRasterFile aFile;
    // Each short case fails at open with a read error, before any cell can read as zero.
    expectCode(CTLRX_ERR_FILE_READ, [&] { aFile.open_read(aBad); },
               "header " + std::to_string(aCase.mHeader) + " prefix " + std::to_string(aCase.mPrefix));
    // A failed open leaves the object closed.
    EXPECT_EQ(aFile.getRasterStatus(), CTLRX_RF_CLOSE);
  }
  // A file cut after opening: the short read fails, nothing is filled in.
  tlrxWriteFile(aParam.mFileName, aFull);
  CRasterFile aFile;
  aFile.open_read(aParam);
  ASSERT_EQ(truncate(aParam.mFileName.c_str(), 40), 0);
  std::vector<float> aBlock(16, -5.0f);
  // The block runs into the cut lines and fails as a whole.
  expectCode(CTLRX_ERR_FILE_READ, [&] { aFile.readRecords(0, 4, 0, 3, aBlock.data()); });
  aFile.getLine(aBlock.data(), 1); // lines still in the file read normally
  expectCode(CTLRX_ERR_FILE_READ, [&] { aFile.getLine(aBlock.data(), 3); });
  // Update mode on a file shorter than the image: reading a missing line
  // fails; no cache in update mode.
  aFile.close();
  aFile.open_read_write(aParam);
  // setBuffer refuses a cache in update mode.
  EXPECT_FALSE(aFile.setBuffer(4));
  expectCode(CTLRX_ERR_FILE_READ, [&] { aFile.getLine(aBlock.data(), 3); });
}

TEST_F(RasterFileTest, MissingFilesAndUnwritableFolders) {
  CRasterFile aFile;
  expectCode(CTLRX_ERR_FILE_OPEN, [&] { aFile.open_read(param("absent.raw", CTLRX_CELL_FLOAT, 2, 2)); });
  // Opening by name finds neither the raster nor its header.
  expectCode(CTLRX_ERR_FILE_OPEN, [&] { aFile.open_read(mDir.file("absent.raw").c_str()); }, "no header");
  // An empty name gives the folder's own path, which cannot be opened as a raster.
  expectCode(CTLRX_ERR_FILE_OPEN, [&] { aFile.open_read(param("", CTLRX_CELL_FLOAT, 1, 1)); }, "a folder");
  // A folder that refuses new files (permissions for ordinary users; /proc
  // refuses even the superuser).
  const std::string aLocked = mDir.file("locked");
  // A read-only folder.
  ASSERT_EQ(mkdir(aLocked.c_str(), 0555), 0);
  // The superuser ignores folder permissions, so a path under /proc stands in as the refusing
  // location.
  for (const std::string &aName : {mDir.file("no/such/folder/out.raw"),
                                   geteuid() == 0 ? std::string("/proc/tlrx_raster_test.raw") : aLocked + "/out.raw"})
    for (bool aUpdate : {false, true}) {
      CRasterFileParam aParam = param("", CTLRX_CELL_FLOAT, 2, 2);
      aParam.mFileName = aName;
      expectCode(CTLRX_ERR_FILE_WRITE, [&] { aUpdate ? aFile.open_read_write(aParam) : aFile.open_write(aParam); },
                 aName);
      EXPECT_EQ(aFile.getRasterStatus(), CTLRX_RF_CLOSE);
    }
  // Restores write permission so that the temporary folder can be removed.
  chmod(aLocked.c_str(), 0755);
  // Writing needs a name.
  CRasterFileParam aNameless = param("", CTLRX_CELL_FLOAT, 2, 2);
  // param("") sets the folder path, so the name is cleared explicitly.
  aNameless.mFileName.clear();
  for (const bool aUpdate : {false, true})
    expectCode(CTLRX_ERR_FILE_PARSE, [&] { aUpdate ? aFile.open_read_write(aNameless) : aFile.open_write(aNameless); },
               aUpdate ? "update" : "write", "CRasterFileParam.mFileName: empty, the raster to write has no file name");
}

TEST_F(RasterFileTest, ModesRefuseWhatTheyDoNotAllow) {
  const CRasterFileParam aParam = param("modes.raw", CTLRX_CELL_FLOAT, 2, 3);
  // 2x3 floats, 24 bytes of 0x01.
  tlrxWriteFile(aParam.mFileName, std::string(24, '\x01'));
  float aCells[6] = {0};
  const std::complex<float> aComplex[3] = {};
  CRasterFile aClosed;
  expectCode(CTLRX_ERR_FILE_READ, [&] { aClosed.readRecords(0, 1, 0, 2, aCells); }, "read when closed");
  expectCode(CTLRX_ERR_FILE_WRITE, [&] { aClosed.writeRecords(0, 1, aCells); }, "write when closed");
  expectCode(CTLRX_ERR_FILE_READ, [&] { aClosed.getLineBuffer(0); }, "line buffer when closed");
  expectCode(CTLRX_ERR_FILE_READ, [&] { aClosed.getLine(aCells, 0); }, "getLine when closed");
  expectCode(CTLRX_ERR_FILE_WRITE, [&] { aClosed.putLine(0); }, "putLine when closed");
  // On a closed object, positioning and caching fail by returning false instead of raising.
  EXPECT_FALSE(aClosed.seekLinePosition(0));
  EXPECT_FALSE(aClosed.setBuffer(4));
  CRasterFile aReader;
  aReader.open_read(aParam);
  expectCode(CTLRX_ERR_FILE_WRITE, [&] { aReader.putLine(0, aCells); }, "putLine in read mode");
  // In read mode, zero or negative line counts and crossed columns raise read errors.
  expectCode(CTLRX_ERR_FILE_READ, [&] { aReader.readRecords(0, 0, 0, 2, aCells); }, "no lines");
  expectCode(CTLRX_ERR_FILE_READ, [&] { aReader.readRecords(0, -2, 0, 2, aCells); }, "negative lines");
  expectCode(CTLRX_ERR_FILE_READ, [&] { aReader.readRecords(0, 1, 2, 1, aCells); }, "columns crossed");
  // getLine raises parse errors on bad columns, rather than clamping them: crossed, negative, past
  // the last pixel, or starting beyond it.
  for (const auto &aColumns : std::vector<std::pair<int, int>>{{2, 1}, {-1, 2}, {0, 3}, {3, 3}})
    expectCode(CTLRX_ERR_FILE_PARSE, [&] { aReader.getLine(aCells, 0, aColumns.first, aColumns.second); },
               "getLine columns " + std::to_string(aColumns.first) + ".." + std::to_string(aColumns.second),
               aParam.mFileName + ": columns " + std::to_string(aColumns.first) + " to " +
                   std::to_string(aColumns.second) + " asked of 3 pixels");
  // Rows -1 and 2 lie outside a two-line image; getLine refuses them, whereas readRecords clamps.
  for (int aRow : {-1, 2})
    expectCode(CTLRX_ERR_FILE_PARSE, [&] { aReader.getLine(aCells, aRow); }, "getLine row " + std::to_string(aRow),
               aParam.mFileName + ": line " + std::to_string(aRow) + " asked of 2 lines");
  const CRasterFileParam aOut = param("modes_out.raw", CTLRX_CELL_FLOAT, 2, 3);
  CRasterFile aWriter;
  aWriter.open_write(aOut);
  startTrace();
  expectCode(CTLRX_ERR_FILE_READ, [&] { aWriter.readRecords(0, 1, 0, 2, aCells); }, "read in write mode");
  expectCode(CTLRX_ERR_FILE_WRITE, [&] { aReader.writeRecords(0, 1, aCells); }, "write in read mode");
  const std::string aTrace = traceText();
  EXPECT_TRUE(traced(aTrace, "Error: attempting to read from the raster file " + aOut.mFileName +
                                 " while it was open in write mode\n"));
  EXPECT_TRUE(traced(aTrace, "Error: attempting to write to the raster file " + aParam.mFileName +
                                 " while it was open in read mode\n"));
  expectCode(CTLRX_ERR_FILE_READ, [&] { aWriter.getLine(aCells, 0); }, "getLine in write mode");
  expectCode(CTLRX_ERR_FILE_WRITE, [&] { aWriter.writeRecords(0, 0, aCells); }, "no lines");
  expectCode(CTLRX_ERR_FILE_WRITE, [&] { aWriter.writeRecords(0, 1, aCells, 2, 1); }, "columns crossed");
  // putComplexLine needs two-part cells, and FLOAT cells have one part.
  expectCode(CTLRX_ERR_FILE_PARSE, [&] { aWriter.putComplexLine(0, aComplex); }, "complex line of real cells",
             aOut.mFileName + ": complex line asked of FLOAT cells");
  // Both lines written before closing.
  aWriter.writeRecords(0, 2, aCells);
  aWriter.close();
  // Opening an open object is refused for every mode; the open file stays
  // open and the other is never touched.
  const CRasterFileParam aOther = param("other.raw", CTLRX_CELL_FLOAT, 2, 3);
  startTrace();
  // Each open on an open object raises a parse error and leaves it open in read mode.
  expectCode(CTLRX_ERR_FILE_PARSE, [&] { aReader.open_write(aOther); }, "write");
  expectCode(CTLRX_ERR_FILE_PARSE, [&] { aReader.open_read_write(aOther); }, "update");
  expectCode(CTLRX_ERR_FILE_PARSE, [&] { aReader.open_read(aParam); }, "read");
  expectCode(CTLRX_ERR_FILE_PARSE, [&] { aReader.open_write(aOther.mFileName.c_str()); }, "write by name");
  EXPECT_TRUE(traced(traceText(), "Error: attempting to open the raster file " + aOther.mFileName +
                                      " in input mode while it was not closed\n"));
  // The refused opens never create the other file.
  EXPECT_FALSE(tlrxFileExists(aOther.mFileName));
  EXPECT_EQ(aReader.getRasterStatus(), CTLRX_RF_OPEN_READ);
  aReader.getLine(aCells, 1);
  // Every byte is 0x01, so any two cells read equal; the reader still works.
  EXPECT_EQ(aCells[0], aCells[1]);
}

TEST_F(RasterFileTest, PrintShowsTheState) {
  CRasterFileParam aParam = param("print.raw", CTLRX_CELL_SHORT, 2, 3);
  // The file order is opposite to the machine's, so print reports a data swap.
  aParam.mMSBF = !machineIsMSBF();
  // Reversed lines print as DECREASE; pixels keep INCREASE.
  aParam.mLinesReversed = true;
  aParam.mDataUnits = CTLRX_UNITS_RATIO;
  // 2 lines of 3 shorts: 12 bytes, records of 6.
  tlrxWriteFile(aParam.mFileName, std::string(12, '\0'));
  CRasterFile aFile;
  aFile.open_read(aParam);
  startTrace();
  // Prints the state with a label while open for reading.
  aFile.print("LABEL ");
  aFile.close();
  // After closing, print reports the close state.
  aFile.print("AFTER ");
  const std::string aTrace = traceText();
  for (const char *aPart :
       {"\n\n ********************** LABEL - RASTER FILE IN READ MODE **********************", " CellType       = SHORT\n",
        " mDataUnits     = RATIO\n", " mRecordLen     = 6\n", " mBytesPerPixel = 2\n", " mDataNbr       = 1\n",
        " NrOfPixelsPerLine   = 3\n", " NrOfLinesPerImage   = 2\n", "Lines time direction : DECREASE\n",
        "Pixels time direction : INCREASE\n", " Swap DATA\n", "AFTER - RASTER FILE CLOSE **********************\n\n",
        " this           = "})
    EXPECT_TRUE(traced(aTrace, aPart)) << aPart;
}
