/*
 * Implements the copy-on-write byte buffer: each record owns one malloc block that holds size
 * bytes plus a trailing zero, and copies share a record until a write takes it through d.data(),
 * which clones a shared record with the copyer. Arrays made empty share one static record with no
 * block. resize, add, zero and set work on the writable record, while size, constData and the
 * const index read whichever record is shared.
 */
#include "PByteArray.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// n bytes, zeroed when asked; throws as new[] does.
unsigned char* allocateBlock(std::size_t n, bool zeroed = false)
{
    // calloc serves zeroed blocks and malloc the rest; a null answer becomes bad_alloc, so callers
    // never receive a null block.
    void* block = zeroed ? std::calloc(n, 1) : std::malloc(n);
    if (!block)
        throw std::bad_alloc();
    return static_cast<unsigned char*>(block);
}

// Default-constructed and cleared arrays share one empty record (null
// pointer), so they cost no allocation; the first write clones it.
const std::shared_ptr<PByteArrayPrivate>& emptyBytes()
{
    // Built once on first call and shared by every array that is default-made, cleared or moved
    // from.
    static const std::shared_ptr<PByteArrayPrivate> empty = std::make_shared<PByteArrayPrivate>();
    return empty;
}

// Allocates n + 1 bytes and sets the terminator, so n = 0 still yields a one-byte block holding
// only the zero; p is not read when n is 0.
std::shared_ptr<PByteArrayPrivate> recordWith(const unsigned char* p, std::size_t n)
{
    auto record = std::make_shared<PByteArrayPrivate>();
    record->data = allocateBlock(n + 1);
    if (n)
        std::memcpy(record->data, p, n);
    record->data[n] = 0;
    record->size = n;
    return record;
}

