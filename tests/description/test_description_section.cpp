// Description model: typed access and its check order, holding a value,
// structs, assignment and copies, dotted keys, dumps, key files, mandatory
// files, the scratch-buffer pool and the typed reads of header numbers.
#include "tlrx_description_test_support.h"
#include "tlrx_enviroment.h"
#include "tlrx_header_numbers.h"
#include "tlrx_standard_header.h"

#include <functional>
#include <limits>

namespace {

// Fixture for every test here: each test gets its own temporary directory and starts the library
// environment in it before running. The mandatory-check test later reads Process.log from this
// same directory.
class DescriptionTest : public ::testing::Test {
protected:
  CTempDir mDir;
  // The environment must be started before any description call, so SetUp runs it ahead of each
  // test body.
  void SetUp() override { tlrxStartLibraryEnvironment(mDir.path()); }
  // declare and declareCode both write to this one path, so each call overwrites the key file left
  // by the call before it.
  std::string keyPath() const { return mDir.file("test.key"); }
  // Section declared from a key file written for the test.
  std::unique_ptr<CDescriptionSection> declare(const std::string &theText, const char *theName = "Sec") {
    // The key file is written before declaring. EXPECT_TRUE only records a failure, so the section
    // is returned even when declaration fails.
    tlrxWriteFile(keyPath(), theText);
    auto aSection = std::make_unique<CDescriptionSection>();
    EXPECT_TRUE(aSection->declareFromKeyFile(keyPath().c_str(), theName));
    return aSection;
  }
  // Code and message of declaring theName from theText.
  int32_t declareCode(const std::string &theText, std::string *theMessage = nullptr, const char *theName = "Sec") {
    // This overwrites the same test.key that declare uses, with no other state kept between calls.
    tlrxWriteFile(keyPath(), theText);
    CDescriptionSection aSection;
    // tlrxCodeOf returns the code raised inside the lambda and 0 when nothing is raised; the
    // key-file table below relies on this through std::max(mCode, 0). The message goes to
    // theMessage when one is given.
    return tlrxCodeOf([&] { aSection.declareFromKeyFile(keyPath().c_str(), theName); }, theMessage);
  }
};

using TLRXField = CDescriptionField;

// Picks which header-number reader read() calls. kNull is the only one that takes no key from the
// case.
enum class EAccessor { kInteger, kIntegerOr, kSize, kReal, kRealOr, kFinite, kNull };

// One row of the header-number table in the last test: where the value is stored, the text stored
// there, which reader runs, and either the expected number or the expected message.
struct SNumberCase {
  const char *mKey;
  const char *mText; // stored as the field's type reads it; nullptr leaves it unset
  EAccessor mAccessor;
  // The expected result when mError is null. It may be NaN, so it is compared with tlrxSameDouble
  // and never with ==.
  double mValue;
  const char *mError; // message of 848642, nullptr when the value is read
};

// NaN compares unequal to itself, so rows that expect NaN can only be checked through
// tlrxSameDouble.
const double sNaN = std::nan("");

// Fixed fallbacks are passed to the readers: -1 for the integer and real "Or" readers, and 900000
// as the upper bound of the size reader. The messages "not in 1 to 900000" below come from that
// bound. The default reader is empty; the last test passes one that carries a code and a file.
double read(const CDescription &theHeader, const SNumberCase &theCase, const SHeaderReader &theReader = {}) {
  switch (theCase.mAccessor) {
  case EAccessor::kInteger: return fdfHeaderInteger(theHeader, theCase.mKey, theReader);
  case EAccessor::kIntegerOr: return fdfHeaderIntegerOr(theHeader, theCase.mKey, -1, theReader);
  case EAccessor::kSize: return fdfHeaderSize(theHeader, theCase.mKey, 900000, theReader);
  case EAccessor::kReal: return fdfHeaderReal(theHeader, theCase.mKey, theReader);
  case EAccessor::kRealOr: return fdfHeaderRealOr(theHeader, theCase.mKey, -1.0, theReader);
  case EAccessor::kFinite: return fdfHeaderFiniteReal(theHeader, theCase.mKey, theReader);
  case EAccessor::kNull: return fdfHeaderNullValue(theHeader, theReader);
  }
  // Reached only if theCase.mAccessor holds a value outside the listed enumerators.
  return 0.0;
}

} // namespace

TEST_F(DescriptionTest, ScalarsHoldNoValueUntilSetConvertAndNameThemselves) {
  // A scalar reports a 1 by 1 shape even before it holds a value, as the pair check below shows.
  TLRXField aField("Count", CTLRX_DS_SCALAR, CTLRX_DS_INTEGER);
  EXPECT_FALSE(aField.holdsValue());
  EXPECT_EQ(std::make_pair(aField.getRowNbr(), aField.getColNbr()), std::make_pair(1, 1));
  std::string aMessage;
  // Reading an unset scalar raises NOT_SET, and the message is just the field name.
  EXPECT_EQ(tlrxCodeOf([&] { aField.getInteger(); }, &aMessage), CTLRX_ERR_DS_NOT_SET);
  EXPECT_EQ(aMessage, "Count");
  aField.setInteger(5);
  EXPECT_TRUE(aField.holdsValue());
  EXPECT_TRUE(aField.isSet());
  EXPECT_EQ(aField.getInteger(), 5);
  // A null name makes the field report "Not initialised", both from getName and in error messages.
  TLRXField aNameless(nullptr, CTLRX_DS_SCALAR, CTLRX_DS_DOUBLE);
  EXPECT_STREQ(aNameless.getName(), "Not initialised");
  aNameless.setDouble(1.0);
  // A nameless field dumps as an empty string even after a value is set.
  EXPECT_EQ(aNameless.dumpText(), "");
  // The type check comes first here: getString on a set double raises TYPE, not a conversion.
  EXPECT_EQ(tlrxCodeOf([&] { aNameless.getString(); }, &aMessage), CTLRX_ERR_DS_TYPE);
  EXPECT_EQ(aMessage, "Not initialised");
  TLRXField aInt("I", CTLRX_DS_SCALAR, CTLRX_DS_INTEGER), aDouble("D", CTLRX_DS_SCALAR, CTLRX_DS_DOUBLE);
  TLRXField aText("S", CTLRX_DS_SCALAR, CTLRX_DS_STRING);
  // These assignments go to the typed setters and the casts below go to the typed getters; the
  // argument's C++ type picks which one runs.
  aInt = 7;
  aDouble = 2.5;
  aText = "abc";
  EXPECT_EQ(static_cast<int32_t>(aInt), 7);
  EXPECT_EQ(static_cast<double>(aDouble), 2.5);
  EXPECT_EQ(static_cast<std::string>(aText), "abc");
  aText = std::string("def");
  EXPECT_STREQ(aText.getString(), "def");
  // Assigning 1.5 to an integer field raises TYPE rather than truncating to 1.
  EXPECT_EQ(tlrxCodeOf([&] { aInt = 1.5; }), CTLRX_ERR_DS_TYPE);
  // A null string is stored as the empty string rather than leaving the field unset.
  aText.setString(nullptr);
  EXPECT_STREQ(aText.getString(), "");
  // Stored strings are copies owned by the field.
  char aBuffer[8] = "one";
  // After the buffer is overwritten the field still reads "one", so the field keeps its own copy
  // of the text.
  aText.setString(aBuffer);
  std::snprintf(aBuffer, sizeof(aBuffer), "two");
  EXPECT_STREQ(aText.getString(), "one");
}

