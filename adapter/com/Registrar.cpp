/*
 * Reads a registration script of nested keys under HKCR, with NoRemove or ForceRemove marks,
 * default texts ("= s 'text'") and named values ("val name = s 'text'"), and applies it to the
 * current user's Software\Classes key. Parser builds a tree of Key records in one pass and
 * substitutes %name% markers as it reads. registerKeys then creates that tree, or removeKeys
 * deletes it. The registry is touched only after the whole script has parsed, so a malformed
 * script changes nothing and answers kBadScript.
 */
#include "Registrar.h"

#include "ComObject.h"

#include <cctype>

namespace com {

namespace {

const HRESULT kBadScript = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// One parsed key: its flags steer install and uninstall, values keeps named texts in script order,
// and subkeys nest the same way.
struct Key
{
    std::wstring name;
    bool noRemove = false;
    bool forceRemove = false;
    bool hasDefault = false;
    std::wstring defaultText;
    std::vector<std::pair<std::wstring, std::wstring>> values;
    std::vector<Key> subkeys;
};

// A word runs until whitespace, a brace, '=', a quote or a null; Quoted holds the text between
// single quotes, with doubled quotes undone.
struct Token
{
    enum Kind { Word, Quoted, Open, Close, Equals, End } kind;
    std::string text;
};

// A recursive-descent parser with one token of lookahead. Once parse has begun, token_ holds the
// next unconsumed token, and each rule calls next() after it consumes one.
class Parser
{
public:
    Parser(const std::string& script, const Replacements& replacements)
        : script_(script), replacements_(replacements)
    {
    }

    // The keys under the root HKCR; false on a malformed script.
    bool parse(std::vector<Key>& keys)
    {
        next();
        while (token_.kind != Token::End) {
            if (token_.kind != Token::Word || token_.text != "HKCR")
                return false;
            next();
            if (!body(keys, false))
                return false;
        }
        // An unterminated quoted text reaches the parser as End, and at the top level that would
        // let a cut-off script pass as complete.
        return !unterminated_;
    }

private:
    // A braced list of keys (and, below a key, named values).
    bool body(std::vector<Key>& keys, bool valuesAllowed, Key* owner = nullptr)
    {
        if (token_.kind != Token::Open)
            return false;
        next();
        while (token_.kind != Token::Close) {
            // A "val" is read as a value only inside a key's braces, where owner is that key; at
            // the top of a body it is read as a key named val.
            if (token_.kind == Token::Word && token_.text == "val" && valuesAllowed) {
                next();
                std::wstring name, text;
                if (!nameToken(name) || !assignment(text))
                    return false;
                owner->values.emplace_back(std::move(name), std::move(text));
                continue;
            }
            Key key;
            // Only one mark is read per key, so a word that follows the first mark becomes the
            // key's name.
            if (token_.kind == Token::Word && token_.text == "NoRemove") {
                key.noRemove = true;
                next();
            } else if (token_.kind == Token::Word && token_.text == "ForceRemove") {
                key.forceRemove = true;
                next();
            }
            if (!nameToken(key.name))
                return false;
            if (token_.kind == Token::Equals) {
                key.hasDefault = true;
                if (!assignment(key.defaultText))
                    return false;
            }
            if (token_.kind == Token::Open && !body(key.subkeys, true, &key))
                return false;
            keys.push_back(std::move(key));
        }
        next();
        return true;
    }

    // "= s 'text'"
    bool assignment(std::wstring& text)
    {
        if (token_.kind != Token::Equals)
            return false;
        next();
        if (token_.kind != Token::Word || token_.text != "s")
            return false;
        next();
        return nameToken(text);
    }

    bool nameToken(std::wstring& out)
    {
        if (token_.kind != Token::Word && token_.kind != Token::Quoted)
            return false;
        // Replacements go into the parsed text, so that a value holding quotes or braces
        // (a path, say) cannot change the script's structure.
        if (!replace(token_.text, out))
            return false;
        next();
        return true;
    }

    bool replace(const std::string& text, std::wstring& out) const
    {
        out.clear();
        for (std::size_t i = 0; i < text.size();) {
            if (text[i] != '%') {
                // Each script byte widens to the UTF-16 unit of the same value, so bytes 0x80 to
                // 0xFF become U+0080 to U+00FF; replacement texts are already wide and go in as
                // they are.
                out += static_cast<wchar_t>(static_cast<unsigned char>(text[i++]));
                continue;
            }
            // For "x%M%y", with M mapped to "C:\a.dll", the result is "xC:\a.dlly". A lone '%' or
            // a name without a replacement fails the whole script.
            const std::size_t end = text.find('%', i + 1);
            if (end == std::string::npos)
                return false;
            const std::wstring name(text.begin() + i + 1, text.begin() + end);
            bool found = false;
            for (const auto& r : replacements_) {
                if (r.first == name) {
                    out += r.second;
                    found = true;
                    break;
                }
            }
            if (!found)
                return false;
            i = end + 1;
        }
        return true;
    }

