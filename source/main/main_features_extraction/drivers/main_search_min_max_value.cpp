// Min and max over a stack: one pass over the lines of every input, in
// chronological order. A pixel that is no data in any input is no data in
// every result (value N, date class 0); ties keep the earlier date.
#include "main_search_min_max_value.h"

#include "tlrx_acquisition_dates.h"
#include "tlrx_command_help.h"
#include "tlrx_description_xml.h"
#include "tlrx_driver_guard.h"
#include "tlrx_enviroment.h"
#include "tlrx_errors.h"
#include "tlrx_step_common.h"
#include "tlrx_generic_utility.h"
#include "tlrx_min_max_line.h"
#include "tlrx_raster_to_geotiff.h"
#include "tlrx_raster_file.h"
#include "tlrx_result_files.h"
#include "tlrx_standard_header.h"
#include "tlrx_line_bands.h"
#include "tlrx_threads.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Writes the per-pixel minimum, the maximum and the date class of each over a stack of at least
// two equally sized rasters. Headers are prepared first: the value results get FLOAT numbers, and
// the date results get a class image with one class per date and a palette. Then the four results
// are created and the lines flow through fdfRunBands. A band of lines is read from every input,
// fdfMinMaxLine reduces each line with a thread index, and the band is written to all four
// results. The token positions below index the argument file, and the others are not read.
constexpr int CTLRX_MINMAX_TOKENS = 9;
constexpr int CTLRX_MINMAX_LIST = 0;
constexpr int CTLRX_MINMAX_ROOT = 1;
constexpr int CTLRX_MINMAX_TIFF = 7;
constexpr int CTLRX_MINMAX_SATURATION = 8;
// This is the size of each TIFF colour table; classes at or above it get no colour.
constexpr int CTLRX_PALETTE_SIZE = 256;
// Lines per piece of parallel work.
constexpr int32_t CTLRX_MINMAX_BLOCK_LINES = 8;

// The four results, in the order they are written and converted.
const char *const sResultSuffixes[4] = {"_min", "_max", "_min_date", "_max_date"};

// An absent field is left absent rather than created.
void fdfClearField(CDescription &theHeader, const char *theKey) {
  if (CDescriptionField *aField = theHeader.findField(theKey))
    aField->clear();
}

void fdfMakeValueHeader(CDescription &theHeader) {
  for (const char *aKey : {"RasterInfo.TiffLUTRed", "RasterInfo.TiffLUTGreen", "RasterInfo.TiffLUTBlue"})
    fdfClearField(theHeader, aKey);
  fdfSetHeaderText(theHeader, "RasterInfo.CellType", "FLOAT");
  fdfSetHeaderText(theHeader, "RasterInfo.DataUnits", "NUMBER");
}

// Class 0 is "No classified" and class i is the i-th date. Three dates give four classes with
// values 0 to 3 and four names. Every palette entry starts black, so class 0 and every entry past
// the last class stay (0, 0, 0).
void fdfMakeDateHeader(CDescription &theHeader, const std::vector<STLRXDate> &theDates) {
  const int32_t aClasses = static_cast<int32_t>(theDates.size()) + 1;
  fdfSetHeaderText(theHeader, "RasterInfo.DataUnits", "CLASSIFICATION");
  CDescriptionField &aData = theHeader.getField("RasterInfo.ClassificationData");
  aData.setNumberOfElements(aClasses);
  std::vector<std::string> aNames = {"No classified"};
  for (int32_t i = 0; i < aClasses; ++i)
    aData.setInteger(i, i);
  for (const STLRXDate &aDate : theDates)
    aNames.push_back(fdfDateText(aDate));
  fdfSetHeaderList(theHeader, "RasterInfo.ClassificationName", aNames);
  CDescriptionField &aRed = theHeader.getField("RasterInfo.TiffLUTRed");
  CDescriptionField &aGreen = theHeader.getField("RasterInfo.TiffLUTGreen");
  CDescriptionField &aBlue = theHeader.getField("RasterInfo.TiffLUTBlue");
  for (CDescriptionField *aLut : {&aRed, &aGreen, &aBlue}) {
    aLut->setNumberOfElements(CTLRX_PALETTE_SIZE);
    for (int32_t i = 0; i < CTLRX_PALETTE_SIZE; ++i)
      aLut->setInteger(i, 0);
  }
  // This also stops at the palette size, so a stack of 300 dates colours classes 1 to 255 only.
  for (int32_t i = 1; i < aClasses && i < CTLRX_PALETTE_SIZE; ++i) {
    int aR, aG, aB;
    fdfDateClassColour(i, aR, aG, aB);
    aRed.setInteger(i, aR);
    aGreen.setInteger(i, aG);
    aBlue.setInteger(i, aB);
  }
}


