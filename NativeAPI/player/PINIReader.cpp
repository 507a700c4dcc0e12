/*
 * Parses key=value text into a property bag, either from memory or from a file. parseIniData scans
 * the text byte by byte through three states and commits one entry at each newline and at the end;
 * any failure empties the bag. PINIReader caches the bag parsed from its path and records the last
 * failure. The static readSettings wraps one reader for a one-off read.
 */
#include "PINIReader.h"

#include "pconversion.h"

#include <exception>
#include <fstream>
#include <iterator>

namespace {

const char* const kPINIReaderModule = "player/PINIReader";

PError formatError(int line)
{
    return PError(100, "wrong ini format", kPINIReaderModule, "parseIniData", line);
}

// Key collects bytes before '=', Value collects bytes after it, and Comment skips everything after
// ';' until the newline.
enum class State { Key, Value, Comment };

} // namespace

class PINIReaderPrivate
{
public:
    PString filePath;
    PPropertyBag settings;
    PError lastError;
};

PPropertyBag parseIniData(const std::string& data, PError* error)
{
    PPropertyBag bag;
    if (data.empty())
        return bag;

    PError outcome;
    try {
        std::string key;
        std::string value;
        State state = State::Key;

        // Runs at each newline and once at the end. A line with a key but no '=' is a format
        // error. A line is stored only when its key and value, as player::trimed returns them, are
        // both non-empty, so "a =" and "= 1" add nothing. The state then returns to Key.
        const auto endLine = [&]() {
            const std::string k = player::trimed(key);
            const std::string v = player::trimed(value);
            if (state == State::Key && !k.empty())
                throw formatError(__LINE__);
            if (!k.empty() && !v.empty())
                bag.addValue(PString(k), PVariant(v));
            key.clear();
            value.clear();
            state = State::Key;
        };

        // The first zero byte ends the data as the end of the text does.
        for (const char ch : data) {
            if (ch == '\0')
                break;
            if (ch == '\n') {
                endLine();
                continue;
            }
            if (state == State::Comment)
                continue;
            switch (ch) {
            case ';':
                state = State::Comment;
                break;
            case '=':
                // A second '=' on one line is a format error; an '=' inside a comment never
                // reaches this point.
                if (state == State::Value)
                    throw formatError(__LINE__);
                state = State::Value;
                break;
            // A '[' after '=' is a format error (code 100); anywhere else it ends parsing with
            // code 1.
            case '[':
                if (state == State::Value)
                    throw formatError(__LINE__);
                // Sections are not supported.
                throw PError(1, PString(), kPINIReaderModule, "parseIniData", __LINE__);
            case ']':
                throw formatError(__LINE__);
            default: {
                const unsigned char u = static_cast<unsigned char>(ch);
                // Control bytes (CR, tab) and everything from 0x7F up are dropped.
                if (u >= 0x20 && u <= 0x7E)
                    (state == State::Key ? key : value) += ch;
            }
            }
        }
        endLine();
    } catch (const PError& e) {
        outcome = e;
    } catch (const std::exception& e) {
        outcome = PError(2, PString(e.what()), kPINIReaderModule, "parseIniData", __LINE__);
    } catch (...) {
        outcome = PError(2, PString(), kPINIReaderModule, "parseIniData", __LINE__);
    }

    // Entries committed before the failing line are dropped. For example, "a=1\nb\n" stores a,
    // then fails on b and returns an empty bag.
    if (outcome.code() != 0)
        bag.clear();
    if (error)
        *error = outcome;
    return bag;
}

PINIReader::PINIReader(const PString& filePath) : d(new PINIReaderPrivate)
{
    setFilePath(filePath);
}

PINIReader::~PINIReader()
{
    delete d;
}

void PINIReader::setFilePath(const PString& filePath)
{
    d->filePath = filePath;
    d->settings.clear();
    d->lastError = PError();
}

PPropertyBag PINIReader::getSettings()
{
    // A non-empty cache answers without touching the file. An empty parse result is not cached, so
    // the file is read again on the next call.
    if (!d->settings.empty())
        return d->settings;

    PError outcome;
    try {
        if (d->filePath.size() == 0)
            throw PError(2, "bad file path", kPINIReaderModule, "getSettings", __LINE__);
        std::ifstream file(d->filePath.toStdString(), std::ios::in | std::ios::binary);
        if (!file.is_open())
            throw PError(200, "cant access file", kPINIReaderModule, "getSettings", __LINE__);
        const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (data.empty())
            throw PError(2, "failed to read, or file is empty", kPINIReaderModule, "getSettings", __LINE__);
        // A parse failure arrives here through outcome, not as a throw.
        const PPropertyBag parsed = parseIniData(data, &outcome);
        // Once a read has failed nothing is kept until the path is set again.
        if (!parsed.empty() && d->lastError.code() == 0)
            d->settings = parsed;
    } catch (const PError& e) {
        outcome = e;
    } catch (const std::exception& e) {
        outcome = PError(2, PString(e.what()), kPINIReaderModule, "getSettings", __LINE__);
    } catch (...) {
        outcome = PError(2, PString(), kPINIReaderModule, "getSettings", __LINE__);
    }

    if (outcome.code() != 0) {
        d->settings.clear();
        d->lastError = outcome;
    }
    return d->settings;
}

PError PINIReader::lastError() const
{
    return d->lastError;
}

PPropertyBag PINIReader::readSettings(const PString& filePath, PError* error)
{
    PINIReader reader(PString{});
    reader.setFilePath(filePath);
    PPropertyBag settings = reader.getSettings();
    if (error)
        *error = reader.lastError();
    return settings;
}
