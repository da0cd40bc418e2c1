// Coherence estimation (see tlrx_cc_ave.h). The inputs are read in bands of
// lines over the processing window and the bands' blocks of lines computed in
// parallel: the plain path on the window rings of tlrx_window_sums.h, the
// local-frequency path directly over the Fa lines of each outer window.
#include "tlrx_cc_ave.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "tlrx_coherence_measure.h"
#include "tlrx_description_section.h"
#include "tlrx_enviroment.h"
#include "tlrx_errors.h"
#include "tlrx_generic_utility.h"
#include "tlrx_no_data.h"
#include "tlrx_raster_file.h"
#include "tlrx_result_files.h"
#include "tlrx_step_common.h"
#include "tlrx_threads.h"
#include "tlrx_window_sums.h"

namespace {

using TCell = std::complex<float>;

// The window limits of the other window steps.
constexpr int32_t CTLRX_CC_MIN_WINDOW = 2;
constexpr int32_t CTLRX_CC_MAX_WINDOW = 500;

// Range windows are mWr and mFr, azimuth windows are mWa and mFa. mLocal picks the local-frequency
// path. The processing window limits are inclusive pixel (x) and line (y) indices of the input
// image. readWindows fills the windows, then readProcessingWindow fills the limits.
struct SCcArguments {
  int32_t mWr = 0, mWa = 0;
  bool mLocal = false;
  int32_t mFr = 0, mFa = 0;
  int32_t mXmin = 0, mXmax = 0, mYmin = 0, mYmax = 0;
};

// One input over the processing window.
struct SCcInput {
  // mName is the argument as given. mHeader is loaded by openInput. mRaster and mNull are set only
  // later, in tlrx_cc_ave, once all three headers have loaded.
  std::string mName;
  CDescription mHeader;
  CRasterFile mRaster;
  SNoData mNull;
};

// Only the header is loaded here; the raster is opened afterwards with this header.
void openInput(SCcInput &theInput, const char *theName) {
  theInput.mName = theName;
  fdfLoadInputHeader(theInput.mName, theInput.mHeader);
}

// Parses an integer argument; a bad token is reported under theWhat with the arguments error code.
int32_t windowToken(const char *theToken, const char *theWhat) {
  return fdfIntegerToken(theToken, theWhat, CTLRX_ERR_ARGUMENTS);
}

// The arguments of the step, in order.
const char *const sCcArgumentNames[] = {"interferogram",
                                        "master power image",
                                        "slave power image",
                                        "output",
                                        "range window",
                                        "azimuth window",
                                        "range window of the local frequency",
                                        "azimuth window of the local frequency",
                                        "auxiliary image"};

// theWhat names the window and its arguments ("coherence window (arguments 5, 6)").
void checkWindow(int32_t theRange, int32_t theAzimuth, const char *theWhat) {
  // Both sides are checked and the first side out of range raises. For example, 1 x 5 fails on its
  // range side, 2 x 501 on its azimuth side.
  for (const int32_t aSize : {theRange, theAzimuth})
    if (aSize < CTLRX_CC_MIN_WINDOW || aSize > CTLRX_CC_MAX_WINDOW) {
      fdfTraceMessage("Error: window %d x %d, each side %d .. %d\n", theRange, theAzimuth, CTLRX_CC_MIN_WINDOW,
                      CTLRX_CC_MAX_WINDOW);
      TLRX_RAISE_F(CTLRX_ERR_ARGUMENTS, "%s %d x %d: each side from %d to %d", theWhat, theRange, theAzimuth,
                   CTLRX_CC_MIN_WINDOW, CTLRX_CC_MAX_WINDOW);
    }
}

// Windows and local-frequency switch (arguments 5 to 9).
SCcArguments readWindows(int argc, char **argv) {
  SCcArguments a;
  a.mWr = windowToken(argv[5], "range window");
  // A missing argument 6 makes the window square: "... out 5" gives a 5 x 5 window.
  a.mWa = argc > 6 ? windowToken(argv[6], "azimuth window") : a.mWr;
  fdfTraceMessage("Window Size Range Coh : %d\nWindow Size Azimuth Coh : %d\n", a.mWr, a.mWa);
  checkWindow(a.mWr, a.mWa, "coherence window (arguments 5, 6)");
  // This holds only when arguments 7 and 8 are both present. With fewer, mFr and mFa stay 0 and
  // the plain path runs.
  if (argc - 1 >= 8) {
    a.mFr = windowToken(argv[7], "range window of the local frequency");
    a.mFa = windowToken(argv[8], "azimuth window of the local frequency");
    fdfTraceMessage("Window Size Range for removel local frequency : %d\n"
                    "Window Size Azimuth for removel local frequency : %d\n",
                    a.mFr, a.mFa);
    // The local path needs both sides positive; a 0 on either side keeps the plain path.
    a.mLocal = a.mFr > 0 && a.mFa > 0;
  }
  // A local window smaller than the coherence window is widened side by side to it, with a message
  // and no error. For example, Fr 3, Fa 9 with a 5 x 5 window becomes Fr 5, Fa 9.
  if (a.mLocal && (a.mFr < a.mWr || a.mFa < a.mWa)) {
    const char *aFormat = "\nInsert a Window Size to estimate the Local Frequency: Rg [%d] Az [%d] bigger than "
                          "coherence window size: Rg [%d] Az [%d]";
    fdfTraceMessage(aFormat, a.mFr, a.mFa, a.mWr, a.mWa);
    fdfLogMessage(aFormat, a.mFr, a.mFa, a.mWr, a.mWa);
    a.mFr = std::max(a.mFr, a.mWr);
    a.mFa = std::max(a.mFa, a.mWa);
  }
  fdfTraceMessage("Removel local frequency : %d\n", a.mLocal ? 1 : 0);
  if (a.mLocal) {
    // The check runs after the widening, so it tests the window actually used.
    checkWindow(a.mFr, a.mFa, "local frequency window (arguments 7, 8)");
    if (argc - 1 < 9)
      fdfTraceMessage("Error: the local frequency removal needs argument 9\n");
    // Argument 9 must be present, and its header must load, before the local path goes on.
    fdfCheckArgumentCount(argc, 9, "tlrx_cc_ave", CTLRX_ERR_ARGUMENTS, sCcArgumentNames);
    CDescription aAuxiliary;
    fdfLoadInputHeader(argv[9], aAuxiliary);
  }
  return a;
}

// The processing window (arguments 10 to 13), limited to the image.
void readProcessingWindow(int argc, char **argv, int32_t theLines, int32_t thePixels, SCcArguments &a) {
  // Arguments 10 to 13 are optional in this order; each one missing covers the whole image on its
  // side.
  a.mXmin = argc > 10 ? fdfIntegerToken(argv[10], "xmin", CTLRX_ERR_ARGUMENTS) : 0;
  a.mXmax = argc > 11 ? fdfIntegerToken(argv[11], "xmax", CTLRX_ERR_ARGUMENTS) : thePixels - 1;
  a.mYmin = argc > 12 ? fdfIntegerToken(argv[12], "ymin", CTLRX_ERR_ARGUMENTS) : 0;
  a.mYmax = argc > 13 ? fdfIntegerToken(argv[13], "ymax", CTLRX_ERR_ARGUMENTS) : theLines - 1;
  // Only the upper limits are clamped to the image. For example, ymax 1200 on a 1000-line image
  // becomes 999, while a negative xmin or ymin is caught by the test below.
  if (a.mYmax > theLines - 1) {
    a.mYmax = theLines - 1;
    fdfTraceMessage("insufficient #lines in the file, ymax:%d\n", a.mYmax);
  }
  if (a.mXmax > thePixels - 1) {
    a.mXmax = thePixels - 1;
    fdfTraceMessage("insufficient #pixels in the file, xmax:%d\n", a.mXmax);
  }
  fdfTraceMessage("processing window, xmin,xmax,ymin,ymax: %d %d %d %d\n", a.mXmin, a.mXmax, a.mYmin, a.mYmax);
  // The test runs after clamping, so xmin beyond the last pixel also fails here, because xmin >
  // xmax.
  if (a.mXmin < 0 || a.mYmin < 0 || a.mXmin > a.mXmax || a.mYmin > a.mYmax) {
    fdfTraceMessage("Error: the processing window is empty or outside the image\n");
    TLRX_RAISE_F(CTLRX_ERR_ARGUMENTS, "processing window %d %d %d %d of an image of %d x %d", a.mXmin, a.mXmax,
                 a.mYmin, a.mYmax, theLines, thePixels);
  }
}

bool isAmplitude(const CRasterFile &theRaster) {
  const int32_t aUnits = theRaster.getDataUnits();
  return aUnits == 1 || aUnits == 2; // "AMPLITUDE", "SQUARE ROOT"
}

// Master power name m_pwr gives m_slc: cut at the last "_".
std::string slcName(const std::string &theName) {
  // For example, "m_pwr" gives "m_slc", and a name without "_" such as "mpwr" gives "mpwr_slc".
  const size_t aCut = theName.find_last_of('_');
  return (aCut == std::string::npos ? theName : theName.substr(0, aCut)) + "_slc";
}

// One input line over the processing window: as read, then prepared in place
// (tlrx_coherence_measure.h), with its unit-phasor differences when the local
// frequency is removed.
struct SCcRow {
  // mZ, mM and mS hold the interferogram, master and slave values. mRange, mAzimuth and their
  // angle arrays hold the phase differences to the pixel on the left and the line above. They are
  // sized only for the local path.
  std::vector<TCell> mZ, mRange, mAzimuth;
  std::vector<float> mM, mS, mRangeAngles, mAzimuthAngles;
  // mZValid comes from the read, while mMValid and mSValid come from the no-data rules of the
  // power images. mInvalid is written by fdfCoherencePrepare and is the only flag the later sums
  // test.
  std::vector<uint8_t> mZValid, mMValid, mSValid, mInvalid;
};

// The input lines a band needs. Lines the band before held too are kept; the
// others are read on the calling thread, then prepared in parallel, each line
// once (its differences need the line above prepared, so they come after).
class CCcBand {
public:
  // The rows are allocated once at the processing-window width and then reused for every band.
  // Without differences, the four difference arrays stay empty.
  CCcBand(SCcInput &theZ, SCcInput &theM, SCcInput &theS, const SCcArguments &theArgs,
          const SCoherenceInputs &theSwitches, bool theDifferences, int32_t theCapacity)
      : mZ(theZ), mM(theM), mS(theS), mArgs(theArgs), mSwitches(theSwitches), mDifferences(theDifferences),
        mPixels(theArgs.mXmax - theArgs.mXmin + 1), mRows(static_cast<size_t>(theCapacity)) {
    const size_t n = static_cast<size_t>(mPixels), aDifferences = theDifferences ? n : 0;
    for (SCcRow &aRow : mRows) {
      aRow.mZ.resize(n);
      aRow.mM.resize(n);
      aRow.mS.resize(n);
      for (auto *aFlags : {&aRow.mZValid, &aRow.mMValid, &aRow.mSValid, &aRow.mInvalid})
        aFlags->resize(n);
      aRow.mRange.resize(aDifferences);
      aRow.mAzimuth.resize(aDifferences);
      aRow.mRangeAngles.resize(aDifferences);
      aRow.mAzimuthAngles.resize(aDifferences);
    }
  }
  int32_t pixels() const { return mPixels; }

