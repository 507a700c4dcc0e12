// A test add-in over PlatformNativeBase, driven only through IComponentBase* as
// the platform drives it, with a connection that records AddError calls and an
// allocator that does not zero its blocks.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "AddInDefBase.h"
#include "PlatformNativeBase.h"
#include "pvariantconv.h"
#include "support/CountingMemoryManager.h"

namespace {

// One AddError call as the connection received it, with the fields in argument order: code,
// source, description and status.
struct ReportedError {
    unsigned short code;
    std::u16string source;
    std::u16string description;
    long status;
};

// Connection stub. AddError appends to errors and answers true, while every other callback answers
// false or 0 or does nothing, so tests observe reports only.
class ErrorRecordingConnection : public IAddInDefBase {
public:
    std::vector<ReportedError> errors;

    bool ADDIN_API AddError(unsigned short wcode, const WCHAR_T* source, const WCHAR_T* descr, long scode) override
    {
        // A null source or description is stored as the text <null>, so a null pointer can be told
        // apart from an empty text.
        errors.push_back({wcode, source ? source : u"<null>", descr ? descr : u"<null>", scode});
        return true;
    }
    bool ADDIN_API Read(WCHAR_T*, tVariant*, long*, WCHAR_T**) override { return false; }
    bool ADDIN_API Write(WCHAR_T*, tVariant*) override { return false; }
    bool ADDIN_API RegisterProfileAs(WCHAR_T*) override { return false; }
    bool ADDIN_API SetEventBufferDepth(long) override { return false; }
    long ADDIN_API GetEventBufferDepth() override { return 0; }
    bool ADDIN_API ExternalEvent(const WCHAR_T*, const WCHAR_T*, const WCHAR_T*) override { return false; }
    void ADDIN_API CleanEventBuffer() override {}
    bool ADDIN_API SetStatusLine(const WCHAR_T*) override { return false; }
    void ADDIN_API ResetStatusLine() override {}
};

// Method and property positions of the test add-in.
enum { mOpen, mClose, mFails, mThrowsStd, mBeep, mLastError, mDefaults, mCount };
// Property positions follow the addProperty order in the constructor, just as method positions
// follow the addMethod order. mCount and pCount equal the counts, so each is the first
// out-of-range index.
enum { pLevel, pReadOnly, pNoGetter, pThrowing, pCount };

// Test add-in that registers seven methods and four properties. Each handler records its effect in
// a public field, so tests can see whether and how it ran.
class TestAddIn : public PlatformNativeBase {
public:
    // Every code passed to SetLocale, in call order.
    std::vector<std::u16string> locales;
    int openCalls = 0;
    bool beepSawNullResult = false;
    // Value behind Level and ReadOnly, both read through the shared getter, and written by the
    // shared setter through Level and NoGetter. It starts at 7.
    int level = 7;
    // When false, the shared setter leaves level unchanged and answers false.
    bool setterAnswer = true;
    // Number of notifyer calls, which only Level makes.
    int notified = 0;

