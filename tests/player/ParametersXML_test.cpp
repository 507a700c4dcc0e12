/*
 * Tests the parameters-XML pair of PlatformNativeBaseKDQ. writeParametersXML turns a property bag
 * into XML text, and golden files pin that text for an empty bag and a one-key bag. A bag with
 * several keys is checked by writing it and reading it back through readParametersXML. The reader
 * cases form one table run through a single loop, and each case runs both with and without an
 * error record. Bags are compared through pairsOf, which flattens them into ordered text pairs.
 */
#include "PlatformNativeBaseKDQ.h"

#include "support/GoldenFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

using Pairs = std::map<std::string, std::string>;

// Copies every key and value as std::string into a sorted map, so two bags compare equal whatever
// order keys() yields and a mismatch prints as readable pairs.
Pairs pairsOf(const PPropertyBag& bag)
{
    Pairs pairs;
    for (const PString& key : bag.keys())
        pairs[key.toStdString()] = bag.value(key).toStdString();
    return pairs;
}

// Declaration the writer output must begin with, followed directly by the root element, with
// nothing between them.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

} // namespace

TEST(WriteParametersXML, EmptyBagMatchesGolden)
{
    // A null error pointer is accepted, and the empty-bag text must match the golden file byte for
    // byte.
    EXPECT_EQ(PlatformNativeBaseKDQ::writeParametersXML(PPropertyBag(), nullptr).toStdString(),
              golden::read("parameters_empty.xml"));
}

TEST(WriteParametersXML, OneKeyBagIsEscapedAsGolden)
{
    PPropertyBag bag;
    // Key and value both hold quotes, an apostrophe and markup characters, so the golden file pins
    // how each one is escaped inside attributes.
    bag.addValue("Pre\"fix'", PVariant("a\"b&c'd<e>f"));
    PError unused;
    const std::string golden = golden::read("parameters_one_key.xml");
    // An empty golden text would make the comparison below meaningless, so the test stops here.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(PlatformNativeBaseKDQ::writeParametersXML(bag, &unused).toStdString(), golden);
    // A successful write leaves the error record at code 0.
    EXPECT_EQ(unused.code(), 0);
}

// Key order is the hash map's, so several keys are checked by reading back.
TEST(WriteParametersXML, ManyKeysReadBackAsTheirTextForms)
{
    PPropertyBag bag;
    // One key per kind of value: text, integer, boolean, empty text, markup characters, a
    // non-ASCII UTF-8 pair and an invalid variant. Each must survive as its text form.
    bag.addValue("Port", PVariant("COM1"));
    bag.addValue("Speed", PVariant(9600));
    bag.addValue("Log", PVariant(true));
    bag.addValue("Suffix", PVariant(""));
    bag.addValue("Escaped", PVariant("<&>\"'"));
    bag.addValue("\xD0\x98\xD0\xBC\xD1\x8F", PVariant("\xD0\xA1\xD0\xBA\xD0\xB0\xD0\xBD\xD0\xB5\xD1\x80"));
    bag.addValue("Invalid", PVariant());

    const PString xml = PlatformNativeBaseKDQ::writeParametersXML(bag);
    // The writer emits no line breaks at all.
    EXPECT_EQ(xml.toStdString().find('\n'), std::string::npos);
    // rfind from position 0 is a prefix test: the text opens with the declaration and then the
    // root tag.
    EXPECT_EQ(xml.toStdString().rfind(kDecl + "<Parameters>", 0), 0u);

    PError error;
    const PPropertyBag back = PlatformNativeBaseKDQ::readParametersXML(xml, &error);
    EXPECT_EQ(error.code(), 0);
    // An equal count shows that no key was lost or merged, including the empty-text and invalid
    // ones.
    EXPECT_EQ(back.size(), bag.size());
    for (const PString& key : bag.keys()) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(back.hasKey(key));
        // Every value read back has type code 0x403 whatever kind was written, so only the text
        // forms are compared.
        EXPECT_EQ(back.value(key).type(), 0x403);
        EXPECT_EQ(back.value(key).toStdString(), bag.value(key).toStdString());
    }
    // The integer and the boolean are written as the texts 9600 and true.
    EXPECT_EQ(back.value("Speed").toStdString(), "9600");
    EXPECT_EQ(back.value("Log").toStdString(), "true");
}

