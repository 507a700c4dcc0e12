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

// What a component threw, as text of the host's own. The component's exception object and its
// type's code live in the component's library, which may be closed before anything up the
// stack handles the failure. Not a library error: the page hears "Unknown error", as of any
// failure that is not the host's own.
class component_error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
