#include "PSysLog.h"

#include "PPropertyBag.h"

#include <string>
#include <syslog.h>

class PSysLogPrivate
{
public:
    // The system keeps the identity pointer it was opened with, so this text
    // must stay put while the log is open.
    std::string tag;
    int flags = 0;
    int facility = LOG_USER;
    int level = LOG_DEBUG;
};

namespace {

// The text is data: never let a '%' in it reach the format argument.
void logEntry(int priority, const char* text, unsigned long length)
{
    const int n = length > 0x7fffffffUL ? 0x7fffffff : static_cast<int>(length);
    ::syslog(priority, "%.*s", n, text);
}

} // namespace

PSysLog::PSysLog() : d(new PSysLogPrivate) {}

PSysLog::~PSysLog()
{
    ::closelog();
    delete d;
}

bool PSysLog::open(const PPropertyBag& settings)
{
    std::string tag = settings.value("tag", PVariant("")).toStdString();
    if (tag.empty())
        return false;
    const int flags = settings.value("flags", PVariant(0)).toInt();
    // A second open replaces the identity text: end the connection that
    // still points at the old one before the text changes.
    if (!d->tag.empty())
        ::closelog();
    d->tag = std::move(tag);
    d->flags = flags;
    d->facility = LOG_USER;
    d->level = LOG_DEBUG;
    ::openlog(d->tag.c_str(), d->flags, d->facility);
    return true;
}

bool PSysLog::isOpen() const
{
    return !d->tag.empty();
}

PSysLog::operator bool() const
{
    return isOpen();
}

void PSysLog::close()
{
    ::closelog();
}

bool PSysLog::write(int /*priority*/, const char* text, unsigned long length)
{
    if (d->tag.empty())
        return false;
    logEntry(d->level, text ? text : "", text ? length : 0);
    return true;
}

std::streamsize PSysLog::xsputn(const char* s, std::streamsize count)
{
    if (d->tag.empty() || count < 0)
        return 0;
    logEntry(d->level, s, static_cast<unsigned long>(count));
    return count;
}

// Without a put area every lone character (put, endl) arrives here; it is an
// entry of its own like any other block of text.
PSysLog::int_type PSysLog::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    if (d->tag.empty())
        return traits_type::eof();
    const char ch = traits_type::to_char_type(c);
    logEntry(d->level, &ch, 1);
    return c;
}