  // Line l sits in row l % rows: the lines the band before held stay put.
  void hold(const SLineBand &theBand) {
    // The old range is taken before mFirst changes; it decides which lines are still in their
    // rows.
    const int32_t aHeldFirst = mFirst, aHeldEnd = mFirst + mCount;
    const int32_t aRows = static_cast<int32_t>(mRows.size());
    // With no more lines than rows, consecutive lines fall in distinct slots of line % rows. A
    // held line therefore keeps its row and no new line overwrites another line of the band.
    if (theBand.mInCount > aRows)
      TLRX_RAISE_F(CTLRX_ERR_UNEXPECTED, "coherence band of %d lines, %d rows", theBand.mInCount, aRows);
    mFirst = theBand.mInFirst;
    mCount = 0; // nothing to read from while the band changes (a read may fail)
    std::vector<int32_t> aNew;
    for (int32_t aLine = theBand.mInFirst; aLine < theBand.mInFirst + theBand.mInCount; ++aLine)
      if (aLine < aHeldFirst || aLine >= aHeldEnd) {
        read(aLine, rowOf(aLine));
        aNew.push_back(aLine);
      }
    mCount = theBand.mInCount;
    const int64_t aCount = static_cast<int64_t>(aNew.size());
    // Reading stays serial on the calling thread. Each parallel index prepares a different row, so
    // no two workers touch the same row.
    fdfParallelFor(aCount, [&](int64_t i, int) { prepare(rowOf(aNew[static_cast<size_t>(i)])); });
    // The plain path needs no differences.
    if (!mDifferences)
      return;
    // The first line of a band below line 0 is there only as the line above
    // the next one: no window of the band holds it.
    fdfParallelFor(aCount, [&](int64_t i, int) {
      const int32_t aLine = aNew[static_cast<size_t>(i)];
      if (aLine == mFirst && aLine > 0)
        return;
      SCcRow &aRow = rowOf(aLine);
      const TCell *aAbove = aLine > 0 ? rowOf(aLine - 1).mZ.data() : nullptr;
      fdfPhaseDifferences(aRow.mZ.data(), aAbove, mPixels, aRow.mRange.data(), aRow.mRangeAngles.data(),
                          aRow.mAzimuth.data(), aRow.mAzimuthAngles.data());
    });
  }

