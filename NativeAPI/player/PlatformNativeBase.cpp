/*
 * Implements the platform's add-in interface on top of the inherited registry of properties and
 * methods. Counts, lookups, names, property access and calls all resolve an index through
 * getProperty or getMethod and then act on the copy returned. Each interface call that can fail
 * runs inside guarded. A thrown PError, or any other exception, is stored as the last error,
 * reported through the connection's AddError under code 1003 with the extension name as source,
 * and turned into that call's failure answer (false, -1 or null). Init and setMemManager come
 * first: without a connection errors are only stored, and without a memory manager the name calls
 * answer null before any lookup.
 */
#include "PlatformNativeBase.h"

#include <string>

#include "AddInDefBase.h"
#include "IMemoryManager.h"
#include "pconversion.h"
#include "pvariantconv.h"

namespace {

const char* const kPlatformNativeBaseModule = "player/PlatformNativeBase";
const int kInterfaceFailure = 1003;

// Builds the error that every failed lookup throws: code 2, this module as source, and the failing
// interface call and line, so the report names where it arose.
PError entryError(PString const& message, char const* operation, int line)
{
    return PError(2, message, PString(kPlatformNativeBaseModule), PString(operation), line);
}

// Message plus the index as text; for example, index 7 gives "no prop found for index 7". A caller
// may pass other wording in place of the default text.
PError noProp(long index, char const* operation, int line, char const* text = "no prop found for index ")
{
    return entryError(PString(text) + PString(player::t2s<char>(index)), operation, line);
}

PError noMethod(long index, char const* operation, int line)
{
    return entryError(PString("no method found for index ") + PString(player::t2s<char>(index)), operation, line);
}

// The platform passes signed indexes; a negative one must miss, as any index
// beyond the lists does.
unsigned long position(long index)
{
    // The conversion is modulo the unsigned range, so -1 becomes the largest unsigned long, far
    // past any list size.
    return static_cast<unsigned long>(index);
}

// A name in platform memory, zero-terminated (the platform's allocator need
// not zero its blocks); null when the allocation fails, so no unwritten block
// reaches the platform.
WCHAR_T* toPlatformText(IMemoryManager* memoryManager, PString const& text)
{
    // The UTF-16 copy stays alive until AllocAndConvert returns, so the pointer handed over
    // remains valid for the conversion.
    std::u16string units = text.toInternalString();
    return player::AllocAndConvert(memoryManager, units.c_str(), nullptr);
}

// The frame around the interface calls: a failure becomes the last error, is
// reported to the platform and turns into the operation's failure answer.
template <class Answer, class Work>
Answer guarded(PlatformNativeBase& object, char const* operation, Answer failure, Work work)
{
    PError error;
    // Starts at the failure answer, so a throw leaves that answer in place to return.
    Answer answer = failure;
    try {
        answer = work();
    } catch (PError const& e) {
        error = e;
    } catch (...) {
        // Any other exception is still reported, with code 2 and an empty message, tagged with
        // this helper's line rather than the caller's.
        error = PError(2, PString(), PString(kPlatformNativeBaseModule), PString(operation), __LINE__);
    }
    // A nonzero code marks a failure; the error reaches the platform under 1003 through the
    // extension-name overload of pushError.
    if (error.code() != 0) {
        object.pushError(kInterfaceFailure, error);
        return failure;
    }
    return answer;
}

} // namespace

// State kept out of the header: the names given at construction and the last error, which every
// failed interface call overwrites.
class PlatformNativeBasePrivate {
public:
    PString version;
    PString extentionName;
    PError lastError;
};

PlatformNativeBase::PlatformNativeBase() : PlatformNativeBase(PString(), PString()) {}

// Connection and memory manager stay null until the platform calls Init and setMemManager.
PlatformNativeBase::PlatformNativeBase(PString const& version, PString const& extentionName)
    : m_connection(nullptr), m_memoryManager(nullptr), d(new PlatformNativeBasePrivate)
{
    d->version = version;
    d->extentionName = extentionName;
}

PlatformNativeBase::~PlatformNativeBase()
{
    // The record has a single owner, and copying is deleted in the header, so it is freed exactly
    // once.
    delete d;
}