// Each accessor checks type, set flag and bounds in its own order.
TEST_F(DescriptionTest, AccessorsCheckTypeSetFlagAndBoundsInTheirOwnOrder) {
  TLRXField aD("D", CTLRX_DS_SCALAR, CTLRX_DS_DOUBLE), aS("S", CTLRX_DS_SCALAR, CTLRX_DS_STRING);
  TLRXField aOne("One", CTLRX_DS_SCALAR, CTLRX_DS_INTEGER), aVI("Counts", CTLRX_DS_VECTOR, CTLRX_DS_INTEGER);
  TLRXField aVD("Values", CTLRX_DS_VECTOR, CTLRX_DS_DOUBLE), aVS("Names", CTLRX_DS_VECTOR, CTLRX_DS_STRING);
  TLRXField aMD("MD", CTLRX_DS_MATRIX, CTLRX_DS_DOUBLE), aMI("MI", CTLRX_DS_MATRIX, CTLRX_DS_INTEGER);
  TLRXField aMS("MS", CTLRX_DS_MATRIX, CTLRX_DS_STRING), aNoMatrix("M", CTLRX_DS_MATRIX, CTLRX_DS_INTEGER);
  TLRXField aNoVector("Empty", CTLRX_DS_VECTOR, CTLRX_DS_INTEGER);
  // An integer vector under the pulse name. Its getDouble(5) raises TYPE and not RANGE, so the
  // type check comes before the pulse-specific bounds check.
  TLRXField aPulseI("PulseDuration", CTLRX_DS_VECTOR, CTLRX_DS_INTEGER);
  aOne.setInteger(8);
  // Only index 1 of three cells is set, which leaves indices 0 and 2 to test unset cells.
  aVI.allocate(1, 3);
  aVI.setInteger(1, 4);
  aVD.allocate(1, 3);
  aVD.setDouble(0, 1.0);
  aVS.allocate(1, 2);
  aVS.setString(0, "first");
  aMD.allocate(2, 3);
  aMI.allocate(2, 2);
  aMS.allocate(1, 2);
  aPulseI.allocate(1, 2);
  // Calls are grouped by the code they must raise; the first check that fails decides the code.
  // For example, aVD.getInteger(9) is both wrong type and out of range and raises TYPE.
  // aMD.getInteger(5, 5) is also both and raises RANGE, so two-index getInteger checks bounds
  // first, while aMI.getDouble(5, 5) checks type first. aMS.getString(4, 4) and aVS.getString(2)
  // are outside storage yet raise NOT_SET.
  const std::pair<int32_t, std::vector<std::function<void()>>> aRaising[] = {
      {CTLRX_ERR_DS_TYPE,
       {[&] { aD.getInteger(); }, [&] { aS.getDouble(); }, [&] { aD.getString(); }, [&] { aVD.getInteger(9); },
        [&] { aOne.getInteger(1); }, [&] { aPulseI.getDouble(5); }, [&] { aD.getDouble(1); },
        [&] { aMD.getDouble(1); }, [&] { aMD.getInteger(0, 0); }, [&] { aMI.getDouble(5, 5); },
        [&] { aVI.getString(7); }, [&] { aVI.setDouble(0, 1, 1.0); }, [&] { aVD.isSet(); }, [&] { aD.isSet(1); },
        [&] { aMD.isSet(1); }}},
      {CTLRX_ERR_DS_NOT_SET,
       {[&] { aD.getDouble(); }, [&] { aS.getString(); }, [&] { aMI.getString(0, 0); }, [&] { aMS.getString(0, 1); },
        [&] { aMS.getString(4, 4); }, [&] { aVS.getString(1); }, [&] { aVS.getString(2); }}},
      {CTLRX_ERR_DS_RANGE,
       {[&] { aVI.getInteger(3); }, [&] { aVI.getInteger(-1); }, [&] { aNoMatrix.getInteger(0); },
        [&] { aMD.getDouble(2, 0); }, [&] { aMD.getDouble(0, 3); }, [&] { aMD.getInteger(5, 5); },
        [&] { aVI.setDouble(5, 0, 1.0); }, [&] { aVI.setInteger(3, 1); }, [&] { aVI.setInteger(-1, 1); },
        [&] { aNoVector.setString(0, "x"); }, [&] { aNoVector.setInteger(0, 1); }, [&] { aVS.unset(2); }}}};
  // The streamed index and code name the failing lambda within its group.
  for (const auto &[aCode, aCalls] : aRaising)
    for (size_t i = 0; i < aCalls.size(); ++i)
      EXPECT_EQ(tlrxCodeOf(aCalls[i]), aCode) << "call " << i << " of those raising " << aCode;
  // Unset cells read as stored, scalars through index 0.
  EXPECT_EQ(aVI.getInteger(0), 0);
  // Index 1 was set to 4 before the table ran, and the failed calls in the table left it
  // unchanged.
  EXPECT_EQ(aVI.getInteger(1), 4);
  // A scalar accepts index 0 and reads its single value, but index 1 raises TYPE, as the table
  // shows.
  EXPECT_EQ(aOne.getInteger(0), 8);
  EXPECT_EQ(aMD.getDouble(1, 2), 0.0);
  EXPECT_STREQ(aVS.getString(0), "first");
  // Index 2 is the last cell of three, so this write is in range; setInteger(3, 1) in the table
  // was not.
  aVI.setInteger(2, 9);
  EXPECT_EQ(aVI.getInteger(2), 9);
  aMI.setInteger(0, 0, 3);
  EXPECT_EQ(tlrxCodeOf([&] { aMI.getString(0, 0); }), CTLRX_ERR_DS_TYPE); // set flag first, then type
  aMS.setString(0, 1, "v");
  EXPECT_STREQ(aMS.getString(0, 1), "v");
  // isSet answers false outside the storage.
  EXPECT_TRUE(aVD.isSet(0));
  EXPECT_FALSE(aVD.isSet(1));
  EXPECT_FALSE(aVD.isSet(3));
  // A column index outside storage, a negative row, or a matrix with no storage all give false
  // here instead of raising.
  EXPECT_FALSE(aVD.isSet(0, 5));
  EXPECT_FALSE(aVD.isSet(-1, 0));
  EXPECT_FALSE(aNoMatrix.isSet(0, 0));
  aVS.setString(1, "x");
  // unset clears the cell's flag, so the next getString on that cell raises NOT_SET again.
  aVS.unset(1);
  EXPECT_FALSE(aVS.isSet(1));
  EXPECT_EQ(tlrxCodeOf([&] { aVS.getString(1); }), CTLRX_ERR_DS_NOT_SET);
  aD.setDouble(1.0);
  // After unset the scalar holds no value. After release, isSet can no longer answer and raises
  // CHECK instead of returning false.
  aD.unset();
  EXPECT_FALSE(aD.holdsValue());
  aD.release();
  EXPECT_EQ(tlrxCodeOf([&] { aD.isSet(); }), CTLRX_ERR_DS_CHECK);
  // getDouble beyond the end substitutes -9999, except for pulse durations.
  TLRXField aPlain("ChirpRate", CTLRX_DS_VECTOR, CTLRX_DS_DOUBLE);
  aPlain.allocate(1, 2);
  aPlain.setDouble(1, 0.25);
  EXPECT_EQ(aPlain.getDouble(1), 0.25);
  // Index 2 is one past the end of two cells; it and -1 both return the -9999 sentinel instead of
  // raising.
  EXPECT_EQ(aPlain.getDouble(2), -9999.0);
  EXPECT_EQ(aPlain.getDouble(-1), -9999.0);
  // Both pulse names take the strict path: an allocated but unset cell reads 0.0, and index 2
  // raises RANGE with the field name as its message.
  for (const char *aName : {"PulseDuration", "MasterPulseDurationSeconds"}) {
    TLRXField aPulse(aName, CTLRX_DS_VECTOR, CTLRX_DS_DOUBLE);
    aPulse.allocate(1, 2);
    EXPECT_EQ(aPulse.getDouble(1), 0.0);
    std::string aMessage;
    EXPECT_EQ(tlrxCodeOf([&] { aPulse.getDouble(2); }, &aMessage), CTLRX_ERR_DS_RANGE) << aName;
    EXPECT_EQ(aMessage, aName);
  }
}

