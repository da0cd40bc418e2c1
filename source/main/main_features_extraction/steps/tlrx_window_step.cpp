/*
 * Runs the window steps: CWindowStep checks the arguments and the window, loads one CWindowInput
 * per raster argument, opens them, and runLines drives CWindowBands over the first input's lines
 * before commit writes the result. The calls go in that order: constructor, windowArgument,
 * setWindow, addInputs, openInputs, runLines, commit. Each CWindowInput keeps its band of lines in
 * a ring indexed by line % rows, so a band that overlaps the previous one reads only its new
 * lines. The band-start callback fills the ring on the calling thread, and the terms callbacks
 * then read it from the worker threads.
 */
#include "tlrx_window_step.h"

#include "tlrx_cell_types.h"
#include "tlrx_description_xml.h"
#include "tlrx_enviroment.h"
#include "tlrx_errors.h"
#include "tlrx_header_numbers.h"
#include "tlrx_step_common.h"
#include "tlrx_result_files.h"
#include "tlrx_standard_header.h"
#include "tlrx_threads.h"

#include <algorithm>


namespace {

bool fdfIsComplexHeader(const CDescription &theHeader) {
  return fdfIsComplexCellType(fdfCellTypeFromName(fdfHeaderText(theHeader, "RasterInfo.CellType").c_str()));
}

} // namespace

// Both sides are checked against the same limits, and the message quotes both sizes: 3 x 501 under
// the clipped rule (3 .. 500) raises CTLRX_ERR_WINDOW_SIZE.
void fdfCheckWindowSize(int32_t theRows, int32_t theCols, const SWindowRule &theRule) {
  for (int32_t aSize : {theRows, theCols})
    if (aSize < theRule.mMinSize || aSize > theRule.mMaxSize)
      TLRX_RAISE_F(theRule.mSizeCode, "window %d x %d (rows x columns): each side from %d to %d", theRows, theCols,
                   theRule.mMinSize, theRule.mMaxSize);
}

// The units must equal "POWER" exactly; any complex cell type also counts as intensity, whatever
// its units say.
bool fdfDeliversIntensity(const CDescription &theHeader) {
  return fdfHeaderText(theHeader, "RasterInfo.DataUnits") == "POWER" || fdfIsComplexHeader(theHeader);
}

// The header and its counts are read here, before open(), so addInputs can compare the sizes of
// all inputs before any raster is opened.
CWindowInput::CWindowInput(const char *theName) : mName(theName) {
  fdfLoadInputHeader(mName, mHeader);
  mLines = fdfHeaderInteger(mHeader, "RasterInfo.NrOfLinesPerImage");
  mPixels = fdfHeaderInteger(mHeader, "RasterInfo.NrOfPixelsPerLine");
  mIntensity = fdfDeliversIntensity(mHeader);
}

void CWindowInput::open() {
  // The raster file checks the layout and the file size before anything is
  // sized by the header's counts.
  mRaster.open_read(mName.c_str(), mHeader);
  // No rows and an empty band until reserveLines, so row() raises for every line until a band has
  // been read.
  mRows = mBandFirst = mBandCount = 0;
  // This per-line flag scratch is used only by the complex read, which fills it one line at a
  // time.
  mValid.assign(static_cast<size_t>(mPixels), 0);
}

// Must run before reserveLines, because mParts decides whether mCells or mValues gets sized.
void CWindowInput::readParts() { mParts = fdfIsComplexHeader(mHeader); }

void CWindowInput::reserveLines(int32_t theLines) {
  // A negative count is clamped to 0; for example, 7 lines of 1000 pixels give 7000 cells in each
  // buffer.
  const size_t aCells = static_cast<size_t>(std::max(0, theLines)) * static_cast<size_t>(mPixels);
  if (mParts)
    mCells.resize(aCells);
  else
    mValues.resize(aCells);
  mMask.resize(aCells);
  mRows = std::max(0, theLines);
  // Resizing changes which row each line maps to, so the held band is dropped and the next
  // readBand reads every line again.
  mBandCount = 0;
}

size_t CWindowInput::row(int32_t theLine) const {
  if (theLine < mBandFirst || theLine >= mBandFirst + mBandCount)
    TLRX_RAISE_F(CTLRX_ERR_UNEXPECTED, "%.200s: line %d asked of the band of lines %d .. %d", mName.c_str(), theLine,
                 mBandFirst, mBandFirst + mBandCount - 1);
  return static_cast<size_t>(theLine % mRows) * static_cast<size_t>(mPixels);
}