PString PlatformNativeBase::version() const { return d->version; }
PString PlatformNativeBase::extentionName() const { return d->extentionName; }
void PlatformNativeBase::setLastError(PError const& error) { d->lastError = error; }
PError PlatformNativeBase::lastError() const { return d->lastError; }
bool PlatformNativeBase::isInitialized() const { return m_connection != nullptr; }
IAddInDefBase* PlatformNativeBase::connection() const { return m_connection; }
IMemoryManager* PlatformNativeBase::memoryManager() const { return m_memoryManager; }

void PlatformNativeBase::pushError(int messageCode, PString const& source, PError const& error)
{
    // The error is stored before the connection check, so lastError() answers it even while no
    // connection is set.
    d->lastError = error;
    if (!m_connection)
        return;
    // The UTF-16 copies live until AddError returns, and their buffers are passed as the
    // platform's WCHAR_T. The message code is narrowed to unsigned short, which 1003 and 1006 both
    // fit.
    std::u16string sourceText = source.toInternalString();
    std::u16string description = error.message().toInternalString();
    m_connection->AddError(static_cast<unsigned short>(messageCode), reinterpret_cast<const WCHAR_T*>(sourceText.c_str()),
                           reinterpret_cast<const WCHAR_T*>(description.c_str()), error.code());
}

void PlatformNativeBase::pushError(int messageCode, PError const& error)
{
    pushError(messageCode, d->extentionName, error);
}

bool PlatformNativeBase::Init(void* connection)
{
    // A null connection leaves the object uninitialised, and the call answers false.
    m_connection = static_cast<IAddInDefBase*>(connection);
    return isInitialized();
}

bool PlatformNativeBase::setMemManager(void* memoryManager)
{
    m_memoryManager = static_cast<IMemoryManager*>(memoryManager);
    return m_memoryManager != nullptr;
}

// A fixed value here; PlatformNativeBaseKDQ answers its own revision instead.
long PlatformNativeBase::GetInfo() { return 3003; }

void PlatformNativeBase::Done() {}

void PlatformNativeBase::SetUserInterfaceLanguageCode(const WCHAR_T* code)
{
    SetLocale(code);
}

bool PlatformNativeBase::RegisterExtensionAs(WCHAR_T** extensionName)
{
    // Without the manager no platform block can be allocated for the name, and without the out
    // pointer there is nowhere to put it.
    if (!m_memoryManager || !extensionName)
        return false;
    *extensionName = toPlatformText(m_memoryManager, d->extentionName);
    // Also false when the allocation fails, in which case null has been written to the out
    // pointer.
    return *extensionName != nullptr;
}

long PlatformNativeBase::GetNProps() { return static_cast<long>(propertiesCount()); }
long PlatformNativeBase::GetNMethods() { return static_cast<long>(methodsCount()); }

long PlatformNativeBase::FindProp(const WCHAR_T* name)
{
    std::wstring wide = player::sConvert<wchar_t>(reinterpret_cast<const char16_t*>(name), 0);
    return findProperty(PString(wide));
}

long PlatformNativeBase::FindMethod(const WCHAR_T* name)
{
    return findMethod(PString(reinterpret_cast<const char16_t*>(name), 0));
}

WCHAR_T* PlatformNativeBase::GetPropName(long index, long language)
{
    // Checked outside guarded, so a missing memory manager answers null without storing or
    // reporting an error.
    if (!m_memoryManager)
        return nullptr;
    return guarded<WCHAR_T*>(*this, "GetPropName", nullptr, [&]() -> WCHAR_T* {
        PProperty property = getProperty(position(index));
        if (!property.isValid())
            throw noProp(index, "GetPropName", __LINE__);
        // Language 0 is the English name, as for methods.
        PString name = language == 0 ? property.name() : propAlias(property.name());
        return toPlatformText(m_memoryManager, name);
    });
}

WCHAR_T* PlatformNativeBase::GetMethodName(const long index, const long language)
{
    if (!m_memoryManager)
        return nullptr;
    return guarded<WCHAR_T*>(*this, "GetMethodName", nullptr, [&]() -> WCHAR_T* {
        PMethod method = getMethod(position(index));
        if (!method.isValid())
            throw noMethod(index, "GetMethodName", __LINE__);
        // Any language code other than 0 selects the alias of the English name.
        PString name = language == 0 ? method.name() : methodAlias(method.name());
        return toPlatformText(m_memoryManager, name);
    });
}

