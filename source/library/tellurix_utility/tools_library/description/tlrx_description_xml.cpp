// XML form of descriptions: the exact writer, the section-by-section update
// of an existing file, the reader that maps an element tree onto declared
// fields, the header file names and the values stamped before writing.
#include "tlrx_description_xml.h"
#include "tlrx_header_numbers.h"

#include "tlrx_description_file_lines.h"
#include "tlrx_description_text.h"
#include "tlrx_enviroment.h"
#include "tlrx_errors.h"
#include "tlrx_generic_utility.h"
#include "tlrx_xml_element_tree.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Process-wide hook that writeToFile calls after a successful XML write; it stays null, meaning no
// hook, until fdfSetEnviHeaderWriter installs one.
TLRXEnviHeaderWriter sEnviHeaderWriter = nullptr;

// Verbose traces need both a description trace level above 10 and tracing switched on; either
// alone keeps them silent.
bool isVerbose() { return fdfGetDescriptionTraceLevel() > 10 && fdfIsTracing(); }

// ------------------------------------------------------------ writing

// Word of a value type in the element names (VectorDouble, ValueInteger...).
const char *valueTypeWord(int32_t theValueType) {
  // The word forms the shape element names, for example "Vector" + "Double" gives VectorDouble.
  // Writers and the reader check isValueType before building a name, so the fallback word never
  // reaches a written vector or matrix element.
  switch (theValueType) {
  case CTLRX_DS_INTEGER: return "Integer";
  case CTLRX_DS_DOUBLE: return "Double";
  case CTLRX_DS_STRING: return "String";
  default: return "EFDT";
  }
}

// Only these three value types have a text form for a cell; the writers and the reader reject a
// field of any other type before touching its cells.
bool isValueType(int32_t theValueType) {
  return theValueType == CTLRX_DS_INTEGER || theValueType == CTLRX_DS_DOUBLE || theValueType == CTLRX_DS_STRING;
}

// Lines of one element, each indented by its level.
class CXmlLines {
public:
  // Holds a reference to the output string and appends to it directly, so the string must outlive
  // the object; short-lived instances such as CXmlLines(theOut) write straight into the caller's
  // buffer.
  explicit CXmlLines(std::string &theOut) : mOut(theOut) {}

  // Appends one indent unit per level (none at level 0, the root) and returns the string, so the
  // caller can finish the line with its own text.
  std::string &open(int theLevel) {
    for (int i = 0; i < theLevel; ++i)
      mOut.append(CTLRX_XML_INDENT_UNIT);
    return mOut;
  }
  // startTag takes the whole tag text, which may include attributes, while endTag takes only the
  // bare name, so callers keep the two apart.
  void startTag(int theLevel, const std::string &theTagText) { open(theLevel).append("<").append(theTagText).append(">\n"); }
  void endTag(int theLevel, const std::string &theName) { open(theLevel).append("</").append(theName).append(">\n"); }
  // "%s %s = \"%d\"" and "%s %s = \"%d\" %s = \"%d\"" of the tag texts.
  static std::string withAttribute(const std::string &theName, const char *theAttribute, int32_t theValue) {
    // Builds a tag text with one count attribute; withAttribute("VectorDouble",
    // "NumberOfElements", 3) gives VectorDouble NumberOfElements = "3".
    return theName + " " + theAttribute + " = \"" + std::to_string(theValue) + "\"";
  }
  static std::string withAttributes(const std::string &theName, const char *theFirst, int32_t theFirstValue,
                                    const char *theSecond, int32_t theSecondValue) {
    // Adds a second attribute after the first, e.g. MatrixDouble NumberOfRows = "2"
    // NumberOfColumns = "4"; the reader parses these values back with parseCount.
    return withAttribute(theName, theFirst, theFirstValue) + " " + theSecond + " = \"" +
           std::to_string(theSecondValue) + "\"";
  }
  std::string &out() { return mOut; }

private:
  std::string &mOut;
};

// One cell as element text. False for a value type that has no text.
bool appendXmlValue(std::string &theOut, const CDescriptionField &theField, int32_t theRow, int32_t theCol) {
  // Integers are written in decimal. Doubles use %.30g, which gives more significant digits than a
  // double holds, so the written value reads back to the same number. NaN is written as the fixed
  // word "NaN" rather than left to printf's spelling. An unset string cell is written as two
  // escaped double quotes.
  switch (theField.getValueType()) {
  case CTLRX_DS_INTEGER: theOut.append(std::to_string(theField.getInteger(theRow, theCol))); return true;
  case CTLRX_DS_DOUBLE: {
    const double aValue = theField.getDouble(theRow, theCol);
    if (std::isnan(aValue)) {
      theOut.append("NaN");
    } else {
      char aText[64];
      // 64 bytes is enough for 30 significant digits plus sign, decimal point and exponent.
      std::snprintf(aText, sizeof aText, "%.30g", aValue);
      theOut.append(aText);
    }
    return true;
  }
  case CTLRX_DS_STRING:
    if (theField.isSet(theRow, theCol))
      fdfEscapeXmlText(theField.getString(theRow, theCol), theOut);
    else
      theOut.append("&quot;&quot;");
    return true;
  default: return false;
  }
}

// "<N>value</N>" on one line.
bool appendValueLine(CXmlLines &theLines, int theLevel, const char *theTag, const std::string &theEndTag,
                     const CDescriptionField &theField, int32_t theRow, int32_t theCol) {
  // theTag may carry attributes while theEndTag is the bare name, giving lines such as
  // <ValueInteger ID = "2">7</ValueInteger>. On failure the opening part is already in the buffer;
  // appendSection drops the whole buffer, so the partial line never reaches the output.
  std::string &aOut = theLines.open(theLevel).append("<").append(theTag).append(">");
  if (!appendXmlValue(aOut, theField, theRow, theCol))
    return false;
  aOut.append("</").append(theEndTag).append(">\n");
  return true;
}