TEST(ReadParametersXML, Table)
{
    struct Case {
        const char* what;
        std::string xml;
        Pairs pairs;
        int code;
        const char* message;
    };
    // Only truly empty text gives code 120, while blanks and malformed XML give 100 with no pairs.
    // Pairs come only from direct children of a root named Parameters, whatever the child's
    // element name. A missing Name or Value gives empty text, and the first of two equal names is
    // kept.
    const Case cases[] = {
        {"empty text", "", {}, 120, "parameters string is empty"},
        {"blanks only are not empty", "   ", {}, 100, "failed to set content: possible bad xml format"},
        {"unclosed root", "<Parameters><Parameter Name=\"a\" Value=\"b\"/>", {}, 100,
         "failed to set content: possible bad xml format"},
        {"mismatched end tag", "<Parameters></Parameter>", {}, 100, "failed to set content: possible bad xml format"},
        {"declaration and empty root", kDecl + "<Parameters/>", {}, 0, ""},
        {"no declaration", "<Parameters><Parameter Name=\"Port\" Value=\"COM1\"/></Parameters>",
         {{"Port", "COM1"}}, 0, ""},
        {"missing Value gives empty text", "<Parameters><Parameter Name=\"Port\"/></Parameters>",
         {{"Port", ""}}, 0, ""},
        {"missing Name gives the empty key", "<Parameters><Parameter Value=\"x\"/></Parameters>", {{"", "x"}}, 0,
         ""},
        {"first of two equal names wins",
         "<Parameters><Parameter Name=\"Port\" Value=\"1\"/><Parameter Name=\"Port\" Value=\"2\"/></Parameters>",
         {{"Port", "1"}}, 0, ""},
        {"any child element name counts",
         "<Parameters><Setting Name=\"a\" Value=\"b\"/><Parameter Name=\"c\" Value=\"d\"/></Parameters>",
         {{"a", "b"}, {"c", "d"}}, 0, ""},
        {"comments, texts, nested elements and other attributes are ignored",
         "<Parameters> text <!-- c --><Parameter Other=\"o\" Value=\"v\" Name=\"n\"><Parameter Name=\"inner\" "
         "Value=\"i\"/>t</Parameter></Parameters>",
         {{"n", "v"}}, 0, ""},
        {"entities are decoded", "<Parameters><Parameter Name=\"a&amp;b\" Value=\"&lt;&#x41;&gt;\"/></Parameters>",
         {{"a&b", "<A>"}}, 0, ""},
        {"root of another name", "<Settings><Parameter Name=\"a\" Value=\"b\"/></Settings>", {}, 0, ""},
        {"parameters below another root", "<Root><Parameters><Parameter Name=\"a\" Value=\"b\"/></Parameters></Root>",
         {}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PError error;
        // Run here with an error record; the same text is read again below without one.
        const PPropertyBag bag = PlatformNativeBaseKDQ::readParametersXML(c.xml, &error);
        EXPECT_EQ(pairsOf(bag), c.pairs);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.message().toStdString(), c.message);
        // A failure also records where it arose: the module, the method and a positive line.
        if (c.code != 0) {
            EXPECT_EQ(error.module().toStdString(), "player/PlatformNativeBase");
            EXPECT_EQ(error.method().toStdString(), "readParametersXML");
            EXPECT_GT(error.line(), 0);
        }
        // Each value read back carries type code 0x403.
        for (const PString& key : bag.keys())
            EXPECT_EQ(bag.value(key).type(), 0x403);
        // Without an error record the result is the same and nothing throws.
        EXPECT_EQ(pairsOf(PlatformNativeBaseKDQ::readParametersXML(c.xml)), c.pairs);
    }
}
