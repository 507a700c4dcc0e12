/*
 * Derives the Java side's log path from the native log path and prepares that file. It is created,
 * or emptied under the same cleanUp rule, and its path is then passed to a static Java method.
 */
#include "devicejavalog.h"

#include <vector>

#include "devicelog.h"
#include "pjnihelper.h"

std::string javaLogPath(const std::string& logFilePath)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Splits at every dot, directories included. "a/b.c.log" gives "a/b_java.c", and "x." gives
    // "x._java".
    for (std::size_t dot; (dot = logFilePath.find('.', start)) != std::string::npos; start = dot + 1)
        pieces.push_back(logFilePath.substr(start, dot - start));
    if (start < logFilePath.size())
        pieces.push_back(logFilePath.substr(start));
    if (pieces.size() < 2)
        return logFilePath + "_java";
    return pieces[0] + "_java." + pieces[1];
}

void prepareJavaLogFile(const DeviceLogSettings& settings)
{
    if (settings.path.empty())
        return;
    const std::string path = javaLogPath(settings.path);
    // Nothing written: the file is only created, or emptied when the log starts afresh.
    appendToLogFile(path, std::string(), settings.cleanUp);
    PJNIClass logger = PJNIHelper::getClass(PString("com.brasq.player.PLogger"));
    jstring javaPath = PJNIHelper::str2jstr(PString(path));
    logger.callStaticVoidMethod(PString("setLogFile"), "(Ljava/lang/String;)V", javaPath);
    // The local reference is released right after the call.
    deleteLocalRef(javaPath);
}