bool appendVector(CXmlLines &theLines, int theLevel, const CDescriptionField &theField) {
  // Only row 0 is written. NumberOfElements is the column count, and each cell is tagged with its
  // column index as ID, so a three-element double vector gives one VectorDouble holding
  // ValueDouble IDs 0, 1 and 2.
  const std::string aVector = std::string("Vector") + valueTypeWord(theField.getValueType());
  const std::string aValue = std::string("Value") + valueTypeWord(theField.getValueType());
  const int32_t aCount = theField.getColNbr();
  theLines.startTag(theLevel, CXmlLines::withAttribute(aVector, "NumberOfElements", aCount));
  for (int32_t i = 0; i < aCount; ++i)
    if (!appendValueLine(theLines, theLevel + 1, CXmlLines::withAttribute(aValue, "ID", i).c_str(), aValue, theField,
                         0, i))
      return false;
  theLines.endTag(theLevel, aVector);
  return true;
}

bool appendMatrix(CXmlLines &theLines, int theLevel, const CDescriptionField &theField) {
  // A 2 x 3 integer matrix gives one MatrixInteger element holding two MatrixRowInteger elements
  // (IDs 0 and 1), each holding three ValueInteger elements (IDs 0 to 2).
  const char *aWord = valueTypeWord(theField.getValueType());
  const std::string aMatrix = std::string("Matrix") + aWord;
  const std::string aRow = std::string("MatrixRow") + aWord;
  const std::string aValue = std::string("Value") + aWord;
  const int32_t aRows = theField.getRowNbr(), aCols = theField.getColNbr();
  theLines.startTag(theLevel, CXmlLines::withAttributes(aMatrix, "NumberOfRows", aRows, "NumberOfColumns", aCols));
  for (int32_t r = 0; r < aRows; ++r) {
    theLines.startTag(theLevel + 1, CXmlLines::withAttribute(aRow, "ID", r));
    for (int32_t c = 0; c < aCols; ++c)
      if (!appendValueLine(theLines, theLevel + 2, CXmlLines::withAttribute(aValue, "ID", c).c_str(), aValue,
                           theField, r, c))
        return false;
    theLines.endTag(theLevel + 1, aRow);
  }
  theLines.endTag(theLevel, aMatrix);
  return true;
}

// Members of a struct, all of one shape; vectors also of one length.
bool collectMembers(const CDescriptionField &theStruct, int32_t theShape,
                    std::vector<const CDescriptionField *> &theMembers) {
  // Fails on a null member, a member of a different shape or a member without a value type. For
  // vectors, each member must also be a single row whose column count equals the struct's
  // NumberOfElements. No members also means failure, so an empty struct has no written form.
  // theMembers may be partly filled when it fails; callers use it only on success.
  const int32_t aCount = theStruct.getMemberCount();
  for (int32_t i = 0; i < aCount; ++i) {
    const CDescriptionField *aMember = theStruct.getMember(i);
    if (aMember == nullptr || aMember->getShape() != theShape || !isValueType(aMember->getValueType()))
      return false;
    if (theShape == CTLRX_DS_VECTOR && (aMember->getRowNbr() != 1 || aMember->getColNbr() != theStruct.getNumberOfElements()))
      return false;
    theMembers.push_back(aMember);
  }
  return !theMembers.empty();
}

bool appendStructOfVectors(CXmlLines &theLines, int theLevel, const CDescriptionField &theField,
                           const std::vector<const CDescriptionField *> &theMembers) {
  // Writes the members transposed, one item per index, using member names as tags. Members X and Y
  // of two elements each give two VectorOfStructsValues_<name> items (IDs 0 and 1), each holding
  // <X>…</X> and <Y>…</Y> with that index's values.
  const std::string aName = theField.getName();
  const std::string aOuter = "VectorOfStructs_" + aName;
  const std::string aItem = "VectorOfStructsValues_" + aName;
  const int32_t aCount = theField.getNumberOfElements();
  theLines.startTag(theLevel, CXmlLines::withAttributes(aOuter, "NumberOfElements", aCount, "NumberOfFields",
                                                        static_cast<int32_t>(theMembers.size())));
  for (int32_t i = 0; i < aCount; ++i) {
    theLines.startTag(theLevel + 1, CXmlLines::withAttribute(aItem, "ID", i));
    for (const CDescriptionField *aMember : theMembers)
      if (!appendValueLine(theLines, theLevel + 2, aMember->getName(), aMember->getName(), *aMember, 0, i))
        return false;
    theLines.endTag(theLevel + 1, aItem);
  }
  theLines.endTag(theLevel, aOuter);
  return true;
}

bool appendStructOfScalars(CXmlLines &theLines, int theLevel, const CDescriptionField &theField,
                           const std::vector<const CDescriptionField *> &theMembers) {
  // All members sit directly inside one Struct_<name> element, each as a one-line scalar under its
  // own name.
  const std::string aOuter = std::string("Struct_") + theField.getName();
  theLines.startTag(theLevel, CXmlLines::withAttribute(aOuter, "NumberOfFields", static_cast<int32_t>(theMembers.size())));
  for (const CDescriptionField *aMember : theMembers)
    if (!appendValueLine(theLines, theLevel + 1, aMember->getName(), aMember->getName(), *aMember, 0, 0))
      return false;
  theLines.endTag(theLevel, aOuter);
  return true;
}

// One field holding a value, from level theLevel. False when its shape or
// value type has no written form (a struct of matrices, members of unequal
// lengths, an unknown value type).
bool appendField(CXmlLines &theLines, int theLevel, const CDescriptionField &theField) {
  // A scalar is one line named after the field. Vectors, matrices and structs get a wrapper
  // element of that name around their shape element. For a struct, the first member's shape
  // chooses the form, the same rule the reader's mapStruct uses.
  const std::string aName = theField.getName();
  const int32_t aShape = theField.getShape();
  if (aShape == CTLRX_DS_SCALAR)
    return appendValueLine(theLines, theLevel, aName.c_str(), aName, theField, 0, 0);
  if (aShape != CTLRX_DS_VECTOR && aShape != CTLRX_DS_MATRIX && aShape != CTLRX_DS_MULTIPLE)
    return false;
  // Only non-struct shapes must have a value type of their own; a struct's members are checked in
  // collectMembers.
  if (aShape != CTLRX_DS_MULTIPLE && !isValueType(theField.getValueType()))
    return false;
  theLines.startTag(theLevel, aName);
  bool aWritten = false;
  if (aShape == CTLRX_DS_VECTOR) {
    aWritten = appendVector(theLines, theLevel + 1, theField);
  } else if (aShape == CTLRX_DS_MATRIX) {
    aWritten = appendMatrix(theLines, theLevel + 1, theField);
  } else {
    // getMember(0) can be null for a struct without members; the unrecognised shape then leaves
    // aWritten false.
    const CDescriptionField *aFirst = theField.getMember(0);
    std::vector<const CDescriptionField *> aMembers;
    const int32_t aMemberShape = aFirst != nullptr ? aFirst->getShape() : CTLRX_DS_UNRECOGNISED;
    if (aMemberShape == CTLRX_DS_VECTOR && collectMembers(theField, aMemberShape, aMembers))
      aWritten = appendStructOfVectors(theLines, theLevel + 1, theField, aMembers);
    else if (aMemberShape == CTLRX_DS_SCALAR && collectMembers(theField, aMemberShape, aMembers))
      aWritten = appendStructOfScalars(theLines, theLevel + 1, theField, aMembers);
  }
  // The wrapper's start tag is already in the line buffer, but appendSection discards that buffer
  // on failure.
  if (!aWritten)
    return false;
  theLines.endTag(theLevel, aName);
  return true;
}

