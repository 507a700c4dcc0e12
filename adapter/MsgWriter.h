#pragma once
// The single way out of the native-messaging host: frames to the browser on a private
// duplicate of the standard output the process was started with, and the optional log.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

class MsgWriter
{
public:
    // Creates the writer once and takes standard output over; a second call does nothing.
    static void create();
    // Empty before create.
    static std::shared_ptr<MsgWriter> get();
    // A log line through the writer, when there is one.
    static void logLine(const std::string& text);

    // Held for every frame and for the whole chunk sequence of one message, so that frames
    // written by component threads never split another frame. Recursive: a chunk sequence
    // writes its frames under it. Never destroyed, so writers late at exit still find it.
    static std::recursive_mutex& frameMutex();

    MsgWriter(const MsgWriter&) = delete;
    MsgWriter& operator=(const MsgWriter&) = delete;
    ~MsgWriter();

    // Opens the log only if it is safe to write there; an unusable file leaves logging off.
    void use_log_file(const std::string& path);
    // One frame: 4-byte length in machine order, then the text; the log gets the text too.
    void write(const std::string& text);
    void log(const std::string& text);
    void log(long long number);

    void switchStdout();
    void revertStdout();
    // Runs the writer's own I/O context until shutdown_service stops it.
    void loop();
    void shutdown_service();

private:
    MsgWriter();
    void writeLogLine(const std::string& text);
    void closeLog();
    // Puts the private duplicate back on standard output, per operating system.
    void restoreStdout();

    static std::shared_ptr<MsgWriter> m_writer;

    boost::asio::io_context m_context;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
    std::FILE* m_log = nullptr;
    std::FILE* m_out = nullptr;
    int m_outFd = -1;
    long m_savedPosition = -1;
};