TEST_F(DescriptionTest, StorageMakesAVectorHoldAValueClearDropsItButKeepsAScalarsStorage) {
  TLRXField aVector("V", CTLRX_DS_VECTOR, CTLRX_DS_DOUBLE);
  EXPECT_FALSE(aVector.holdsValue());
  // Zero columns allocate nothing, so the vector still holds no value.
  aVector.allocate(1, 0);
  EXPECT_FALSE(aVector.holdsValue());
  aVector.allocate(1, 4);
  EXPECT_TRUE(aVector.holdsValue()); // storage alone makes a vector present
  EXPECT_EQ(aVector.getNumberOfElements(), 4);
  // clear drops the storage down to 0 by 0, so setDouble(0) raises RANGE until the vector is
  // allocated again.
  aVector.clear();
  EXPECT_EQ(std::make_pair(aVector.getRowNbr(), aVector.getColNbr()), std::make_pair(0, 0));
  EXPECT_FALSE(aVector.holdsValue());
  EXPECT_EQ(tlrxCodeOf([&] { aVector.setDouble(0, 1.0); }), CTLRX_ERR_DS_RANGE);
  TLRXField aScalar("S", CTLRX_DS_SCALAR, CTLRX_DS_STRING);
  aScalar.setString("a");
  // A cleared scalar loses its value but keeps its one cell, so setString works again at once.
  aScalar.clear();
  EXPECT_FALSE(aScalar.holdsValue());
  EXPECT_EQ(aScalar.getRowNbr(), 1);
  aScalar.setString("b");
  EXPECT_STREQ(aScalar.getString(), "b");
  // Allocation refuses structs, unknown types and unusable counts (a product beyond 32 bits too).
  TLRXField aStruct("Orbit", CTLRX_DS_MULTIPLE, CTLRX_DS_FIELD_POINTER), aInts("V", CTLRX_DS_VECTOR, CTLRX_DS_INTEGER);
  TLRXField aUnknown("U", CTLRX_DS_VECTOR, CTLRX_DS_UNRECOGNISED);
  EXPECT_EQ(tlrxCodeOf([&] { aStruct.allocate(1, 3); }), CTLRX_ERR_DS_TYPE);
  EXPECT_EQ(tlrxCodeOf([&] { aUnknown.allocate(1, 1); }), CTLRX_ERR_DS_TYPE);
  EXPECT_EQ(tlrxCodeOf([&] { aInts.allocate(-1, 3); }), CTLRX_ERR_DS_RANGE);
  EXPECT_EQ(tlrxCodeOf([&] { aInts.allocate(1, -3); }), CTLRX_ERR_DS_RANGE);
  // INT32_MAX times INT32_MAX overflows 32 bits; allocate raises RANGE rather than sizing from a
  // wrapped product.
  EXPECT_EQ(tlrxCodeOf([&] { aInts.allocate(INT32_MAX, INT32_MAX); }), CTLRX_ERR_DS_RANGE);
}