// The mask is the raster rule's; the window measures then drop a NaN (or
// infinite) value as no data too, whatever the null (tlrx_window_measures.h).
void CWindowInput::readRow(int32_t theLine, size_t theRow) {
  const size_t aOffset = theRow * static_cast<size_t>(mPixels);
  if (!mParts) {
    mRaster.getValidMask(&mValues[aOffset], &mMask[aOffset], theLine);
    return;
  }
  mRaster.getComplexLine(&mCells[aOffset], theLine, 0, -1, mValid.data());
  // The byte flags of the complex read are widened into the int32 mask row.
  std::copy(mValid.begin(), mValid.end(), mMask.begin() + static_cast<std::ptrdiff_t>(aOffset));
}

// The rows of the lines of the new band are distinct (no more lines than
// rows), so reading the lines the old band lacks leaves the others in place.
void CWindowInput::readBand(int32_t theFirst, int32_t theCount) {
  // The buffers only grow; reserveLines empties the band, so the held range below becomes empty
  // and every line is read.
  if (theCount > mRows)
    reserveLines(theCount);
  const int32_t aHeldFirst = mBandFirst, aHeldEnd = mBandFirst + mBandCount;
  mBandFirst = theFirst;
  mBandCount = 0; // nothing to read from while the band changes (a read may fail)
  for (int32_t aLine = theFirst; aLine < theFirst + theCount; ++aLine)
    if (aLine < aHeldFirst || aLine >= aHeldEnd)
      readRow(aLine, static_cast<size_t>(aLine % mRows));
  mBandCount = theCount;
}

// The lines are compared first, so only the first mismatch is traced; the raise still carries both
// full sizes.
void fdfCheckSameSize(const CWindowInput &theFirst, const CWindowInput &theOther) {
  if (theOther.lines() != theFirst.lines())
    fdfTraceMessage("Error: The number of lines does not match (%d , %d)\n", theFirst.lines(), theOther.lines());
  else if (theOther.pixels() != theFirst.pixels())
    fdfTraceMessage("Error: The number of pixels per line does not match (%d , %d)\n", theFirst.pixels(),
                    theOther.pixels());
  else
    return;
  TLRX_RAISE_F(CTLRX_ERR_SIZE_MISMATCH, "%.200s: %d x %d, %.200s: %d x %d", theOther.name().c_str(), theOther.lines(),
               theOther.pixels(), theFirst.name().c_str(), theFirst.lines(), theFirst.pixels());
}

void fdfMakeWindowResultHeader(CDescription &theResult, const CDescription &theInput, double theNull,
                               const char *theUnits) {
  fdfMakeResultHeader(theResult, theInput, "FLOAT", theUnits, theNull);
}

void fdfStampPairInputs(CDescription &theResult, const CWindowInput &theFirst, const CWindowInput &theSecond) {
  fdfStampPairHeaders(theResult, theFirst.name(), theFirst.header(), theSecond.name(), theSecond.header());
}

void fdfTraceSignificantCount(double theNull, int64_t theCount) {
  fdfTraceMessage("Number of significant value (no equal to %g one) = %lld\n", theNull,
                  static_cast<long long>(theCount));
}

void fdfTracePairStepUsage(int theArgc, char **theArgv, bool theWithNorm) {
  fdfTraceMessage("Parameters Number = %d\n", theArgc);
  for (int i = 0; i < theArgc; ++i)
    fdfTraceMessage(" argv[%d] = %s\n", i, theArgv[i]);
  fdfTraceMessage("Usage: %s <input> <output> <int_par> [ref_image]\n"
                  "  input\t1\t\t  input image 1 file name\n"
                  "  input\t2\t\t  input image 2 file name\n"
                  "%s"
                  "  output  \t\t  output image file name, float\n"
                  "  dummy           dummy value \n"
                  "  row             rows number in texture window \n"
                  "  col             cols number in texture window \n",
                  theArgc > 0 ? theArgv[0] : "", theWithNorm ? "  input\tnorm      input normalized file name\n" : "");
}

