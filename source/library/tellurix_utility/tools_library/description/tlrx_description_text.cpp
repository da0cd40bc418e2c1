// Text form of descriptions: reading one section's block and rewriting a
// file with one section's block replaced.
#include "tlrx_description_text.h"

#include "tlrx_description_file_lines.h"
#include "tlrx_enviroment.h"
#include "tlrx_errors.h"
#include "tlrx_generic_utility.h"
#include "tlrx_xml_element_tree.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Deleter for CFilePtr, so the file is closed on every return path and also while an exception
// from the value reader unwinds.
struct SFileCloser {
  void operator()(FILE *theFile) const { std::fclose(theFile); }
};
using CFilePtr = std::unique_ptr<FILE, SFileCloser>;

// Blanks, tabs and both line-end characters separate tokens inside brace values.
bool isDelimiter(char theChar) { return theChar == ' ' || theChar == '\t' || theChar == '\r' || theChar == '\n'; }

// Everything before the first line feed or carriage return.
std::string_view cutLine(std::string_view theLine) {
  // Handles both LF and CRLF files, e.g. "Gain=3\r\n" becomes "Gain=3".
  const size_t aEnd = theLine.find_first_of("\r\n");
  return aEnd == std::string_view::npos ? theLine : theLine.substr(0, aEnd);
}

// First token of theText, delimited by any character of theDelimiters.
std::string_view firstToken(std::string_view theText, const char *theDelimiters) {
  // An empty view comes back when theText holds only delimiters; for example firstToken("  Gain =
  // 3", "\t =") yields "Gain".
  const size_t aBegin = theText.find_first_not_of(theDelimiters);
  if (aBegin == std::string_view::npos)
    return {};
  const size_t aEnd = theText.find_first_of(theDelimiters, aBegin);
  return theText.substr(aBegin, aEnd == std::string_view::npos ? std::string_view::npos : aEnd - aBegin);
}

// A section header line: "[" in the first or second character.
bool isHeaderLine(std::string_view theLine) {
  // The second-character test lets one leading character stand before the bracket, so "
  // [RasterInfo]" counts as a header line too.
  return (!theLine.empty() && theLine[0] == '[') || (theLine.size() > 1 && theLine[1] == '[');
}

// Brackets and blanks are delimiters, so "[ RasterInfo ] comment" and "[RasterInfo]" both yield
// "RasterInfo".
std::string_view headerName(std::string_view theLine) { return firstToken(theLine, "\t []"); }

// ------------------------------------------------------------ reading

// The groups of a "{...}" value: flat tokens, or one group per "{...}".
struct SBraceValue {
  // Filled for a one-level value such as "{1 2 3}".
  std::vector<std::string_view> mFlat;
  // Filled for a nested value such as "{{1 2} {3 4}}", giving one inner vector per group.
  std::vector<std::vector<std::string_view>> mGroups;
};

// Scans the text once, left to right, with mPos as the cursor. The tokens it returns are views
// into the caller's text, so that text must outlive the SBraceValue.
class CBraceParser {
public:
  CBraceParser(std::string_view theText, bool theQuoted) : mText(theText), mQuoted(theQuoted) {}

  // theText must start with "{" (after blanks). False when it does not, or
  // when flat tokens and groups are mixed.
  bool parse(SBraceValue &theValue) {
    skipDelimiters();
    if (mPos >= mText.size() || mText[mPos] != '{')
      return false;
    ++mPos;
    for (;;) {
      skipDelimiters();
      // A missing closing brace simply ends the scan at the end of the text; this is not treated
      // as a failure.
      if (mPos >= mText.size() || mText[mPos] == '}')
        break;
      if (mText[mPos] == '{') {
        ++mPos;
        theValue.mGroups.emplace_back();
        readTokens(theValue.mGroups.back());
      } else {
        theValue.mFlat.push_back(token());
      }
    }
    // Mixed input such as "{1 {2 3}}" is refused. "{}" leaves both lists empty and still succeeds.
    return theValue.mFlat.empty() || theValue.mGroups.empty();
  }

private:
  void skipDelimiters() {
    while (mPos < mText.size() && isDelimiter(mText[mPos]))
      ++mPos;
  }
  // Tokens up to the closing "}" of a group.
  void readTokens(std::vector<std::string_view> &theTokens) {
    for (;;) {
      skipDelimiters();
      if (mPos >= mText.size())
        return;
      if (mText[mPos] == '}') {
        ++mPos;
        return;
      }
      theTokens.push_back(token());
    }
  }
  // One token; a quoted one ends at a double quote followed by a delimiter,
  // a brace or the end, so blanks and braces may stand inside it.
  std::string_view token() {
    // Quoting is honoured only for string fields: `{"a b" c}` gives the tokens `a b` and `c`. A
    // quote that is never closed takes the rest of the text.
    if (mQuoted && mText[mPos] == '"') {
      const size_t aBegin = mPos + 1;
      for (size_t i = aBegin; i < mText.size(); ++i) {
        if (mText[i] == '"' && (i + 1 == mText.size() || isDelimiter(mText[i + 1]) || mText[i + 1] == '}' ||
                                mText[i + 1] == '{')) {
          mPos = i + 1;
          return mText.substr(aBegin, i - aBegin);
        }
      }
      mPos = mText.size();
      return mText.substr(aBegin);
    }
    const size_t aBegin = mPos;
    while (mPos < mText.size() && !isDelimiter(mText[mPos]) && mText[mPos] != '}' && mText[mPos] != '{')
      ++mPos;
    // This step keeps the cursor moving, so a "{" nested one level deeper becomes a one-character
    // token instead of looping forever.
    if (mPos == aBegin) // a lone "{" inside a group
      ++mPos;
    return mText.substr(aBegin, mPos - aBegin);
  }