TEST_F(DescriptionTest, StructHoldsAValueOnlyWhenEveryMemberDoesAndAssignmentCopiesSetCells) {
  // "3VD x y z" declares the struct Orbit at index 0, followed by its three double vector members
  // x, y and z at indices 1 to 3.
  auto aSection = declare("[Sec]\nOrbit = 3VD x y z\n");
  CDescriptionField *aStruct = aSection->getField(0);
  EXPECT_FALSE(aStruct->holdsValue());
  EXPECT_EQ(aStruct->getNumberOfElements(), 0);
  // Two of the three members have storage, which is not enough for the struct to hold a value.
  aSection->getField(1)->allocate(1, 2);
  aSection->getField(2)->allocate(1, 2);
  EXPECT_FALSE(aStruct->holdsValue());
  // setNumberOfElements sizes every member to 10 columns. The loop checks that getMember(i) is the
  // same object as section field i + 1.
  aStruct->setNumberOfElements(10);
  EXPECT_TRUE(aStruct->holdsValue());
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(aStruct->getMember(i)->getColNbr(), 10);
    EXPECT_EQ(aStruct->getMember(i), aSection->getField(i + 1));
  }
  EXPECT_EQ(aStruct->getNumberOfElements(), 10);
  // A struct dumps its member count and no value.
  EXPECT_EQ(aStruct->dumpText(), "[Orbit]  [MULTIPLE]  [Field Of Section pointer]  [Number of sub fiels : 3]\n");
  // An element of the struct is set when every member's element is.
  aSection->getField(1)->setDouble(4, 1.0);
  aSection->getField(2)->setDouble(4, 2.0);
  // Element 4 has only two of its three members set, so it is not yet set. Index 10 is past the 10
  // elements and reads false.
  EXPECT_FALSE(aStruct->isSet(4));
  aSection->getField(3)->setDouble(4, 3.0);
  EXPECT_TRUE(aStruct->isSet(4));
  EXPECT_FALSE(aStruct->isSet(10));
  // Assignment compares member counts only; members are copied as fields.
  auto aOther = declare("[Sec]\nOrbit = 3VD x y z\n");
  // The source members have 2 columns but none of their cells is set. Since empty sources leave
  // targets alone, the target members keep their 10 columns.
  aOther->getField(0)->setNumberOfElements(2);
  EXPECT_TRUE(aStruct->assignFrom(*aOther->getField(0)));
  EXPECT_EQ(aSection->getField(1)->getColNbr(), 10);
  auto aSmaller = declare("[Sec]\nOrbit = 2VD x y\n");
  aSmaller->getField(0)->setNumberOfElements(2);
  // Two members against three raises TYPE, even though both structs hold double vectors.
  EXPECT_EQ(tlrxCodeOf([&] { aStruct->assignFrom(*aSmaller->getField(0)); }), CTLRX_ERR_DS_TYPE);
  // A struct of scalars needs every member set and has no element count.
  auto aCorner = declare("[Sec]\nCorner = 2D lat lon\n");
  aCorner->getField(1)->setDouble(1.0);
  EXPECT_FALSE(aCorner->getField(0)->holdsValue());
  aCorner->getField(2)->setDouble(2.0);
  EXPECT_TRUE(aCorner->getField(0)->holdsValue());
  // A struct of scalars has no element count to set, so this raises TYPE.
  EXPECT_EQ(tlrxCodeOf([&] { aCorner->getField(0)->setNumberOfElements(3); }), CTLRX_ERR_DS_TYPE);
  // Assignment copies set cells only; an empty source leaves the target alone.
  TLRXField aSource("V", CTLRX_DS_VECTOR, CTLRX_DS_STRING), aTarget("V", CTLRX_DS_VECTOR, CTLRX_DS_STRING);
  aSource.allocate(1, 3);
  aSource.setString(0, "a");
  aSource.setString(2, "c");
  // The target had no storage; it takes the source's 3 columns.
  EXPECT_TRUE(aTarget.assignFrom(aSource));
  EXPECT_EQ(aTarget.getColNbr(), 3);
  EXPECT_STREQ(aTarget.getString(0), "a");
  // Cell 1 was never set in the source, so it stays unset in the target too.
  EXPECT_FALSE(aTarget.isSet(1));
  EXPECT_STREQ(aTarget.getString(2), "c");
  // Changing the source afterwards leaves the target's "a", so the assignment copied the text.
  aSource.setString(0, "changed");
  EXPECT_STREQ(aTarget.getString(0), "a");
  TLRXField aEmpty("S", CTLRX_DS_SCALAR, CTLRX_DS_STRING), aDouble("T", CTLRX_DS_SCALAR, CTLRX_DS_DOUBLE);
  aDouble.setDouble(3.0);
  EXPECT_TRUE(aDouble.assignFrom(aEmpty)); // another type, but empty
  EXPECT_EQ(aDouble.getDouble(), 3.0);
  aEmpty.setString("x");
  // A non-empty source of another type raises TYPE, and the target keeps 3.0.
  EXPECT_EQ(tlrxCodeOf([&] { aDouble.assignFrom(aEmpty); }), CTLRX_ERR_DS_TYPE);
  EXPECT_EQ(aDouble.getDouble(), 3.0);
}

TEST_F(DescriptionTest, DumpShowsShapeCountsAndFirstValue) {
  TLRXField aVector("V", CTLRX_DS_VECTOR, CTLRX_DS_DOUBLE), aMatrix("M", CTLRX_DS_MATRIX, CTLRX_DS_STRING);
  aVector.allocate(1, 3);
  aVector.setDouble(0, 3.14159265);
  // Only the first element is printed, to six significant digits: 3.14159265 becomes 3.14159.
  EXPECT_EQ(aVector.dumpText(), "[V]  [VECTOR]  [Double]  [Number of elements : 3]  =  3.14159\n");
  aMatrix.allocate(2, 2);
  aMatrix.setString(0, 0, "a");
  // A matrix dump gives its row and column counts, with a string value in brackets; the labels are
  // the library's own text.
  EXPECT_EQ(aMatrix.dumpText(), "[M]  [MARTIX]  [String]  [Row Nbr : 2]  [Col Nbr : 2]  =  [a]\n");
  // Shape 7 and type 9 fall outside the known codes, so both print as WRONG; the field has no
  // value, so it shows EMPTY.
  TLRXField aInt("I", CTLRX_DS_SCALAR, CTLRX_DS_INTEGER), aOdd("W", 7, 9);
  aInt.setInteger(-12);
  EXPECT_EQ(aInt.dumpText(), "[I]  [SCALAR]  [Integer]  =  -12\n");
  EXPECT_EQ(aOdd.dumpText(), "[W]  [WRONG]  [WRONG] : EMPTY\n");
  EXPECT_STREQ(fdfShapeName(-1), "WRONG");
  // Type code 3 is the struct pointer type; Orbit's shape and type pair {3, 3} in the key-file
  // test matches it.
  EXPECT_STREQ(fdfValueTypeName(3), "Field Of Section pointer");
  // A description prints its sections and their fields.
  auto aSection = declare("[Sec]\na = I\nb = S\n");
  aSection->getField(0)->setInteger(4);
  CDescription aDescription;
  // addSection takes ownership through the unique_ptr; aSection is empty after the move.
  aDescription.addSection(std::move(aSection));
  // printText(true) adds a section-count banner and lists unset fields as EMPTY. printText(false)
  // on the section below leaves out the unset field b.
  EXPECT_EQ(aDescription.printText(true), "\n\n << Total number of Sections : 1 >>"
                                          "\n\n << [Sec]  -  Total number of Fields : 2 >>\n\n"
                                          "[a]  [SCALAR]  [Integer]  =  4\n[b]  [SCALAR]  [String] : EMPTY\n\n\n");
  EXPECT_EQ(aDescription.getSection(0)->printText(false),
            "\n\n << [Sec]  -  Total number of Fields : 2 >>\n\n[a]  [SCALAR]  [Integer]  =  4\n");
}