// The section's element (level 1); theOut is untouched when it fails.
bool appendSection(std::string &theOut, const CDescriptionSection &theSection) {
  // Builds the section in a local buffer and appends it only on full success, so a failing field
  // leaves theOut as it was. Fields with a parent index are skipped because they are struct
  // members, written through their struct; fields holding no value are skipped as well.
  std::string aText;
  CXmlLines aLines(aText);
  aLines.startTag(1, theSection.getName());
  for (int32_t i = 0; i < theSection.getFieldCount(); ++i) {
    const CDescriptionField *aField = theSection.getField(i);
    if (aField == nullptr || aField->getParentIndex() != -1 || !aField->holdsValue())
      continue;
    if (!appendField(aLines, 2, *aField)) {
      fdfTraceMessage("\nfield [%s] of section [%s] has no written form\n", aField->getName(), theSection.getName());
      return false;
    }
  }
  aLines.endTag(1, theSection.getName());
  theOut.append(aText);
  return true;
}

void appendRootStart(std::string &theOut, const std::string &theRootTag) {
  std::string aTag = theRootTag;
  // Namespace and schema attributes are added only when the root tag contains the default root
  // tag; they continue on tab-indented lines inside the same start tag. schemaLocation pairs the
  // namespace with its schema file location.
  if (theRootTag.find(CTLRX_DS_DEFAULT_ROOT_TAG) != std::string::npos) {
    aTag.append(" xmlns=\"").append(CTLRX_HEADER_NAMESPACE_URI).append("\"");
    aTag.append("\n\txmlns:xsi=\"").append(CTLRX_XSI_NAMESPACE_URI).append("\"");
    aTag.append("\n\txsi:schemaLocation=\"").append(CTLRX_HEADER_NAMESPACE_URI);
    aTag.append("\n\t").append(CTLRX_HEADER_NAMESPACE_URI).append("/").append(CTLRX_HEADER_SCHEMA_FILE).append("\"");
  }
  CXmlLines(theOut).startTag(0, aTag);
}

// The section element "<E>" alone on its line opens the block; nested
// elements of the same name are counted so the matching end tag closes it.
class CXmlSectionBlock : public CSectionBlockFinder {
public:
  // Start and end tags are compared against trimmed whole lines, so a section element counts only
  // when its tag stands alone on its line. The line holding the root end tag is reported as the
  // insertion line for a section the file lacks.
  CXmlSectionBlock(const std::string &theSection, const std::string &theRoot)
      : mStart("<" + theSection + ">"), mEnd("</" + theSection + ">"), mRootEnd("</" + theRoot + ">") {}
  bool opensBlock(std::string_view theLine) override {
    // Depth is reset on every candidate line, so nothing left over from an earlier scan carries
    // into a new block.
    mDepth = fdfTrimLine(theLine) == mStart ? 1 : 0;
    return mDepth == 1;
  }
  EInside inside(std::string_view theLine) override {
    const std::string_view aLine = fdfTrimLine(theLine);
    // Nested elements with the section's own name raise the depth. The && means only an end line
    // lowers it. For <A>, <A>, </A>, </A>, the first </A> takes depth 2 to 1 and continues; the
    // second takes it to 0 and ends the block.
    if (aLine == mStart)
      ++mDepth;
    else if (aLine == mEnd && --mDepth == 0)
      return EInside::endsWith;
    return EInside::continues;
  }
  // End of file never counts as closing the block; only the matching end tag does.
  bool closedByEndOfFile() const override { return false; }
  bool isInsertionLine(std::string_view theLine) override { return theLine.find(mRootEnd) != std::string_view::npos; }
  bool insertsAtEnd() const override { return false; }

private:
  std::string mStart, mEnd, mRootEnd;
  int mDepth = 0;
};

void traceKeptLines(const STLRXSplitFile &theSplit) {
  // Traces the kept text before and after the block line by line. Each line is printed with its
  // own newline; a final line without one is still printed.
  for (const std::string *aPart : {&theSplit.mBefore, &theSplit.mAfter}) {
    size_t aBegin = 0;
    while (aBegin < aPart->size()) {
      size_t aEnd = aPart->find('\n', aBegin);
      aEnd = aEnd == std::string::npos ? aPart->size() : aEnd + 1;
      fdfTraceMessage("WRITE %.*s", static_cast<int>(aEnd - aBegin), aPart->data() + aBegin);
      aBegin = aEnd;
    }
  }
}

// Replaces (or inserts) one section's element in an existing file.
bool updateSectionInFile(const char *theFile, const CDescriptionSection &theSection, const std::string &theRootTag) {
  // Reads and splits the file, regenerates the section, rejoins the parts and replaces the file.
  // writeXML calls this once per section, so an update rewrites the file once for each section.
  // The file is not touched when the split or the section's written form fails.
  CXmlSectionBlock aFinder(theSection.getName(), theRootTag);
  STLRXSplitFile aSplit;
  if (!fdfSplitFileAroundBlock(theFile, CTLRX_XML_MAX_LINE, aFinder, aSplit))
    return false;
  if (isVerbose()) {
    fdfTraceMessage("flocal_readOtherSectionFromFile = %s\nSectionName = %s\naLine = %ld\naLinePos = %ld\n", theFile,
                    theSection.getName(), aSplit.mKeptLines, aSplit.mRemovalLine);
    traceKeptLines(aSplit);
  }
  // mBefore is moved out because aSplit's before part is not used again; mAfter is appended after
  // the new section.
  std::string aContent = std::move(aSplit.mBefore);
  if (!appendSection(aContent, theSection))
    return false;
  aContent.append(aSplit.mAfter);
  return fdfReplaceFile(theFile, aContent);
}

