/*
 * Supports the tests: a temporary folder per fixture, whole-file read and write helpers, and an
 * environment that points the library at the build configuration and the work folder. Built
 * programs run through a shell with a controlled environment, and their merged output and exit
 * status are captured. Test rasters are written and read through the library's raster file, with
 * the header written after the cells. tlrxStartLibraryEnvironment must run before any library
 * call. CTestThreads overrides the thread count for its own lifetime.
 */
#include "tlrx_test_support.h"

#include "tlrx_envi_util.h"

#include "tlrx_enviroment.h"
#include "tlrx_errors.h"
#include "tlrx_run_lock.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

CTempDir::CTempDir() {
  char aTemplate[] = "/tmp/tlrx_test_XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so the template must be a writable array.
  const char *aDir = mkdtemp(aTemplate);
  if (aDir == nullptr)
    throw std::runtime_error("mkdtemp failed");
  // The trailing slash lets callers append file names directly.
  mPath = std::string(aDir) + "/";
}

CTempDir::~CTempDir() {
  // When TLRX_KEEP_TEST_DIRS is set to any value, the folder is kept for inspection.
  if (std::getenv("TLRX_KEEP_TEST_DIRS") == nullptr)
    std::system(("rm -rf '" + mPath + "'").c_str());
}

std::string tlrxReadFile(const std::string &thePath) {
  // Reads in binary mode, so the text comes back byte for byte.
  std::ifstream aIn(thePath, std::ios::binary);
  std::ostringstream aText;
  aText << aIn.rdbuf();
  return aText.str();
}

void tlrxWriteFile(const std::string &thePath, const std::string &theContent) {
  std::ofstream aOut(thePath, std::ios::binary | std::ios::trunc);
  // trunc replaces any earlier content, and binary keeps the newlines exactly as given.
  aOut << theContent;
}

bool tlrxFileExists(const std::string &thePath) {
  struct stat aStat;
  return stat(thePath.c_str(), &aStat) == 0;
}

std::vector<std::string> tlrxReadLines(const std::string &thePath) {
  std::vector<std::string> aLines;
  std::ifstream aIn(thePath);
  // getline strips the newlines, and a last line without one is still kept.
  for (std::string aLine; std::getline(aIn, aLine);)
    aLines.push_back(aLine);
  return aLines;
}

std::string tlrxBuildDir() { return TLRX_TEST_BUILD_DIR; }
std::string tlrxBinPath(const std::string &theName) { return tlrxBuildDir() + "/bin/" + theName; }
std::string tlrxConfigDir() { return tlrxBuildDir() + "/etc/tellurix"; }
std::string tlrxDataDir() { return TLRX_TEST_DATA_DIR; }

void tlrxStartLibraryEnvironment(const std::string &theWorkDir) {
  setenv("TELLURIX_INIT_DIR", tlrxConfigDir().c_str(), 1);
  setenv("TELLURIX_WORKING_DIR", theWorkDir.c_str(), 1);
  setenv("TELLURIX_BATCH_DIR", theWorkDir.c_str(), 1);
  // Left unset so that a working file from an outer environment does not leak into the tests.
  unsetenv("TELLURIX_WORKING_FILE");
  fdfInitEnvironment(true, "Tellurix test banner");
  // The runs a test starts use the same folder.
  fdfUnlockRunFolders();
  fdfInstallEnviHeaderWriter();
}

void tlrxWriteConfiguration(const std::string &theDir, const std::map<int, std::string> &theReplace, int theLines) {
  std::vector<std::string> aLines = tlrxReadLines(tlrxConfigDir() + "/Tellurix_configuration.ini");
  std::ostringstream aOut;
  for (int i = 0; i < theLines && i < static_cast<int>(aLines.size()); ++i) {
    auto aFound = theReplace.find(i + 1);
    aOut << (aFound != theReplace.end() ? aFound->second : aLines[i]) << "\n";
  }
  tlrxWriteFile(theDir + "/Tellurix_configuration.ini", aOut.str());
}