TEST_F(DescriptionTest, KeyFileDeclaresTypeCodesAndStructMembersAfterTheirStruct) {
  // Lines starting with ';', text after ';', '=' with no spaces and tab separators are all
  // accepted, as the count of 14 below shows.
  auto aSection = declare("; header comment\n[Sec]\nFirst = I\nOrbit = 3VD x y z ; positions\nLast = MS\n"
                          "a=I\nb = D\nc\t=\tF\nd = S\ne = VI\nf = VD(3)\ng = MI\nh = MF\n");
  // 14 fields come from the 13 declaration lines minus the one line for Orbit plus its struct and
  // three members: First, Orbit, x, y, z, Last, then a to h.
  ASSERT_EQ(aSection->getFieldCount(), 14);
  EXPECT_STREQ(aSection->getName(), "Sec");
  const CDescriptionField *aOrbit = aSection->getField(1);
  EXPECT_STREQ(aOrbit->getName(), "Orbit");
  // A top-level field has parent index -1; each member records its struct's index, 1.
  EXPECT_EQ(aOrbit->getParentIndex(), -1);
  EXPECT_EQ(aOrbit->getMemberCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const CDescriptionField *aMember = aSection->getField(2 + i);
    EXPECT_EQ(aMember->getName(), std::string(1, static_cast<char>('x' + i)));
    EXPECT_EQ(aMember->getParentIndex(), 1);
    EXPECT_EQ(aOrbit->getMember(i), aMember);
  }
  const int32_t aExpected[][2] = {{0, 0}, {3, 3}, {1, 1}, {1, 1}, {1, 1}, {2, 2}, {0, 0},
                                  {0, 1}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {2, 0}, {2, 1}};
  for (int32_t i = 0; i < 14; ++i) {
    EXPECT_EQ(aSection->getField(i)->getShape(), aExpected[i][0]) << i;
    EXPECT_EQ(aSection->getField(i)->getValueType(), aExpected[i][1]) << i;
  }
  // An index one past the last field returns nullptr rather than raising.
  EXPECT_EQ(aSection->getField(14), nullptr);
}

// The header opens in the first two characters, the section runs to the end
// of the file; an over-long line is cut (its tail is no line of its own); a
// huge struct count is refused before it sizes anything.
TEST_F(DescriptionTest, KeyFileLinesDecideTheFieldsOfTheSection) {
  std::vector<std::string> aMany;
  // This builds a section of theCount double fields named f0, f1 and so on, and refills aMany with
  // the names expected back.
  auto aFields = [&aMany](int theCount) {
    std::string aText = "[Sec]\n";
    aMany.clear();
    for (int i = 0; i < theCount; ++i) {
      aMany.push_back("f" + std::to_string(i));
      aText += aMany.back() + " = D\n";
    }
    return aText;
  };
  // Errors name the key file, the section and the field.
  const std::string aKey = keyPath() + ": [Sec] ";
  // A NUL byte ends the "a = I" line; the " junk" after it in the case below does not become a
  // field.
  std::string aNul = "[Sec]\na = I";
  aNul += '\0';
  // The header is found after one leading space or tab and with spaces inside the brackets, but
  // not after two spaces. Fields under [Next] still belong to Sec. The 1,500,000-character comment
  // hides Ghost. A count of 20 nines is refused with the same fit message as a struct that really
  // overflows: 5046 fields plus S and its three members make 5050.
  const struct {
    std::string mText;
    int32_t mCode; // -1: nothing declared, no error
    std::vector<std::string> mNames;
    std::string mMessage; // of the error
  } aCases[] = {{"[Other]\nq = I\n[Sec]\nv = D\n", 0, {"v"}, ""},
                {"[Other]\nq = I\n [Sec]\nv = D\n", 0, {"v"}, ""},
                {"[Other]\nq = I\n[ Sec ]\nv = D\n", 0, {"v"}, ""},
                {"[Other]\nq = I\n\t[Sec]\nv = D\n", 0, {"v"}, ""},
                {"  [Sec]\nv = D\n", -1, {}, ""},
                {"[Sec]\na = I\n[Next]\nb = D\n", 0, {"a", "b"}, ""},
                {"[Sec]\nA = I ;" + std::string(1500000, 'x') + " Ghost = I\nB = D\n", 0, {"A", "B"}, ""},
                {aNul + " junk\nb = D\n", 0, {"a", "b"}, ""},
                {"[Sec]\nOrbit = 3VD x y ; z forgotten\n", CTLRX_ERR_DS_DECLARATION, {},
                 aKey + "Orbit declares 3 members and names 2"},
                {aFields(CTLRX_DS_MAX_NBR_FIELDS), CTLRX_ERR_DS_DECLARATION, {}, "Sec"},
                {aFields(5046) + "S = 3VD a b c\n", CTLRX_ERR_DS_DECLARATION, {},
                 aKey + "S: its members do not fit in 5050 fields"},
                {"[Sec]\nS = 99999999999999999999VD a\n", CTLRX_ERR_DS_DECLARATION, {},
                 aKey + "S: its members do not fit in 5050 fields"},
                {aFields(CTLRX_DS_MAX_NBR_FIELDS - 1), 0, aMany, ""}};
  for (const auto &aCase : aCases) {
    SCOPED_TRACE(aCase.mText.substr(0, 40));
    tlrxWriteFile(keyPath(), aCase.mText);
    CDescriptionSection aSection;
    bool aDeclared = false;
    std::string aMessage;
    // std::max turns the -1 of "nothing declared" into an expected code of 0, which also means no
    // error message.
    EXPECT_EQ(tlrxCodeOf([&] { aDeclared = aSection.declareFromKeyFile(keyPath().c_str(), "Sec"); }, &aMessage),
              std::max(aCase.mCode, 0));
    // declareFromKeyFile returns true only when fields were declared; an unmatched header gives
    // false without raising.
    EXPECT_EQ(aDeclared, aCase.mCode == 0);
    std::vector<std::string> aNames;
    // Names are collected only for cases expected to succeed, so failed declarations compare
    // against an empty list.
    for (int32_t i = 0; i < aSection.getFieldCount() && aCase.mCode == 0; ++i)
      aNames.push_back(aSection.getField(i)->getName());
    EXPECT_EQ(aNames, aCase.mNames);
    EXPECT_EQ(aMessage, aCase.mMessage);
  }
  // Refused codes: unknown letter, lower case, letters reversed, missing type letter, empty code,
  // doubled letter and a negative count. Each message quotes the code exactly as written.
  const std::pair<const char *, const char *> aTypes[] = {{"x = VX", "VX"}, {"x = vd", "vd"},   {"x = DV", "DV"},
                                                          {"x = V", "V"},   {"x = ", ""},       {"x = VDD", "VDD"},
                                                          {"x = -3VD a b c", "-3VD"}};
  for (const auto &[aLine, aType] : aTypes) {
    std::string aMessage;
    EXPECT_EQ(declareCode(std::string("[Sec]\nok = I\n") + aLine + "\n", &aMessage), CTLRX_ERR_DS_TYPE) << aLine;
    EXPECT_EQ(aMessage, aKey + "x: unknown type code [" + aType + "]");
  }
  // Every declaration above, including the failing ones, has returned its scratch buffer to the
  // pool.
  EXPECT_EQ(fdfScratchBuffersInUse(), 0);
}