    // The version and name given here come back from version() and extentionName(), and the name
    // is the source of every report.
    TestAddIn() : PlatformNativeBase(PString("1.2.3"), PString("TestAddIn"))
    {
        // Open counts its calls and answers true. Its single REF parameter is what the
        // argument-count check compares against.
        addMethod(PMethod(PString("Open"), PMethodSemantic::fromLiteral("BOOL(REF)"),
                          [this](tVariant*, tVariant*, int64_t, IMemoryManager*) {
                              ++openCalls;
                              return true;
                          }),
                  PString("Подключить"));
        addMethod(PMethod(PString("Close"), PMethodSemantic::fromLiteral("BOOL(REF)"),
                          [](tVariant*, tVariant*, int64_t, IMemoryManager*) { return false; }),
                  PString("Отключить"));
        // Throws PError 200. The base turns it into the last error and into a report with that
        // status and message.
        addMethod(PMethod(PString("Fails"), PMethodSemantic::fromLiteral("BOOL()"),
                          [](tVariant*, tVariant*, int64_t, IMemoryManager*) -> bool {
                              throw PError(200, PString("device gone"));
                          }),
                  PString("Сбой"));
        // Throws an exception other than PError, which reaches the platform as status 2 with an
        // empty description.
        addMethod(PMethod(PString("ThrowsStd"), PMethodSemantic::fromLiteral("REF()"),
                          [](tVariant*, tVariant*, int64_t, IMemoryManager*) -> bool {
                              throw std::runtime_error("lost");
                          }),
                  PString("Исключение"));
        // Beep has no return value. It records whether the base handed it a null result record, as
        // CallAsProc does.
        addMethod(PMethod(PString("Beep"), PMethodSemantic::fromLiteral("(REF)"),
                          [this](tVariant* result, tVariant*, int64_t, IMemoryManager*) {
                              beepSawNullResult = result == nullptr;
                              return true;
                          }),
                  PString("Сигнал"));
        // Writes the last error's code as an HRESULT result and its message into the single
        // parameter, allocating through the manager the base passes in. The fixture's lastError()
        // reads errors this way.
        addMethod(PMethod(PString("GetLastError"), PMethodSemantic::fromLiteral("RESULT(WSTR)"),
                          [this](tVariant* result, tVariant* params, int64_t, IMemoryManager* mm) {
                              PError last = lastError();
                              player::int2var(result, static_cast<unsigned long long>(last.code()), VTYPE_HRESULT);
                              return player::pstring2var(params, last.message(), mm);
                          }),
                  PString("ПолучитьОшибку"));
        // Built from entries rather than text: the first two parameters have the defaults 42 and
        // abc, and the third has none.
        addMethod(PMethod(PString("Defaults"),
                          PMethodSemantic({PSemanticEntry(VTYPE_I4, false, PVariant(42)),
                                           PSemanticEntry(VTYPE_PWSTR, false, PVariant(PString("abc"))),
                                           PSemanticEntry(VTYPE_I4, false)},
                                          PSemanticEntry(VTYPE_BOOL, true)),
                          [](tVariant*, tVariant*, int64_t, IMemoryManager*) { return true; }),
                  PString("ПоУмолчанию"));

        // A single getter and a single setter are shared by several properties, so a write through
        // one property shows through another.
        auto getter = [this](tVariant* result, IMemoryManager*) {
            player::int2var(result, static_cast<unsigned long long>(level), VTYPE_I4);
            return true;
        };
        // Stores value->lVal without looking at vt. The PWSTR write below shows that the base
        // rejects a wrong type before the setter is called.
        auto setter = [this](tVariant const* value) {
            if (setterAnswer)
                level = value->lVal;
            return setterAnswer;
        };
        auto notifyer = [this](tVariant const&) { ++notified; };
        // Level has both a setter and a notifyer, and its two aliases are given in one
        // semicolon-separated text.
        addProperty(PProperty(PString("Level"), PSemanticEntry(VTYPE_I4, true), getter, setter, notifyer),
                    PString("Уровень;Level2"));
        // ReadOnly has no setter and NoGetter has no getter. Throwing throws a std exception when
        // read and a PError when written.
        addProperty(PProperty(PString("ReadOnly"), PSemanticEntry(VTYPE_I4, false), getter, nullptr, nullptr),
                    PString("ТолькоЧтение"));
        addProperty(PProperty(PString("NoGetter"), PSemanticEntry(VTYPE_I4, false), nullptr, setter, nullptr),
                    PString("БезЧтения"));
        addProperty(PProperty(PString("Throwing"), PSemanticEntry(VTYPE_I4, false),
                              [](tVariant*, IMemoryManager*) -> bool { throw std::runtime_error("x"); },
                              [](tVariant const*) -> bool { throw PError(300, PString("no write")); }, nullptr),
                    PString("Бросает"));
    }

