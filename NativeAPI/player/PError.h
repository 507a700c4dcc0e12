#pragma once

#include "PSharedDataPtr.h"
#include "PString.h"

#include <cstdint>
#include <memory>

struct PErrorPrivate
{
    std::int32_t code = 0;
    PString message;
    PString module;
    PString method;
    std::int32_t line = 0;
};

struct PErrorPrivateCopyer
{
    PErrorPrivate* operator()(const PErrorPrivate* p) const { return new PErrorPrivate(*p); }
    std::shared_ptr<PErrorPrivate> operator()(const std::shared_ptr<PErrorPrivate>& p) const
    {
        return std::make_shared<PErrorPrivate>(*p);
    }
};

// The component's error value: thrown by value, stored as the last error,
// handed to error callbacks. Code 0 means no error.
class PError
{
public:
    PError();
    PError(int code, const PString& message);
    PError(int code, const PString& message, const PString& module, const PString& method, int line);
    PError(const PError& other);
    PError(PError&& other) noexcept;
    PError& operator=(const PError& other);
    PError& operator=(PError&& other) noexcept;
    ~PError();

    void setError(int code, const PString& message);
    void setInfo(const PString& module, const PString& method, int line);

    int code() const;
    PString message() const;
    PString module() const;
    PString method() const;
    int line() const;

    // module:method:line[code]message, empty parts and a line below 1 left out.
    PString toString() const;

    // A fresh record with the defaults; copies keep the old one.
    void clear();

private:
    PErrorPrivate* writable();

    PSharedDataPtr<PErrorPrivate, PErrorPrivateCopyer> d;
};

// What a caught throw becomes: a PError as it is, a standard exception as code 2 with its text,
// anything else as code 2 with otherText. Call only inside a catch block.
PError caughtError(const PString& module, const PString& method, int line, const PString& otherText);
