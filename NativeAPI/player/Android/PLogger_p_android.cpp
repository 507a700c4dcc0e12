#include "PLogger.h"

#include <jni.h>

#include <boost/locale/encoding_utf.hpp>

#include "pjnihelper.h"

std::string pGetDefaultLogFilePath()
{
    return "/storage/emulated/0/Download/";
}

// The application's Java logger writes into a native PLogger through this entry; the component
// hands it no logger, so 0 must be taken as "no object".
extern "C" JNIEXPORT void JNICALL Java_com_brasq_player_PLogger_PLoggerWrite(JNIEnv* env, jclass, jlong logger,
                                                                             jstring text)
{
    trace("PLayer", "Java_com_brasq_player_PLogger_PLoggerWrite");
    if (logger == 0) {
        trace("PLayer", "no object");
        return;
    }
    PLogger* target = reinterpret_cast<PLogger*>(static_cast<std::intptr_t>(logger));
    // Units that do not form valid UTF-16 are skipped; the Java text is converted on its own so
    // that a broken pair at its end cannot take the line end with it.
    *target << "JAVA: " + boost::locale::conv::utf_to_utf<char>(jstr2str<char16_t>(env, text), boost::locale::conv::skip) +
                   "\n\r";
}