    // Records the code instead of applying it, so the test can check that
    // SetUserInterfaceLanguageCode forwards here.
    void ADDIN_API SetLocale(const WCHAR_T* loc) override { locales.push_back(loc); }
};

// Record with every byte zero, so vt and all data fields start cleared.
tVariant emptyRecord()
{
    tVariant v;
    std::memset(static_cast<void*>(&v), 0, sizeof(v));
    return v;
}

// I4 record holding value. Results are preset this way so a test can see whether a call overwrote
// them.
tVariant intRecord(int value)
{
    tVariant v = emptyRecord();
    v.vt = VTYPE_I4;
    v.lVal = value;
    return v;
}

// Each test gets a fresh add-in, driven only through IComponentBase, with reports going to
// connection and names allocated from memory.
class PlatformNativeBaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both setup steps must succeed, because later checks rely on reports reaching connection
        // and on blocks coming from memory.
        ASSERT_TRUE(api->Init(&connection));
        ASSERT_TRUE(api->setMemManager(&memory));
    }

    // Takes a name handed to the platform, checks that it is zero-terminated
    // inside its block, and gives the block back.
    std::u16string take(WCHAR_T* text)
    {
        // A null name becomes the text <null>, so the comparison fails visibly instead of
        // crashing.
        if (!text)
            return u"<null>";
        long size = memory.blockSize(text);
        EXPECT_GT(size, 0);
        std::u16string result;
        // The block size is in bytes, at two bytes per unit. Example: Open needs 4 units plus the
        // zero, so a 10-byte block gives units 5, the loop stops at i 4, and i + 1 equals 5.
        long units = size / 2;
        long i = 0;
        for (; i < units && text[i] != 0; ++i)
            result += text[i];
        EXPECT_LT(i, units) << "no terminating zero unit inside the block";
        EXPECT_EQ(i + 1, units) << "block size is not (n + 1) * 2";
        void* block = text;
        // Freed through the same manager, so liveBlocks() can show that nothing leaked.
        memory.FreeMemory(&block);
        return result;
    }

    // Code and message of the last error, read through the add-in's own method.
    std::pair<long, std::u16string> lastError()
    {
        tVariant result = emptyRecord();
        tVariant message = emptyRecord();
        // Reading the last error through the add-in must not add a report of its own.
        size_t reportsBefore = connection.errors.size();
        EXPECT_TRUE(api->CallAsFunc(mLastError, &result, &message, 1));
        EXPECT_EQ(reportsBefore, connection.errors.size());
        EXPECT_EQ(VTYPE_HRESULT, result.vt);
        std::u16string text = player::var2pstring(&message).toInternalString();
        player::freeTVariantMemory(&message, &memory);
        // llVal holds the code that int2var wrote as VTYPE_HRESULT.
        return {static_cast<long>(result.llVal), text};
    }

    void expectOneReport(long status, std::u16string const& description)
    {
        ASSERT_EQ(1u, connection.errors.size());
        EXPECT_EQ(1003, connection.errors[0].code);
        EXPECT_EQ(u"TestAddIn", connection.errors[0].source);
        EXPECT_EQ(description, connection.errors[0].description);
        EXPECT_EQ(status, connection.errors[0].status);
        // Cleared before calling lastError(), so its no-new-report check starts from zero and the
        // next expectation sees only fresh reports.
        connection.errors.clear();
        EXPECT_EQ(status, lastError().first);
    }

    CountingMemoryManager memory;
    ErrorRecordingConnection connection;
    TestAddIn addIn;
    IComponentBase* api = &addIn;
};

TEST_F(PlatformNativeBaseTest, MethodFoundByNameOrAliasExactly)
{
    EXPECT_EQ(mCount, api->GetNMethods());
    EXPECT_EQ(mOpen, api->FindMethod(u"Open"));
    EXPECT_EQ(mOpen, api->FindMethod(u"Подключить"));
    EXPECT_EQ(mClose, api->FindMethod(u"Отключить"));
    // Lookup is case-sensitive, so lowercase open is not found.
    EXPECT_EQ(-1, api->FindMethod(u"open"));
    EXPECT_EQ(-1, api->FindMethod(u"Nothing"));
    EXPECT_TRUE(connection.errors.empty());
}