  std::string_view mText;
  bool mQuoted;
  size_t mPos = 0;
};

class CTextValueReader {
public:
  // The section is kept only so that it can be printed before an unrecognised shape raises.
  explicit CTextValueReader(const CDescriptionSection &theSection) : mSection(theSection) {}

  // Checks run in a fixed order: struct dispatch, then the shape range, then the value type. Only
  // after that is the value parsed for the field's shape. Every cell goes through setCell.
  void read(CDescriptionField &theField, std::string_view theValue) {
    const int32_t aType = theField.getValueType();
    const int32_t aShape = theField.getShape();
    if (aShape == CTLRX_DS_MULTIPLE) {
      readStruct(theField, theValue);
      return;
    }
    if (aShape < CTLRX_DS_SCALAR || aShape > CTLRX_DS_MATRIX) {
      mSection.print(true);
      TLRX_RAISE(CTLRX_ERR_DS_TYPE, theField.getName());
    }
    if (aType != CTLRX_DS_INTEGER && aType != CTLRX_DS_DOUBLE && aType != CTLRX_DS_STRING)
      unusable(theField);
    if (aShape == CTLRX_DS_SCALAR) {
      setCell(theField, 0, 0, scalarToken(theField, theValue));
      return;
    }
    const SBraceValue aValue = braces(theField, theValue);
    if (aShape == CTLRX_DS_VECTOR) {
      // A vector takes only a flat list; "{{1 2}}" raises 'missing'.
      if (!aValue.mGroups.empty())
        missing(theField);
      theField.allocate(1, static_cast<int32_t>(aValue.mFlat.size()));
      for (size_t i = 0; i < aValue.mFlat.size(); ++i)
        setCell(theField, 0, static_cast<int32_t>(i), aValue.mFlat[i]);
      return;
    }
    // A flat list given to a matrix becomes a single row: "{1 2 3}" gives 1 x 3, and "{}" gives 0
    // x 0.
    if (aValue.mGroups.empty()) { // one row
      theField.allocate(aValue.mFlat.empty() ? 0 : 1, static_cast<int32_t>(aValue.mFlat.size()));
      for (size_t i = 0; i < aValue.mFlat.size(); ++i)
        setCell(theField, 0, static_cast<int32_t>(i), aValue.mFlat[i]);
      return;
    }
    // The first group fixes the column count, so "{{1 2} {3}}" raises.
    const size_t aCols = aValue.mGroups.front().size();
    for (const auto &aRow : aValue.mGroups)
      if (aRow.size() != aCols)
        missing(theField);
    theField.allocate(static_cast<int32_t>(aValue.mGroups.size()), static_cast<int32_t>(aCols));
    for (size_t r = 0; r < aValue.mGroups.size(); ++r)
      for (size_t c = 0; c < aCols; ++c)
        setCell(theField, static_cast<int32_t>(r), static_cast<int32_t>(c), aValue.mGroups[r][c]);
  }

private:
  [[noreturn]] void missing(const CDescriptionField &theField) {
    theField.dump();
    TLRX_RAISE(CTLRX_ERR_DS_FIELD_MISSING, theField.getName());
  }
  [[noreturn]] void unusable(const CDescriptionField &theField) {
    theField.dump();
    TLRX_RAISE(CTLRX_ERR_DS_TYPE, theField.getName());
  }

