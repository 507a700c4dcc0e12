#pragma once

#include "PIMemory.h"
#include "PSharedDataPtr.h"
#include "pbase64.h"

#include <cstddef>
#include <cstdlib>
#include <memory>

// Bytes plus one trailing 0 whenever a block is present, so the content can
// also be read as NUL-terminated text. Blocks come from malloc and calloc: a large
// zeroed block (a port's 16 MiB receive buffer) then takes pages only as they are written.
struct PByteArrayPrivate
{
    unsigned char* data = nullptr;
    std::size_t size = 0;

    PByteArrayPrivate() = default;
    PByteArrayPrivate(const PByteArrayPrivate&) = delete;
    PByteArrayPrivate& operator=(const PByteArrayPrivate&) = delete;
    ~PByteArrayPrivate() { std::free(data); }

    bool resize(std::size_t m);
};

struct PByteArrayPrivateCopyer
{
    PByteArrayPrivate* operator()(const PByteArrayPrivate* p) const;
    std::shared_ptr<PByteArrayPrivate> operator()(const std::shared_ptr<PByteArrayPrivate>& p) const;
};

// Copy-on-write byte buffer: raw device input, the byte kind of variants and
// blobs exchanged with the platform.
class PByteArray : public PIMemory
{
public:
    PByteArray();
    // n zero bytes; a block is allocated even for n = 0.
    explicit PByteArray(unsigned long n);
    // The bytes of a NUL-terminated text (a null text counts as empty).
    PByteArray(const char* text);
    PByteArray(const unsigned char* p, unsigned long n);
    PByteArray(unsigned char value, unsigned long n);
    PByteArray(const PByteArray& other);
    PByteArray(PByteArray&& other) noexcept;
    PByteArray& operator=(const PByteArray& other);
    PByteArray& operator=(PByteArray&& other) noexcept;
    ~PByteArray() override;

    int mitype() const override;
    unsigned long size() const override;
    unsigned char* data() override;
    const unsigned char* data() const override;
    const unsigned char* constData() const override;

    unsigned char* operator*();
    // Unchecked index.
    unsigned char& operator[](const unsigned long& i);
    unsigned char operator[](const unsigned long& i) const;

    PByteArray& operator+=(const PByteArray& other);
    PByteArray& add(const unsigned char* p, unsigned long n);
    PByteArray& zero();
    void clear();
    // Changes byte i when i < size(); otherwise nothing.
    PByteArray& set(const unsigned long& i, unsigned char value);

    // The options argument is reserved; it does not change the result.
    PByteArray toBase64(int options = 0) const;
    PByteArray toHex(int options = 0) const;

    bool operator==(const PByteArray& other) const;
    bool operator!=(const PByteArray& other) const { return !(*this == other); }

private:
    PSharedDataPtr<PByteArrayPrivate, PByteArrayPrivateCopyer> d;
};