// Wraps the bytes of an encoder's text result; an empty text lands on the shared empty record
// through the pointer-and-length constructor.
PByteArray fromString(const std::string& s)
{
    return PByteArray(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

} // namespace

// A record without a block gets a zeroed block of m + 1, even for m = 0. Shrinking to 0 frees the
// block and returns to the no-block state. Otherwise a new block takes min(m, size) old bytes:
// resizing 3 to 5 copies 3 bytes, leaves bytes 3 and 4 as malloc gave them and writes the
// terminator at index 5. Failure throws, so the answer is always true.
bool PByteArrayPrivate::resize(std::size_t m)
{
    if (!data) {
        data = allocateBlock(m + 1, true);
        size = m;
        return true;
    }
    if (size == m)
        return true;
    if (m == 0) {
        std::free(data);
        data = nullptr;
        size = 0;
        return true;
    }
    unsigned char* block = allocateBlock(m + 1);
    std::memcpy(block, data, std::min(m, size));
    std::free(data);
    data = block;
    data[m] = 0;
    size = m;
    return true;
}

// Deep copy into a block of size + 1; a record with no block and size 0 comes out with a one-byte
// block holding only the terminator.
PByteArrayPrivate* PByteArrayPrivateCopyer::operator()(const PByteArrayPrivate* p) const
{
    auto* record = new PByteArrayPrivate;
    record->data = allocateBlock(p->size + 1);
    if (p->size)
        std::memcpy(record->data, p->data, p->size);
    record->data[p->size] = 0;
    record->size = p->size;
    return record;
}

// The same deep copy for a shared record, built through recordWith.
std::shared_ptr<PByteArrayPrivate> PByteArrayPrivateCopyer::operator()(
    const std::shared_ptr<PByteArrayPrivate>& p) const
{
    return recordWith(p->data, p->size);
}

PByteArray::PByteArray() : d(emptyBytes()) {}

// A fresh record rather than the shared empty one, so resize finds no block and hands it a zeroed
// block of n + 1 bytes.
PByteArray::PByteArray(unsigned long n) : d(std::make_shared<PByteArrayPrivate>())
{
    d.data()->resize(n);
}

// strlen gives the count; recordWith adds the terminator itself, and an empty or null text still
// gets a one-byte block.
PByteArray::PByteArray(const char* text)
    : d(recordWith(reinterpret_cast<const unsigned char*>(text ? text : ""), text ? std::strlen(text) : 0))
{
}

// n = 0 keeps the shared empty record without reading p, unlike the text constructor.
PByteArray::PByteArray(const unsigned char* p, unsigned long n) : d(n ? recordWith(p, n) : emptyBytes()) {}

// resize gives a zeroed block of n + 1; memset fills only the first n bytes, so the terminator at
// index n stays 0.
PByteArray::PByteArray(unsigned char value, unsigned long n) : d(emptyBytes())
{
    if (n == 0)
        return;
    auto record = std::make_shared<PByteArrayPrivate>();
    record->resize(n);
    std::memset(record->data, value, n);
    d.reset(std::move(record));
}

PByteArray::PByteArray(const PByteArray& other) = default;

// The source is pointed back at the shared empty record, so it stays usable with size 0.
PByteArray::PByteArray(PByteArray&& other) noexcept : d(std::move(other.d))
{
    other.d.reset(emptyBytes());
}

PByteArray& PByteArray::operator=(const PByteArray& other) = default;

PByteArray& PByteArray::operator=(PByteArray&& other) noexcept
{
    if (this != &other) {
        d = std::move(other.d);
        other.d.reset(emptyBytes());
    }
    return *this;
}

PByteArray::~PByteArray() = default;

int PByteArray::mitype() const
{
    return 7;
}

unsigned long PByteArray::size() const
{
    return d->size;
}

unsigned char* PByteArray::data()
{
    // Without a block there is nothing to write through; a default array
    // keeps answering null instead of leaving its shared empty record.
    if (!d->data)
        return nullptr;
    return d.data()->data;
}

const unsigned char* PByteArray::data() const
{
    return d->data;
}

const unsigned char* PByteArray::constData() const
{
    return d->data;
}

unsigned char* PByteArray::operator*()
{
    return data();
}

// Takes the writable record first, cloning a shared one, before handing out the reference.
unsigned char& PByteArray::operator[](const unsigned long& i)
{
    return d.data()->data[i];
}

unsigned char PByteArray::operator[](const unsigned long& i) const
{
    return d->data[i];
}

PByteArray& PByteArray::operator+=(const PByteArray& other)
{
    return add(other.constData(), other.size());
}

// Appends after the current size: 3 bytes plus 2 resizes the record to 5, copies into positions 3
// and 4 and leaves the terminator at 5. An empty append returns before any clone.
PByteArray& PByteArray::add(const unsigned char* p, unsigned long n)
{
    if (n == 0)
        return *this;
    const std::size_t pos = size();
    PByteArrayPrivate* record = d.data();
    // The source may lie inside this very block (a += a), which the resize
    // releases: keep a copy of it first.
    std::string alias;
    if (record->data && p >= record->data && p < record->data + record->size) {
        alias.assign(reinterpret_cast<const char*>(p), n);
        p = reinterpret_cast<const unsigned char*>(alias.data());
    }
    record->resize(pos + n);
    std::memcpy(record->data + pos, p, n);
    return *this;
}

// The size stays the same and every byte becomes 0; the terminator at index size was already 0.
PByteArray& PByteArray::zero()
{
    PByteArrayPrivate* record = d.data();
    if (record->size)
        std::memset(record->data, 0, record->size);
    return *this;
}

// Only this array lets go of its record; other copies keep their bytes.
void PByteArray::clear()
{
    d.reset(emptyBytes());
}

// Takes the writable record even when i is out of range, so a shared array is cloned either way.
PByteArray& PByteArray::set(const unsigned long& i, unsigned char value)
{
    PByteArrayPrivate* record = d.data();
    if (i < record->size)
        record->data[i] = value;
    return *this;
}

// Encodes all size() bytes, zeros included, and wraps the text as a new array.
PByteArray PByteArray::toBase64(int) const
{
    return fromString(b64encode(constData(), size()));
}

PByteArray PByteArray::toHex(int) const
{
    // Hex text of all size() bytes, wrapped as a new array.
    return fromString(player::string2hex(constData(), size(), std::string(), std::string()));
}

// Sizes are compared first; two empty arrays are equal without memcmp, so a null block is never
// compared.
bool PByteArray::operator==(const PByteArray& other) const
{
    return size() == other.size() && (size() == 0 || std::memcmp(constData(), other.constData(), size()) == 0);
}