// Single-quotes the text for the shell; each quote inside becomes '\'' (close, escaped quote,
// reopen), so a'b gives 'a'\''b'.
static std::string tlrxQuote(const std::string &theText) {
  std::string aOut = "'";
  for (char aChar : theText)
    aOut += aChar == '\'' ? std::string("'\\''") : std::string(1, aChar);
  return aOut + "'";
}

// "cd DIR && exec env ... PROGRAM ARGS": the shell becomes the program, so
// a started run's process id is the program's own.
static std::string tlrxShellCommand(const std::string &theProgram, const std::vector<std::string> &theArgs,
                                    const std::string &theWorkDir, const std::map<std::string, std::string> &theEnv) {
  // The defaults come first, and theEnv overrides them; an empty value means the variable is
  // unset.
  std::map<std::string, std::string> aEnv = {{"TELLURIX_INIT_DIR", tlrxConfigDir()},
                                             {"TELLURIX_WORKING_DIR", theWorkDir},
                                             {"TELLURIX_BATCH_DIR", theWorkDir},
                                             {"TELLURIX_WORKING_FILE", ""}};
  for (const auto &aEntry : theEnv)
    aEnv[aEntry.first] = aEntry.second;
  std::string aCommand = "cd " + tlrxQuote(theWorkDir) + " && exec env";
  // env takes its -u options before the assignments.
  for (const auto &aEntry : aEnv)
    if (aEntry.second.empty())
      aCommand += " -u " + aEntry.first;
  for (const auto &aEntry : aEnv)
    if (!aEntry.second.empty())
      aCommand += " " + aEntry.first + "=" + tlrxQuote(aEntry.second);
  // A bare name resolves into the build's bin folder, while a name containing '/' is used as
  // given.
  aCommand += " " + tlrxQuote(theProgram.find('/') == std::string::npos ? tlrxBinPath(theProgram) : theProgram);
  for (const std::string &aArg : theArgs)
    aCommand += " " + tlrxQuote(aArg);
  return aCommand;
}

static int tlrxExitStatus(int theStatus) {
  // A run killed by a signal reports 128 plus the signal number, as shells do: SIGKILL (9) gives
  // 137.
  return WIFEXITED(theStatus) ? WEXITSTATUS(theStatus) : 128 + WTERMSIG(theStatus);
}

STLRXRun tlrxRun(const std::string &theProgram, const std::vector<std::string> &theArgs,
                 const std::string &theWorkDir, const std::map<std::string, std::string> &theEnv) {
  // Stdin comes from /dev/null, so a program never waits for input, and stderr is merged into the
  // captured output.
  const std::string aCommand = tlrxShellCommand(theProgram, theArgs, theWorkDir, theEnv) + " </dev/null 2>&1";
  STLRXRun aRun;
  FILE *aPipe = popen(aCommand.c_str(), "r");
  if (aPipe == nullptr)
    return aRun;
  char aBuffer[4096];
  size_t aRead;
  while ((aRead = fread(aBuffer, 1, sizeof aBuffer, aPipe)) > 0)
    aRun.mOutput.append(aBuffer, aRead);
  // pclose waits for the program to end, and its status is then decoded.
  aRun.mExitStatus = tlrxExitStatus(pclose(aPipe));
  return aRun;
}

STLRXRun tlrxRunMain(const std::string &theCommandLine, const std::string &theWorkDir,
                     const std::map<std::string, std::string> &theEnv) {
  // The whole command line goes to main_features_extraction as a single argument.
  return tlrxRun("main_features_extraction", {theCommandLine}, theWorkDir, theEnv);
}

#include "tlrx_description_xml.h"
#include "tlrx_raster_file.h"
#include "tlrx_standard_header.h"

