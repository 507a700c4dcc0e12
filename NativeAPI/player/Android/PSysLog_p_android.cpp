// The system log of the Android build is logcat, under the tag the log was opened with; the
// application's Java logger gets the same tag.
#include "PSysLog.h"

#include <android/log.h>

#include <string>

#include "PPropertyBag.h"
#include "pjnihelper.h"

class PSysLogPrivate
{
public:
    std::string tag;
};

PSysLog::PSysLog() : d(new PSysLogPrivate) {}

PSysLog::~PSysLog()
{
    delete d;
}

bool PSysLog::open(const PPropertyBag& settings)
{
    const std::string tag = settings.value("tag", PVariant("")).toStdString();
    if (tag.empty())
        return false;
    PJNIClass logger = PJNIHelper::getClass(PString("com.brasq.player.PLogger"));
    jstring javaTag = PJNIHelper::str2jstr(PString(tag));
    logger.callStaticVoidMethod(PString("setTag"), "(Ljava/lang/String;)V", javaTag);
    deleteLocalRef(javaTag);
    d->tag = tag;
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
    d->tag.clear();
}

bool PSysLog::write(int /*priority*/, const char* text, unsigned long /*length*/)
{
    if (d->tag.empty())
        return false;
    __android_log_write(ANDROID_LOG_INFO, d->tag.c_str(), text ? text : "");
    return true;
}

std::streamsize PSysLog::xsputn(const char* s, std::streamsize count)
{
    if (d->tag.empty() || count < 0)
        return 0;
    const std::string entry(s, static_cast<std::size_t>(count));
    __android_log_write(ANDROID_LOG_INFO, d->tag.c_str(), entry.c_str());
    return count;
}

// Single characters put into a stream over the log are dropped.
PSysLog::int_type PSysLog::overflow(int_type)
{
    return 0;
}