// ------------------------------------------------------------ reading

// A count attribute: decimal digits (blanks around allowed), 0 to INT32_MAX.
bool parseCount(const char *theText, int32_t &theCount) {
  // Accumulates in long long and checks after each digit, so a value above INT32_MAX fails before
  // the sum can overflow. " 12 " gives 12; "", "-1", "1e3" and "2147483648" fail, and so does a
  // missing attribute (null).
  if (theText == nullptr)
    return false;
  while (*theText == ' ' || *theText == '\t')
    ++theText;
  long long aValue = 0;
  const char *aDigit = theText;
  for (; *aDigit >= '0' && *aDigit <= '9'; ++aDigit) {
    aValue = aValue * 10 + (*aDigit - '0');
    if (aValue > INT32_MAX)
      return false;
  }
  if (aDigit == theText)
    return false;
  while (*aDigit == ' ' || *aDigit == '\t')
    ++aDigit;
  if (*aDigit != '\0')
    return false;
  theCount = static_cast<int32_t>(aValue);
  return true;
}

std::vector<const CXmlElement *> childrenWithPrefix(const CXmlElement &theElement, const char *thePrefix) {
  // Matches names that start with the prefix and keeps document order. The reader takes a cell's
  // index from its position in this list; ID attributes are never read.
  std::vector<const CXmlElement *> aChildren;
  const size_t aLength = std::strlen(thePrefix);
  for (const CXmlElement *aChild : theElement.getChildren())
    if (aChild->getName().compare(0, aLength, thePrefix) == 0)
      aChildren.push_back(aChild);
  return aChildren;
}

// Maps one element tree part onto the fields of a section. Counts in the
// file are checked against the elements actually present before anything
// is allocated; a disagreement makes the mapping fail.
class CSectionMapper {
public:
  explicit CSectionMapper(const char *theFile) : mFile(theFile) {}

  // Fields with no element of their name are skipped and keep whatever value the caller left.
  // Count disagreements return false. Errors raised while mapping get the file name attached and
  // are rethrown unchanged.
  bool map(const CXmlElement &theElement, CDescriptionSection &theSection) {
    try {
      for (int32_t i = 0; i < theSection.getFieldCount(); ++i) {
        CDescriptionField *aField = theSection.getField(i);
        const CXmlElement *aElement = aField != nullptr ? theElement.findChild(aField->getName()) : nullptr;
        if (aElement != nullptr && !mapField(*aElement, *aField))
          return false;
      }
    } catch (CErrorExceptionManager &aError) {
      fdfNameFileInError(aError, mFile);
      throw;
    }
    return true;
  }

private:
  bool mapField(const CXmlElement &theElement, CDescriptionField &theField) {
    // The default branch calls the noreturn unusable, so every path either returns or throws.
    switch (theField.getShape()) {
    case CTLRX_DS_SCALAR: setCell(theField, 0, 0, theElement); return true;
    case CTLRX_DS_VECTOR: return mapVector(theElement, theField);
    case CTLRX_DS_MATRIX: return mapMatrix(theElement, theField);
    case CTLRX_DS_MULTIPLE: return mapStruct(theElement, theField);
    default: unusable(theField);
    }
  }

  [[noreturn]] void unusable(const CDescriptionField &theField) {
    // Dumps the field for diagnosis, then raises a type error carrying the field name; map
    // attaches the file name.
    theField.dump();
    TLRX_RAISE(CTLRX_ERR_DS_TYPE, theField.getName());
  }
  [[noreturn]] void missing(const CDescriptionField &theField) {
    theField.dump();
    TLRX_RAISE(CTLRX_ERR_DS_FIELD_MISSING, theField.getName());
  }
  const CXmlElement &container(const CXmlElement &theElement, const CDescriptionField &theField,
                               const std::string &theName) {
    // Looks up the shape element inside the field's wrapper; a missing one raises rather than
    // returning false.
    const CXmlElement *aContainer = theElement.findChild(theName.c_str());
    if (aContainer == nullptr)
      missing(theField);
    return *aContainer;
  }
  bool badCount(const CDescriptionField &theField, const char *theAttribute, const char *theText, size_t thePresent) {
    // Traces the declared text (or "(none)" when the attribute is absent) against the number of
    // elements found, then returns false so callers can simply return its result.
    fdfTraceMessage("\n%s : field [%s] declares %s = \"%s\" but holds %zu\n", mFile, theField.getName(), theAttribute,
                    theText != nullptr ? theText : "(none)", thePresent);
    return false;
  }

  void setCell(CDescriptionField &theField, int32_t theRow, int32_t theCol, const CXmlElement &theElement) {
    // A string cell takes the restored text, and an empty element gives an empty string. A number
    // cell needs text, otherwise the field is reported missing. Text that fdfSetNumberFromText
    // rejects raises a type error after an optional trace of the type.
    const int32_t aType = theField.getValueType();
    if (aType == CTLRX_DS_STRING) {
      // An element without text is an empty string (what the writer makes of one).
      mText.clear();
      // mText is cleared before each restore so no earlier cell's text remains.
      fdfRestoreXmlText(theElement.getText().data(), theElement.getText().size(), mText);
      theField.setString(theRow, theCol, mText.c_str());
      return;
    }
    if (!theElement.hasText())
      missing(theField);
    mText.clear();
    fdfRestoreXmlText(theElement.getText().data(), theElement.getText().size(), mText);
    if (!fdfSetNumberFromText(theField, theRow, theCol, mText.c_str())) {
      if (isVerbose())
        fdfTraceMessage("Data Type ID :%d\n", aType);
      unusable(theField);
    }
  }

