#pragma once

#include <streambuf>

class PPropertyBag;
class PSysLogPrivate;

// Channel to the system log. Also a stream buffer: each block of text that
// reaches it becomes one entry, so an ostream can sit on top of it.
class PSysLog : public std::streambuf
{
public:
    PSysLog();
    ~PSysLog() override;
    PSysLog(const PSysLog&) = delete;
    PSysLog& operator=(const PSysLog&) = delete;

    // Reads "tag" (the identity, must not be empty) and "flags" (open options).
    bool open(const PPropertyBag& settings);
    bool isOpen() const;
    explicit operator bool() const;
    // Ends the connection only; the tag stays and later writes reconnect.
    void close();
    // One entry of exactly `length` characters; the priority is not used.
    bool write(int priority, const char* text, unsigned long length);

protected:
    std::streamsize xsputn(const char* s, std::streamsize count) override;
    int_type overflow(int_type c) override;

private:
    PSysLogPrivate* d;
};
