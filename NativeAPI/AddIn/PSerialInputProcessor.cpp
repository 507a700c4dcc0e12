/*
 * Reassembles the byte chunks in a port event's "input" into items that end with the suffix. Bytes
 * after the last suffix wait in the pending buffer, and a chunk with no suffix is only added to
 * them. The joined text can be recoded from Windows-1251, is split by prepareDataForSend, and each
 * part is emitted as a new device event carrying the source device fields, some parameters and the
 * whole text. All state lives in pending and discarding, so the order of calls decides which
 * chunks are joined.
 */
#include "PSerialInputProcessor.h"

#include "PEncoding.h"
#include "PIODeviceEvent.h"
#include "PMarkedSequence.h"
#include "pbase64.h"

#include <string>

class PSerialInputProcessorPrivate
{
public:
    // Bytes received after the last suffix seen; they are put in front of the next chunk that
    // holds a suffix.
    std::string pending;
    // Set when pending bytes passed the cap: the rest of that run, through its suffix, is
    // dropped too, so that it cannot be glued to the next scan.
    bool discarding = false;
};

namespace {

std::string dump(const std::string& bytes)
{
    return player::string2hex(bytes, " ", "0x");
}

std::string variantBytes(const PVariant& value)
{
    const PByteArray bytes = value.toByteArray();
    // The explicit size keeps binary data, zero bytes included.
    return std::string(reinterpret_cast<const char*>(bytes.constData()), bytes.size());
}

PByteArray toBytes(const std::string& s)
{
    return PByteArray(reinterpret_cast<const unsigned char*>(s.data()),
                      static_cast<unsigned long>(s.size()));
}

PMarkedText markBySuffix(const std::string& text, const std::string& suffix)
{
    // Uses the same suffix rule as the string overload of prepareDataForSend, so the runs cut here
    // agree with the parts cut later.
    const int mode = suffix == "\r\n" ? 1 : 0;
    return markSequenceBy(text.data(), text.size(), suffix.data(), suffix.size(), mode);
}

// Run by run: a byte the code page does not define loses only its own part, not every
// part that arrived in the same read.
std::string windows1251ToUtf8(const std::string& text, const std::string& suffix)
{
    std::string out;
    const PMarkedText runs = markBySuffix(text, suffix);
    for (const auto& run : runs.marks())
        out += PEncoding::encode(PEncoding::decode(std::string(run.begin(), run.end()), 1251), 65001);
    return out;
}

} // namespace

PSerialInputProcessor::PSerialInputProcessor() : s(new PSerialInputProcessorPrivate) {}

PSerialInputProcessor::~PSerialInputProcessor()
{
    delete s;
}

void PSerialInputProcessor::processError(const PError& error)
{
    PInputProcessor::processError(error);
}

void PSerialInputProcessor::processInput(PEvent* event)
{
    // Null events and events of any type other than 17 are ignored.
    if (!event || event->type() != 17)
        return;
    const std::string chunk = variantBytes(event->value("input"));
    log("PSerialInputProcessor::processInput: input data = " + dump(chunk) + " : " + chunk);
    if (chunk.empty())
        return;

    // The default suffix is a single CR.
    const std::string suffix = parameter("Suffix", PVariant("\r")).toStdString();
    std::string text;
    if (!suffix.empty()) {
        const PMarkedText marks = markBySuffix(chunk, suffix);
        const PMarkedText::Mark* firstDelimiter = nullptr;
        for (const auto& mark : marks.marks()) {
            if (mark.kind() == 1) {
                firstDelimiter = &mark;
                break;
            }
        }
        // A chunk without a delimiter lies wholly inside one item. While discarding, its bytes are
        // not kept; pending stays empty then.
        if (!firstDelimiter) {
            if (!s->discarding)
                s->pending += chunk;
            // Example: 60 KiB pending plus a 5 KiB chunk is 66560 bytes, over 65536, so pending is
            // cleared and everything through the next suffix is skipped.
            if (s->pending.size() > kMaxPendingBytes) {
                log("PSerialInputProcessor::processInput: no suffix in " +
                    std::to_string(s->pending.size()) + " bytes, data dropped through the next suffix");
                s->pending.clear();
                s->discarding = true;
            }
        } else {
            std::size_t start = 0;
            if (s->discarding) {
                // The dropped run ends at the end of the first delimiter mark, so the text starts
                // after it; pending is empty here because it was cleared when discarding began.
                start = static_cast<std::size_t>(firstDelimiter->end() - chunk.data());
                s->discarding = false;
            }
            std::string tail;
            std::size_t end = chunk.size();
            // A trailing data mark has no suffix yet, so it becomes the new pending. Example:
            // pending "12" and chunk "34\r56" with suffix "\r" give text "1234\r" and pending
            // "56".
            if (marks.lastMark().kind() == 0) {
                tail.assign(marks.lastMark().begin(), marks.lastMark().end());
                end = static_cast<std::size_t>(marks.lastMark().begin() - chunk.data());
            }
            text = s->pending + chunk.substr(start, end - start);
            s->pending = tail;
        }
    } else {
        // With an empty suffix, each chunk is taken whole and nothing is joined.
        text = chunk;
    }

    log("PSerialInputProcessor::processInput: processed data = " + dump(text) + " : " + text);
    if (text.empty())
        return;

    const std::string prefix = parameter("Prefix", PVariant("")).toStdString();
    const int outputType = parameter("OutputDataType", PVariant(0)).toInt();
    const std::string encoding = parameter("COMEncoding", PVariant("UTF-8")).toStdString();
    // Only the exact name "Windows-1251" triggers recoding; every other value passes the bytes
    // through unchanged.
    if (encoding == "Windows-1251") {
        log("PSerialInputProcessor::processInput: recode intup data from " + encoding + ":" +
            std::to_string(1251) + " to UTF-8 ");
        text = windows1251ToUtf8(text, suffix);
    }

    log("PSerialInputProcessor::processInput: \nprefix = " + dump(prefix) + "\nsuffix = " +
        dump(suffix) + "\noutput data type = " + std::to_string(outputType) + "\nencoding = " +
        encoding + "\npreview = " + text);

    // Parts are cut from the recoded text, so the prefix is compared with UTF-8 bytes.
    const std::vector<std::string> parts = prepareDataForSend(text, prefix, suffix, outputType);
    log("PSerialInputProcessor::processInput: detected parts count = " +
        std::to_string(parts.size()));

    for (const std::string& part : parts) {
        // One new event per part; the incoming event itself is not handed on.
        PIODeviceEvent item;
        for (const char* name : {"dev_id", "dev_type", "dev_state", "dev_alias"})
            item.setValue(name, event->value(name));
        item.setValue("input", PVariant(toBytes(part)));
        for (const char* name : {"OutputDataType", "EquipmentType", "DevId", "EventName"})
            item.setValue(name, parameter(name));
        // Every part carries the same whole text.
        item.setValue("unprocessed_input", PVariant(toBytes(text)));
        PInputProcessor::processInput(&item);
    }
}