  bool mapVector(const CXmlElement &theElement, CDescriptionField &theField) {
    // The declared count must equal the number of Value* children before allocate is called, so a
    // wrong count neither sizes the field nor reads past the children. NumberOfElements="3" with
    // two ValueDouble elements fails through badCount, and the field stays unallocated.
    if (!isValueType(theField.getValueType()))
      unusable(theField);
    const CXmlElement &aVector =
        container(theElement, theField, std::string("Vector") + valueTypeWord(theField.getValueType()));
    const std::vector<const CXmlElement *> aValues = childrenWithPrefix(aVector, "Value");
    const char *aText = aVector.getAttribute("NumberOfElements");
    int32_t aCount = 0;
    if (!parseCount(aText, aCount) || static_cast<size_t>(aCount) != aValues.size())
      return badCount(theField, "NumberOfElements", aText, aValues.size());
    // A vector is stored as one row of aCount columns, matching the writer's row 0.
    theField.allocate(1, aCount);
    for (int32_t i = 0; i < aCount; ++i)
      setCell(theField, 0, i, *aValues[static_cast<size_t>(i)]);
    return true;
  }

  bool mapMatrix(const CXmlElement &theElement, CDescriptionField &theField) {
    // Both counts are checked against the elements present before allocating. Rows must equal the
    // number of MatrixRow children. With zero rows there is no row to check columns against, so
    // the column count must be zero too.
    if (!isValueType(theField.getValueType()))
      unusable(theField);
    const CXmlElement &aMatrix =
        container(theElement, theField, std::string("Matrix") + valueTypeWord(theField.getValueType()));
    const std::vector<const CXmlElement *> aRowElements = childrenWithPrefix(aMatrix, "MatrixRow");
    const char *aRowText = aMatrix.getAttribute("NumberOfRows");
    const char *aColText = aMatrix.getAttribute("NumberOfColumns");
    int32_t aRows = 0, aCols = 0;
    if (!parseCount(aRowText, aRows) || static_cast<size_t>(aRows) != aRowElements.size())
      return badCount(theField, "NumberOfRows", aRowText, aRowElements.size());
    if (!parseCount(aColText, aCols) || (aRows == 0 && aCols != 0))
      return badCount(theField, "NumberOfColumns", aColText, 0);
    std::vector<std::vector<const CXmlElement *>> aCells;
    aCells.reserve(aRowElements.size());
    // Every row must hold exactly aCols Value children, so ragged rows are rejected. With
    // NumberOfRows="2" NumberOfColumns="3" and a second row of two values, badCount reports 2.
    for (const CXmlElement *aRow : aRowElements) {
      aCells.push_back(childrenWithPrefix(*aRow, "Value"));
      if (aCells.back().size() != static_cast<size_t>(aCols))
        return badCount(theField, "NumberOfColumns", aColText, aCells.back().size());
    }
    theField.allocate(aRows, aCols);
    for (int32_t r = 0; r < aRows; ++r)
      for (int32_t c = 0; c < aCols; ++c)
        setCell(theField, r, c, *aCells[static_cast<size_t>(r)][static_cast<size_t>(c)]);
    return true;
  }

  bool mapStruct(const CXmlElement &theElement, CDescriptionField &theField) {
    // The first member's shape chooses the form, as in the writer. A struct of scalars needs every
    // member to be scalar and present inside Struct_<name>; a missing member raises for that
    // member.
    const CDescriptionField *aFirst = theField.getMember(0);
    if (aFirst == nullptr)
      return true; // a struct without members has nothing to take
    const std::string aName = theField.getName();
    if (aFirst->getShape() == CTLRX_DS_SCALAR) {
      const CXmlElement &aStruct = container(theElement, theField, "Struct_" + aName);
      for (int32_t m = 0; m < theField.getMemberCount(); ++m) {
        CDescriptionField *aMember = theField.getMember(m);
        if (aMember == nullptr || aMember->getShape() != CTLRX_DS_SCALAR)
          unusable(theField);
        const CXmlElement *aValue = aStruct.findChild(aMember->getName());
        if (aValue == nullptr)
          missing(*aMember);
        setCell(*aMember, 0, 0, *aValue);
      }
      return true;
    }
    // Any first-member shape other than scalar or vector has no read form.
    if (aFirst->getShape() != CTLRX_DS_VECTOR)
      unusable(theField);
    const CXmlElement &aOuter = container(theElement, theField, "VectorOfStructs_" + aName);
    const std::vector<const CXmlElement *> aItems = childrenWithPrefix(aOuter, "VectorOfStructsValues");
    const char *aText = aOuter.getAttribute("NumberOfElements");
    int32_t aCount = 0;
    // The item count must equal the number of VectorOfStructsValues children before anything is
    // stored.
    if (!parseCount(aText, aCount) || static_cast<size_t>(aCount) != aItems.size())
      return badCount(theField, "NumberOfElements", aText, aItems.size());
    // The count is stored on the struct before any member cell from 0 to aCount-1 is set.
    theField.setNumberOfElements(aCount);
    // Loops member by member, taking each member's i-th value from item i; a member missing from
    // any item raises.
    for (int32_t m = 0; m < theField.getMemberCount(); ++m) {
      CDescriptionField *aMember = theField.getMember(m);
      for (int32_t i = 0; i < aCount; ++i) {
        const CXmlElement *aValue = aItems[static_cast<size_t>(i)]->findChild(aMember->getName());
        if (aValue == nullptr)
          missing(*aMember);
        setCell(*aMember, 0, i, *aValue);
      }
    }
    return true;
  }

  // Used only in messages and for naming the file in errors; the mapper does not own it, so it
  // must outlive the mapper.
  const char *mFile;
  std::string mText; // reused for every restored string
};

// ------------------------------------------------------------ values

CDescriptionField *findScalar(const CDescription &theDescription, const char *theKey) {
  // Gives null for an absent field or one that is not scalar, so callers skip both alike.
  CDescriptionField *aField = theDescription.findField(theKey);
  return aField != nullptr && aField->getShape() == CTLRX_DS_SCALAR ? aField : nullptr;
}