TEST_F(PlatformNativeBaseTest, MethodNamePerLanguageIsZeroTerminated)
{
    EXPECT_EQ(u"Open", take(api->GetMethodName(mOpen, 0)));
    // Language 0 gives the main name, and both other tested values give the alias.
    EXPECT_EQ(u"Подключить", take(api->GetMethodName(mOpen, 1)));
    EXPECT_EQ(u"Подключить", take(api->GetMethodName(mOpen, 2)));
    // take() freed every block that was handed over, so none remains.
    EXPECT_EQ(0u, memory.liveBlocks());
}

TEST_F(PlatformNativeBaseTest, RegisterExtensionAsHandsOverZeroTerminatedName)
{
    WCHAR_T* name = nullptr;
    ASSERT_TRUE(api->RegisterExtensionAs(&name));
    EXPECT_EQ(u"TestAddIn", take(name));
}

TEST_F(PlatformNativeBaseTest, FailedAllocationHandsOverNothing)
{
    // Covers the three name hand-overs that follow, each of which allocates.
    memory.failNext(3);
    // A non-null sentinel, so the test can see that RegisterExtensionAs clears the pointer when
    // allocation fails.
    WCHAR_T* name = reinterpret_cast<WCHAR_T*>(&memory);
    EXPECT_FALSE(api->RegisterExtensionAs(&name));
    EXPECT_EQ(nullptr, name);
    EXPECT_EQ(nullptr, api->GetMethodName(mOpen, 0));
    EXPECT_EQ(nullptr, api->GetPropName(pLevel, 0));
    // Allocation failures add no report.
    EXPECT_TRUE(connection.errors.empty());
}

TEST_F(PlatformNativeBaseTest, OutOfRangeMethodIndexReportsAndAnswersFailure)
{
    const long n = mCount;
    // Expected message for mCount, the first index past the methods.
    std::u16string message = u"no method found for index " + PString(std::to_string(n)).toInternalString();

    // Every entry point given a bad index reports status 2 once with the same message and answers
    // its failure value: -1, null or false.
    EXPECT_EQ(-1, api->GetNParams(n));
    expectOneReport(2, message);
    EXPECT_EQ(nullptr, api->GetMethodName(n, 0));
    expectOneReport(2, message);
    EXPECT_FALSE(api->HasRetVal(n));
    expectOneReport(2, message);
    tVariant result = emptyRecord();
    EXPECT_FALSE(api->CallAsFunc(n, &result, nullptr, 0));
    expectOneReport(2, message);
    EXPECT_FALSE(api->CallAsProc(n, nullptr, 0));
    expectOneReport(2, message);
    EXPECT_FALSE(api->GetParamDefValue(n, 0, &result));
    expectOneReport(2, message);

    // A negative index takes the same path and is printed as signed.
    EXPECT_EQ(-1, api->GetNParams(-1));
    expectOneReport(2, u"no method found for index -1");
}

TEST_F(PlatformNativeBaseTest, SignatureAnswers)
{
    EXPECT_EQ(1, api->GetNParams(mOpen));
    EXPECT_EQ(0, api->GetNParams(mFails));
    EXPECT_EQ(3, api->GetNParams(mDefaults));
    EXPECT_TRUE(api->HasRetVal(mOpen));
    EXPECT_TRUE(api->HasRetVal(mThrowsStd)); // REF counts as a return value
    EXPECT_FALSE(api->HasRetVal(mBeep));
    EXPECT_TRUE(connection.errors.empty());
}

