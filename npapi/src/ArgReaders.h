#pragma once
// Readers of page-method arguments by index. An argument beyond the count, or void, is
// absent until its value is asked for; a present argument of the wrong kind (null included)
// throws invalid_args at once. VariantArg takes any argument within the count, void too.

#include <npruntime.h>

#include <cstdint>
#include <string>

class ArgReader
{
public:
    bool isPresent() const { return m_present; }
    explicit operator bool() const { return m_present; }

protected:
    // The argument, or null beyond the count.
    static const NPVariant* at(const NPVariant* args, unsigned index, unsigned count)
    {
        return index < count ? &args[index] : nullptr;
    }
    // The argument when present: not void and within the count.
    const NPVariant* present(const NPVariant* args, unsigned index, unsigned count);
    void require() const;
    [[noreturn]] static void wrongKind();

    bool m_present = false;
};

class BoolArg : public ArgReader
{
public:
    void init(const NPVariant* args, unsigned index, unsigned count);
    bool get() const;

private:
    bool m_value = false;
};

class IntArg : public ArgReader
{
public:
    void init(const NPVariant* args, unsigned index, unsigned count);
    operator int() const;

private:
    int32_t m_value = 0;
};

class DoubleArg : public ArgReader
{
public:
    void init(const NPVariant* args, unsigned index, unsigned count);
    double get() const;

private:
    double m_value = 0;
};

class StringArg : public ArgReader
{
public:
    void init(const NPVariant* args, unsigned index, unsigned count);
    const std::u16string& get() const;
    const std::u16string* operator->() const { return &get(); }

private:
    std::u16string m_value;
};

class ObjectArg : public ArgReader
{
public:
    void init(const NPVariant* args, unsigned index, unsigned count);
    // No new reference.
    NPObject* get() const;

private:
    NPObject* m_value = nullptr;
};

class VariantArg : public ArgReader
{
public:
    void init(const NPVariant* args, unsigned index, unsigned count);
    // The caller's argument itself, not a copy.
    const NPVariant& get() const;

private:
    const NPVariant* m_value = nullptr;
};