  // Window line theLine (0 = ymin) of the band held.
  const SCcRow &row(int32_t theLine) const {
    // Workers read rows only through this check, so a line outside the held band raises instead of
    // reading a stale row.
    if (theLine < mFirst || theLine >= mFirst + mCount)
      TLRX_RAISE_F(CTLRX_ERR_UNEXPECTED, "coherence line %d asked of the band of lines %d .. %d", theLine, mFirst,
                   mFirst + mCount - 1);
    return mRows[static_cast<size_t>(theLine) % mRows.size()];
  }

private:
  // This form skips the check and is used while the band is being filled.
  SCcRow &rowOf(int32_t theLine) { return mRows[static_cast<size_t>(theLine) % mRows.size()]; }

  void read(int32_t theLine, SCcRow &theRow) {
    const int32_t aRow = mArgs.mYmin + theLine;
    mZ.mRaster.getComplexLine(theRow.mZ.data(), aRow, mArgs.mXmin, mArgs.mXmax, theRow.mZValid.data());
    mM.mRaster.getLine(theRow.mM.data(), aRow, mArgs.mXmin, mArgs.mXmax);
    mS.mRaster.getLine(theRow.mS.data(), aRow, mArgs.mXmin, mArgs.mXmax);
  }

  void prepare(SCcRow &theRow) const {
    for (int32_t j = 0; j < mPixels; ++j) {
      // Validity of the powers is set here from their declared no-data, not by the read.
      theRow.mMValid[static_cast<size_t>(j)] = mM.mNull.isNull(theRow.mM[static_cast<size_t>(j)]) ? 0 : 1;
      theRow.mSValid[static_cast<size_t>(j)] = mS.mNull.isNull(theRow.mS[static_cast<size_t>(j)]) ? 0 : 1;
    }
    fdfCoherencePrepare(theRow.mZ.data(), theRow.mZValid.data(), theRow.mM.data(), theRow.mMValid.data(),
                        theRow.mS.data(), theRow.mSValid.data(), mPixels, mSwitches, theRow.mInvalid.data());
  }

