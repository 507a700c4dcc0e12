#pragma once

#include <memory>
#include <string>

// Description of one registered encoding. It never changes once built, so
// encodings copied from each other share it.
struct PEncodingPrivate
{
    int id = 0;
    std::string name;           // display name
    int codePage = 0;           // Windows code page; 0 for table encodings
    std::string conversionName; // name handed to the character-set converter
    std::string alternativeName;
};

// Converts between wide text (one code point per wchar_t) and the bytes of a
// numbered encoding. The conversion itself is platform code; the table
// encodings derive from this class and replace the four conversion operations.
// Nothing here throws: every failure is an empty result.
class PEncoding
{
public:
    PEncoding();
    PEncoding(const int& id, const std::string& name, const int& codePage,
              const std::string& conversionName, const std::string& alternativeName);
    explicit PEncoding(const PEncodingPrivate& record);
    virtual ~PEncoding();

    virtual bool canEncode(const std::wstring& text) const;
    virtual bool canDecode(const std::string& bytes) const;
    virtual std::string encode(const std::wstring& text) const;
    virtual std::wstring decode(const std::string& bytes) const;

    // Conversions by encoding id; empty when the id is unknown, the encoding
    // cannot convert in that direction or the conversion fails.
    static std::string encode(const std::wstring& text, int id);
    static std::wstring decode(const std::string& bytes, int id);

private:
    std::shared_ptr<const PEncodingPrivate> d;
};
