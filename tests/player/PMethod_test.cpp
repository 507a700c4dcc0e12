// Method calls and property reads and writes, with the checks that run before
// a handler and the errors they raise.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "PMethod.h"
#include "PProperty.h"
#include "support/CountingMemoryManager.h"

namespace {

// Argument record of the given type code with every other byte zero.
tVariant record(int type)
{
    tVariant v;
    std::memset(static_cast<void*>(&v), 0, sizeof(v));
    v.vt = static_cast<TYPEVAR>(type);
    return v;
}

// A record whose every byte is set, so that clearing shows.
tVariant dirtyRecord()
{
    tVariant v;
    std::memset(static_cast<void*>(&v), 0x5A, sizeof(v));
    return v;
}

// Checks byte by byte that the whole record, padding included, was zeroed.
bool allZero(tVariant const& v)
{
    unsigned char const* bytes = reinterpret_cast<unsigned char const*>(&v);
    for (size_t i = 0; i < sizeof(v); ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

// Records what the last handler call received; the pointer value 1 and argc -1 are not what a call
// passes in, so a field that was never written stands out.
struct Calls {
    int count = 0;
    tVariant* result = reinterpret_cast<tVariant*>(1);
    int64_t argc = -1;
    IMemoryManager* mm = reinterpret_cast<IMemoryManager*>(1);
};

// Handler that logs its inputs into calls and returns answer; calls must outlive every PMethod
// that holds the handler.
PMethod::Handler recording(Calls& calls, bool answer = true)
{
    return [&calls, answer](tVariant* result, tVariant*, int64_t argc, IMemoryManager* mm) {
        ++calls.count;
        calls.result = result;
        calls.argc = argc;
        calls.mm = mm;
        return answer;
    };
}

// 0 when the call succeeds, else the failure's code.
int callOutcome(PMethod const& m, tVariant* result, tVariant* args, int64_t count)
{
    // The stale code 77 must be overwritten on every path, to 0 on success and to the failure's
    // own code otherwise, and the returned bool must agree with it.
    PError error(77, PString("stale"));
    bool ok = m(result, args, count, &error);
    EXPECT_EQ(ok, error.code() == 0);
    return error.code();
}

struct CallCase {
    const char* what;
    const char* signature;
    bool withResult;
    bool withArgs;
    int64_t count;
    int outcome;
};

TEST(PMethodCall, ChecksBeforeTheHandler)
{
    // The cases show the order of the checks. A missing result for a method that returns BOOL
    // gives 112 before the count is looked at; after that the count must equal the parameter
    // count, a negative count included (113), and a null argument array is accepted only with
    // count 0.
    const std::vector<CallCase> cases = {
        {"one argument for one parameter", "BOOL(REF)", true, true, 1, 0},
        {"no arguments for one parameter", "BOOL(REF)", true, true, 0, 113},
        {"two arguments for one parameter", "BOOL(REF)", true, true, 2, 113},
        {"null arguments for one parameter", "BOOL(REF)", true, false, 1, 113},
        {"null arguments, no parameters", "REF()", true, false, 0, 0},
        {"null arguments, count 1, no parameters", "REF()", true, false, 1, 113},
        {"arguments given, no parameters", "REF()", true, true, 0, 0},
        {"negative count", "REF()", true, true, -1, 113},
        {"no result for a returning method", "BOOL(REF)", false, true, 1, 112},
        {"no result comes before the count", "BOOL(REF)", false, true, 5, 112},
        {"no result for a procedure", "(REF)", false, true, 1, 0},
    };
    for (auto const& c : cases) {
        Calls calls;
        PMethod m(PString("M"), PMethodSemantic::fromString(c.signature), recording(calls));
        tVariant result = dirtyRecord();
        tVariant args[2] = {record(3), record(3)};
        int outcome = callOutcome(m, c.withResult ? &result : nullptr, c.withArgs ? args : nullptr, c.count);
        EXPECT_EQ(c.outcome, outcome) << c.what;
        // A failing call must not reach the handler.
        EXPECT_EQ(c.outcome == 0 ? 1 : 0, calls.count) << c.what;
        // A rejected call must leave the dirty result record untouched byte for byte, so any
        // clearing happens only after the checks pass.
        if (c.outcome != 0 && c.withResult) {
            tVariant untouched = dirtyRecord();
            EXPECT_EQ(0, std::memcmp(&untouched, &result, sizeof(result))) << c.what;
        }
    }
}

TEST(PMethodCall, ErrorsNameModuleAndOperation)
{
    Calls calls;
    PMethod m(PString("M"), PMethodSemantic::fromString("BOOL(REF)"), recording(calls));
    try {
        // With no error pointer the failure is thrown; 112 comes first because the result is null
        // and the signature returns BOOL. The message is empty, module and operator() locate the
        // failure, and a positive line is recorded.
        m(nullptr, nullptr, 0, nullptr);
        ADD_FAILURE() << "no throw";
    } catch (PError const& e) {
        EXPECT_EQ(112, e.code());
        EXPECT_EQ(PString(), e.message());
        EXPECT_EQ(PString("player/PMethod"), e.module());
        EXPECT_EQ(PString("operator()"), e.method());
        EXPECT_GT(e.line(), 0);
    }
}

TEST(PMethodCall, ResultRecordIsClearedAndBooleanPreset)
{
    Calls calls;
    tVariant arg = record(3);

    tVariant result = dirtyRecord();
    PMethod boolean(PString("B"), PMethodSemantic::fromString("BOOL(REF)"), recording(calls, false));
    EXPECT_TRUE(boolean(&result, &arg, 1, nullptr)); // the handler's false is not passed on
    // Before the handler runs, the result record is cleared and preset to a false BOOL, so a
    // handler that writes nothing still leaves a valid false.
    EXPECT_EQ(VTYPE_BOOL, result.vt);
    EXPECT_FALSE(result.bVal);
    EXPECT_EQ(0, result.cbElements);

    result = dirtyRecord();
    PMethod ref(PString("R"), PMethodSemantic::fromString("REF(REF)"), recording(calls));
    EXPECT_TRUE(ref(&result, &arg, 1, nullptr));
    // A REF return gets no preset; its record is only zeroed.
    EXPECT_TRUE(allZero(result));

    // A procedure handed a null result runs with a null result.
    PMethod proc(PString("P"), PMethodSemantic::fromString("(REF)"), recording(calls));
    EXPECT_TRUE(proc(nullptr, &arg, 1, nullptr));
    EXPECT_EQ(nullptr, calls.result);
    // The handler sees the count exactly as it was given.
    EXPECT_EQ(1, calls.argc);
}

TEST(PMethodCall, ArgumentsFailingTheirSlotStopTheCall)
{
    Calls calls;
    // A WSTR record in the mandatory INT4 slot fails with 103 before the handler runs, and the
    // message carries the index prefix from the semantic check.
    PMethod m(PString("M"), PMethodSemantic({PSemanticEntry(VTYPE_I4, true)}, PSemanticEntry(VTYPE_BOOL, true)),
              recording(calls));
    tVariant result = dirtyRecord();
    tVariant arg = record(VTYPE_PWSTR);
    PError error;
    EXPECT_FALSE(m(&result, &arg, 1, &error));
    EXPECT_EQ(103, error.code());
    EXPECT_EQ(PString("Parameter failed with error: [index = 0] "), error.message());
    EXPECT_EQ(0, calls.count);
}

TEST(PMethodCall, HandlerFailures)
{
    tVariant result = record(0);
    PMethod missing(PString("M"), PMethodSemantic::fromString("REF()"), PMethod::Handler());
    // An empty Handler gives 114 once the other checks have passed.
    EXPECT_EQ(114, callOutcome(missing, &result, nullptr, 0));
    // The count is tested before the handler's presence.
    EXPECT_EQ(113, callOutcome(missing, &result, nullptr, 1));

    PMethod device(PString("D"), PMethodSemantic::fromString("REF()"),
                   [](tVariant*, tVariant*, int64_t, IMemoryManager*) -> bool {
                       // A PError thrown by the handler reaches the error pointer with its own
                       // code, message and method, or is thrown on when there is no pointer.
                       throw PError(200, PString("port closed"), PString("dev"), PString("read"), 12);
                   });
    PError error;
    EXPECT_FALSE(device(&result, nullptr, 0, &error));
    EXPECT_EQ(200, error.code());
    EXPECT_EQ(PString("port closed"), error.message());
    EXPECT_EQ(PString("read"), error.method());
    EXPECT_THROW(device(&result, nullptr, 0, nullptr), PError);

    PMethod foreign(PString("F"), PMethodSemantic::fromString("REF()"),
                    [](tVariant*, tVariant*, int64_t, IMemoryManager*) -> bool { throw std::runtime_error("boom"); });
    EXPECT_FALSE(foreign(&result, nullptr, 0, &error));
    EXPECT_EQ(2, error.code());
    EXPECT_EQ(PString(), error.message());
    EXPECT_EQ(PString("operator()"), error.method());
}

TEST(PMethod, ValidityIdentityAndCopies)
{
    Calls calls;
    // Validity needs a non-empty name and a handler; a default semantic is enough.
    EXPECT_FALSE(PMethod().isValid());
    EXPECT_EQ(nullptr, PMethod().id());
    EXPECT_FALSE(PMethod(PString(), PMethodSemantic(), recording(calls)).isValid());
    EXPECT_FALSE(PMethod(PString("M"), PMethodSemantic(), PMethod::Handler()).isValid());

    PMethod original(PString("M"), PMethodSemantic::fromString("REF()"), recording(calls));
    EXPECT_TRUE(original.isValid());
    // id is the address of the original, and a copy reports the same id, so the id names the
    // method across copies.
    EXPECT_EQ(&original, original.id());
    PMethod copy = original;
    EXPECT_EQ(original.id(), copy.id());

    // The allocator set on a copy stays with the copy.
    CountingMemoryManager memory;
    // The allocator reaches the handler as its fourth argument; the original, which was never
    // given one, passes null.
    copy.setAllocator(&memory);
    tVariant result = record(0);
    copy(&result, nullptr, 0, nullptr);
    EXPECT_EQ(&memory, calls.mm);
    original(&result, nullptr, 0, nullptr);
    EXPECT_EQ(nullptr, calls.mm);

    PMethod moved = std::move(copy);
    EXPECT_TRUE(moved.isValid());
    EXPECT_FALSE(copy.isValid()); // moved-from is a usable default
    EXPECT_EQ(PString(), copy.name());
}

// State behind a test property: its value, the setter's answer, a count of notifications and the
// allocator the getter saw, which starts as the pointer value 1 so that a write shows.
struct Level {
    int value = 7;
    bool setterAnswer = true;
    int notified = 0;
    IMemoryManager* mm = reinterpret_cast<IMemoryManager*>(1);
};

// Either accessor can be left empty. The getter writes an INT4 record and notes its allocator, the
// setter stores lVal only when setterAnswer is true, and the notifier counts calls.
PProperty levelProperty(Level& level, PSemanticEntry const& entry, bool withGetter = true, bool withSetter = true)
{
    PProperty::Getter getter;
    if (withGetter)
        getter = [&level](tVariant* result, IMemoryManager* mm) {
            level.mm = mm;
            result->vt = VTYPE_I4;
            result->lVal = level.value;
            return true;
        };
    PProperty::Setter setter;
    if (withSetter)
        setter = [&level](tVariant const* value) {
            if (level.setterAnswer)
                level.value = value->lVal;
            return level.setterAnswer;
        };
    return PProperty(PString("Level"), entry, getter, setter, [&level](tVariant const&) { ++level.notified; });
}

TEST(PProperty, ReadAndWrite)
{
    Level level;
    PProperty p = levelProperty(level, PSemanticEntry(VTYPE_I4, true));
    EXPECT_TRUE(p.isValid());
    EXPECT_TRUE(p.isReadable());
    EXPECT_TRUE(p.isWritable());
    EXPECT_EQ(&p, p.id());

    tVariant value = record(0);
    PError error(3, PString("stale"));
    // The pointer form fills the caller's record and resets the stale error to 0.
    EXPECT_TRUE(p.getValue(&value, &error));
    EXPECT_EQ(0, error.code());
    EXPECT_EQ(7, value.lVal);

    PError fresh;
    // The other form returns a new record by value.
    tVariant read = p.getValue(&fresh);
    EXPECT_EQ(VTYPE_I4, read.vt);
    EXPECT_EQ(7, read.lVal);

    // An I2 record passes the mandatory INT4 slot, and a successful set runs the notifier once.
    value = record(VTYPE_I2);
    value.lVal = 9;
    EXPECT_TRUE(p.setValue(&value, &error));
    EXPECT_EQ(9, level.value);
    EXPECT_EQ(1, level.notified);

    // A setter that answers false: false, a no-error value, no notification.
    level.setterAnswer = false;
    value.lVal = 10;
    EXPECT_FALSE(p.setValue(&value, &error));
    EXPECT_EQ(0, error.code());
    // operator() with a value also sets and returns the setter's false.
    EXPECT_FALSE(p(&value));
    EXPECT_EQ(9, level.value);
    EXPECT_EQ(1, level.notified);
}

TEST(PProperty, Failures)
{
    Level level;
    PProperty noGetter = levelProperty(level, PSemanticEntry(VTYPE_I4, false), false, true);
    PProperty noSetter = levelProperty(level, PSemanticEntry(VTYPE_I4, false), true, false);
    PProperty strict = levelProperty(level, PSemanticEntry(VTYPE_I4, true));
    // Without a getter the property is neither valid nor readable.
    EXPECT_FALSE(noGetter.isValid());
    EXPECT_FALSE(noGetter.isReadable());
    EXPECT_FALSE(noSetter.isWritable());

    PError error;
    EXPECT_FALSE(noGetter.getValue(nullptr, &error)); // the result test comes first
    // Code 101 is for a null result record and is raised before the missing getter's 105.
    EXPECT_EQ(101, error.code());
    tVariant value = record(0);
    EXPECT_FALSE(noGetter.getValue(&value, &error));
    EXPECT_EQ(105, error.code());
    EXPECT_EQ(PString("getValue"), error.method());
    // The by-value form reports 105 and returns an all-zero record.
    tVariant fresh = noGetter.getValue(&error);
    EXPECT_EQ(105, error.code());
    EXPECT_TRUE(allZero(fresh));
    // Without an error pointer the failure is thrown.
    EXPECT_THROW(noGetter.getValue(nullptr), PError);

    // A write without a setter is refused with the missing-accessor code.
    value = record(VTYPE_I4);
    EXPECT_FALSE(noSetter.setValue(&value, &error));
    EXPECT_EQ(105, error.code());
    EXPECT_EQ(PString("player/PProperty"), error.module());
    EXPECT_EQ(PString("setValue"), error.method());
    EXPECT_THROW(noSetter(&value), PError);
    // A failed write never notifies.
    EXPECT_EQ(0, level.notified);

    // Slot failures.
    EXPECT_FALSE(strict.setValue(nullptr, &error));
    EXPECT_EQ(102, error.code());
    tVariant text = record(VTYPE_PWSTR);
    EXPECT_FALSE(strict.setValue(&text, &error));
    EXPECT_EQ(103, error.code());
    EXPECT_FALSE(noGetter.setValue(nullptr, &error)); // optional slot still refuses null
    EXPECT_EQ(102, error.code());
    text.lVal = 21;
    EXPECT_TRUE(noGetter.setValue(&text, &error)); // optional slot takes any type
    EXPECT_EQ(21, level.value);

    PProperty throwing(PString("T"), PSemanticEntry(VTYPE_I4, false),
                       [](tVariant*, IMemoryManager*) -> bool { throw std::runtime_error("g"); },
                       [](tVariant const*) -> bool { throw std::runtime_error("s"); }, nullptr);
    // Exceptions other than PError from either accessor become code 2, with the method set to the
    // accessor's own operation.
    EXPECT_FALSE(throwing.getValue(&value, &error));
    EXPECT_EQ(2, error.code());
    EXPECT_FALSE(throwing.setValue(&value, &error));
    EXPECT_EQ(2, error.code());
    EXPECT_EQ(PString("setValue"), error.method());
}

TEST(PProperty, AllocatorReachesTheGetterOfTheCopyOnly)
{
    Level level;
    PProperty original = levelProperty(level, PSemanticEntry(VTYPE_I4, true));
    PProperty copy = original;
    CountingMemoryManager memory;
    // As with a method, the allocator set on a copy reaches only that copy's getter, and the
    // original passes null, while both report the same id.
    copy.setAllocator(&memory);
    tVariant value = record(0);
    copy.getValue(&value, nullptr);
    EXPECT_EQ(&memory, level.mm);
    original.getValue(&value, nullptr);
    EXPECT_EQ(nullptr, level.mm);
    EXPECT_EQ(original.id(), copy.id());
}

} // namespace