void setNumber(const CDescription &theDescription, const char *theKey, double theValue) {
  // Absent, non-scalar and string fields are left unchanged. Integers are rounded half away from
  // zero, so 2.5 becomes 3 and -2.5 becomes -3.
  CDescriptionField *aField = findScalar(theDescription, theKey);
  if (aField == nullptr)
    return;
  if (aField->getValueType() == CTLRX_DS_DOUBLE)
    aField->setDouble(theValue);
  else if (aField->getValueType() == CTLRX_DS_INTEGER)
    aField->setInteger(static_cast<int32_t>(std::lround(theValue)));
}

bool startsWithXml(const char *theFile) {
  // Skips leading blanks, line ends and the three bytes of a UTF-8 byte order mark, in any order.
  // Returns true only when the first other byte is '<'. An empty, unopenable or non-regular file
  // gives false.
  FILE *aFile = fdfIsRegularFile(theFile) ? std::fopen(theFile, "rb") : nullptr;
  if (aFile == nullptr)
    return false;
  int aChar = 0;
  while ((aChar = std::getc(aFile)) != EOF && (aChar == ' ' || aChar == '\t' || aChar == '\r' || aChar == '\n' ||
                                              aChar == 0xEF || aChar == 0xBB || aChar == 0xBF)) {
  }
  std::fclose(aFile);
  return aChar == '<';
}

// The failing section's name goes to theMissing.
bool readTextForm(CDescription &theDescription, const char *theFile, bool theMustExist, std::string &theMissing) {
  // Values are cleared first, then sections are read in order until the first one not found.
  // Sections read before it keep their values. With theMustExist it prints the description and
  // raises; otherwise the section name goes to theMissing.
  theDescription.clearValues();
  for (int32_t i = 0; i < theDescription.getSectionCount(); ++i) {
    CDescriptionSection *aSection = theDescription.getSection(i);
    if (fdfReadTextSection(*aSection, theFile))
      continue;
    theMissing = aSection->getName();
    fdfTraceMessage(" Not Found : %s\n", aSection->getName());
    if (theMustExist) {
      theDescription.print(true);
      TLRX_RAISE(CTLRX_ERR_FILE_OPEN, theFile);
    }
    return false;
  }
  return true;
}

} // namespace

// ================================================================ names

bool fdfEndsWithNoCase(const std::string &theText, const char *theSuffix) {
  // Case-insensitive suffix test: "scene_HDR" ends with "_hdr". A suffix longer than the text
  // never matches.
  const size_t aLength = std::strlen(theSuffix);
  return theText.size() >= aLength && strcasecmp(theText.c_str() + theText.size() - aLength, theSuffix) == 0;
}

std::string fdfHeaderFileName(const std::string &theName) {
  // Names already ending in one of these suffixes (any case) are kept as they are; others get
  // "_hdr", so "scene" becomes "scene_hdr" and "scene.SML" is unchanged.
  static const char *const aHeaderSuffixes[] = {"_hdr", ".sml", "_par", "_map", ".orb", "_orb_hdr"};
  for (const char *aSuffix : aHeaderSuffixes)
    if (fdfEndsWithNoCase(theName, aSuffix))
      return theName;
  return theName + "_hdr";
}

std::string fdfXmlHeaderFileName(const std::string &theHeaderName) {
  std::string aName = theHeaderName;
  // The suffixes are stripped in turn, each test applying to the already trimmed name. "scene_hdr"
  // becomes "scene.sml"; "scene.sml_hdr" loses both suffixes and also becomes "scene.sml";
  // "scene_par" becomes "scene_par.sml".
  for (const char *aSuffix : {"_hdr", ".sml"})
    if (fdfEndsWithNoCase(aName, aSuffix))
      aName.resize(aName.size() - std::strlen(aSuffix));
  return aName + ".sml";
}

std::string fdfTextHeaderFileName(const std::string &theName) {
  // The header name, except that a ".sml" name (4 characters stripped) takes "_hdr" instead.
  // "scene.sml" and "scene" both give "scene_hdr"; "scene_map" stays as it is.
  const std::string aHeader = fdfHeaderFileName(theName);
  if (!fdfEndsWithNoCase(aHeader, ".sml"))
    return aHeader;
  return aHeader.substr(0, aHeader.size() - 4) + "_hdr";
}

// ================================================================ values

void fdfStampOtherInfo(CDescription &theDescription, const char *theKey, const char *theValue) {
  // Works only when OtherInfo is a string matrix. The value is rewritten so it holds no line break
  // and no '=': newlines become spaces and '=' becomes ':'.
  CDescriptionField *aTable = theDescription.findField("RasterInfo.OtherInfo");
  if (aTable == nullptr || aTable->getShape() != CTLRX_DS_MATRIX || aTable->getValueType() != CTLRX_DS_STRING)
    return;
  std::string aValue = theValue != nullptr ? theValue : "";
  for (char &aChar : aValue)
    aChar = aChar == '\n' ? ' ' : aChar == '=' ? ':' : aChar;
  // A table without a value is treated as empty with two columns. A table with values but fewer
  // than two columns is left unchanged.
  const int32_t aRows = aTable->holdsValue() ? aTable->getRowNbr() : 0;
  const int32_t aCols = aRows > 0 ? aTable->getColNbr() : 2;
  if (aCols < 2)
    return; // not a key/value table
  const size_t aKeyLength = std::strlen(theKey);
  // Keys are compared over theKey's length only, so a stored key starting with theKey also
  // matches; "Software" would match "SoftwareVersion". The first match gets the new value.
  for (int32_t r = 0; r < aRows; ++r) {
    if (aTable->isSet(r, 0) && std::strncmp(aTable->getString(r, 0), theKey, aKeyLength) == 0) {
      aTable->setString(r, 1, aValue.c_str());
      return;
    }
  }
  // Append a row: keep the set cells across the reallocation.
  std::vector<std::pair<bool, std::string>> aCells;
  // Saves every cell with its set flag, then refills them by index after the resize. From a 2 x 2
  // table, saved cell 3 goes back to row 1, column 1 of the new 3 x 2 table, and the new pair
  // fills row 2.
  aCells.reserve(static_cast<size_t>(aRows) * static_cast<size_t>(aCols));
  for (int32_t r = 0; r < aRows; ++r)
    for (int32_t c = 0; c < aCols; ++c)
      aCells.emplace_back(aTable->isSet(r, c), aTable->isSet(r, c) ? aTable->getString(r, c) : "");
  aTable->allocate(aRows + 1, aCols);
  for (size_t i = 0; i < aCells.size(); ++i)
    if (aCells[i].first)
      aTable->setString(static_cast<int32_t>(i) / aCols, static_cast<int32_t>(i) % aCols, aCells[i].second.c_str());
  aTable->setString(aRows, 0, theKey);
  aTable->setString(aRows, 1, aValue.c_str());
}

