// tlrx_import: one band of a raster that GDAL reads (GeoTIFF, ENVI, a complex
// SLC in a TIFF, ...) into a headerless raster of this program with its
// header OUTPUT.sml and its ENVI header OUTPUT.hdr, ready for the commands.
//
// Everything is checked before anything is written: the band, the cell type,
// the map grid, the header values and that no file written is a file read.
// The raster is copied in blocks of lines under a temporary name, moved into
// place when complete and its header written last; a failure removes what
// was written. Exit status 0, 1 for a failure (one line on standard error
// naming the file or key), 2 for a bad command line.
#include "tlrx_cell_types.h"
#include "tlrx_description_xml.h"
#include "tlrx_envi_util.h"
#include "tlrx_enviroment.h"
#include "tlrx_errors.h"
#include "tlrx_generic_utility.h"
#include "tlrx_import_header.h"
#include "tlrx_import_options.h"
#include "tlrx_import_source.h"
#include "tlrx_pending_files.h"
#include "tlrx_platform.h"
#include "tlrx_result_files.h"
#include "tlrx_tool_runtime.h"

#include <cpl_error.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

// Cells held at a time: a block of lines of about this many bytes.
constexpr int64_t CTLRX_IMPORT_BLOCK_BYTES = 8 << 20;
constexpr int64_t CTLRX_IMPORT_GDAL_CACHE_BYTES = 32 << 20;

// An output the header writer would treat as a header, or write no ENVI
// header for, would not come out as a raster with both headers.
void refuseOutputName(const std::string &theOutput) {
  if (fdfHeaderFileName(theOutput) == theOutput || fdfIsEnviHeaderExcluded(theOutput))
    throw CImportError(theOutput + ": an output cannot be named like a header, GeoTIFF, orbit or parameter file");
}

// No file written (the raster, its headers) may be a file GDAL reads, however
// either is spelled (links, relative paths).
void refuseClashes(const std::string &theOutput, const CImportSource &theSource) {
  std::vector<std::string> aWrites = fdfHeaderFiles(theOutput);
  aWrites.insert(aWrites.begin(), theOutput);
  for (const std::string &aWrite : aWrites)
    for (const std::string &aRead : theSource.files())
      if (fdfSameFile(aWrite, aRead))
        throw CImportError(aWrite + " would overwrite the input file " + aRead);
}

// One line on standard error, whatever the message holds.
void reportFailure(std::string theMessage) {
  std::replace(theMessage.begin(), theMessage.end(), '\n', ' ');
  std::fprintf(stderr, "tlrx_import: error: %s\n", theMessage.c_str());
}

std::string describe(const CImportSource &theSource) {
  const SImportGeocoding &aGeo = theSource.geocoding();
  std::string aText = std::to_string(theSource.lines()) + " lines of " + std::to_string(theSource.pixels()) +
                      " pixels, " + fdfCellTypeName(theSource.cellType()) + ", ";
  if (aGeo.mKind == CTLRX_IMPORT_GEO_NONE)
    return aText + "not geocoded";
  return aText + "EPSG:" + std::to_string(aGeo.mEpsg);
}

void runImport(const SImportOptions &theOptions) {
  refuseOutputName(theOptions.mOutput);
  const CImportSource aSource(theOptions.mInput, theOptions.mBand);
  refuseClashes(theOptions.mOutput, aSource);
  CDescription aHeader;
  fdfBuildImportHeader(aSource, theOptions, aHeader);

  CResultRaster aResult(theOptions.mOutput, aHeader);
  const int64_t aLineBytes = fdfCellLineBytes(aSource.cellType(), aSource.pixels());
  const int32_t aBlock = static_cast<int32_t>(
      std::clamp<int64_t>(CTLRX_IMPORT_BLOCK_BYTES / aLineBytes, 1, aSource.lines()));
  std::vector<uint8_t> aCells(static_cast<size_t>(aBlock * aLineBytes));
  for (int32_t aFirst = 0; aFirst < aSource.lines(); aFirst += aBlock) {
    // SIGINT or SIGTERM stop the copy here, and the unwinding removes the part.
    if (const char *aSignal = fdfPendingInterruption())
      throw CImportError(theOptions.mOutput + ": interrupted by " + aSignal);
    const int32_t aCount = std::min(aBlock, aSource.lines() - aFirst);
    aSource.readLines(aFirst, aCount, aCells.data());
    aResult.file().writeRecords(aFirst, aCount, aCells.data());
  }
  aResult.commit(aHeader, CTLRX_ERR_FILE_WRITE);
  std::printf("tlrx_import: wrote %s: %s\n", theOptions.mOutput.c_str(), describe(aSource).c_str());
}

} // namespace

int main(int argc, char **argv) {
  SImportOptions aOptions;
  const int aStatus = fdfParseImportOptions(argc, argv, aOptions);
  if (aStatus >= 0)
    return aStatus;
  const std::string aConfiguration = fdfToolConfigurationFile();
  if (!fdfExistFile(aConfiguration.c_str())) {
    std::fprintf(stderr, "tlrx_import: error: no configuration: %s not found (set TELLURIX_INIT_DIR to its folder)\n",
                 aConfiguration.c_str());
    return CTLRX_IMPORT_EXIT_FAILURE;
  }
  // GDAL's messages become part of ours instead of lines of their own.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  GDALAllRegister();
  // Each block of lines is read once: GDAL's block cache (5 % of the memory
  // by default) would only hold up to that much of the image for nothing.
  GDALSetCacheMax64(CTLRX_IMPORT_GDAL_CACHE_BYTES);
  // The import has no batch files, and the runtime would announce a batch
  // folder on standard error, where only a failure may write.
  unsetenv("TELLURIX_BATCH_DIR");
  try {
    fdfStartToolRuntime("tlrx_import", "tlrx_import (Tellurix raster import)");
    fdfInstallInterruptionHandlers();
    runImport(aOptions);
  } catch (const CErrorExceptionManager &aError) {
    const std::string aText = aError.mSecondaryText[0] != '\0' ? aError.mSecondaryText : aError.mPrimaryText;
    reportFailure(std::string(aError.mMessage[0] != '\0' ? aError.mMessage : "no further detail") + ": " + aText +
                  " (code " + std::to_string(aError.mCode) + ")");
    return CTLRX_IMPORT_EXIT_FAILURE;
  } catch (const std::exception &aError) { // CImportError among them
    reportFailure(aError.what());
    return CTLRX_IMPORT_EXIT_FAILURE;
  }
  return 0;
}
