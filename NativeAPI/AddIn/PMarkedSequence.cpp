/*
 * Splits a byte text into marks for delimiter runs and data runs, then turns the data runs into
 * the parts that get sent. markSequenceBy builds a PMarkedText whose marks point into the caller's
 * bytes, so that text must outlive the sequence. prepareDataForSend walks the marks and picks each
 * data run that a delimiter mark follows, checks and strips the prefix, and can Base64-encode each
 * part. The string overload chains the two steps.
 */
#include "PMarkedSequence.h"

#include <cstring>

#include "pbase64.h"

PMarkedText markSequenceBy(const char* data, unsigned long length, const char* delimiter,
                           unsigned long delimiterLength, int mode)
{
    PMarkedText sequence(data);
    // Empty or null input gives a sequence with no marks.
    if (length == 0 || !data)
        return sequence;
    const char* const end = data + length;
    // Without a delimiter, the whole text becomes one data mark of kind 0.
    if (delimiterLength == 0 || !delimiter) {
        sequence.addMark(data, end, 0);
        return sequence;
    }

    // Set mode example: with delimiter "\r\n", the text "ab\r\n\ncd" gives "ab" (0), "\r\n\n" (1)
    // and "cd" (0). Any run of set bytes, in any order, is one delimiter mark.
    if ((mode & 1) || delimiterLength == 1) {
        bool inSet[256] = {};
        for (unsigned long i = 0; i < delimiterLength; ++i)
            inSet[static_cast<unsigned char>(delimiter[i])] = true;
        const char* runStart = data;
        // The first byte decides the class of the first run, and each change of class closes a
        // run, so kinds 0 and 1 alternate.
        bool runClass = inSet[static_cast<unsigned char>(*data)];
        for (const char* p = data + 1; p < end; ++p) {
            const bool c = inSet[static_cast<unsigned char>(*p)];
            if (c != runClass) {
                sequence.addMark(runStart, p, runClass ? 1 : 0);
                runStart = p;
                runClass = c;
            }
        }
        // The last run always closes at end, so every byte lies in exactly one mark.
        sequence.addMark(runStart, end, runClass ? 1 : 0);
        return sequence;
    }

    const char* pieceStart = data;
    const char* p = data;
    // Whole-delimiter mode stops once fewer than delimiterLength bytes remain. Example: "x--y--"
    // with "--" gives "x" (0), "--" (1), "y" (0), "--" (1), and no trailing data mark.
    while (static_cast<unsigned long>(end - p) >= delimiterLength) {
        if (std::memcmp(p, delimiter, delimiterLength) == 0) {
            // Adjacent delimiters give consecutive kind 1 marks with no empty data mark between
            // them.
            if (p != pieceStart)
                sequence.addMark(pieceStart, p, 0);
            sequence.addMark(p, p + delimiterLength, 1);
            p += delimiterLength;
            pieceStart = p;
        } else {
            // A mismatch skips only one byte, so an occurrence that starts inside the compared
            // window is still found.
            ++p;
        }
    }
    if (pieceStart != end)
        sequence.addMark(pieceStart, end, 0);
    return sequence;
}

namespace {

void addPart(std::vector<std::string>& parts, std::string part, int outputDataType)
{
    // Type 1 encodes the part after the prefix is removed; any other type keeps the raw bytes.
    if (outputDataType == 1)
        part = player::raw2Base64(part);
    parts.push_back(std::move(part));
}

} // namespace

std::vector<std::string> prepareDataForSend(const PMarkedText& sequence, const std::string& prefix,
                                            const std::string& suffix, int outputDataType)
{
    std::vector<std::string> parts;
    // Without a suffix, the single part spans from the first mark's start to the last mark's end,
    // which is the whole marked text. There is no part when there are no marks.
    if (suffix.empty()) {
        const PMarkedText::Mark& first = sequence.firstMark();
        const PMarkedText::Mark& last = sequence.lastMark();
        if (!sequence.marks().empty() && !first.isEmpty() && !last.isEmpty())
            addPart(parts, std::string(first.begin(), last.end()), outputDataType);
        return parts;
    }

    const std::vector<PMarkedText::Mark>& marks = sequence.marks();
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const PMarkedText::Mark& mark = marks[i];
        // Only a data run directly followed by a delimiter mark counts, so a trailing run with no
        // delimiter after it is not emitted here.
        if (mark.isEmpty() || mark.kind() != 0)
            continue;
        const PMarkedText::Mark& next = sequence.markAfter(i);
        if (next.isEmpty() || next.kind() != 1)
            continue;
        std::string part(mark.begin(), mark.end());
        if (!prefix.empty()) {
            // A part without its prefix is not data of this scanner: drop it whole.
            if (part.size() <= prefix.size() || part.compare(0, prefix.size(), prefix) != 0)
                continue;
            // Example: with prefix "ID", the run "ID123" sends "123", while "ID" alone or "XY123"
            // sends nothing.
            part.erase(0, prefix.size());
        }
        addPart(parts, std::move(part), outputDataType);
    }
    return parts;
}

std::vector<std::string> prepareDataForSend(const std::string& text, const std::string& prefix,
                                            const std::string& suffix, int outputDataType)
{
    // Only the exact suffix CR LF selects set mode by this flag; any one-byte suffix is treated as
    // a set inside markSequenceBy anyway.
    const int mode = suffix == "\r\n" ? 1 : 0;
    const PMarkedText sequence = markSequenceBy(text.data(), text.size(), suffix.data(), suffix.size(), mode);
    return prepareDataForSend(sequence, prefix, suffix, outputDataType);
}