// The header fields are set first, then the cells are written, then the header file is written
// after the data.
void tlrxWriteTestRaster(const std::string &theName, const STLRXTestRaster &theRaster) {
  CDescription aHeader;
  fdfDeclareStandardHeader(aHeader);
  aHeader.getField("RasterInfo.NrOfLinesPerImage").setInteger(theRaster.mLines);
  aHeader.getField("RasterInfo.NrOfPixelsPerLine").setInteger(theRaster.mPixels);
  aHeader.getField("RasterInfo.CellType").setString(theRaster.mCellType.c_str());
  aHeader.getField("RasterInfo.DataUnits").setString(theRaster.mDataUnits.c_str());
  aHeader.getField("RasterInfo.HeaderOffset").setInteger(0);
  aHeader.getField("RasterInfo.RowPrefix").setInteger(0);
  aHeader.getField("RasterInfo.RowSuffix").setInteger(0);
  if (theRaster.mHasNull)
    aHeader.getField("RasterInfo.NullCellValue").setDouble(theRaster.mNull);
  if (!theRaster.mAcquisitionTime.empty())
    fdfStampOtherInfo(aHeader, "ACQUISITION TIME", theRaster.mAcquisitionTime.c_str());
  CRasterFile aFile;
  aFile.open_write(theName.c_str(), aHeader);
  // The cell type as the file resolved it from the header's CellType name chooses the encoding
  // below.
  const int32_t aCellType = aFile.getCellType();
  // When mCells is non-empty, the raster is written as complex lines and mValues is ignored.
  if (!theRaster.mCells.empty()) {
    for (int l = 0; l < theRaster.mLines; ++l)
      aFile.putComplexLine(l, theRaster.mCells.data() + static_cast<size_t>(l) * theRaster.mPixels);
    aFile.close();
    fdfWriteStandardHeader(theName.c_str(), aHeader, true);
    return;
  }
  // One line buffer, sized in bytes by the cell type and reused for every line.
  std::vector<uint8_t> aLine(static_cast<size_t>(fdfCellLineBytes(aCellType, theRaster.mPixels)));
  for (int l = 0; l < theRaster.mLines; ++l) {
    for (int p = 0; p < theRaster.mPixels; ++p) {
      // at() throws when mValues holds fewer than lines x pixels values.
      const double aValue = theRaster.mValues.at(static_cast<size_t>(l) * theRaster.mPixels + p);
      switch (aCellType) {
      case CTLRX_CELL_FLOAT: reinterpret_cast<float *>(aLine.data())[p] = static_cast<float>(aValue); break;
      case CTLRX_CELL_DOUBLE: reinterpret_cast<double *>(aLine.data())[p] = aValue; break;
      case CTLRX_CELL_SHORT: reinterpret_cast<int16_t *>(aLine.data())[p] = static_cast<int16_t>(aValue); break;
      case CTLRX_CELL_UNSIGNED_SHORT: reinterpret_cast<uint16_t *>(aLine.data())[p] = static_cast<uint16_t>(aValue); break;
      case CTLRX_CELL_UNSIGNED_BYTE: aLine[p] = static_cast<uint8_t>(aValue); break;
      // Any other cell type throws before anything is written for that line.
      default: throw std::runtime_error("tlrxWriteTestRaster: unsupported cell type " + theRaster.mCellType);
      }
    }
    aFile.putLine(l, aLine.data());
  }
  aFile.close();
  fdfWriteStandardHeader(theName.c_str(), aHeader, true);
}

std::vector<double> tlrxReadTestRaster(const std::string &theName) {
  CRasterFile aFile;
  aFile.open_read(theName.c_str());
  const int32_t aPixels = aFile.getNrOfPixelsPerLine();
  // Each line is read through getLine into doubles, whatever the file's cell type.
  std::vector<double> aValues(static_cast<size_t>(aFile.getNrOfLinesPerImage()) * aPixels);
  for (int32_t l = 0; l < aFile.getNrOfLinesPerImage(); ++l)
    aFile.getLine(&aValues[static_cast<size_t>(l) * aPixels], l);
  aFile.close();
  return aValues;
}

#include "tlrx_threads.h"

CTestThreads::CTestThreads(const std::string &theValue) {
  // An empty value removes the override; the count is then reset so it is taken afresh under the
  // new setting.
  if (theValue.empty())
    unsetenv("TELLURIX_THREADS");
  else
    setenv("TELLURIX_THREADS", theValue.c_str(), 1);
  fdfResetThreadCount();
}

CTestThreads::~CTestThreads() {
  // The variable is always removed here; any value set before the constructor is not restored.
  unsetenv("TELLURIX_THREADS");
  fdfResetThreadCount();
}