  SBraceValue braces(const CDescriptionField &theField, std::string_view theValue) {
    SBraceValue aValue;
    if (!CBraceParser(theValue, theField.getValueType() == CTLRX_DS_STRING).parse(aValue))
      missing(theField);
    return aValue;
  }

  // The value of a scalar line: a double-quoted text for strings (up to the
  // last double quote) or their first token; a number is the whole rest of
  // the line, so that "30 junk" is refused rather than read as 30.
  std::string_view scalarToken(const CDescriptionField &theField, std::string_view theValue) {
    // A value made only of blanks raises 'missing'.
    const size_t aBegin = theValue.find_first_not_of(" \t");
    if (aBegin == std::string_view::npos)
      missing(theField);
    theValue.remove_prefix(aBegin);
    if (theField.getValueType() == CTLRX_DS_STRING && theValue[0] == '"') {
      // The text runs up to the last quote: `"abc"` gives abc. A lone `"` gives an empty text,
      // because rfind finds the opening quote itself at 0.
      const size_t aClose = theValue.rfind('"');
      return aClose > 0 ? theValue.substr(1, aClose - 1) : theValue.substr(1);
    }
    if (theField.getValueType() != CTLRX_DS_STRING)
      return theValue;
    return firstToken(theValue, " \t");
  }

  // The token is copied into mToken because setString and fdfSetNumberFromText take NUL-terminated
  // texts and a view has no terminator.
  void setCell(CDescriptionField &theField, int32_t theRow, int32_t theCol, std::string_view theToken) {
    mToken.assign(theToken);
    switch (theField.getValueType()) {
    case CTLRX_DS_STRING: theField.setString(theRow, theCol, mToken.c_str()); break;
    default:
      if (!fdfSetNumberFromText(theField, theRow, theCol, mToken.c_str()))
        unusable(theField);
    }
  }

  // A struct with no first member is skipped with nothing set. All members must share the first
  // member's shape and value type, and that type also decides whether quotes are honoured.
  void readStruct(CDescriptionField &theField, std::string_view theValue) {
    const int32_t aMembers = theField.getMemberCount();
    const CDescriptionField *aFirst = theField.getMember(0);
    if (aFirst == nullptr)
      return;
    for (int32_t m = 0; m < aMembers; ++m) {
      const CDescriptionField *aMember = theField.getMember(m);
      if (aMember == nullptr || aMember->getShape() != aFirst->getShape() ||
          aMember->getValueType() != aFirst->getValueType())
        unusable(theField);
    }
    if (aFirst->getShape() != CTLRX_DS_SCALAR && aFirst->getShape() != CTLRX_DS_VECTOR)
      unusable(theField);
    const SBraceValue aValue = braces(*aFirst, theValue);
    // With scalar members there is one token per member, in order: three members read "{1 2.5 x}".
    if (aFirst->getShape() == CTLRX_DS_SCALAR) {
      if (!aValue.mGroups.empty() || aValue.mFlat.size() != static_cast<size_t>(aMembers))
        missing(theField);
      for (int32_t m = 0; m < aMembers; ++m)
        setCell(*theField.getMember(m), 0, 0, aValue.mFlat[static_cast<size_t>(m)]);
      return;
    }
    // With vector members each group is one element holding one token per member. For example, two
    // members and "{{1 2} {3 4} {5 6}}" give three elements.
    if (!aValue.mFlat.empty())
      missing(theField);
    for (const auto &aElement : aValue.mGroups)
      if (aElement.size() != static_cast<size_t>(aMembers))
        missing(theField);
    // All members are sized first, so that every (0, i) cell set below exists.
    theField.setNumberOfElements(static_cast<int32_t>(aValue.mGroups.size()));
    for (size_t i = 0; i < aValue.mGroups.size(); ++i)
      for (int32_t m = 0; m < aMembers; ++m)
        setCell(*theField.getMember(m), 0, static_cast<int32_t>(i), aValue.mGroups[i][static_cast<size_t>(m)]);
  }

  const CDescriptionSection &mSection;
  std::string mToken; // reused for every cell
};

// ------------------------------------------------------------ writing