TEST_F(PlatformNativeBaseTest, ParameterDefaults)
{
    // Preset to 5 so the check shows that the default overwrote it.
    tVariant value = intRecord(5);
    ASSERT_TRUE(api->GetParamDefValue(mDefaults, 0, &value));
    EXPECT_EQ(VTYPE_I4, value.vt);
    EXPECT_EQ(42, value.lVal);

    value = emptyRecord();
    ASSERT_TRUE(api->GetParamDefValue(mDefaults, 1, &value));
    EXPECT_EQ(PString("abc"), player::var2pstring(&value));
    player::freeTVariantMemory(&value, &memory);

    // No default, or a parameter index beyond the signature: false and an
    // empty record, without a report.
    for (long param : {2L, 3L, -1L}) {
        // 3 is past the signature and -1 is negative, and in each case the preset record is still
        // cleared.
        value = intRecord(5);
        EXPECT_FALSE(api->GetParamDefValue(mDefaults, param, &value)) << param;
        EXPECT_EQ(VTYPE_EMPTY, value.vt) << param;
    }
    value = intRecord(5);
    EXPECT_FALSE(api->GetParamDefValue(mOpen, 0, &value)); // signatures from text have none
    EXPECT_EQ(VTYPE_EMPTY, value.vt);
    EXPECT_TRUE(connection.errors.empty());
}

TEST_F(PlatformNativeBaseTest, CallAsFuncRunsHandlerAndIgnoresItsAnswer)
{
    // Preset to a non-boolean type, so the type change below shows that the base wrote the result.
    tVariant result = intRecord(9);
    tVariant arg = emptyRecord();
    EXPECT_TRUE(api->CallAsFunc(mOpen, &result, &arg, 1));
    EXPECT_EQ(1, addIn.openCalls);

    result = intRecord(9);
    EXPECT_TRUE(api->CallAsFunc(mClose, &result, &arg, 1)); // handler answers false
    EXPECT_EQ(VTYPE_BOOL, result.vt);                       // preset to boolean false
    EXPECT_FALSE(result.bVal);
    EXPECT_TRUE(connection.errors.empty());
    // A handler answering false is no error: the last error stays 0.
    EXPECT_EQ(0, lastError().first);
}

TEST_F(PlatformNativeBaseTest, WrongArgumentCountAnswersFalseWithStatus113)
{
    tVariant result = intRecord(9);
    tVariant args[2] = {emptyRecord(), emptyRecord()};
    // Open declares one parameter, so both 2 and 0 arguments are refused before the handler runs.
    EXPECT_FALSE(api->CallAsFunc(mOpen, &result, args, 2));
    expectOneReport(113, u"");
    EXPECT_FALSE(api->CallAsFunc(mOpen, &result, nullptr, 0));
    expectOneReport(113, u"");
    EXPECT_EQ(0, addIn.openCalls);
    EXPECT_EQ(VTYPE_I4, result.vt); // untouched by a failed check
}

TEST_F(PlatformNativeBaseTest, MissingResultRecordAnswersFalseWithStatus112)
{
    tVariant arg = emptyRecord();
    EXPECT_FALSE(api->CallAsFunc(mOpen, nullptr, &arg, 1));
    expectOneReport(112, u"");
}

TEST_F(PlatformNativeBaseTest, HandlerErrorPassesThroughAsLastError)
{
    tVariant result = emptyRecord();
    EXPECT_FALSE(api->CallAsFunc(mFails, &result, nullptr, 0));
    // The thrown PError's code becomes the report status and its message the description.
    expectOneReport(200, u"device gone");
    EXPECT_EQ(u"device gone", lastError().second);

    EXPECT_FALSE(api->CallAsFunc(mThrowsStd, &result, nullptr, 0));
    // A std exception gives status 2 and an empty description, not its what() text.
    expectOneReport(2, u"");
}

TEST_F(PlatformNativeBaseTest, CallAsProc)
{
    tVariant arg = emptyRecord();
    EXPECT_TRUE(api->CallAsProc(mBeep, &arg, 1));
    EXPECT_TRUE(addIn.beepSawNullResult);

    // CallAsProc refuses a method that has a return value, naming it a proc-method by index, and
    // the handler does not run.
    EXPECT_FALSE(api->CallAsProc(mOpen, &arg, 1));
    expectOneReport(2, u"no proc-method found for index 0");
    EXPECT_EQ(0, addIn.openCalls);
}