  // The inputs and arguments belong to the caller and must outlive the band.
  SCcInput &mZ, &mM, &mS;
  const SCcArguments &mArgs;
  SCoherenceInputs mSwitches;
  bool mDifferences;
  int32_t mPixels;
  std::vector<SCcRow> mRows;
  // mFirst and mCount give the range of window lines held; a count of 0 makes every row() call
  // raise.
  int32_t mFirst = 0;
  int32_t mCount = 0;
};

// Both paths stream the lines in bands: the calling thread tells progress for
// every line and reads the band, blocks of lines are computed in parallel into
// the band's output, which the calling thread writes in order.
class CCcOutput {
public:
  // mValues holds one band of output lines, each as wide as the processing window.
  CCcOutput(CResultRaster &theOut, int32_t theLines, int32_t thePixels, int32_t theBandLines)
      : mOut(theOut), mLines(theLines), mValues(theBandLines, thePixels) {}

  // Progress is told for each line of the band before its input is read, on the calling thread.
  void start(const SLineBand &theBand) {
    for (int32_t l = theBand.mFirst; l < theBand.mFirst + theBand.mCount; ++l)
      mProgress.update(l, mLines);
  }
  float *line(int32_t theLine) { return mValues.line(theLine); }
  // Lines are written in order, after every block of the band has filled its lines.
  void write(const SLineBand &theBand) {
    for (int32_t l = theBand.mFirst; l < theBand.mFirst + theBand.mCount; ++l)
      mOut.file().putLine(l, line(l));
  }

private:
  CResultRaster &mOut;
  int32_t mLines;
  CBandLines<float> mValues;
  CLineProgress mProgress{97.0, 1};
};

// Plain path: running sums through the window rings.
void runPlain(SCcInput &theZ, SCcInput &theM, SCcInput &theS, const SCoherenceInputs &theSwitches,
              int32_t theLineCount, const SCcArguments &theArgs, float theNull, CResultRaster &theOut) {
  // SWindowShape takes the azimuth window first, then the range window.
  const SWindowShape aShape{theArgs.mWa, theArgs.mWr, ETLRXWindowBorder::kNull};
  const int32_t aPixels = theArgs.mXmax - theArgs.mXmin + 1;
  CWindowBands aBands(aShape, theLineCount, aPixels, CTLRX_COHERENCE_CHANNELS, fdfThreadCount(), fdfParallelFor);
  // The band is sized from the plan's input lines so that it holds every line the band's windows
  // reach.
  CCcBand aInput(theZ, theM, theS, theArgs, theSwitches, false, aBands.plan().bandInputLines());
  CCcOutput aOutput(theOut, theLineCount, aPixels, aBands.plan().mBand);
  // The callbacks run in this order: band start on the calling thread, terms of each input line
  // into the ring, one output line from the ring's column sums, and band write.
  aBands.run(
      [&](const SLineBand &theBand) {
        aOutput.start(theBand);
        aInput.hold(theBand);
      },
      [&](CWindowRing &theRing, int32_t theLine, int) {
        // row() raises if the ring asks for a line outside the band just held.
        const SCcRow &aRow = aInput.row(theLine);
        fdfCoherenceTerms(aRow.mZ.data(), aRow.mM.data(), aRow.mS.data(), aRow.mInvalid.data(), aPixels,
                          theRing.termArrays().data(), theRing.centre(theLine));
      },
      [&](CWindowRing &theRing, int32_t theLine, int) {
        fdfCoherenceLine(theRing.columnArrays().data(), theRing.centre(theLine), aPixels, theNull,
                         aOutput.line(theLine));
      },
      [&](const SLineBand &theBand) { aOutput.write(theBand); });
}

// Lines of a block of the local-frequency path: its pixels are independent,
// so the block length only sets the grain of the work.
constexpr int32_t CTLRX_CC_LOCAL_BLOCK = 16;

// Local-frequency path: the Fa lines of the outer window (and the line above
// it, for the azimuth differences), and direct sums of z e^(-i psi) over the
// central window.
class CLocalPath {
public:
  // The plan's halo is Fa/2 + 1 lines above and Fa - 1 - Fa/2 below. For Fa 9 that is 5 above and
  // 4 below: the outer window of line l spans l-4..l+4, and l-5 supplies the azimuth differences
  // of l-4. mPlan is declared before mInput, so it is built first and can size mInput.
  CLocalPath(SCcInput &theZ, SCcInput &theM, SCcInput &theS, const SCoherenceInputs &theSwitches,
             int32_t theLineCount, const SCcArguments &theArgs, float theNull)
      : mLineCount(theLineCount), mArgs(theArgs), mNull(theNull), mPixels(theArgs.mXmax - theArgs.mXmin + 1),
        mPlan(fdfBandPlan(theLineCount, CTLRX_CC_LOCAL_BLOCK, fdfThreadCount(), fdfThreadCount() > 1 ? 2 : 1,
                          theArgs.mFa / 2 + 1, theArgs.mFa - 1 - theArgs.mFa / 2)),
        mInput(theZ, theM, theS, theArgs, theSwitches, true, mPlan.bandInputLines()),
        mScratch(static_cast<size_t>(fdfThreadCount())) {}

