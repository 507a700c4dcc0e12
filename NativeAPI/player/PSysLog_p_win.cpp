// The Windows event log. No message resource is registered for the source, so each entry
// carries its text as the event's raw data.
#include "PSysLog.h"

#include "PPropertyBag.h"

#include <windows.h>

#include <string>

class PSysLogPrivate
{
public:
    HANDLE source = nullptr;
};

namespace {

bool reportEvent(HANDLE source, WORD type, const char* text, unsigned long length)
{
    if (!source)
        return false;
    return ReportEventA(source, type, 0, 0, nullptr, 0, static_cast<DWORD>(length), nullptr,
                        const_cast<char*>(text)) != FALSE;
}

// The event log takes a 32-bit size; a longer text is cut there rather than wrapped.
unsigned long clamped(unsigned long long length)
{
    return length > 0xffffffffULL ? 0xffffffffUL : static_cast<unsigned long>(length);
}

} // namespace

PSysLog::PSysLog() : d(new PSysLogPrivate) {}

PSysLog::~PSysLog()
{
    close();
    delete d;
}

bool PSysLog::open(const PPropertyBag& settings)
{
    const std::string tag = settings.value("tag", PVariant("")).toStdString();
    close();
    d->source = RegisterEventSourceA(nullptr, tag.c_str());
    return d->source != nullptr;
}

bool PSysLog::isOpen() const
{
    return d->source != nullptr;
}

PSysLog::operator bool() const
{
    return isOpen();
}

void PSysLog::close()
{
    if (d->source) {
        DeregisterEventSource(d->source);
        d->source = nullptr;
    }
}

bool PSysLog::write(int priority, const char* text, unsigned long length)
{
    return reportEvent(d->source, static_cast<WORD>(priority), text ? text : "", text ? clamped(length) : 0);
}

std::streamsize PSysLog::xsputn(const char* s, std::streamsize count)
{
    if (count < 0)
        return 0;
    const unsigned long n = clamped(static_cast<unsigned long long>(count));
    return reportEvent(d->source, EVENTLOG_INFORMATION_TYPE, s, n) ? static_cast<std::streamsize>(n) : 0;
}

// Without a put area every lone character (put, endl) arrives here: an entry of its own, as
// any other block of text.
PSysLog::int_type PSysLog::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return reportEvent(d->source, EVENTLOG_INFORMATION_TYPE, &ch, 1) ? c : traits_type::eof();
}