void appendTextValue(std::string &theOut, const CDescriptionField &theField, int32_t theRow, int32_t theCol) {
  // Writes one cell in the form the reader accepts back. Strings are always quoted so that blanks
  // survive.
  switch (theField.getValueType()) {
  case CTLRX_DS_INTEGER: theOut.append(std::to_string(theField.getInteger(theRow, theCol))); break;
  case CTLRX_DS_DOUBLE: {
    const double aValue = theField.getDouble(theRow, theCol);
    // NaN is written as "NaN", which fdfSetNumberFromText reads back as NaN.
    if (std::isnan(aValue)) {
      theOut.append("NaN");
      break;
    }
    // The fewest digits that read back to the same double.
    char aText[64];
    // 15 digits come first, so 0.1 is written "0.1". Values that do not read back equal try 16 and
    // then 17 digits, and 17 digits always round-trip an IEEE double.
    for (int aDigits = 15; aDigits <= 17; ++aDigits) {
      std::snprintf(aText, sizeof aText, "%.*g", aDigits, aValue);
      if (std::strtod(aText, nullptr) == aValue)
        break;
    }
    theOut.append(aText);
    break;
  }
  default:
    theOut.push_back('"');
    // An unset string cell is written as "".
    if (theField.isSet(theRow, theCol))
      theOut.append(theField.getString(theRow, theCol));
    theOut.push_back('"');
    break;
  }
}

// "{a b c}" of the cells of one row.
void appendRow(std::string &theOut, const CDescriptionField &theField, int32_t theRow) {
  // Columns are separated by one blank, and a row with no columns gives "{}".
  theOut.push_back('{');
  for (int32_t c = 0; c < theField.getColNbr(); ++c) {
    if (c > 0)
      theOut.push_back(' ');
    appendTextValue(theOut, theField, theRow, c);
  }
  theOut.push_back('}');
}

bool isValueType(int32_t theType) {
  return theType == CTLRX_DS_INTEGER || theType == CTLRX_DS_DOUBLE || theType == CTLRX_DS_STRING;
}

// This is the inverse of readStruct. Members must share the first member's shape and column count.
// Scalar members give "{a b c}". Two vector members x and y with two elements give "{{x0 y0} {x1
// y1}}".
bool appendStruct(std::string &theOut, const CDescriptionField &theField) {
  const CDescriptionField *aFirst = theField.getMember(0);
  const int32_t aMembers = theField.getMemberCount();
  if (aFirst == nullptr || (aFirst->getShape() != CTLRX_DS_SCALAR && aFirst->getShape() != CTLRX_DS_VECTOR))
    return false;
  for (int32_t m = 0; m < aMembers; ++m) {
    const CDescriptionField *aMember = theField.getMember(m);
    if (aMember == nullptr || aMember->getShape() != aFirst->getShape() || !isValueType(aMember->getValueType()) ||
        aMember->getColNbr() != aFirst->getColNbr())
      return false;
  }
  theOut.push_back('{');
  if (aFirst->getShape() == CTLRX_DS_SCALAR) {
    for (int32_t m = 0; m < aMembers; ++m) {
      if (m > 0)
        theOut.push_back(' ');
      appendTextValue(theOut, *theField.getMember(m), 0, 0);
    }
  } else {
    for (int32_t i = 0; i < aFirst->getColNbr(); ++i) {
      theOut.append(i > 0 ? " {" : "{");
      for (int32_t m = 0; m < aMembers; ++m) {
        if (m > 0)
          theOut.push_back(' ');
        appendTextValue(theOut, *theField.getMember(m), 0, i);
      }
      theOut.push_back('}');
    }
  }
  theOut.push_back('}');
  return true;
}

// The line is built in aLine, so a struct that has no text form returns false and leaves theOut
// untouched. A 2 x 2 matrix gives "Name={{1 2} {3 4}}\n".
bool appendFieldLine(std::string &theOut, const CDescriptionField &theField) {
  const int32_t aShape = theField.getShape();
  if (aShape != CTLRX_DS_MULTIPLE && !isValueType(theField.getValueType()))
    return false;
  std::string aLine = std::string(theField.getName()) + "=";
  switch (aShape) {
  case CTLRX_DS_SCALAR: appendTextValue(aLine, theField, 0, 0); break;
  case CTLRX_DS_VECTOR: appendRow(aLine, theField, 0); break;
  case CTLRX_DS_MATRIX:
    aLine.push_back('{');
    for (int32_t r = 0; r < theField.getRowNbr(); ++r) {
      if (r > 0)
        aLine.push_back(' ');
      appendRow(aLine, theField, r);
    }
    aLine.push_back('}');
    break;
  case CTLRX_DS_MULTIPLE:
    if (!appendStruct(aLine, theField))
      return false;
    break;
  default: return false;
  }
  theOut.append(aLine).push_back('\n');
  return true;
}

