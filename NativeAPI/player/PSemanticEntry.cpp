/*
 * Tests a platform variant record against one signature slot: declared type code, then length
 * bounds, then an optional validator, so a type or length failure is thrown before any validator
 * runs. The slot's settings live in a private record shared copy-on-write between copies.
 * Constructors write through data(), and moves leave the source with a fresh default record.
 */
#include "PSemanticEntry.h"

#include <utility>

namespace {

const char* const kPSemanticEntryModule = "player/PSemanticEntry";

// Duplicate names would keep their first row, since insert leaves an existing key alone; "INT" and
// "INT4" are two names for the same code 3.
std::unordered_map<std::string, int> makeTypesByName()
{
    static const std::pair<const char*, int> rows[] = {
        {"VOID", 0},   {"BOOL", 11},  {"INT2", 2},    {"INT4", 3},    {"INT", 3},
        {"INT8", 17},  {"UINT2", 15}, {"UINT4", 16},  {"UINT", 16},   {"UINT8", 18},
        {"FLOAT", 4},  {"REAL", 4},   {"DOUBLE", 5},  {"STR", 8},     {"WSTR", 22},
        {"BLOB", 23},  {"RESULT", 21}, {"VARIANT", 12}, {"REF", 1},
    };
    std::unordered_map<std::string, int> table;
    for (auto const& row : rows)
        table.insert(row); // never replaces a name already present
    return table;
}

// Codes that accept one another; a code outside every group accepts only itself.
int compatibilityGroup(int code)
{
    // Example: a value of code 16 against a declared 3 gives group 1 on both sides and is
    // accepted; code 22 has no group, so it matches only a declared 22, not 8.
    switch (code) {
    case 2: case 3: case 10: case 15: case 16: case 17: case 18: case 19: case 20: case 21:
        return 1;
    case 11: case 13: case 14:
        return 2;
    case 4: case 5:
        return 3;
    case 8: case 23:
        return 4;
    default:
        return 0;
    }
}

bool compatible(int valueType, int declaredType)
{
    if (valueType == declaredType)
        return true;
    int group = compatibilityGroup(valueType);
    return group != 0 && group == compatibilityGroup(declaredType);
}

enum class FurtherTest { Length, None, Reject };

// Codes 8, 23 and 22 get the length test and the listed codes pass without one. Every other code,
// 0 and 1 among them, makes check throw 102.
FurtherTest furtherTest(int v)
{
    if (v == 8 || v == 23 || v == 22)
        return FurtherTest::Length;
    if ((v >= 2 && v <= 7) || (v >= 9 && v <= 21) || v == 24 || v == 0x0FFF || v == 0x1000
        || v == 0x2000 || v == 0x4000 || v == 0x8000 || v == 0xFFFF)
        return FurtherTest::None;
    return FurtherTest::Reject;
}

// Every error thrown by check carries an empty message, this module's name, "check" and the source
// line.
PError slotError(int code, int line)
{
    return PError(code, PString(), PString(kPSemanticEntryModule), PString("check"), line);
}

} // namespace

const std::unordered_map<std::string, int> g_typesByName = makeTypesByName();

class PSemanticEntryPrivate {
public:
    int type = 0;
    bool mandatory = false;
    PVariant defValue;
    // 0 means no minimum length.
    uint64_t minLength = 0;
    uint64_t maxLength = 0;
    PSemanticEntry::Validator validator;
};

PSemanticEntryPrivate* PSemanticEntryPrivateCopyer::operator()(PSemanticEntryPrivate const* src) const
{
    return new PSemanticEntryPrivate(*src);
}

std::shared_ptr<PSemanticEntryPrivate>
PSemanticEntryPrivateCopyer::operator()(std::shared_ptr<PSemanticEntryPrivate> const& src) const
{
    return std::make_shared<PSemanticEntryPrivate>(*src);
}

// Type 0 makes isValid false until a typed constructor is used.
PSemanticEntry::PSemanticEntry() : d(new PSemanticEntryPrivate) {}

PSemanticEntry::PSemanticEntry(int type, bool mandatory, PVariant const& defValue)
    : d(new PSemanticEntryPrivate)
{
    d.data()->type = type;
    d.data()->mandatory = mandatory;
    d.data()->defValue = defValue;
}

PSemanticEntry::PSemanticEntry(int type, Validator const& validator, bool mandatory, PVariant const& defValue)
    : PSemanticEntry(type, mandatory, defValue)
{
    d.data()->validator = validator;
}

PSemanticEntry::PSemanticEntry(int type, uint64_t minLength, uint64_t maxLength, bool mandatory,
                               PVariant const& defValue)
    : PSemanticEntry(type, mandatory, defValue)
{
    d.data()->minLength = minLength;
    d.data()->maxLength = maxLength;
}

PSemanticEntry::PSemanticEntry(PSemanticEntry const& other) = default;

PSemanticEntry::PSemanticEntry(PSemanticEntry&& other) noexcept : d(std::move(other.d))
{
    // The source keeps a record of its own, so its accessors, which dereference d without a null
    // test, still work after the move.
    other.d = decltype(d)(new PSemanticEntryPrivate);
}

PSemanticEntry& PSemanticEntry::operator=(PSemanticEntry const& other) = default;

PSemanticEntry& PSemanticEntry::operator=(PSemanticEntry&& other) noexcept
{
    if (this != &other) {
        d = std::move(other.d);
        other.d = decltype(d)(new PSemanticEntryPrivate);
    }
    return *this;
}

PSemanticEntry::~PSemanticEntry() = default;

int PSemanticEntry::type() const { return d->type; }
bool PSemanticEntry::mandatory() const { return d->mandatory; }
PVariant PSemanticEntry::defValue() const { return d->defValue; }
uint64_t PSemanticEntry::minLength() const { return d->minLength; }
uint64_t PSemanticEntry::maxLength() const { return d->maxLength; }
bool PSemanticEntry::isValid() const { return d->type > 0; }

bool PSemanticEntry::check(tVariant const* value, PError* error) const
{
    if (!value)
        throw slotError(102, __LINE__);
    // An optional slot accepts any value, whatever its type, and clears the caller's error.
    if (!d->mandatory) {
        if (error)
            *error = PError();
        return true;
    }

    int v = value->vt;
    if (!compatible(v, d->type))
        throw slotError(103, __LINE__);

    switch (furtherTest(v)) {
    case FurtherTest::Reject:
        throw slotError(102, __LINE__);
    case FurtherTest::Length: {
        uint64_t length = value->strLen; // bytes for 8 and 23, UTF-16 units for 22
        // Example: min 3, max 10 rejects lengths 2 and 11; min 3 with max 3 or max 0 leaves only
        // the minimum.
        if (d->minLength != 0 && length < d->minLength)
            throw slotError(104, __LINE__);
        // A maximum not above the minimum means "no maximum".
        if (d->maxLength > d->minLength && length > d->maxLength)
            throw slotError(104, __LINE__);
        break;
    }
    case FurtherTest::None:
        break;
    }

    PError verdict;
    if (d->validator) {
        // The validator's boolean result is ignored: only the code it leaves in verdict counts. A
        // thrown PError becomes the verdict, and any other exception becomes code 2.
        try {
            d->validator(value, &verdict);
        } catch (PError const& e) {
            verdict = e;
        } catch (...) {
            verdict = slotError(2, __LINE__);
        }
    }
    // With an error pointer, a validator failure is reported by the return value; without one it
    // is thrown.
    if (error) {
        *error = verdict;
        return verdict.code() == 0;
    }
    if (verdict.code() != 0)
        throw verdict;
    return true;
}
