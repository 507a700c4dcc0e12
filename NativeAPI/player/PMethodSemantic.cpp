/*
 * Holds a method signature as one return entry plus an ordered list of parameter entries in a
 * shared record, and builds such signatures from text. parse and typeCode throw PError on bad
 * text. fromString turns any failure into the default signature, while fromLiteral rethrows parse
 * errors as code 100. Both check overloads collect failures into a PError and hand it to report,
 * which stores or throws it.
 */
#include "PMethodSemantic.h"

#include <utility>

#include "pconversion.h"

namespace {

const char* const kPMethodSemanticModule = "player/PMethod";

PError methodError(int code, PString const& message, char const* method, int line)
{
    return PError(code, message, PString(kPMethodSemanticModule), PString(method), line);
}

// Outcome of an operation that takes an error pointer: stored there when one
// is given, thrown otherwise.
bool report(PError const& failure, PError* error)
{
    if (error) {
        *error = failure;
        return failure.code() == 0;
    }
    if (failure.code() != 0)
        throw failure;
    return true;
}

int typeCode(std::string const& name)
{
    // The name goes through player::trimed before lookup. An empty result yields type 0, which
    // hasRetValue reads as no value.
    std::string trimmed = player::trimed(name);
    if (trimmed.empty())
        return 0;
    auto found = g_typesByName.find(trimmed);
    // An unknown name is an error with code 100 rather than type 0, so a misspelt type never
    // passes as an empty slot.
    if (found == g_typesByName.end())
        throw methodError(100, PString("bad semantic"), "fromString", __LINE__);
    return found->second;
}

PMethodSemantic parse(std::string const& text)
{
    if (text.empty())
        throw methodError(2, PString("bad semantic"), "fromString", __LINE__);
    // Worked example: for "BOOL(WSTR,REF)", open is 4 and close is 13. The return text is then
    // "BOOL" and the list is "WSTR,REF", giving two parameter entries. Anything after the first
    // ")" is ignored.
    std::string::size_type open = text.find('(');
    if (open == std::string::npos)
        throw methodError(100, PString("bad semantic"), "fromString", __LINE__);
    std::string::size_type close = text.find(')');
    if (close == std::string::npos)
        throw methodError(100, PString("bad semantic"), "fromString", __LINE__);
    // A ")" before the "(" ends nothing: the list then runs to the end.
    std::string list = close > open ? text.substr(open + 1, close - open - 1) : text.substr(open + 1);

    // The second argument is true only for the return entry and false for each parameter.
    PSemanticEntry retEntry(typeCode(text.substr(0, open)), true);
    std::vector<PSemanticEntry> parameters;
    // Each comma-separated piece becomes one parameter, in order. One bad piece aborts the whole
    // parse.
    for (std::string const& piece : player::split(list, ','))
        parameters.emplace_back(typeCode(piece), false);
    return PMethodSemantic(parameters, retEntry);
}

} // namespace

class PMethodSemanticPrivate {
public:
    std::vector<PSemanticEntry> parameters;
    PSemanticEntry retEntry;
};

PMethodSemanticPrivate* PMethodSemanticPrivateCopyer::operator()(PMethodSemanticPrivate const* src) const
{
    return new PMethodSemanticPrivate(*src);
}

std::shared_ptr<PMethodSemanticPrivate>
PMethodSemanticPrivateCopyer::operator()(std::shared_ptr<PMethodSemanticPrivate> const& src) const
{
    return std::make_shared<PMethodSemanticPrivate>(*src);
}

PMethodSemantic::PMethodSemantic() : d(new PMethodSemanticPrivate) {}

PMethodSemantic::PMethodSemantic(std::vector<PSemanticEntry> const& parameters, PSemanticEntry const& retEntry)
    : d(new PMethodSemanticPrivate)
{
    d.data()->parameters = parameters;
    d.data()->retEntry = retEntry;
}

PMethodSemantic::PMethodSemantic(PMethodSemantic const& other) = default;

PMethodSemantic::PMethodSemantic(PMethodSemantic&& other) noexcept : d(std::move(other.d))
{
    // The source is left with a fresh empty record, so it reads as a signature with no parameters
    // and no return value.
    other.d = decltype(d)(new PMethodSemanticPrivate);
}

PMethodSemantic& PMethodSemantic::operator=(PMethodSemantic const& other) = default;

PMethodSemantic& PMethodSemantic::operator=(PMethodSemantic&& other) noexcept
{
    if (this != &other) {
        d = std::move(other.d);
        other.d = decltype(d)(new PMethodSemanticPrivate);
    }
    return *this;
}

PMethodSemantic::~PMethodSemantic() = default;

uint64_t PMethodSemantic::parametersCount() const { return d->parameters.size(); }
std::vector<PSemanticEntry> PMethodSemantic::parameters() const { return d->parameters; }
PSemanticEntry PMethodSemantic::retEntry() const { return d->retEntry; }
bool PMethodSemantic::hasRetValue() const { return d->retEntry.type() > 0; }
int PMethodSemantic::retValueType() const { return d->retEntry.type(); }
bool PMethodSemantic::isValid() const { return true; }

PVariant PMethodSemantic::defValue(uint64_t index) const
{
    // An out-of-range index answers an empty PVariant instead of failing.
    if (index >= d->parameters.size())
        return PVariant();
    return d->parameters[index].defValue();
}

bool PMethodSemantic::check(uint64_t index, tVariant const* value, PError* error) const
{
    PError failure;
    try {
        // An out-of-range index fails with code 111. Otherwise the entry's own check throws its
        // PError, which the catch just below takes.
        if (index >= d->parameters.size())
            throw methodError(111, PString(), "check", __LINE__);
        d->parameters[index].check(value, nullptr);
    } catch (PError const& e) {
        failure = e;
    } catch (...) {
        failure = methodError(2, PString(), "check", __LINE__);
    }
    return report(failure, error);
}

bool PMethodSemantic::check(tVariant const* values, PError* error) const
{
    PError failure;
    try {
        uint64_t count = d->parameters.size();
        // Stops at the first failing parameter. With zero parameters it never touches values.
        for (uint64_t i = 0; i < count; ++i) {
            PError slot;
            if (!check(i, values + i, &slot)) {
                PString message("Parameter failed with error: [index = ");
                // The slot's code is kept and its message gains the index. For example, a failure
                // "x" at index 1 becomes "Parameter failed with error: [index = 1] x".
                message += PString(player::t2s<char>(i)) + PString("] ") + slot.message();
                throw methodError(slot.code(), message, "check", __LINE__);
            }
        }
    } catch (PError const& e) {
        failure = e;
    } catch (...) {
        failure = methodError(2, PString(), "check", __LINE__);
    }
    return report(failure, error);
}

PMethodSemantic PMethodSemantic::fromString(std::string const& text)
{
    try {
        return parse(text);
    } catch (...) {
        return PMethodSemantic();
    }
}

PMethodSemantic PMethodSemantic::fromLiteral(char const* text)
{
    // A null pointer is parsed as empty text, which parse rejects with code 2, so it ends as code
    // 100 naming an empty literal. Exceptions other than PError pass through unchanged.
    std::string literal = text ? text : "";
    try {
        return parse(literal);
    } catch (PError const&) {
        throw methodError(100, PString("bad semantic: ") + PString(literal), "fromLiteral", __LINE__);
    }
}