  // The output buffer holds one band, as in the plain path.
  void run(CResultRaster &theOut) {
    CCcOutput aOutput(theOut, mLineCount, mPixels, mPlan.mBand);
    fdfRunBands(
        mPlan, fdfParallelFor,
        [&](const SLineBand &theBand) {
          aOutput.start(theBand);
          mInput.hold(theBand);
        },
        [&](int32_t theFirst, int32_t theCount, int theThread) {
          // Each worker uses only the scratch of its own thread index, so the pointer vectors are
          // never shared.
          for (int32_t l = theFirst; l < theFirst + theCount; ++l)
            line(l, mScratch.at(static_cast<size_t>(theThread)), aOutput.line(l));
        },
        [&](const SLineBand &theBand) { aOutput.write(theBand); });
  }

private:
  // The line arrays of one pixel's outer window, per thread.
  struct SScratch {
    std::vector<const TCell *> mRangeDiffs, mAzimuthDiffs;
    std::vector<const float *> mRangeAngles, mAzimuthAngles;
  };

  void line(int32_t theLine, SScratch &theScratch, float *theOut) const {
    // aLeft is the first output column whose outer window fits. The offsets centre the coherence
    // window in the outer window: Fr 9 with Wr 5 gives an offset of 2 columns.
    const int32_t aLeft = mArgs.mFr / 2;
    const int32_t aOffsetLines = (mArgs.mFa - mArgs.mWa) / 2, aOffsetColumns = (mArgs.mFr - mArgs.mWr) / 2;
    const int32_t aFirst = theLine - mArgs.mFa / 2, aLast = aFirst + mArgs.mFa - 1;
    // The whole line starts as null, so lines and edge columns without a full outer window stay
    // null.
    std::fill(theOut, theOut + mPixels, mNull);
    if (aFirst < 0 || aLast >= mLineCount)
      return;
    // Clearing keeps the vectors' capacity, so later lines allocate nothing.
    theScratch.mRangeDiffs.clear();
    theScratch.mAzimuthDiffs.clear();
    theScratch.mRangeAngles.clear();
    theScratch.mAzimuthAngles.clear();
    // The vectors get one pointer per outer-window line, from top to bottom, in the form
    // fdfLocalFrequency takes.
    for (int32_t k = 0; k < mArgs.mFa; ++k) {
      const SCcRow &aRow = mInput.row(aFirst + k);
      theScratch.mRangeDiffs.push_back(aRow.mRange.data());
      theScratch.mAzimuthDiffs.push_back(aRow.mAzimuth.data());
      theScratch.mRangeAngles.push_back(aRow.mRangeAngles.data());
      theScratch.mAzimuthAngles.push_back(aRow.mAzimuthAngles.data());
    }
    // Outer-window columns j - aLeft .. j - aLeft + Fr - 1 must lie inside the window. With 100
    // pixels and Fr 9, j runs from 4 to 95, and columns 0..3 and 96..99 stay null.
    for (int32_t j = aLeft; j - aLeft + mArgs.mFr - 1 < mPixels; ++j)
      theOut[j] = pixel(theScratch, aFirst, j - aLeft, aOffsetLines, aOffsetColumns);
  }