// A block runs from its "[name]" line to the next header line.
class CTextSectionBlock : public CSectionBlockFinder {
public:
  // A block opens at a header line whose name equals the section's name. It ends before the next
  // header line, or at the end of the file.
  explicit CTextSectionBlock(const char *theName) : mName(theName) {}
  bool opensBlock(std::string_view theLine) override {
    const std::string_view aLine = cutLine(theLine);
    return isHeaderLine(aLine) && headerName(aLine) == mName;
  }
  EInside inside(std::string_view theLine) override {
    return isHeaderLine(cutLine(theLine)) ? EInside::endsBefore : EInside::continues;
  }
  bool closedByEndOfFile() const override { return true; }
  // No line is reported as an insertion point, and insertsAtEnd is true.
  bool isInsertionLine(std::string_view) override { return false; }
  bool insertsAtEnd() const override { return true; }

private:
  std::string mName;
};

} // namespace

// A path that is not a regular file, or that cannot be opened, gives false. Only the first block
// named after the section is read. The result is true only when that header was found and the
// stream had no error.
bool fdfReadTextSection(CDescriptionSection &theSection, const char *theFile) {
  CFilePtr aFile(fdfIsRegularFile(theFile) ? std::fopen(theFile, "rb") : nullptr);
  if (!aFile)
    return false;
  // Leaves room for a full-length line plus its "\r\n" and the terminating NUL.
  CScratchBuffer aBuffer(CTLRX_TEXT_FORM_MAX_LINE + 3);
  CTextValueReader aReader(theSection);
  const std::string_view aName = theSection.getName();
  bool aInBlock = false, aFound = false;
  std::string aFieldName;
  for (;;) {
    bool aTooLong = false;
    const long aLength = fdfReadRawLine(aFile.get(), aBuffer.data(), aBuffer.capacity(), aTooLong);
    if (aLength < 0)
      break;
    const std::string_view aLine = cutLine(std::string_view(aBuffer.data(), static_cast<size_t>(aLength)));
    // Over-long lines outside the block are ignored. Inside it they end the read with false rather
    // than an exception.
    if (aTooLong || aLine.size() > CTLRX_TEXT_FORM_MAX_LINE) {
      if (!aInBlock)
        continue; // other sections' lines do not matter here
      fdfTraceMessage("\nline longer than %zu characters in section [%s] of %s\n", CTLRX_TEXT_FORM_MAX_LINE,
                      theSection.getName(), theFile);
      return false;
    }
    if (isHeaderLine(aLine)) {
      // A second header ends the block, so later blocks with the same name are never read.
      if (aInBlock)
        break;
      aInBlock = headerName(aLine) == aName;
      aFound = aFound || aInBlock;
      continue;
    }
    const size_t aEqual = aLine.find('=');
    if (!aInBlock || aEqual == std::string_view::npos)
      continue;
    // The name stops at a blank, tab or "=", so "Gain = 3" and "Gain=3" both look up "Gain". Lines
    // without "=" and undeclared names are skipped, and a key repeated in the block is read again.
    aFieldName.assign(firstToken(aLine, "\t ="));
    CDescriptionField *aField = theSection.findField(aFieldName.c_str());
    if (aField == nullptr)
      continue;
    try {
      aReader.read(*aField, aLine.substr(aEqual + 1));
    } catch (CErrorExceptionManager &aError) {
      // The file name is added in front of the message and the error is rethrown; the file is
      // closed during unwinding.
      fdfNameFileInError(aError, theFile);
      throw;
    }
  }
  return aFound && !std::ferror(aFile.get());
}

// Only top-level fields that hold a value are written; struct members appear inside their struct's
// line. If a field has no text form, the call returns false before the file is touched.
bool fdfWriteTextSection(const CDescriptionSection &theSection, const char *theFile) {
  std::string aBlock = std::string("[") + theSection.getName() + "]\n";
  for (int32_t i = 0; i < theSection.getFieldCount(); ++i) {
    const CDescriptionField *aField = theSection.getField(i);
    if (aField == nullptr || aField->getParentIndex() != -1 || !aField->holdsValue())
      continue;
    if (!appendFieldLine(aBlock, *aField)) {
      fdfTraceMessage("\nfield [%s] of section [%s] has no text form\n", aField->getName(), theSection.getName());
      return false;
    }
  }
  // A missing file gets just this block. An existing one keeps everything outside the old block,
  // and the new block replaces it.
  if (!fdfExistDescriptionFile(theFile))
    return fdfReplaceFile(theFile, aBlock);
  CTextSectionBlock aFinder(theSection.getName());
  STLRXSplitFile aSplit;
  if (!fdfSplitFileAroundBlock(theFile, CTLRX_TEXT_FORM_MAX_LINE, aFinder, aSplit))
    return false;
  return fdfReplaceFile(theFile, aSplit.mBefore + aBlock + aSplit.mAfter);
}
