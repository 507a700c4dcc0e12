/*
 * Builds, copies and formats the error value. Writers go through writable(), which supplies a
 * fresh record when d is null, and readers answer the defaults for a null d, so a moved-from error
 * stays usable. caughtError maps the exception currently being handled into a PError.
 */
#include "PError.h"

#include "pconversion.h"

#include <exception>

namespace {
const PErrorPrivate& defaults()
{
    // Built once and never written; it lets toString format a null record through the same code as
    // a real one.
    static const PErrorPrivate record;
    return record;
}
} // namespace

PError::PError() : d(new PErrorPrivate) {}

PError::PError(int code, const PString& message) : d(new PErrorPrivate)
{
    setError(code, message);
}

PError::PError(int code, const PString& message, const PString& module, const PString& method, int line)
    : d(new PErrorPrivate)
{
    setError(code, message);
    setInfo(module, method, line);
}

PError::PError(const PError& other) = default;
PError::PError(PError&& other) noexcept = default;
PError& PError::operator=(const PError& other) = default;
PError& PError::operator=(PError&& other) noexcept = default;
PError::~PError() = default;

// A moved-from error holds no record; writing to it starts a fresh one
// instead of touching a null record.
PErrorPrivate* PError::writable()
{
    if (d.isNull())
        d.reset(new PErrorPrivate);
    return d.data();
}

void PError::setError(int code, const PString& message)
{
    PErrorPrivate* p = writable();
    p->code = code;
    p->message = message;
}

void PError::setInfo(const PString& module, const PString& method, int line)
{
    PErrorPrivate* p = writable();
    p->module = module;
    p->method = method;
    p->line = line;
}

// Readers of a moved-from error see the defaults.
int PError::code() const
{
    return d.isNull() ? 0 : d->code;
}

PString PError::message() const
{
    return d.isNull() ? PString() : d->message;
}

PString PError::module() const
{
    return d.isNull() ? PString() : d->module;
}

PString PError::method() const
{
    return d.isNull() ? PString() : d->method;
}

int PError::line() const
{
    return d.isNull() ? 0 : d->line;
}

PString PError::toString() const
{
    const PErrorPrivate& p = d.isNull() ? defaults() : *d;
    const PString colon(u":");
    PString text;
    if (p.module.size() > 0)
        text += p.module + colon;
    if (p.method.size() > 0)
        text += p.method + colon;
    std::string numbers;
    // A line of 0 or below is left out, but the [code] part always appears.
    if (p.line > 0)
        numbers = player::t2s<char>(p.line);
    numbers += "[" + player::t2s<char>(p.code) + "]";
    text += PString(numbers);
    text += p.message;
    return text;
}

void PError::clear()
{
    // A new record instead of clearing the shared one, so copies made earlier keep their values.
    d.reset(new PErrorPrivate);
}

PError caughtError(const PString& module, const PString& method, int line, const PString& otherText)
{
    try {
        // Rethrows the exception being handled; outside a catch block this calls std::terminate.
        throw;
    } catch (const PError& e) {
        return e;
    } catch (const std::exception& e) {
        return PError(2, PString(e.what()), module, method, line);
    } catch (...) {
        return PError(2, otherText, module, method, line);
    }
}
