/*
 * Keeps one process-wide writer that sends length-prefixed frames to the browser on the saved
 * standard output and copies each text to an optional log. Every write, log, create and get takes
 * frameMutex, so frames from different threads never interleave; the writer's own io_context runs
 * in loop until shutdown_service drops its work guard and stops it.
 */
#include "MsgWriter.h"

#include <cstdint>

std::shared_ptr<MsgWriter> MsgWriter::m_writer;

std::recursive_mutex& MsgWriter::frameMutex()
{
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

void MsgWriter::create()
{
    std::lock_guard<std::recursive_mutex> lock(frameMutex());
    if (!m_writer)
        m_writer.reset(new MsgWriter);
}

std::shared_ptr<MsgWriter> MsgWriter::get()
{
    std::lock_guard<std::recursive_mutex> lock(frameMutex());
    return m_writer;
}

void MsgWriter::logLine(const std::string& text)
{
    if (const std::shared_ptr<MsgWriter> writer = get())
        writer->log(text);
}

MsgWriter::MsgWriter() : m_work(boost::asio::make_work_guard(m_context))
{
    switchStdout();
}

MsgWriter::~MsgWriter()
{
    closeLog();
    if (m_out)
        std::fclose(m_out);
}

void MsgWriter::write(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(frameMutex());
    writeLogLine(text);
    if (!m_out)
        return;
    // text.size() counts bytes: the text "{}" goes out as a 4-byte length of 2 followed by its two
    // bytes.
    const uint32_t length = static_cast<uint32_t>(text.size());
    // Errors are not reported: a frame the browser can no longer take is simply lost.
    std::fwrite(&length, sizeof length, 1, m_out);
    std::fwrite(text.data(), 1, text.size(), m_out);
    std::fflush(m_out);
}

void MsgWriter::log(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(frameMutex());
    writeLogLine(text);
}

void MsgWriter::log(long long number)
{
    log(std::to_string(number));
}

void MsgWriter::writeLogLine(const std::string& text)
{
    if (!m_log)
        return;
    std::fwrite(text.data(), 1, text.size(), m_log);
    std::fputc('\n', m_log);
    std::fflush(m_log);
}

void MsgWriter::closeLog()
{
    if (m_log) {
        std::fclose(m_log);
        m_log = nullptr;
    }
}

void MsgWriter::revertStdout()
{
    std::lock_guard<std::recursive_mutex> lock(frameMutex());
    if (!m_out)
        return;
    std::fflush(m_out);
    restoreStdout();
    // restoreStdout has already copied the descriptor onto standard output, so closing the private
    // stream leaves standard output open.
    std::fclose(m_out);
    m_out = nullptr;
    m_outFd = -1;
    std::clearerr(stdout);
    // Standard output goes back to where it stood when switchStdout saved it, after any error flag
    // set meanwhile is cleared.
    if (m_savedPosition >= 0)
        std::fseek(stdout, m_savedPosition, SEEK_SET);
}

void MsgWriter::loop()
{
    m_context.run();
}

void MsgWriter::shutdown_service()
{
    // stop makes run return even with work still queued.
    m_work.reset();
    m_context.stop();
}