// The banner is traced before the count check, so even a failed run shows which step was started.
CWindowStep::CWindowStep(int theArgc, char **theArgv, const SWindowStepSyntax &theSyntax)
    : mArgc(theArgc), mArgv(theArgv), mRule(theSyntax.mRule) {
  fdfTraceMessage("%s", theSyntax.mBanner);
  if (theArgc < theSyntax.mArguments + 1)
    theSyntax.mUsage(theArgc, theArgv);
  fdfCheckArgumentCount(theArgc, theSyntax.mArguments, theSyntax.mProgram, theSyntax.mMissingCode);
}

// Reading mArgv[theIndex] relies on the constructor's count check for indices up to the syntax's
// argument count.
int32_t CWindowStep::windowArgument(int theIndex, const char *theWhat) const {
  return fdfIntegerToken(mArgv[theIndex], theWhat, mRule.mSizeCode);
}

double CWindowStep::realArgument(int theIndex, const char *theWhat, int32_t theCode) const {
  return fdfRealToken(mArgv[theIndex], theWhat, theCode);
}

void CWindowStep::setWindow(int32_t theRows, int32_t theCols) {
  fdfCheckWindowSize(theRows, theCols, mRule);
  // The border comes from the rule, so a step picks clipped or null edges only through its syntax.
  mShape = SWindowShape{theRows, theCols, mRule.mBorder};
}

// Every header is loaded before any size is compared, so a missing header raises before a size
// mismatch does.
void CWindowStep::addInputs(std::initializer_list<int> theIndices) {
  for (int aIndex : theIndices)
    mInputs.push_back(std::make_unique<CWindowInput>(mArgv[aIndex]));
  for (size_t i = 1; i < mInputs.size(); ++i)
    fdfCheckSameSize(*mInputs[0], *mInputs[i]);
}

void CWindowStep::openInputs() {
  for (const auto &aInput : mInputs)
    aInput->open();
}

int CWindowStep::threads() const { return fdfThreadCount(); }

void CWindowStep::runLines(CResultRaster &theOutput, int theChannels, const TLRXWindowTerms &theTerms,
                           const TLRXWindowValues &theValues) {
  CWindowInput &aFirst = *mInputs[0];
  const int32_t aLines = aFirst.lines();
  // The band plan is built from the window shape, the first input's size, the channel count and
  // the thread count.
  CWindowBands aBands(mShape, aLines, aFirst.pixels(), theChannels, threads(), fdfParallelFor);
  CBandLines<float> aOut(aBands.plan().mBand, aFirst.pixels());
  // Every input is sized to the input lines the plan's band needs.
  for (const auto &aInput : mInputs)
    aInput->reserveLines(aBands.plan().bandInputLines());
  CLineProgress aProgress(97.0, 2);
  // The four callbacks run per band in this order: read the band on the calling thread, compute
  // terms per input line, compute values per output line with the thread index, then write the
  // band.
  aBands.run(
      [&](const SLineBand &theBand) {
        // Progress is reported for every line of the band before the band is read.
        for (int32_t l = theBand.mFirst; l < theBand.mFirst + theBand.mCount; ++l)
          aProgress.update(l, aLines);
        for (const auto &aInput : mInputs)
          aInput->readBand(theBand.mInFirst, theBand.mInCount);
      },
      [&](CWindowRing &theRing, int32_t theLine, int) {
        theTerms(theLine, theRing.termArrays().data(), theRing.centre(theLine));
      },
      [&](CWindowRing &theRing, int32_t theLine, int theThread) {
        theValues(theThread, theRing.columnArrays().data(), theRing.centre(theLine), aOut.line(theLine));
      },
      [&](const SLineBand &theBand) {
        // The lines are written in ascending order, only after all blocks of the band have filled
        // aOut.
        for (int32_t l = theBand.mFirst; l < theBand.mFirst + theBand.mCount; ++l)
          theOutput.file().putLine(l, aOut.line(l));
      });
  // The inputs are closed once the last band is written, before the caller commits.
  for (const auto &aInput : mInputs)
    aInput->close();
}

void CWindowStep::commit(CResultRaster &theOutput, CDescription &theHeader) {
  fdfTraceMessage("writing the output parameter file %s\n", theOutput.name().c_str());
  // A failed commit raises CTLRX_ERR_FILE_COPY.
  theOutput.commit(theHeader, CTLRX_ERR_FILE_COPY);
}