TEST_F(DescriptionTest, KeyFileNamesItsSectionIsFoundOrRaisesAndRedeclaresFromScratch) {
  CDescriptionSection aSection;
  std::string aMessage;
  // With neither a path nor a name, the message uses the "Not initialised" name of the undeclared
  // section.
  EXPECT_EQ(tlrxCodeOf([&] { aSection.declareFromKeyFile(nullptr, nullptr); }, &aMessage), CTLRX_ERR_DS_DECLARATION);
  EXPECT_EQ(aMessage, "Not initialised: neither a key file nor a section name to declare");
  const std::string aMissing = mDir.file("missing.key");
  EXPECT_EQ(tlrxCodeOf([&] { aSection.declareFromKeyFile(aMissing.c_str(), "Sec"); }, &aMessage), CTLRX_ERR_FILE_OPEN);
  EXPECT_EQ(aMessage, aMissing);
  // With no key file, the path is built by joining TELLURIX_KEY_FILES_DIR with the section name
  // and ".key"; a missing file raises FILE_OPEN naming that path.
  EXPECT_EQ(tlrxCodeOf([&] { aSection.declareFromKeyFile(nullptr, "NoSuchSection"); }, &aMessage), CTLRX_ERR_FILE_OPEN);
  EXPECT_EQ(aMessage, fdfGetRequiredEnvVar("TELLURIX_KEY_FILES_DIR") + "NoSuchSection.key");
  // A "_hdr" key file name falls back to its ".sml" form.
  tlrxWriteFile(mDir.file("keys.sml"), "[Sec]\nv = D\n");
  // No "keys_hdr" file exists; "keys.sml" in the same directory is read instead.
  EXPECT_TRUE(aSection.declareFromKeyFile(mDir.file("keys_hdr").c_str(), "Sec"));
  EXPECT_EQ(aSection.getFieldCount(), 1);
  // Without a name the first header names the section; redeclaring releases the old fields.
  tlrxWriteFile(keyPath(), "[First]\nc = S\n");
  EXPECT_TRUE(aSection.declareFromKeyFile(keyPath().c_str(), nullptr));
  EXPECT_STREQ(aSection.getName(), "First");
  EXPECT_EQ(aSection.getFieldCount(), 1);
  tlrxWriteFile(keyPath(), "[First]\na = I\nb = I\n");
  // The count is 2 and not 3, so the earlier field c did not survive the redeclaration.
  EXPECT_TRUE(aSection.declareFromKeyFile(keyPath().c_str(), "First"));
  EXPECT_EQ(aSection.getFieldCount(), 2);
}

TEST_F(DescriptionTest, ScratchPoolHas110SlotsAndReportsExhaustion) {
  std::vector<std::unique_ptr<CScratchBuffer>> aLeases;
  // Filling all CTLRX_DS_POOL_SLOTS leases leaves the pool with no free slot.
  for (int i = 0; i < CTLRX_DS_POOL_SLOTS; ++i)
    aLeases.push_back(std::make_unique<CScratchBuffer>(16));
  EXPECT_EQ(fdfScratchBuffersInUse(), 110);
  std::string aMessage;
  // One lease beyond the slots raises RANGE with this fixed message.
  EXPECT_EQ(tlrxCodeOf([] { CScratchBuffer aOne(16); }, &aMessage), CTLRX_ERR_DS_RANGE);
  EXPECT_EQ(aMessage, "All pools are busy");
  // Declaring a section needs a scratch buffer, so it fails with the pool's RANGE while every slot
  // is leased, and succeeds once one is freed.
  EXPECT_EQ(declareCode("[Sec]\na = I\n"), CTLRX_ERR_DS_RANGE);
  aLeases.pop_back();
  EXPECT_EQ(declareCode("[Sec]\na = I\n"), 0);
  aLeases.clear();
  EXPECT_EQ(fdfScratchBuffersInUse(), 0);
  // A lease of 2,000,000 bytes gets at least that much capacity.
  CScratchBuffer aBig(2000000);
  EXPECT_GE(aBig.capacity(), 2000000u);
}

TEST_F(DescriptionTest, DottedKeysSplitAtTheFirstDot) {
  CDescription aDescription;
  tlrxDeclare(aDescription, mDir.path(), "[A]\nb.c = I\nx = I\n", {"A"});
  tlrxDeclare(aDescription, mDir.path(), "[B]\nx = D\ny = D\n", {"B"});
  const CDescriptionSection &aA = *aDescription.getSection(0), &aB = *aDescription.getSection(1);
  // The key splits at its first dot only: section A, field "b.c".
  EXPECT_EQ(aDescription.findField("A.b.c"), aA.getField(0));
  // A key without a dot searches all sections in order; x is in both A and B, and A's is returned.
  EXPECT_EQ(aDescription.findField("x"), aA.getField(1)); // first section wins
  EXPECT_EQ(aDescription.findField("B.x"), aB.getField(0));
  EXPECT_EQ(aDescription.findField("y"), aB.getField(1));
  // A.y looks only in A, though y is in B. C names no section, .x has an empty section name, and
  // b.c asks for a section b that does not exist.
  for (const char *aKey : {"A.y", "C.x", ".x", "b.c"}) // only the named section
    EXPECT_EQ(aDescription.findField(aKey), nullptr) << aKey;
  EXPECT_EQ(aDescription.findSection("B"), &aB);
  // Section names are matched with case.
  EXPECT_EQ(aDescription.findSection("b"), nullptr);
  std::string aMessage;
  // getField raises FIELD_MISSING with the key as its message where findField would return
  // nullptr.
  EXPECT_EQ(tlrxCodeOf([&] { aDescription.getField("A.missing"); }, &aMessage), CTLRX_ERR_DS_FIELD_MISSING);
  EXPECT_EQ(aMessage, "A.missing");
  // A declared field without a value is missing for the value accessor only.
  EXPECT_EQ(tlrxCodeOf([&] { aDescription.getField("B.y"); }), 0);
  EXPECT_EQ(tlrxCodeOf([&] { aDescription.getFieldWithValue("B.y"); }, &aMessage), CTLRX_ERR_DS_FIELD_MISSING);
  EXPECT_EQ(aMessage, "B.y");
  aDescription.getField("B.y").setDouble(1.0);
  // Once the field holds a value, getFieldWithValue returns it like getField.
  EXPECT_EQ(aDescription.getFieldWithValue("B.y").getDouble(), 1.0);
}