    void next()
    {
        while (at_ < script_.size() && std::isspace(static_cast<unsigned char>(script_[at_])))
            ++at_;
        token_.text.clear();
        // A null byte ends the script just as the end of the data does, so a script with a
        // trailing terminator parses like one without it.
        if (at_ >= script_.size() || script_[at_] == '\0') {
            token_.kind = Token::End;
            return;
        }
        const char c = script_[at_];
        if (c == '{' || c == '}' || c == '=') {
            token_.kind = c == '{' ? Token::Open : c == '}' ? Token::Close : Token::Equals;
            ++at_;
            return;
        }
        if (c == '\'') {
            // '' inside a quoted text stands for one quote. An unterminated text ends the
            // script, which the grammar then refuses.
            token_.kind = Token::Quoted;
            for (++at_; at_ < script_.size(); ++at_) {
                if (script_[at_] == '\'') {
                    // In 'it''s' the doubled quote adds one quote and the scan goes on, giving
                    // it's.
                    if (at_ + 1 < script_.size() && script_[at_ + 1] == '\'') {
                        token_.text += '\'';
                        ++at_;
                        continue;
                    }
                    ++at_;
                    return;
                }
                token_.text += script_[at_];
            }
            token_.kind = Token::End;
            unterminated_ = true;
            return;
        }
        token_.kind = Token::Word;
        while (at_ < script_.size()) {
            const char w = script_[at_];
            if (std::isspace(static_cast<unsigned char>(w)) || w == '{' || w == '}' || w == '=' || w == '\'' || w == '\0')
                break;
            token_.text += w;
            ++at_;
        }
    }

    const std::string& script_;
    const Replacements& replacements_;
    std::size_t at_ = 0;
    Token token_{Token::End, {}};
    bool unterminated_ = false;
};

HRESULT fromStatus(LSTATUS status)
{
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

HRESULT setText(HKEY key, const wchar_t* name, const std::wstring& text)
{
    // The byte count includes the terminating null: "abc" is stored as (3 + 1) * 2 = 8 bytes.
    return fromStatus(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))));
}

HRESULT deleteTree(HKEY parent, const std::wstring& name)
{
    const LSTATUS status = RegDeleteTreeW(parent, name.c_str());
    // A key that is already missing counts as removed, so a second uninstall, or ForceRemove on a
    // key that was never written, still succeeds.
    return status == ERROR_FILE_NOT_FOUND ? S_OK : fromStatus(status);
}

HRESULT registerKeys(HKEY parent, const std::vector<Key>& keys)
{
    for (const Key& k : keys) {
        // ForceRemove deletes the key's whole existing tree before rebuilding it, so values
        // already there do not survive.
        if (k.forceRemove) {
            const HRESULT hr = deleteTree(parent, k.name);
            if (FAILED(hr))
                return hr;
        }
        HKEY key = nullptr;
        HRESULT hr = fromStatus(RegCreateKeyExW(parent, k.name.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                                nullptr, &key, nullptr));
        if (FAILED(hr))
            return hr;
        if (k.hasDefault)
            hr = setText(key, nullptr, k.defaultText);
        for (std::size_t i = 0; SUCCEEDED(hr) && i < k.values.size(); ++i)
            hr = setText(key, k.values[i].first.c_str(), k.values[i].second);
        if (SUCCEEDED(hr))
            hr = registerKeys(key, k.subkeys);
        // The key is closed on success and on failure alike. The first failure stops the walk, and
        // keys written before it stay in place.
        RegCloseKey(key);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT removeKeys(HKEY parent, const std::vector<Key>& keys)
{
    for (const Key& k : keys) {
        HRESULT hr = S_OK;
        // A NoRemove key survives uninstall: only its listed subkeys are removed, and when the key
        // is missing it is skipped with everything below it.
        if (k.noRemove) {
            HKEY key = nullptr;
            const LSTATUS status = RegOpenKeyExW(parent, k.name.c_str(), 0, KEY_READ | KEY_WRITE, &key);
            if (status == ERROR_FILE_NOT_FOUND)
                continue;
            hr = fromStatus(status);
            if (SUCCEEDED(hr)) {
                hr = removeKeys(key, k.subkeys);
                RegCloseKey(key);
            }
        } else {
            // Any other key is deleted with everything below it, including subkeys and values the
            // script never names.
            hr = deleteTree(parent, k.name);
        }
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

} // namespace

HRESULT applyRegistryScript(const std::string& script, const Replacements& replacements, bool install) noexcept
{
    return guard([&] {
        std::vector<Key> keys;
        Parser parser(script, replacements);
        if (!parser.parse(keys))
            return kBadScript;
        HKEY classes = nullptr;
        // The script's HKCR root is written under the current user's classes, which HKCR shows
        // merged over the machine's classes.
        HRESULT hr = fromStatus(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0,
                                                KEY_READ | KEY_WRITE, nullptr, &classes, nullptr));
        if (FAILED(hr))
            return hr;
        hr = install ? registerKeys(classes, keys) : removeKeys(classes, keys);
        RegCloseKey(classes);
        return hr;
    });
}

HRESULT applyRegistryResource(HMODULE module, UINT id, const Replacements& replacements, bool install) noexcept
{
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), L"REGISTRY");
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    // Reached when FindResourceW, LoadResource or LockResource fails;
    // ERROR_RESOURCE_DATA_NOT_FOUND is reported when no error code was left.
    if (!bytes)
        return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_RESOURCE_DATA_NOT_FOUND);
    // The script's length comes from the resource, not from a terminator; the tokenizer still
    // stops at any null inside it.
    const DWORD size = SizeofResource(module, found);
    return guard([&] { return applyRegistryScript(std::string(bytes, size), replacements, install); });
}

} // namespace com
