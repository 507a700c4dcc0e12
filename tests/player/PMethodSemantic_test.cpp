// Signature texts and the slot tests that platform argument records go through.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "PMethodSemantic.h"

namespace {

// The outcome that means the slot or call passed; failures are reported by their error code
// instead.
const int kOk = 0;

// Builds an argument record with the given type code and length and every other field zero.
tVariant record(int type, uint32_t length = 0)
{
    tVariant v;
    // memset through void* zeroes the whole record, the union and any padding included.
    std::memset(static_cast<void*>(&v), 0, sizeof(v));
    v.vt = static_cast<TYPEVAR>(type);
    v.strLen = length;
    return v;
}

// Collects each parameter's type code in order, so whole signatures can be compared as one vector.
std::vector<int> parameterCodes(PMethodSemantic const& semantic)
{
    std::vector<int> codes;
    for (PSemanticEntry const& entry : semantic.parameters())
        codes.push_back(entry.type());
    return codes;
}

// Runs a slot test without an error pointer; 0 when it passes, else the
// thrown code.
int slotOutcome(PSemanticEntry const& entry, tVariant const* value)
{
    try {
        // With a null error pointer a failing check throws PError instead of returning false, and
        // the catch turns that into the code; a plain false would map to -1, which no case
        // expects.
        return entry.check(value, nullptr) ? kOk : -1;
    } catch (PError const& e) {
        return e.code();
    }
}

TEST(TypesByName, HoldsTheNineteenNames)
{
    // Some names are aliases: INT shares INT4's code, UINT shares UINT4's, and REAL shares
    // FLOAT's, so the 19 names map to fewer distinct codes.
    const std::vector<std::pair<std::string, int>> rows = {
        {"VOID", 0},  {"BOOL", 11},   {"INT2", 2},   {"INT4", 3},     {"INT", 3},
        {"INT8", 17}, {"UINT2", 15},  {"UINT4", 16}, {"UINT", 16},    {"UINT8", 18},
        {"FLOAT", 4}, {"REAL", 4},    {"DOUBLE", 5}, {"STR", 8},      {"WSTR", 22},
        {"BLOB", 23}, {"RESULT", 21}, {"VARIANT", 12}, {"REF", 1},
    };
    // Checking the size as well as each lookup shows that the map holds exactly these names and no
    // others.
    EXPECT_EQ(rows.size(), g_typesByName.size());
    for (auto const& row : rows) {
        auto found = g_typesByName.find(row.first);
        ASSERT_NE(g_typesByName.end(), found) << row.first;
        EXPECT_EQ(row.second, found->second) << row.first;
    }
}

struct ParseCase {
    const char* text;
    int retType;
    std::vector<int> parameters;
};

TEST(PMethodSemanticFromString, ParsesSignatureTexts)
{
    // Each case gives the text, the expected return code and the parameter codes in order. An
    // empty slot becomes code 0 unless it follows the last comma, and only a truly empty "()"
    // means no parameters; whitespace alone counts as one slot.
    const std::vector<ParseCase> cases = {
        {"BOOL(WSTR,REF)", 11, {22, 1}},
        {"BOOL(REF, REF, REF)", 11, {1, 1, 1}},
        {"BOOL(REF)", 11, {1}},
        {"REF()", 1, {}},
        {"REF(REF,REF)", 1, {1, 1}},
        {"()", 0, {}},
        {"VOID()", 0, {}},
        {"BOOL( )", 11, {0}},             // a blank list: one parameter of code 0
        {"BOOL(REF,WSTR,)", 11, {1, 22}}, // comma after the last name
        {"BOOL(,REF)", 11, {0, 1}},       // leading comma
        {"BOOL(REF,,WSTR)", 11, {1, 0, 22}},
        {" BOOL ( REF )", 11, {1}},
        {"BOOL(REF) tail(x", 11, {1}}, // text after the first ")" is ignored
        {"INT(UINT,REAL)", 3, {16, 4}},
        {"INT8(INT2,INT4,UINT2,UINT4,UINT8,FLOAT,DOUBLE,STR,BLOB,RESULT,VARIANT)", 17,
         {2, 3, 15, 16, 18, 4, 5, 8, 23, 21, 12}},
    };
    for (auto const& c : cases) {
        PMethodSemantic s = PMethodSemantic::fromString(c.text);
        EXPECT_EQ(c.retType, s.retValueType()) << c.text;
        // hasRetValue must be true exactly when the return code is above zero, so VOID and a bare
        // "()" both mean no return value.
        EXPECT_EQ(c.retType > 0, s.hasRetValue()) << c.text;
        EXPECT_EQ(c.parameters, parameterCodes(s)) << c.text;
        // Parsed signatures always mark the return entry mandatory and every parameter optional,
        // with no defaults.
        EXPECT_TRUE(s.retEntry().mandatory()) << c.text;
        for (PSemanticEntry const& p : s.parameters()) {
            EXPECT_FALSE(p.mandatory()) << c.text;
            EXPECT_FALSE(p.defValue().isValid()) << c.text;
        }
        // The bound is inclusive, so defValue is also asked for one index past the last parameter
        // and must answer with an invalid value rather than fail.
        for (uint64_t i = 0; i <= s.parametersCount(); ++i)
            EXPECT_FALSE(s.defValue(i).isValid()) << c.text;
    }
}

TEST(PMethodSemanticFromString, MalformedTextGivesTheDefaultSignature)
{
    // Missing parentheses, lower-case or unknown names, and ")" before "(" all give a return code
    // of 0 and no parameters, without throwing.
    for (const char* text : {"", "BOOL", "BOOL(REF", "bool(REF)", "BOOL(ref)", "BOOL(REF,FOO)", "FOO()", "BOOL)("}) {
        PMethodSemantic s = PMethodSemantic::fromString(text);
        EXPECT_EQ(0, s.retValueType()) << text;
        EXPECT_FALSE(s.hasRetValue()) << text;
        EXPECT_EQ(0u, s.parametersCount()) << text;
    }
}

TEST(PMethodSemanticFromLiteral, AcceptsTheTableLiteralsAndRefusesTypos)
{
    for (const char* text : {"BOOL(REF)", "BOOL(WSTR)", "BOOL(WSTR,REF)", "BOOL(REF,REF)", "BOOL(REF, REF, REF)",
                             "BOOL(REF,REF,REF,REF)", "BOOL(REF,REF,REF,REF,REF)", "REF()", "REF(REF)",
                             "REF(REF,REF)"}) {
        // For well-formed table texts, fromLiteral must agree with fromString on the return code
        // and the parameter codes.
        PMethodSemantic literal = PMethodSemantic::fromLiteral(text);
        PMethodSemantic parsed = PMethodSemantic::fromString(text);
        EXPECT_EQ(parsed.retValueType(), literal.retValueType()) << text;
        EXPECT_EQ(parameterCodes(parsed), parameterCodes(literal)) << text;
    }
    // A typo, an empty text or null makes fromLiteral throw code 100, with the text appended to
    // "bad semantic: "; for null, the expected message is built from PString of the same null
    // pointer.
    for (const char* text : std::vector<const char*>{"", "BOOL(REFF)", "Bool(REF)", "BOOL(REF", nullptr}) {
        try {
            PMethodSemantic::fromLiteral(text);
            ADD_FAILURE() << "accepted " << (text ? text : "null");
        } catch (PError const& e) {
            EXPECT_EQ(100, e.code());
            EXPECT_EQ(PString("bad semantic: ") + PString(text), e.message());
        }
    }
}

struct SlotCase {
    const char* what;
    PSemanticEntry entry;
    int valueType;
    uint32_t length;
    int outcome; // 0 or the thrown code
};

TEST(PSemanticEntryCheck, TypeAndLengthTests)
{
    const PSemanticEntry optionalWstr(22, false);
    const PSemanticEntry int4(3, true);
    // These constructors take the type code, then a minimum and a maximum length, then the
    // mandatory flag; the codes follow the name table, so 8 is STR and 22 is WSTR.
    const PSemanticEntry str3to10(8, uint64_t(3), uint64_t(10), true);
    const PSemanticEntry str3to3(8, uint64_t(3), uint64_t(3), true);
    const PSemanticEntry wstr(22, true);
    const PSemanticEntry wstrMax4(22, uint64_t(0), uint64_t(4), true);
    // An optional entry accepts any record type. The mandatory INT4 slot takes each integer-like
    // code listed but rejects FLOAT and WSTR with 103. Length limits apply to STR and to a BLOB in
    // a STR slot, rejected with 104. A maximum equal to the minimum turns the maximum off, so 100
    // passes while 2 still fails the minimum of 3.
    const std::vector<SlotCase> cases = {
        {"optional accepts any type", optionalWstr, 4, 0, kOk},
        {"optional accepts empty", optionalWstr, 0, 0, kOk},
        {"optional accepts null type", optionalWstr, 1, 0, kOk},
        {"int accepts int", int4, 3, 0, kOk},
        {"int accepts short", int4, 2, 0, kOk},
        {"int accepts error code", int4, 10, 0, kOk},
        {"int accepts ui2", int4, 15, 0, kOk},
        {"int accepts ui4", int4, 16, 0, kOk},
        {"int accepts i8", int4, 17, 0, kOk},
        {"int accepts ui8", int4, 18, 0, kOk},
        {"int accepts int", int4, 19, 0, kOk},
        {"int accepts uint", int4, 20, 0, kOk},
        {"int accepts result", int4, 21, 0, kOk},
        {"int rejects float", int4, 4, 0, 103},
        {"int rejects text", int4, 22, 0, 103},
        {"bool accepts i1", PSemanticEntry(11, true), 13, 0, kOk},
        {"bool accepts ui1", PSemanticEntry(11, true), 14, 0, kOk},
        {"float accepts double", PSemanticEntry(4, true), 5, 0, kOk},
        {"variant accepts variant", PSemanticEntry(12, true), 12, 0, kOk},
        {"variant rejects int", PSemanticEntry(12, true), 3, 0, 103},
        {"date accepts date", PSemanticEntry(6, true), 6, 0, kOk},
        {"str below minimum", str3to10, 8, 2, 104},
        {"str at minimum", str3to10, 8, 3, kOk},
        {"str at maximum", str3to10, 8, 10, kOk},
        {"str above maximum", str3to10, 8, 11, 104},
        {"blob in str slot, too long", str3to10, 23, 11, 104},
        {"blob in str slot", str3to10, 23, 5, kOk},
        {"maximum equal to minimum sets none", str3to3, 8, 100, kOk},
        {"maximum equal to minimum keeps minimum", str3to3, 8, 2, 104},
        {"wstr accepts wstr", wstr, 22, 0, kOk},
        {"wstr rejects str", wstr, 8, 3, 103},
        {"wstr length counts units", wstrMax4, 22, 5, 104},
        {"type 0 rejects empty with 102", PSemanticEntry(0, true), 0, 0, 102},
        {"REF rejects null with 102", PSemanticEntry(1, true), 1, 0, 102},
        {"unknown code rejected with 102", PSemanticEntry(30, true), 30, 0, 102},
        {"0xFFFF passes", PSemanticEntry(0xFFFF, true), 0xFFFF, 0, kOk},
    };
    // Code 0, REF and the unknown code 30 are rejected with 102, unlike the type mismatches that
    // give 103, while 0xFFFF in both the slot and the record passes.
    for (auto const& c : cases) {
        tVariant value = record(c.valueType, c.length);
        EXPECT_EQ(c.outcome, slotOutcome(c.entry, &value)) << c.what;
    }
}

TEST(PSemanticEntryCheck, OwnFailuresAreThrownEvenWithAnErrorPointer)
{
    PError error(5, PString("stale"));
    try {
        // A null value makes check throw 102 from module player/PSemanticEntry, method check, even
        // with an error pointer given and even for an optional entry.
        PSemanticEntry(22, false).check(nullptr, &error);
        ADD_FAILURE() << "null value accepted";
    } catch (PError const& e) {
        EXPECT_EQ(102, e.code());
        EXPECT_EQ(PString("player/PSemanticEntry"), e.module());
        EXPECT_EQ(PString("check"), e.method());
    }
    tVariant value = record(4);
    // A type mismatch also throws despite the error pointer.
    EXPECT_THROW(PSemanticEntry(3, true).check(&value, &error), PError);

    value = record(3);
    // On success the given error is reset to code 0, overwriting the stale code 5.
    EXPECT_TRUE(PSemanticEntry(3, true).check(&value, &error));
    EXPECT_EQ(0, error.code()); // a given pointer receives a no-error value
}

TEST(PSemanticEntryCheck, Validator)
{
    int calls = 0;
    // The validator counts its calls and signals failure only through the error it is handed.
    PSemanticEntry::Validator refuseOdd = [&calls](tVariant const* v, PError* e) {
        ++calls;
        if (v->lVal % 2)
            e->setError(7, PString("odd"));
        return false; // the answer is not consulted
    };
    PSemanticEntry entry(3, refuseOdd, true);
    tVariant even = record(3);
    even.lVal = 4;
    tVariant odd = record(3);
    odd.lVal = 5;

    PError error(9, PString("stale"));
    // Even values pass and reset the error; odd values make check return false, carrying the
    // validator's code and message.
    EXPECT_TRUE(entry.check(&even, &error));
    EXPECT_EQ(0, error.code());
    EXPECT_FALSE(entry.check(&odd, &error));
    EXPECT_EQ(7, error.code());
    EXPECT_EQ(PString("odd"), error.message());
    // Without an error pointer an even value still passes, while an odd one becomes a thrown
    // PError with the validator's code 7; the count of 4 covers these four checks.
    EXPECT_TRUE(entry.check(&even, nullptr));
    try {
        entry.check(&odd, nullptr);
        ADD_FAILURE() << "odd value accepted";
    } catch (PError const& e) {
        EXPECT_EQ(7, e.code());
    }
    EXPECT_EQ(4, calls);

    // An optional slot never runs its validator; a type failure stops before it.
    PSemanticEntry(3, refuseOdd, false).check(&odd, nullptr);
    tVariant text = record(22);
    EXPECT_EQ(103, slotOutcome(entry, &text));
    EXPECT_EQ(4, calls);

    // A validator that throws a non-PError exception makes check return false with code 2 when an
    // error pointer is present.
    PSemanticEntry throwing(3, [](tVariant const*, PError*) -> bool { throw std::runtime_error("x"); }, true);
    EXPECT_FALSE(throwing.check(&even, &error));
    EXPECT_EQ(2, error.code());
}

TEST(PSemanticEntry, ConstructorsAndMove)
{
    // A default entry has type 0, is optional and invalid, and has no default value.
    PSemanticEntry plain;
    EXPECT_EQ(0, plain.type());
    EXPECT_FALSE(plain.mandatory());
    EXPECT_FALSE(plain.isValid());
    EXPECT_FALSE(plain.defValue().isValid());

    // The third argument is a default value; the entry counts as valid once it has a type.
    PSemanticEntry withDefault(3, true, PVariant(42));
    EXPECT_TRUE(withDefault.isValid());
    EXPECT_EQ(42, withDefault.defValue().toInt(nullptr));

    PSemanticEntry copy = withDefault;
    // The copy was taken before the move and still reports type 3 afterwards.
    PSemanticEntry moved = std::move(withDefault);
    EXPECT_EQ(3, moved.type());
    EXPECT_EQ(3, copy.type());
    EXPECT_EQ(0, withDefault.type()); // a moved-from entry is a usable default
    EXPECT_FALSE(withDefault.mandatory());
}

TEST(PMethodSemanticCheck, ByIndex)
{
    // A mandatory INT4 parameter, an optional WSTR parameter and a mandatory BOOL return.
    PMethodSemantic s({PSemanticEntry(3, true), PSemanticEntry(22, false)}, PSemanticEntry(11, true));
    tVariant value = record(3);
    PError error;
    // Index 0 with an INT4 record passes and sets code 0; index 2 lies past the two parameters and
    // reports 111 from player/PMethod.
    EXPECT_TRUE(s.check(0, &value, &error));
    EXPECT_EQ(0, error.code());
    EXPECT_FALSE(s.check(2, &value, &error));
    EXPECT_EQ(111, error.code());
    EXPECT_EQ(PString("player/PMethod"), error.module());
    value = record(5);
    // By index, a type failure returns false with 103 when an error pointer is given and throws
    // without one; a null value at the optional index 1 still gives 102.
    EXPECT_FALSE(s.check(0, &value, &error));
    EXPECT_EQ(103, error.code());
    EXPECT_THROW(s.check(0, &value, nullptr), PError);
    EXPECT_FALSE(s.check(1, nullptr, &error));
    EXPECT_EQ(102, error.code());
}

TEST(PMethodSemanticCheck, WholeCallNamesTheFailingParameter)
{
    PMethodSemantic s({PSemanticEntry(22, false), PSemanticEntry(3, true)}, PSemanticEntry());
    // The first slot is optional, so a DOUBLE record passes it; only the second slot has to be
    // INT4.
    tVariant args[2] = {record(5), record(3)};
    PError error;
    EXPECT_TRUE(s.check(args, &error));
    EXPECT_EQ(0, error.code());

    args[1] = record(8);
    // A STR record in the second slot fails with 103; the message names index 1 and the method is
    // check.
    EXPECT_FALSE(s.check(args, &error));
    EXPECT_EQ(103, error.code());
    EXPECT_EQ(PString("Parameter failed with error: [index = 1] "), error.message());
    EXPECT_EQ(PString("check"), error.method());

    // With no error pointer the whole-call check throws, carrying the same indexed message.
    PMethodSemantic first({PSemanticEntry(3, true)}, PSemanticEntry());
    tVariant wrong = record(4);
    try {
        first.check(&wrong, nullptr);
        ADD_FAILURE() << "wrong type accepted";
    } catch (PError const& e) {
        EXPECT_EQ(103, e.code());
        EXPECT_EQ(PString("Parameter failed with error: [index = 0] "), e.message());
    }

    // The validator's message follows the index.
    PMethodSemantic validated(
        {PSemanticEntry(3, [](tVariant const*, PError* e) { return e->setError(9, PString("too big")), false; }, true)},
        PSemanticEntry());
    // The reported code is the validator's 9, not the 103 of a type failure.
    tVariant three = record(3);
    EXPECT_FALSE(validated.check(&three, &error));
    EXPECT_EQ(9, error.code());
    EXPECT_EQ(PString("Parameter failed with error: [index = 0] too big"), error.message());

    // No parameters: nothing is read, a null pointer included.
    EXPECT_TRUE(PMethodSemantic().check(nullptr, &error));
    EXPECT_TRUE(PMethodSemantic().check(nullptr, nullptr));
}

TEST(PMethodSemantic, DefaultsAndMove)
{
    // The single optional INT4 parameter carries the default 5; an index past the parameters gives
    // an invalid value.
    PMethodSemantic s({PSemanticEntry(3, false, PVariant(5))}, PSemanticEntry(11, true));
    EXPECT_EQ(5, s.defValue(0).toInt(nullptr));
    EXPECT_FALSE(s.defValue(1).isValid());
    EXPECT_TRUE(s.isValid());
    // A default-constructed semantic is valid, unlike a default entry.
    EXPECT_TRUE(PMethodSemantic().isValid());

    PMethodSemantic copy = s;
    PMethodSemantic moved = std::move(s);
    EXPECT_EQ(1u, moved.parametersCount());
    EXPECT_EQ(1u, copy.parametersCount());
    // The moved-from semantic is left empty, with no parameters and no return value.
    EXPECT_EQ(0u, s.parametersCount());
    EXPECT_FALSE(s.hasRetValue());
}

} // namespace