TEST_F(DescriptionTest, CopyKeepsTheTargetScaleFactorsAndNeedsTheSameNameAndLayout) {
  CDescription aSource({"RasterInfo", "Processing"});
  CDescription aTarget({"RasterInfo"});
  aSource.getField("RasterInfo.NrOfLinesPerImage").setInteger(100);
  aSource.getField("RasterInfo.RealScaleFactor").setDouble(2.0);
  aSource.getField("RasterInfo.ImaginaryScaleFactor").setDouble(3.0);
  aSource.getField("RasterInfo.CellType").setString("FLOAT");
  aSource.getField("Processing.PixelSpacingRg").setDouble(7.9);
  aTarget.getField("RasterInfo.RealScaleFactor").setDouble(0.5);
  aTarget.getField("RasterInfo.DataUnits").setString("POWER");
  // copyFrom takes the values the source holds, keeps the target's own scale factors (0.5 stays,
  // and the source's 3.0 is not taken), leaves target fields the source lacks, and adds no
  // Processing section.
  EXPECT_TRUE(aTarget.copyFrom(aSource, false));
  EXPECT_EQ(aTarget.getField("RasterInfo.NrOfLinesPerImage").getInteger(), 100);
  EXPECT_STREQ(aTarget.getField("RasterInfo.CellType").getString(), "FLOAT");
  EXPECT_EQ(aTarget.getField("RasterInfo.RealScaleFactor").getDouble(), 0.5);
  EXPECT_FALSE(aTarget.getField("RasterInfo.ImaginaryScaleFactor").holdsValue());
  EXPECT_STREQ(aTarget.getField("RasterInfo.DataUnits").getString(), "POWER"); // not held by the source
  EXPECT_EQ(aTarget.findSection("Processing"), nullptr);
  // Assignment empties the target first, so DataUnits and the 0.5 are gone, and RealScaleFactor
  // still does not take the source's 2.0.
  aTarget = aSource; // clears first
  EXPECT_FALSE(aTarget.getField("RasterInfo.DataUnits").holdsValue());
  EXPECT_FALSE(aTarget.getField("RasterInfo.RealScaleFactor").holdsValue());
  EXPECT_EQ(aTarget.getField("RasterInfo.NrOfLinesPerImage").getInteger(), 100);
  // Sections of another name or layout are not copied.
  auto aSmall = declare("[RasterInfo]\nNrOfLinesPerImage = I\n", "RasterInfo");
  // A section built from the name RasterInfo alone has more fields than the one-field section
  // declared above.
  CDescriptionSection aFull("RasterInfo");
  aSmall->getField(0)->setInteger(3);
  // Same name, fewer fields: a positional copy would read past the source.
  EXPECT_FALSE(aFull.copyValuesFrom(*aSmall));
  auto aOtherName = declare("[Other]\nNrOfLinesPerImage = I\n", "Other");
  auto aSameLayout = declare("[RasterInfo]\nNrOfLinesPerImage = I\n", "RasterInfo");
  // Same layout but another section name: the copy is refused and returns false.
  EXPECT_FALSE(aSameLayout->copyValuesFrom(*aOtherName));
  // Same name and same field count: the positional copy goes through and takes the 3.
  EXPECT_TRUE(aSameLayout->copyValuesFrom(*aSmall));
  EXPECT_EQ(aSameLayout->getField(0)->getInteger(), 3);
  CDescription aNoFields;
  aNoFields.addSection(std::make_unique<CDescriptionSection>())->setName("RasterInfo");
  // A section of the right name but no fields makes copyFrom return false, and plain assignment
  // raises DECLARATION.
  EXPECT_FALSE(aTarget.copyFrom(aNoFields, true));
  EXPECT_EQ(tlrxCodeOf([&] { aTarget = aNoFields; }), CTLRX_ERR_DS_DECLARATION);
  // Same layout, another value type at one position: the assignment raises.
  auto aTyped = declare("[RasterInfo]\nNrOfLinesPerImage = D\n", "RasterInfo");
  aTyped->getField(0)->setDouble(1.0);
  // The layouts match, but the integer field receiving a set double raises TYPE from the field
  // assignment.
  EXPECT_EQ(tlrxCodeOf([&] { aSameLayout->copyValuesFrom(*aTyped); }), CTLRX_ERR_DS_TYPE);
}

TEST_F(DescriptionTest, MandatoryCheckLogsEveryEmptyListedFieldOfTheFirstFailingSection) {
  CDescription aHeader({"RasterInfo", "Processing"});
  aHeader.getField("RasterInfo.NrOfLinesPerImage").setInteger(10);
  const std::string aMandatory = mDir.file("check.mandatory");
  // The list holds section headers and one name per line. Quotes are removed, tokens after the
  // name are ignored, and a name the description does not declare is skipped without a log line.
  tlrxWriteFile(aMandatory, "[RasterInfo]\nNrOfLinesPerImage\n \"NrOfPixelsPerLine\"\nCellType extra tokens\n"
                            "NotDeclaredHere\n[Processing]\nPixelSpacingRg\n");
  // RasterInfo fails on two empty fields, and both are logged. Processing is not checked, so
  // PixelSpacingRg is not logged.
  EXPECT_FALSE(aHeader.checkMandatory(aMandatory.c_str(), false));
  const std::string aLog = tlrxReadFile(mDir.file("Process.log"));
  EXPECT_NE(aLog.find("Mandatory Field [NrOfPixelsPerLine] is not found in [RasterInfo] section\n"), std::string::npos);
  EXPECT_NE(aLog.find("Mandatory Field [CellType] is not found in [RasterInfo] section\n"), std::string::npos);
  EXPECT_EQ(aLog.find("NotDeclaredHere"), std::string::npos);
  EXPECT_EQ(aLog.find("[PixelSpacingRg]"), std::string::npos);
  std::string aMessage;
  // The same failure with true raises CHECK, and the message is the list's path.
  EXPECT_EQ(tlrxCodeOf([&] { aHeader.checkMandatory(aMandatory.c_str(), true); }, &aMessage), CTLRX_ERR_DS_CHECK);
  EXPECT_EQ(aMessage, aMandatory);
  aHeader.getField("RasterInfo.NrOfPixelsPerLine").setInteger(10);
  aHeader.getField("RasterInfo.CellType").setString("FLOAT");
  // RasterInfo now passes, so the check reaches Processing and fails there.
  EXPECT_FALSE(aHeader.checkMandatory(aMandatory.c_str(), false)); // Processing now
  aHeader.getField("Processing.PixelSpacingRg").setDouble(1.0);
  EXPECT_TRUE(aHeader.checkMandatory(aMandatory.c_str(), true));
  // A bare name comes from the mandatory folder; without the file nothing can be verified.
  CDescription aStandard;
  fdfDeclareStandardHeader(aStandard);
  // A bare name is looked up in the mandatory folder; these three RasterInfo fields are enough to
  // pass it.
  EXPECT_FALSE(aStandard.checkMandatory("StandardHeader", false));
  aStandard.getField("RasterInfo.NrOfLinesPerImage").setInteger(1);
  aStandard.getField("RasterInfo.NrOfPixelsPerLine").setInteger(1);
  aStandard.getField("RasterInfo.CellType").setString("FLOAT");
  EXPECT_TRUE(aStandard.checkMandatory("StandardHeader", false));
  // This list still fails with only the three fields set.
  EXPECT_FALSE(aStandard.checkMandatory("GeocodedHeader", false));
  EXPECT_FALSE(aStandard.checkMandatory("NoSuchList", false));
  // A list that cannot be found gives false, or raises CHECK when true is passed.
  EXPECT_EQ(tlrxCodeOf([&] { aStandard.checkMandatory("NoSuchList", true); }), CTLRX_ERR_DS_CHECK);
  EXPECT_EQ(fdfScratchBuffersInUse(), 0);
}