int32_t fdfRunMinMax(const char *theArguments) {
  const std::vector<std::string> aTokens = fdfStartArgumentCommand(theArguments, "Min and Max");
  fdfRequireTokens(aTokens, theArguments, "main_min_and_max#", CTLRX_MINMAX_TOKENS);
  const bool aTiff = fdfIsSwitchOn(aTokens[CTLRX_MINMAX_TIFF]);
  // A bad saturation stops the run before any result is written.
  const double aSaturation =
      aTiff ? fdfRealToken(aTokens[CTLRX_MINMAX_SATURATION].c_str(), "saturation", CTLRX_ERR_PARAMETER_FILE) : 0.0;
  std::vector<std::string> aNames = fdfReadNameList(aTokens[CTLRX_MINMAX_LIST].c_str());
  if (aNames.size() < 2) {
    fdfTraceMessage("aNumberOfFiles = %d\n", static_cast<int>(aNames.size()));
    TLRX_RAISE(CTLRX_ERR_ARGUMENTS, aTokens[CTLRX_MINMAX_LIST].c_str());
  }
  const int32_t aInputs = static_cast<int32_t>(aNames.size());

  CDescription aValueHeader;
  fdfLoadInputHeader(aNames[0], aValueHeader);
  // This runs before the inputs are opened, so the opening order below is whatever aNames holds
  // after this call.
  const std::vector<STLRXDate> aDates = fdfOrderChronologically(aNames);

  const std::string &aRoot = aTokens[CTLRX_MINMAX_ROOT];
  std::vector<std::string> aResults;
  CRunFiles aFiles;
  aFiles.addRead(theArguments);
  aFiles.addRead(aTokens[CTLRX_MINMAX_LIST]);
  for (const char *aSuffix : sResultSuffixes) {
    aResults.push_back(aRoot + aSuffix);
    aFiles.addResult(aResults.back(), aTiff);
  }
  for (const std::string &aName : aNames)
    aFiles.addInput(aName);
  aFiles.refuseClashes(CTLRX_ERR_ARGUMENTS);
  fdfMakeValueHeader(aValueHeader);
  CDescription aDateHeader;
  fdfDeclareStandardHeader(aDateHeader);
  // The assignment replaces the declared header. The date header therefore starts as a copy of the
  // value header, keeping its FLOAT cell type, and only the fields fdfMakeDateHeader sets differ.
  aDateHeader = aValueHeader;
  fdfMakeDateHeader(aDateHeader, aDates);
  // This is indexed like sResultSuffixes: the two value results share one header, and the two date
  // results share the other.
  CDescription *const aHeaders[4] = {&aValueHeader, &aValueHeader, &aDateHeader, &aDateHeader};

  std::vector<std::unique_ptr<CRasterFile>> aIn;
  std::vector<double> aNulls;
  for (int32_t i = 0; i < aInputs; ++i) {
    aIn.push_back(std::make_unique<CRasterFile>());
    aIn[i]->open_read(aNames[i].c_str());
    // Each input keeps its own no-data value. The checks below compare every input with the first
    // and raise on the first mismatch.
    aNulls.push_back(aIn[i]->getDummyVal());
    if (aIn[i]->getNrOfLinesPerImage() != aIn[0]->getNrOfLinesPerImage())
      TLRX_RAISE(CTLRX_ERR_LINES_DIFFER, aNames[i].c_str());
    if (aIn[i]->getNrOfPixelsPerLine() != aIn[0]->getNrOfPixelsPerLine())
      TLRX_RAISE(CTLRX_ERR_PIXELS_DIFFER, aNames[i].c_str());
  }
  const int32_t aLines = aIn[0]->getNrOfLinesPerImage();
  const int32_t aPixels = aIn[0]->getNrOfPixelsPerLine();
  std::vector<std::unique_ptr<CResultRaster>> aOut;
  for (int k = 0; k < 4; ++k) {
    aOut.push_back(std::make_unique<CResultRaster>(aResults[k], *aHeaders[k]));
  }
  // Every result writes the first result's no-data value, as a float, for a no-data pixel.
  const float aNull = static_cast<float>(aOut[0]->file().getDummyVal());

  const SBandPlan aPlan = fdfLineBandPlan(aLines, CTLRX_MINMAX_BLOCK_LINES, fdfThreadCount());
  // Each buffer holds aPlan.mBand lines of aPixels values and is indexed by absolute line number
  // through line(l).
  std::vector<CBandLines<float>> aInBand(static_cast<size_t>(aInputs), CBandLines<float>(aPlan.mBand, aPixels));
  std::vector<CBandLines<float>> aOutBand(4, CBandLines<float>(aPlan.mBand, aPixels));
  // Per thread: the input lines of the pixel row in hand and the validity flags.
  const size_t aThreads = static_cast<size_t>(fdfThreadCount());
  std::vector<std::vector<const float *>> aRows(aThreads, std::vector<const float *>(aInBand.size()));
  // There is one row of pointers and one set of validity flags per thread index, so workers never
  // share scratch space. The thread index passed below must be under fdfThreadCount().
  std::vector<std::vector<uint8_t>> aValid(aThreads, std::vector<uint8_t>(aPixels));
  CLineProgress aProgress(50.0);
  // The first callback reads a band from every input and updates the progress. The second computes
  // lines by thread index. The third writes the band's lines to all four results.
  fdfRunBands(
      aPlan, fdfParallelFor,
      [&](const SLineBand &theBand) {
        for (int32_t l = theBand.mFirst; l < theBand.mFirst + theBand.mCount; ++l) {
          aProgress.update(l, aLines);
          for (int32_t i = 0; i < aInputs; ++i)
            aIn[i]->getLine(aInBand[i].line(l), l);
        }
      },
      [&](int32_t theFirst, int32_t theCount, int theThread) {
        std::vector<const float *> &aLineRows = aRows[static_cast<size_t>(theThread)];
        for (int32_t l = theFirst; l < theFirst + theCount; ++l) {
          for (size_t i = 0; i < aInBand.size(); ++i)
            aLineRows[i] = aInBand[i].line(l);
          fdfMinMaxLine(aLineRows, aNulls, aPixels, aNull, aValid[static_cast<size_t>(theThread)],
                        {aOutBand[0].line(l), aOutBand[1].line(l), aOutBand[2].line(l), aOutBand[3].line(l)});
        }
      },
      [&](const SLineBand &theBand) {
        for (int32_t l = theBand.mFirst; l < theBand.mFirst + theBand.mCount; ++l)
          for (int k = 0; k < 4; ++k)
            aOut[k]->file().putLine(l, aOutBand[static_cast<size_t>(k)].line(l));
      });
  // Inputs are closed, and then each result is committed with its own header; a failed commit
  // raises the file-write error.
  for (auto &aRaster : aIn)
    aRaster->close();
  for (int k = 0; k < 4; ++k)
    aOut[k]->commit(*aHeaders[k], CTLRX_ERR_FILE_WRITE);

  // Each quick-look resets the progress and reuses the saturation checked at the start.
  if (aTiff)
    for (const std::string &aResult : aResults) {
      fdfSetProcessName("Generate tiff ...");
      getAndSetPerc(-1, 0, nullptr);
      fdfRasterQuickLook(aResult.c_str(), aSaturation);
    }
  return 0;
}

} // namespace


void fdfDateClassColour(int theClass, int &theRed, int &theGreen, int &theBlue) {
  // Class 1 gives (105, 15, 155) and class 30 gives (100, 200, 200). Red stays in 100 to 249,
  // green in 0 to 245 and blue in 150 to 249.
  theRed = (5 * theClass) % 150 + 100;
  theGreen = (15 * theClass) % 250;
  theBlue = (5 * theClass) % 100 + 150;
}

int32_t main_search_min_max_value(const char *theArguments) { return fdfRunGuardedDriver(fdfRunMinMax, theArguments); }