  // The coherence of the pixel whose outer window starts at line theLine,
  // column theColumn.
  float pixel(const SScratch &theScratch, int32_t theLine, int32_t theColumn, int32_t theOffsetLines,
              int32_t theOffsetColumns) const {
    double aFr = 0.0, aFa = 0.0;
    // fr and fa are estimated from the differences over the Fr x Fa outer window starting at
    // theColumn. A failed estimate makes the pixel null.
    if (!fdfLocalFrequency({theScratch.mRangeDiffs.data(), theScratch.mRangeAngles.data()},
                           {theScratch.mAzimuthDiffs.data(), theScratch.mAzimuthAngles.data()}, theColumn, mArgs.mFr,
                           mArgs.mFa, aFr, aFa))
      return mNull;
    double aM = 0.0, aS = 0.0, aRe = 0.0, aIm = 0.0;
    // aStep turns by -fr, the phase step from one column to the next.
    const std::complex<double> aStep = std::polar(1.0, -aFr);
    for (int32_t k = 0; k < mArgs.mWa; ++k) {
      const SCcRow &aRow = mInput.row(theLine + theOffsetLines + k);
      // psi starts at k fa on window line k and grows by fr before each column.
      std::complex<double> aTurn = std::polar(1.0, -k * aFa);
      for (int32_t c = theColumn + theOffsetColumns; c < theColumn + theOffsetColumns + mArgs.mWr; ++c) {
        // One invalid pixel in the central window makes the whole pixel null; the partial sums are
        // dropped.
        if (aRow.mInvalid[static_cast<size_t>(c)] != 0)
          return mNull;
        aTurn *= aStep;
        // The sums are taken in double, as are the power sums below.
        const std::complex<double> z = std::complex<double>(aRow.mZ[static_cast<size_t>(c)]) * aTurn;
        aRe += z.real();
        aIm += z.imag();
        aM += aRow.mM[static_cast<size_t>(c)];
        aS += aRow.mS[static_cast<size_t>(c)];
      }
    }
    // The coherence comes from the power sums and the sum of the turned z. The null is passed in
    // for the cases fdfCoherenceValue turns into no data.
    return fdfCoherenceValue(aM, aS, aRe, aIm, mNull);
  }