TEST_F(PlatformNativeBaseTest, RegisteredMethodKeepsNoAllocator)
{
    tVariant result = emptyRecord();
    tVariant message = emptyRecord();
    ASSERT_TRUE(api->CallAsFunc(mLastError, &result, &message, 1));
    player::freeTVariantMemory(&message, &memory);
    // The call used a copy: the registered entry never received the manager.
    IMemoryManager* seen = &memory;
    PMethod registered = addIn.getMethod(static_cast<unsigned long>(mLastError));
    registered.setHandler([&](tVariant*, tVariant*, int64_t, IMemoryManager* mm) {
        seen = mm;
        return true;
    });
    // The copy hands its handler exactly the manager it is called with.
    registered(&result, &message, 1, nullptr);
    EXPECT_EQ(nullptr, seen);
}

TEST_F(PlatformNativeBaseTest, PropertyLookupsAndNames)
{
    EXPECT_EQ(pCount, api->GetNProps());
    EXPECT_EQ(pLevel, api->FindProp(u"Level"));
    EXPECT_EQ(pLevel, api->FindProp(u"Уровень"));
    EXPECT_EQ(pLevel, api->FindProp(u"Level2"));
    EXPECT_EQ(-1, api->FindProp(u"level"));
    EXPECT_EQ(-1, api->FindProp(u"NoGetter")); // counts, but is never found

    EXPECT_EQ(u"Level", take(api->GetPropName(pLevel, 0)));
    EXPECT_EQ(u"Уровень", take(api->GetPropName(pLevel, 1)));
    EXPECT_TRUE(connection.errors.empty());

    // The index lookup behind GetPropName also passes over the property without a getter,
    // reporting its index 2 as not found.
    EXPECT_EQ(nullptr, api->GetPropName(pNoGetter, 0));
    expectOneReport(2, u"no prop found for index 2");
}

TEST_F(PlatformNativeBaseTest, PropertyAccessFlags)
{
    EXPECT_TRUE(api->IsPropReadable(pLevel));
    EXPECT_TRUE(api->IsPropWritable(pLevel));
    EXPECT_TRUE(api->IsPropReadable(pReadOnly));
    EXPECT_FALSE(api->IsPropWritable(pReadOnly));
    EXPECT_TRUE(connection.errors.empty());

    // pCount is the first index past the properties.
    EXPECT_FALSE(api->IsPropReadable(pCount));
    expectOneReport(2, u"no prop found for index 4");
    EXPECT_FALSE(api->IsPropWritable(pCount));
    expectOneReport(2, u"no prop found for index4");
}

TEST_F(PlatformNativeBaseTest, PropertyReadAndWrite)
{
    tVariant value = emptyRecord();
    // Level reads the initial 7 through the shared getter as VTYPE_I4.
    EXPECT_TRUE(api->GetPropVal(pLevel, &value));
    EXPECT_EQ(VTYPE_I4, value.vt);
    EXPECT_EQ(7, value.lVal);

    value = intRecord(11);
    // A successful write stores 11 and calls the notifyer once.
    EXPECT_TRUE(api->SetPropVal(pLevel, &value));
    EXPECT_EQ(11, addIn.level);
    EXPECT_EQ(1, addIn.notified);

    // A setter that merely answers false still gives true, without a report
    // and without a notification.
    addIn.setterAnswer = false;
    value = intRecord(12);
    EXPECT_TRUE(api->SetPropVal(pLevel, &value));
    EXPECT_EQ(11, addIn.level);
    EXPECT_EQ(1, addIn.notified);
    EXPECT_TRUE(connection.errors.empty());
}