void fdfStampSoftware(CDescription &theDescription) {
  // Stamps the banner under the software key. A second stamp finds the row the first one added and
  // overwrites it, so no duplicate row appears.
  fdfStampOtherInfo(theDescription, CTLRX_SOFTWARE_KEY, fdfGetBanner());
}

bool fdfDeriveDemBox(CDescription &theDescription) {
  // Needs all three sections and GeocodedImage equal to "OK" in any case. The read functions
  // return an empty string on success, so a non-empty result aborts before any value is changed.
  if (theDescription.findSection("RasterInfo") == nullptr ||
      theDescription.findSection("RegistrationCoordinates") == nullptr ||
      theDescription.findSection("DEMCoordinates") == nullptr)
    return false;
  const CDescriptionField *aGeocoded = findScalar(theDescription, "RasterInfo.GeocodedImage");
  if (aGeocoded == nullptr || aGeocoded->getValueType() != CTLRX_DS_STRING || !aGeocoded->holdsValue() ||
      strcasecmp(aGeocoded->getString(), "OK") != 0)
    return false;
  SMapRegistration aMap;
  std::string aKey, aProblem;
  int32_t aLines = 0, aPixels = 0;
  if (!fdfReadMapRegistration(theDescription, aMap, aKey, aProblem) ||
      !fdfReadHeaderInteger(theDescription, "RasterInfo.NrOfLinesPerImage", aLines).empty() ||
      !fdfReadHeaderInteger(theDescription, "RasterInfo.NrOfPixelsPerLine", aPixels).empty())
    return false;
  // Northing begin is northing plus lines times spacing, and the grid size is the negated spacing.
  // Northing 1000, spacing -2 and 50 lines give begin 900, grid size 2 and end 1000. Easting 200,
  // spacing 5 and 30 pixels give end 350.
  setNumber(theDescription, "DEMCoordinates.NorthingCoordinateBegin", aMap.mNorthing + aLines * aMap.mNorthSpacing);
  setNumber(theDescription, "DEMCoordinates.NorthingGridSize", -aMap.mNorthSpacing);
  setNumber(theDescription, "DEMCoordinates.NorthingCoordinateEnd", aMap.mNorthing);
  setNumber(theDescription, "DEMCoordinates.EastingCoordinateBegin", aMap.mEasting);
  setNumber(theDescription, "DEMCoordinates.EastingGridSize", aMap.mEastSpacing);
  setNumber(theDescription, "DEMCoordinates.EastingCoordinateEnd", aMap.mEasting + aPixels * aMap.mEastSpacing);
  return true;
}

TLRXEnviHeaderWriter fdfSetEnviHeaderWriter(TLRXEnviHeaderWriter theWriter) {
  // Returns the hook it replaced so a caller can put it back later.
  const TLRXEnviHeaderWriter aPrevious = sEnviHeaderWriter;
  sEnviHeaderWriter = theWriter;
  return aPrevious;
}

TLRXEnviHeaderWriter fdfGetEnviHeaderWriter() { return sEnviHeaderWriter; }

// ============================================================ XML files

bool CDescription::writeXML(const char *theFileName, bool theFresh, bool theRaise) {
  // Update mode, used when not fresh and the file exists, replaces each section in place and
  // writes no declaration or root. Fresh mode builds the whole document in memory and replaces the
  // file once. The software stamp changes this description before anything is written.
  const bool aUpdate = !theFresh && fdfExistDescriptionFile(theFileName);
  if (findSection("RasterInfo") != nullptr)
    fdfStampSoftware(*this);
  std::string aContent;
  if (!aUpdate) {
    aContent.append(CTLRX_XML_DECLARATION).append("\n");
    appendRootStart(aContent, mRootTag);
  }
  bool aAllWritten = true;
  for (int32_t i = 0; i < getSectionCount(); ++i) {
    const CDescriptionSection &aSection = *getSection(i);
    // Sections without a value are skipped in both modes; in update mode their old elements stay
    // in the file.
    if (!aSection.holdsValue()) {
      fdfTraceMessage("%s IS_EMPTY\n", aSection.getName());
      continue;
    }
    const bool aWritten = aUpdate ? updateSectionInFile(theFileName, aSection, mRootTag)
                                  : appendSection(aContent, aSection);
    if (isVerbose())
      fdfTraceMessage("writeXML %s\n", aSection.getName());
    // With theRaise the first failing section raises. Otherwise writing continues and the result
    // is false; in fresh mode the failing section is simply missing from the file, which is still
    // written.
    if (!aWritten) {
      if (theRaise)
        TLRX_RAISE_F(CTLRX_ERR_FILE_WRITE, "%s : %s", theFileName, aSection.getName());
      aAllWritten = false;
    }
  }
  if (aUpdate)
    return aAllWritten;
  CXmlLines(aContent).endTag(0, mRootTag);
  if (!fdfReplaceFile(theFileName, aContent)) {
    if (theRaise)
      TLRX_RAISE(CTLRX_ERR_FILE_WRITE, theFileName);
    return false;
  }
  return aAllWritten;
}