bool PlatformNativeBase::GetPropVal(const long index, tVariant* value)
{
    return guarded(*this, "GetPropVal", false, [&]() {
        PProperty property = getProperty(position(index));
        if (!property.isValid())
            throw noProp(index, "GetPropVal", __LINE__);
        property.setAllocator(m_memoryManager);
        property.getValue(value, nullptr);
        // True once getValue returns; a failure inside it must throw to be stored and reported.
        return true;
    });
}

bool PlatformNativeBase::SetPropVal(const long index, tVariant* value)
{
    return guarded(*this, "SetPropVal", false, [&]() {
        PProperty property = getProperty(position(index));
        if (!property.isValid())
            throw noProp(index, "SetPropVal", __LINE__);
        property.setAllocator(m_memoryManager);
        property.setValue(value, nullptr);
        return true;
    });
}

bool PlatformNativeBase::IsPropReadable(const long index)
{
    return guarded(*this, "IsPropReadable", false, [&]() {
        PProperty property = getProperty(position(index));
        if (!property.isValid())
            throw noProp(index, "IsPropReadable", __LINE__);
        return property.isReadable();
    });
}

bool PlatformNativeBase::IsPropWritable(const long index)
{
    return guarded(*this, "IsPropWritable", false, [&]() {
        PProperty property = getProperty(position(index));
        if (!property.isValid())
            throw noProp(index, "IsPropWritable", __LINE__, "no prop found for index");
        return property.isWritable();
    });
}

long PlatformNativeBase::GetNParams(const long index)
{
    return guarded(*this, "GetNParams", -1L, [&]() {
        PMethod method = getMethod(position(index));
        if (!method.isValid())
            throw noMethod(index, "GetNParams", __LINE__);
        // -1 answers both an unknown index and any other failure, which keeps it apart from a
        // method with no parameters.
        return static_cast<long>(method.semantics().parametersCount());
    });
}

bool PlatformNativeBase::GetParamDefValue(const long methodIndex, const long paramIndex, tVariant* value)
{
    // Cleared first, so the record reads as empty on every false answer, including a thrown
    // failure.
    if (value)
        value->vt = VTYPE_EMPTY;
    return guarded(*this, "GetParamDefValue", false, [&]() {
        PMethod method = getMethod(position(methodIndex));
        if (!method.isValid())
            throw noMethod(methodIndex, "GetParamDefValue", __LINE__);
        PVariant def = method.semantics().defValue(static_cast<uint64_t>(paramIndex));
        // A parameter without a default answers false, but nothing is thrown, so no error is
        // stored or reported.
        if (def.type() == 0)
            return false;
        return player::make_variant(value, def, m_memoryManager);
    });
}

bool PlatformNativeBase::HasRetVal(const long index)
{
    return guarded(*this, "HasRetVal", false, [&]() {
        PMethod method = getMethod(position(index));
        if (!method.isValid())
            throw noMethod(index, "HasRetVal", __LINE__);
        // Any return type code above 0 counts as having a return value.
        return method.semantics().retValueType() > 0;
    });
}

bool PlatformNativeBase::CallAsProc(const long index, tVariant* params, const long count)
{
    return guarded(*this, "CallAsProc", false, [&]() {
        PMethod method = getMethod(position(index));
        if (!method.isValid())
            throw noMethod(index, "CallAsProc", __LINE__);
        // Procedures only: a method with a return value is refused and reported here, while
        // CallAsFunc accepts any method.
        if (method.hasRetValue())
            throw entryError(PString("no proc-method found for index ") + PString(player::t2s<char>(index)),
                             "CallAsProc", __LINE__);
        // The copy detaches: the registered entry never sees the allocator.
        method.setAllocator(m_memoryManager);
        method(nullptr, params, count, nullptr);
        return true;
    });
}

bool PlatformNativeBase::CallAsFunc(const long index, tVariant* result, tVariant* params, const long count)
{
    return guarded(*this, "CallAsFunc", false, [&]() {
        PMethod method = getMethod(position(index));
        if (!method.isValid())
            throw noMethod(index, "CallAsFunc", __LINE__);
        method.setAllocator(m_memoryManager);
        // The platform's result record is passed straight through for the method to fill.
        method(result, params, count, nullptr);
        return true;
    });
}