TEST_F(PlatformNativeBaseTest, PropertyFailuresAnswerFalseAndReport)
{
    tVariant value = emptyRecord();
    EXPECT_FALSE(api->GetPropVal(pCount, &value));
    expectOneReport(2, u"no prop found for index 4");
    EXPECT_FALSE(api->SetPropVal(-1, &value));
    expectOneReport(2, u"no prop found for index -1");

    // The getter or setter threw.
    EXPECT_FALSE(api->GetPropVal(pThrowing, &value));
    // A std exception from the getter gives status 2 with an empty description, while the setter's
    // PError keeps its 300 and its message.
    expectOneReport(2, u"");
    value = intRecord(1);
    EXPECT_FALSE(api->SetPropVal(pThrowing, &value));
    expectOneReport(300, u"no write");

    // The written value fails the slot test.
    tVariant text = emptyRecord();
    text.vt = VTYPE_PWSTR;
    // A PWSTR record is offered to Level's I4 entry.
    EXPECT_FALSE(api->SetPropVal(pLevel, &text));
    expectOneReport(103, u"");

    // No setter: refused with the missing-accessor code.
    value = intRecord(1);
    EXPECT_FALSE(api->SetPropVal(pReadOnly, &value));
    expectOneReport(105, u"");
    // level still holds its initial 7, showing that neither refused write reached the setter.
    EXPECT_EQ(7, addIn.level);
}

TEST_F(PlatformNativeBaseTest, UserInterfaceLanguageGoesToSetLocale)
{
    // The code reaches the add-in's SetLocale once and unchanged.
    api->SetUserInterfaceLanguageCode(u"ru");
    ASSERT_EQ(1u, addIn.locales.size());
    EXPECT_EQ(u"ru", addIn.locales[0]);
}

TEST(PlatformNativeBaseLifecycle, WithoutConnectionFailuresOnlyChangeTheLastError)
{
    // No Init and no memory manager: this add-in runs outside the fixture.
    TestAddIn addIn;
    IComponentBase* api = &addIn;
    // GetInfo answers 3003 for this add-in.
    EXPECT_EQ(3003, api->GetInfo());
    EXPECT_EQ(PString("1.2.3"), addIn.version());
    EXPECT_EQ(PString("TestAddIn"), addIn.extentionName());
    EXPECT_EQ(0, addIn.lastError().code());
    EXPECT_FALSE(addIn.isInitialized());

    // With no connection the failure cannot be reported, yet the last error still records status 2
    // and the method where it arose.
    EXPECT_EQ(-1, api->GetNParams(99));
    PError last = addIn.lastError();
    EXPECT_EQ(2, last.code());
    EXPECT_EQ(PString("player/PlatformNativeBase"), last.module());
    EXPECT_EQ(PString("GetNParams"), last.method());

    // Without a memory manager nothing can be handed over, and nothing is reported.
    WCHAR_T* name = nullptr;
    EXPECT_FALSE(api->RegisterExtensionAs(&name));
    EXPECT_EQ(nullptr, name);
    EXPECT_EQ(nullptr, api->GetMethodName(99, 0));
    EXPECT_EQ(nullptr, api->GetPropName(99, 0));
    // The failed hand-overs left the last error from GetNParams untouched.
    EXPECT_EQ(PString("GetNParams"), addIn.lastError().method());
    // A null manager is refused.
    EXPECT_FALSE(api->setMemManager(nullptr));

    ErrorRecordingConnection connection;
    EXPECT_TRUE(api->Init(&connection));
    EXPECT_TRUE(addIn.isInitialized());
    tVariant result = emptyRecord();
    // Once a connection is attached, a failing call reports exactly once.
    EXPECT_FALSE(api->CallAsFunc(mFails, &result, nullptr, 0));
    EXPECT_EQ(1u, connection.errors.size());
    api->Done(); // keeps the connection
    EXPECT_TRUE(addIn.isInitialized());

    // Init with null detaches the connection. The add-in is no longer initialised, and the later
    // failure changes only the last error without reaching the old connection.
    EXPECT_FALSE(api->Init(nullptr));
    EXPECT_FALSE(addIn.isInitialized());
    EXPECT_FALSE(api->HasRetVal(-1));
    EXPECT_EQ(PString("HasRetVal"), addIn.lastError().method());
    EXPECT_EQ(1u, connection.errors.size());
}

} // namespace
