#pragma once
// The errors that page-facing operations throw; the request handling turns them into
// Error messages for the page.

#include <stdexcept>
#include <string>

class lib_exception : public std::exception
{
public:
    explicit lib_exception(std::string text, bool argumentError = false)
        : m_text(std::move(text)), m_argumentError(argumentError)
    {}
    const char* what() const noexcept override { return m_text.c_str(); }
    bool isArgumentError() const { return m_argumentError; }

private:
    std::string m_text;
    bool m_argumentError;
};

class invalid_args : public lib_exception
{
public:
    invalid_args() : lib_exception("Invalid arguments", true) {}
};

class conversion_error : public lib_exception
{
public:
    explicit conversion_error(std::string text) : lib_exception(std::move(text), true) {}
};
