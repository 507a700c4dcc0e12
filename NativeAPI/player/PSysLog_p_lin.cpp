#include "PSysLog.h"

#include "PPropertyBag.h"

#include <mutex>
#include <string>
#include <syslog.h>

class PSysLogPrivate
{
public:
    // The system keeps the identity pointer it was last opened with, so this
    // text must stay put until the identity is set again or the log closed.
    std::string tag;
    int flags = 0;
    int facility = LOG_USER;
    int level = LOG_DEBUG;
};

namespace {

// The system log's identity and options belong to the whole process. Each entry sets its
// own channel's under this lock, so that another channel's open, close or destruction
// never changes what an entry carries; closes take it too, so none falls in between.
std::mutex& identityMutex()
{
    static std::mutex mutex;
    return mutex;
}

void closeSystemLog()
{
    std::lock_guard<std::mutex> lock(identityMutex());
    ::closelog();
}

// The text is data: never let a '%' in it reach the format argument.
void logEntry(const PSysLogPrivate& d, const char* text, unsigned long length)
{
    const int n = length > 0x7fffffffUL ? 0x7fffffff : static_cast<int>(length);
    std::lock_guard<std::mutex> lock(identityMutex());
    ::openlog(d.tag.c_str(), d.flags, d.facility);
    ::syslog(d.level, "%.*s", n, text);
}

} // namespace

PSysLog::PSysLog() : d(new PSysLogPrivate) {}

PSysLog::~PSysLog()
{
    closeSystemLog();
    delete d;
}

bool PSysLog::open(const PPropertyBag& settings)
{
    std::string tag = settings.value("tag", PVariant("")).toStdString();
    if (tag.empty())
        return false;
    const int flags = settings.value("flags", PVariant(0)).toInt();
    std::lock_guard<std::mutex> lock(identityMutex());
    // A second open replaces the identity text: end the connection that
    // may still point at the old one before the text changes.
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
    closeSystemLog();
}

bool PSysLog::write(int /*priority*/, const char* text, unsigned long length)
{
    if (d->tag.empty())
        return false;
    logEntry(*d, text ? text : "", text ? length : 0);
    return true;
}

std::streamsize PSysLog::xsputn(const char* s, std::streamsize count)
{
    if (d->tag.empty() || count < 0)
        return 0;
    logEntry(*d, s, static_cast<unsigned long>(count));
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
    logEntry(*d, &ch, 1);
    return c;
}