bool CDescription::readXML(const char *theFileName, bool theRaiseIfMissing) {
  // Values are cleared only after a successful parse, so a parse failure leaves the previous
  // values and the parser's error text. A wrong root sets mReadError but never raises. Sections
  // absent from the file keep their cleared values. A count disagreement stops reading, sets
  // mReadError and raises only when asked.
  if (isVerbose())
    fdfTraceMessage("before ftlrx_xml_parser : %s\n", theFileName);
  CXmlElementTree aTree;
  const bool aParsed = aTree.parseFile(theFileName, CTLRX_XML_MAX_LINE);
  if (isVerbose())
    fdfTraceMessage("after ftlrx_xml_parser : %s\n", theFileName);
  mReadError.clear();
  if (!aParsed) {
    mReadError = aTree.getErrorText();
    if (theRaiseIfMissing)
      TLRX_RAISE(CTLRX_ERR_FILE_PARSE, theFileName);
    return false;
  }
  clearValues();
  const CXmlElement *aRoot = aTree.getRoot();
  if (aRoot == nullptr || aRoot->getName() != mRootTag) {
    fdfTraceMessage("NOT FOUND this->mInitialTag : %s\n", mRootTag.c_str());
    mReadError = "no root element " + mRootTag + " in " + theFileName;
    return false;
  }
  CSectionMapper aMapper(theFileName);
  for (int32_t i = 0; i < getSectionCount(); ++i) {
    CDescriptionSection &aSection = *getSection(i);
    const CXmlElement *aElement = aRoot->findChild(aSection.getName());
    if (aElement != nullptr && !aMapper.map(*aElement, aSection)) {
      mReadError = std::string("counts of section ") + aSection.getName() + " disagree with its elements in " +
                   theFileName;
      if (theRaiseIfMissing)
        TLRX_RAISE(CTLRX_ERR_FILE_PARSE, theFileName);
      return false;
    }
  }
  return true;
}

bool fdfReadXMLSection(CDescriptionSection &theSection, const char *theFile, bool theRaise) {
  if (isVerbose())
    fdfTraceMessage("readFromXMLFile : %s\n", theFile);
  CXmlElementTree aTree;
  // This layout differs from readXML: the root holds SECTION children named by a NAME attribute,
  // and the root's NumberOfElements must equal how many there are. A wrong root returns false
  // without raising.
  if (!aTree.parseFile(theFile, CTLRX_XML_SECTION_MAX_LINE)) {
    if (theRaise)
      TLRX_RAISE(CTLRX_ERR_FILE_PARSE, theFile);
    return false;
  }
  const CXmlElement *aRoot = aTree.getRoot();
  if (aRoot == nullptr || aRoot->getName() != theSection.getRootTag())
    return false;
  std::vector<const CXmlElement *> aSections;
  for (const CXmlElement *aChild : aRoot->getChildren())
    if (aChild->getName() == "SECTION")
      aSections.push_back(aChild);
  int32_t aSectionNbr = 0;
  const bool aCounted = parseCount(aRoot->getAttribute("NumberOfElements"), aSectionNbr);
  if (isVerbose())
    fdfTraceMessage("aSectionNbr = %d\n", aSectionNbr);
  if (!aCounted || static_cast<size_t>(aSectionNbr) != aSections.size()) {
    fdfTraceMessage("\n%s : NumberOfElements disagrees with %zu SECTION elements\n", theFile, aSections.size());
    return false;
  }
  // NAME is compared over the section name's length, so a NAME that starts with the section name
  // matches ("Geo" matches "GeoInfo"). The first match is cleared and mapped; no match gives
  // false.
  const size_t aNameLength = std::strlen(theSection.getName());
  for (const CXmlElement *aElement : aSections) {
    const char *aName = aElement->getAttribute("NAME");
    if (aName == nullptr || std::strncmp(aName, theSection.getName(), aNameLength) != 0)
      continue;
    theSection.clearValues();
    return CSectionMapper(theFile).map(*aElement, theSection);
  }
  return false;
}

// ======================================================== header files

bool CDescription::readFromFile(const char *theName, bool theMustExist) {
  // "scene" gives header "scene_hdr" and XML file "scene.sml". The XML file is preferred. A "_hdr"
  // file is tried as XML when its first byte is '<', and read as text when that fails or it is not
  // XML. When neither file exists, the miss is logged and the result is false, even with
  // theMustExist.
  const std::string aHeader = fdfHeaderFileName(theName != nullptr ? theName : "");
  const std::string aXml = fdfXmlHeaderFileName(aHeader);
  mReadError.clear();
  bool aRead = false;
  if (fdfExistDescriptionFile(aXml.c_str())) {
    aRead = readXML(aXml.c_str(), false);
  } else if (fdfExistDescriptionFile(aHeader.c_str())) {
    // "_hdr" files hold either form.
    std::string aMissing;
    aRead = (startsWithXml(aHeader.c_str()) && readXML(aHeader.c_str(), false)) ||
            readTextForm(*this, aHeader.c_str(), theMustExist, aMissing);
    // readXML may already have set mReadError; it is kept unless the text read succeeded, and a
    // message is built only when none exists.
    if (aRead)
      mReadError.clear();
    else if (mReadError.empty())
      mReadError = fdfIsRegularFile(aHeader.c_str()) ? "section " + aMissing + " not found in " + aHeader
                                                      : aHeader + " is not a regular file";
  } else {
    if (isVerbose())
      fdfTraceMessage(" Not Found\n");
    fdfLogMessage("\nFile : %s Not Found\n\n", aHeader.c_str());
  }
  // errno is reset so failures while probing for files do not leave a stale value for the caller.
  errno = 0;
  return aRead;
}

bool CDescription::writeToFile(const char *theName, bool theAlsoText, bool theRaise) {
  // The DEM box is derived first, so DEMCoordinates values may change before writing. The XML file
  // is always written fresh and never raises here; the result reports only this write.
  fdfDeriveDemBox(*this);
  const std::string aName = theName != nullptr ? theName : "";
  const bool aWritten = writeXML(fdfXmlHeaderFileName(fdfHeaderFileName(aName)).c_str(), true, false);
  if (theAlsoText) {
    if (findSection("RasterInfo") != nullptr)
      fdfStampSoftware(*this);
    // Text sections are written one by one. A failure raises only with theRaise, after printing
    // the description; otherwise it is ignored.
    const std::string aText = fdfTextHeaderFileName(aName);
    for (int32_t i = 0; i < getSectionCount(); ++i) {
      if (fdfWriteTextSection(*getSection(i), aText.c_str()) || !theRaise)
        continue;
      print(true);
      TLRX_RAISE(CTLRX_ERR_FILE_WRITE, aText.c_str());
    }
  }
  // The ENVI header is built from the header just written: without it there
  // is nothing to describe, and the caller reports the failed write.
  if (aWritten && sEnviHeaderWriter != nullptr)
    sEnviHeaderWriter(aName.c_str());
  return aWritten;
}