TEST_F(DescriptionTest, HeaderNumberAccessorsReadWholeNumbersAndNameTheFieldOfAnyOther) {
  CDescription aHeader;
  tlrxDeclare(aHeader, mDir.path(), "[RasterInfo]\nLines = I\nNullCellValue = D\nText = S\nVec = VD\n", {"RasterInfo"});
  // Each case starts from a header with all values cleared. A vector is given one element, text
  // goes verbatim into string fields, and fdfSetNumberFromText parses it for number fields.
  auto aStore = [&aHeader](const SNumberCase &theCase) {
    aHeader.clearValues();
    CDescriptionField *aField = aHeader.findField(theCase.mKey);
    // An undeclared key or a null text leaves the header empty, which is how the "holds no value"
    // rows arise.
    if (aField == nullptr || theCase.mText == nullptr)
      return;
    if (aField->getShape() != CTLRX_DS_SCALAR)
      aField->setNumberOfElements(1);
    if (aField->getValueType() == CTLRX_DS_STRING)
      aField->setString(theCase.mText);
    else
      fdfSetNumberFromText(*aField, 0, 0, theCase.mText);
  };
  const double aInf = std::numeric_limits<double>::infinity();
  // Examples: " -12" in a string field and 7.0 in a double read as integers. "7abc", "7.9" and
  // 4294967303 (2^32 + 7) do not, and 1e10 is quoted as 10000000000. An unset "Or" returns its -1
  // but bad text still raises. Size accepts 900000 and refuses 0 and 900001. "-NaN" and "nan(0x7)"
  // read as NaN, 1e999 is no number, inf passes only the non-finite reader, and the null value is
  // 0 when unset.
  const SNumberCase aCases[] = {
      {"RasterInfo.Lines", "7", EAccessor::kInteger, 7, nullptr},
      {"RasterInfo.Text", " -12", EAccessor::kInteger, -12, nullptr},
      {"RasterInfo.Text", "7abc", EAccessor::kInteger, 0, "RasterInfo.Text is not an integer [7abc]"},
      {"RasterInfo.Text", "7.9", EAccessor::kInteger, 0, "RasterInfo.Text is not an integer [7.9]"},
      {"RasterInfo.Text", "4294967303", EAccessor::kInteger, 0, "RasterInfo.Text is not an integer [4294967303]"},
      {"RasterInfo.NullCellValue", "7", EAccessor::kInteger, 7, nullptr},
      {"RasterInfo.NullCellValue", "7.5", EAccessor::kInteger, 0, "RasterInfo.NullCellValue is not an integer [7.5]"},
      {"RasterInfo.NullCellValue", "1e10", EAccessor::kInteger, 0,
       "RasterInfo.NullCellValue is not an integer [10000000000]"},
      {"RasterInfo.Lines", nullptr, EAccessor::kInteger, 0, "RasterInfo.Lines holds no value"},
      {"RasterInfo.Undeclared", nullptr, EAccessor::kInteger, 0, "RasterInfo.Undeclared holds no value"},
      {"RasterInfo.Vec", "1", EAccessor::kReal, 0, "RasterInfo.Vec is not a single value"},
      {"RasterInfo.Lines", nullptr, EAccessor::kIntegerOr, -1, nullptr},
      {"RasterInfo.Text", "2x", EAccessor::kIntegerOr, 0, "RasterInfo.Text is not an integer [2x]"},
      {"RasterInfo.Lines", "900000", EAccessor::kSize, 900000, nullptr},
      {"RasterInfo.Lines", "0", EAccessor::kSize, 0, "RasterInfo.Lines is not in 1 to 900000 [0]"},
      {"RasterInfo.Text", "900001", EAccessor::kSize, 0, "RasterInfo.Text is not in 1 to 900000 [900001]"},
      {"RasterInfo.Lines", "3", EAccessor::kReal, 3, nullptr},
      {"RasterInfo.Text", "-NaN", EAccessor::kReal, sNaN, nullptr},
      {"RasterInfo.Text", "nan(0x7)", EAccessor::kReal, sNaN, nullptr},
      {"RasterInfo.Text", "2.5e3", EAccessor::kReal, 2500, nullptr},
      {"RasterInfo.Text", "2.5 m", EAccessor::kReal, 0, "RasterInfo.Text is not a number [2.5 m]"},
      {"RasterInfo.Text", "1e999", EAccessor::kReal, 0, "RasterInfo.Text is not a number [1e999]"},
      {"RasterInfo.Text", "inf", EAccessor::kReal, aInf, nullptr},
      {"RasterInfo.Text", "inf", EAccessor::kFinite, 0, "RasterInfo.Text is not a finite number [inf]"},
      {"RasterInfo.NullCellValue", "NaN", EAccessor::kFinite, 0,
       "RasterInfo.NullCellValue is not a finite number [nan]"},
      {"RasterInfo.NullCellValue", "-2.5", EAccessor::kFinite, -2.5, nullptr},
      {"RasterInfo.NullCellValue", nullptr, EAccessor::kRealOr, -1, nullptr},
      {"RasterInfo.NullCellValue", nullptr, EAccessor::kNull, 0, nullptr},
      {"RasterInfo.NullCellValue", "NaN", EAccessor::kNull, sNaN, nullptr},
      {"RasterInfo.NullCellValue", "-9999", EAccessor::kNull, -9999, nullptr},
  };
  for (const SNumberCase &aCase : aCases) {
    SCOPED_TRACE(std::string(aCase.mKey) + " [" + (aCase.mText != nullptr ? aCase.mText : "unset") + "] accessor " +
                 std::to_string(static_cast<int>(aCase.mAccessor)));
    aStore(aCase);
    double aValue = 0.0;
    std::string aMessage;
    const int32_t aCode = tlrxCodeOf([&] { aValue = read(aHeader, aCase); }, &aMessage);
    // Every refusal in the table, whatever its reason, raises FIELD_MISSING.
    EXPECT_EQ(aCode, aCase.mError == nullptr ? 0 : CTLRX_ERR_DS_FIELD_MISSING) << aMessage;
    if (aCase.mError == nullptr)
      EXPECT_TRUE(tlrxSameDouble(aValue, aCase.mValue)) << aValue;
    else
      EXPECT_EQ(aMessage, aCase.mError);
  }
  // A reader raises its own code, its file first.
  const SNumberCase aCase = {"RasterInfo.Text", "12 pixels", EAccessor::kSize, 0, nullptr};
  aStore(aCase);
  std::string aMessage;
  // Given a reader, the error carries the reader's code instead of FIELD_MISSING, and the message
  // starts with the reader's file name.
  EXPECT_EQ(tlrxCodeOf([&] { read(aHeader, aCase, {261121, "out.hdr"}); }, &aMessage), 261121);
  EXPECT_EQ(aMessage, "out.hdr: RasterInfo.Text is not an integer [12 pixels]");
}
