/*
 * Tests prepareDataForSend, which splits text at a suffix, keeps only parts that start with the
 * prefix, strips it and optionally Base64-encodes each part. It also tests markSequenceBy, which
 * turns a text into an ordered list of marks, kind 1 for delimiter runs and kind 0 for the text
 * between them. Further checks cover an empty PMarkedText, one without a text start, and a copied
 * one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PMarkedSequence.h"

namespace {

typedef std::vector<std::string> Parts;

struct PrepareCase {
    const char* what;
    std::string text;
    std::string prefix;
    std::string suffix;
    int outputDataType;
    Parts parts;
};

TEST(PrepareDataForSend, CutsPrefixesAndEncodes)
{
    // CR LF and any one-byte suffix act as a set, so any run of those bytes ends one part; other
    // suffixes must match whole. Text after the last delimiter is dropped. An empty suffix sends
    // the whole text untouched, and type 1 Base64-encodes each part.
    const PrepareCase cases[] = {
        {"CR LF splits", "12345\r\n67890\r\n", "", "\r\n", 0, {"12345", "67890"}},
        {"CR LF is a set: any run ends a part", "12345\r\n\r\n67890\n\r", "", "\r\n", 0, {"12345", "67890"}},
        {"text after the last delimiter is not sent", "12345\r\n\r\n67", "", "\r\n", 0, {"12345"}},
        {"LF CR is a string, not found", "12345\r\n67890\r\n", "", "\n\r", 0, {}},
        {"two-byte suffix other than CR LF matches whole only", "12;#34;#5;", "", ";#", 0, {"12", "34"}},
        {"one-byte suffix: a run is one delimiter", "12\r\r34\r", "", "\r", 0, {"12", "34"}},
        {"no delimiter at all", "12345", "", "\r", 0, {}},
        {"empty text", "", "", "\r", 0, {}},
        {"prefix removed", "%12345\r", "%", "\r", 0, {"12345"}},
        {"part without the prefix dropped", "12345\r%678\r", "%", "\r", 0, {"678"}},
        {"a part that is only the prefix dropped", "%\r", "%", "\r", 0, {}},
        {"multi-byte prefix must match whole", "ab12\ra12\r", "ab", "\r", 0, {"12"}},
        {"empty suffix: the whole text, prefix untouched", "%12345", "%", "", 0, {"%12345"}},
        {"empty suffix keeps delimiters inside", "12\r\n34", "", "", 0, {"12\r\n34"}},
        {"empty suffix and empty text", "", "", "", 0, {}},
        {"Base64 per part", "AB\rCD\r", "", "\r", 1, {"QUI=", "Q0Q="}},
        {"Base64 after the prefix is removed", "%AB\r", "%", "\r", 1, {"QUI="}},
        {"Base64 of the whole text with empty suffix", "ABC", "", "", 1, {"QUJD"}},
        {"other output types leave parts alone", "AB\r", "", "\r", 2, {"AB"}},
        {"group separator is data", std::string("01\x1d" "02\r"), "", "\r", 0, {std::string("01\x1d" "02")}},
        {"NUL bytes are data", std::string("a\0b\r", 4), "", "\r", 0, {std::string("a\0b", 3)}},
    };
    for (const PrepareCase& c : cases)
        EXPECT_EQ(prepareDataForSend(c.text, c.prefix, c.suffix, c.outputDataType), c.parts) << c.what;
}

typedef std::vector<std::pair<std::string, int>> Marks;

// Turns each mark into its covered text and its kind, so whole sequences compare with one
// EXPECT_EQ.
Marks marksOf(const PMarkedText& sequence)
{
    Marks result;
    for (const PMarkedText::Mark& m : sequence.marks())
        result.emplace_back(std::string(m.begin(), m.end()), m.kind());
    return result;
}

struct MarkCase {
    const char* what;
    std::string text;
    std::string delimiter;
    int mode;
    Marks marks;
};

TEST(MarkSequenceBy, MarksCoverTheTextInOrder)
{
    // Set mode merges any run of delimiter bytes into one mark. String mode takes the leftmost
    // whole match without overlap, so "ABA" in "ABABA" leaves "BA" as text. An empty delimiter
    // yields the whole text as one mark.
    const MarkCase cases[] = {
        {"set mode", "A\r\n\nB", "\r\n", 1, {{"A", 0}, {"\r\n\n", 1}, {"B", 0}}},
        {"one-byte delimiter is a set", "A\r\rB", "\r", 0, {{"A", 0}, {"\r\r", 1}, {"B", 0}}},
        {"set mode starting with delimiters", "\r\nA", "\r\n", 1, {{"\r\n", 1}, {"A", 0}}},
        {"string mode", "xxABxAB", "AB", 0, {{"xx", 0}, {"AB", 1}, {"x", 0}, {"AB", 1}}},
        {"string mode: leftmost wins, no overlap", "ABABA", "ABA", 0, {{"ABA", 1}, {"BA", 0}}},
        {"string mode: adjacent occurrences", "ABAB", "AB", 0, {{"AB", 1}, {"AB", 1}}},
        {"occurrence running past the end is no match", "xA", "AB", 0, {{"xA", 0}}},
        {"empty delimiter: one mark", "abc", "", 0, {{"abc", 0}}},
        {"empty text: no marks", "", "AB", 0, {}},
    };
    for (const MarkCase& c : cases) {
        const PMarkedText sequence =
            markSequenceBy(c.text.data(), c.text.size(), c.delimiter.data(), c.delimiter.size(), c.mode);
        EXPECT_EQ(marksOf(sequence), c.marks) << c.what;
    }
}

TEST(PMarkedSequence, FirstAndLastMarkOfAnEmptySequenceAreEmpty)
{
    const PMarkedText none;
    EXPECT_TRUE(none.firstMark().isEmpty());
    // The last mark of an empty sequence has a null begin and kind 0.
    EXPECT_EQ(none.lastMark().begin(), nullptr);
    EXPECT_EQ(none.lastMark().kind(), 0);

    // Without a text start nothing can be marked.
    PMarkedText unstarted;
    const char text[] = "ab";
    // With no text start, addMark stores nothing.
    unstarted.addMark(text, text + 2, 0);
    EXPECT_TRUE(unstarted.marks().empty());

    PMarkedText sequence(text);
    sequence.addMark(text, text + 1, 0);
    sequence.addMark(text + 1, text + 2, 1);
    // The copy must still report both marks and their kinds.
    const PMarkedText shared = sequence;
    EXPECT_EQ(shared.marks().size(), 2u);
    EXPECT_EQ(shared.firstMark().kind(), 0);
    EXPECT_EQ(shared.lastMark().kind(), 1);
    // Index 1 is the last mark, so the mark after it is empty.
    EXPECT_TRUE(shared.markAfter(1).isEmpty());
}

} // namespace