  int32_t mLineCount;
  const SCcArguments &mArgs;
  float mNull;
  int32_t mPixels;
  SBandPlan mPlan;
  CCcBand mInput;
  std::vector<SScratch> mScratch;
};

} // namespace

int tlrx_cc_ave(int argc, char **argv) {
  fdfTraceMessage("*** correlation estimation from normalized interferogram v5.3 21-apr-99 ***\n");
  fdfTraceMessage("*** correlation estimation from normalized interferogram v5.4 08-sep-09 ***\n");
  // With fewer than four arguments, the usage is printed and then the count check runs.
  if (argc - 1 < 4) {
    fdfTraceMessage("Usage: %s <interferogram> <master power> <slave power> <output> <Wr> [Wa [Fr Fa aux [xmin xmax "
                    "ymin ymax]]]\n",
                    argc > 0 ? argv[0] : "tlrx_cc_ave");
    fdfCheckArgumentCount(argc, 4, "tlrx_cc_ave", CTLRX_ERR_ARGUMENTS, sCcArgumentNames);
  }
  fdfTraceMessage("CC_AVE input interf : %s\n", argv[1]);
  // The three inputs and the output are registered before anything is opened, so clashes between
  // them are refused first.
  CRunFiles aFiles;
  for (int i = 1; i <= 3; ++i)
    aFiles.addInput(argv[i]);
  aFiles.addResult(argv[4], false);
  aFiles.refuseClashes(CTLRX_ERR_PARAMETER_FILE);
  SCcInput aZ, aM, aS;
  openInput(aZ, argv[1]);
  openInput(aM, argv[2]);
  openInput(aS, argv[3]);
  // The rasters open only once all three headers have loaded. Each no-data rule is taken from its
  // open raster.
  for (SCcInput *aInput : {&aZ, &aM, &aS}) {
    aInput->mRaster.open_read(aInput->mName.c_str(), aInput->mHeader);
    aInput->mNull = aInput->mRaster.getNoData();
  }
  SCoherenceInputs aSwitches;
  std::string aOrigin;
  // Wide swath is switched on only when the master header holds ORIGIN DATA with one of these two
  // values.
  aSwitches.mWideSwath = fdfFindOtherInfo(aM.mHeader, "ORIGIN DATA", aOrigin) &&
                         (aOrigin == "ENVISAT_WS_SR" || aOrigin == "ENVISAT_WS_GR");
  if (aSwitches.mWideSwath)
    fdfTraceMessage("aWsIntFlag = %d\n", 1);
  aSwitches.mMasterAmplitude = isAmplitude(aM.mRaster);
  aSwitches.mSlaveAmplitude = isAmplitude(aS.mRaster);
  fdfTraceMessage("master DUID = %d\nslave DUID = %d\n", aM.mRaster.getDataUnits(), aS.mRaster.getDataUnits());
  if (aSwitches.mMasterAmplitude)
    fdfTraceMessage("master AMPLITUDE\n");
  if (aSwitches.mSlaveAmplitude)
    fdfTraceMessage("slave AMPLITUDE\n");
  if (argc - 1 < 5)
    fdfTraceMessage("Error: the range window (argument 5) is missing\n");
  // The windows are read only after the inputs are open, because their units set the switches
  // above.
  fdfCheckArgumentCount(argc, 5, "tlrx_cc_ave", CTLRX_ERR_ARGUMENTS, sCcArgumentNames);
  SCcArguments aArgs = readWindows(argc, argv);
  // The interferogram sets the size, and the master and slave must match it exactly on both sides.
  const int32_t aLines = aZ.mRaster.getNrOfLinesPerImage(), aPixels = aZ.mRaster.getNrOfPixelsPerLine();
  for (const SCcInput *aInput : {&aM, &aS})
    if (aInput->mRaster.getNrOfLinesPerImage() != aLines || aInput->mRaster.getNrOfPixelsPerLine() != aPixels) {
      fdfTraceMessage("Error: %s is not the size of the interferogram (%d x %d)\n", aInput->mName.c_str(), aLines,
                      aPixels);
      TLRX_RAISE_F(CTLRX_ERR_SIZE_MISMATCH, "%.200s: %d x %d, the interferogram %d x %d", aInput->mName.c_str(),
                   aInput->mRaster.getNrOfLinesPerImage(), aInput->mRaster.getNrOfPixelsPerLine(), aLines, aPixels);
    }
  // The processing window is limited to this common size.
  readProcessingWindow(argc, argv, aLines, aPixels, aArgs);
  const int32_t aOutLines = aArgs.mYmax - aArgs.mYmin + 1, aOutPixels = aArgs.mXmax - aArgs.mXmin + 1;

  // The output uses the same dummy value in float for the cells and in double for the header.
  const float aNull = fdfGetDummyValue();
  CDescription aHeader;
  fdfMakeResultHeader(aHeader, aZ.mHeader, "FLOAT", "COHERENCE", fdfGetDummyValueDouble());
  fdfSetHeaderNumber(aHeader, "RasterInfo.NrOfLinesPerImage", aOutLines);
  fdfSetHeaderNumber(aHeader, "RasterInfo.NrOfPixelsPerLine", aOutPixels);
  // FilesList names the SLC images derived from the master and slave power names.
  fdfSetHeaderList(aHeader, "RasterInfo.FilesList", {slcName(aM.mName), slcName(aS.mName)});
  CResultRaster aOut(argv[4], aHeader);
  // Only one path runs. Both write every output line through CCcOutput in line order.
  if (aArgs.mLocal)
    CLocalPath(aZ, aM, aS, aSwitches, aOutLines, aArgs, aNull).run(aOut);
  else
    runPlain(aZ, aM, aS, aSwitches, aOutLines, aArgs, aNull, aOut);
  // The inputs are closed before the result header is committed.
  for (SCcInput *aInput : {&aZ, &aM, &aS})
    aInput->mRaster.close();
  fdfTraceMessage("\noutput lines:%d\n", aOutLines);
  fdfTraceMessage("writing new parameters to parameter file\n");
  aOut.commit(aHeader, CTLRX_ERR_FILE_COPY);
  return 0;
}

// Closing needs at least four arguments and deletes only the three inputs, never the output in
// argument 4.
int tlrx_cc_ave_close(int argc, char **argv) {
  if (argc - 1 < 4) {
    fdfTraceMessage("\nSHUT: %d arguments, 4 wanted: nothing removed\n", argc - 1);
    return 0;
  }
  fdfTraceMessage("\nSHUT\n");
  for (int i = 1; i <= 3; ++i)
    fdfDeleteRaster(argv[i], true, true);
  return 0;
}
