/*
 * Each encoding holds a read-only description record that its copies share. The two capability
 * checks read only that record and ignore the text. The id-based static conversions build a
 * factory, create the encoding for the id, check that it can convert in that direction, run its
 * own conversion and destroy it. Any exception on the way becomes an empty result.
 */
#include "PEncoding.h"

#include "PEncodingFactory.h"

#include <memory>

// The default record has id 0 and no conversion name, so both checks refuse it.
PEncoding::PEncoding() : d(std::make_shared<const PEncodingPrivate>()) {}

PEncoding::PEncoding(const int& id, const std::string& name, const int& codePage,
                     const std::string& conversionName, const std::string& alternativeName)
    : d(std::make_shared<const PEncodingPrivate>(
          PEncodingPrivate{id, name, codePage, conversionName, alternativeName}))
{
}

PEncoding::PEncoding(const PEncodingPrivate& record)
    : d(std::make_shared<const PEncodingPrivate>(record))
{
}

PEncoding::~PEncoding() = default;

bool PEncoding::canEncode(const std::wstring&) const
{
    return d->id >= 1 && !d->conversionName.empty();
}

bool PEncoding::canDecode(const std::string&) const
{
    return d->id >= 1 && !d->conversionName.empty();
}

std::string PEncoding::encode(const std::wstring& text, int id)
{
    try {
        PEncodingFactory factory;
        if (!factory.hasEncoding(id))
            return {};
        // Held here so the created encoding is deleted on every return path.
        std::unique_ptr<PEncoding> encoding(factory.create(id));
        if (!encoding || !encoding->canEncode(text))
            return {};
        return encoding->encode(text);
    } catch (...) {
        return {};
    }
}

std::wstring PEncoding::decode(const std::string& bytes, int id)
{
    try {
        PEncodingFactory factory;
        if (!factory.hasEncoding(id))
            return {};
        std::unique_ptr<PEncoding> encoding(factory.create(id));
        if (!encoding || !encoding->canDecode(bytes))
            return {};
        return encoding->decode(bytes);
    } catch (...) {
        return {};
    }
}
