/*
 * Tests the parameter-page builder by comparing its printed XML with expected text. A new or
 * cleared builder prints only the declaration and an empty Settings root. A parameter is written
 * only once both a page and a group on that page are current, and a group needs a page before it.
 * The full sample page is checked against a golden file, so any change in indentation, escaping or
 * attribute order shows up as a mismatch.
 */
#include "PXMLParametersBuilder.h"

#include "support/GoldenFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Always prints under the name "UTF-8"; the first test shows that another encoding name gives the
// same text.
std::string print(const PXMLParametersBuilder& b)
{
    return b.toString("UTF-8").toStdString();
}

// The page of data/parameter_page.xml: two pages, choice lists, both
// read-only flags, texts that need escaping, non-ASCII text.
void buildSamplePage(PXMLParametersBuilder& b)
{
    using T = PXMLParametersBuilder;
    b.addPage("Main & more");
    b.addGroup("General");
    b.addParameter("Port", "Port", "Device \"port\", it's a>b", T::String, "0",
                   T::ChoiceList{{"0", "Keyboard"}, {"COM1", "Serial <1> & \"more\""}});
    b.addParameter("Timeout", "Timeout", "ms", T::Number, "100", false);
    b.addParameter("Log", "Log", "", T::Boolean, "true", T::ChoiceList{});
    b.addGroup("Serial");
    b.addParameter("Speed", "Speed", "", T::Number, "9600", true);
    b.addPage("Second");
    // The page is current but no group on it is yet, and the test at 576 shows that such a
    // parameter is not written.
    b.addParameter("Dropped", "no group on this page yet", "", T::String, "", false);
    b.addGroup("Other");
    // Caption and value are given as raw UTF-8 bytes, so the result does not depend on the source
    // file's own encoding.
    b.addParameter("Name", "\xD0\x98\xD0\xBC\xD1\x8F", "", T::String,
                   "\xD0\xA1\xD0\xBA\xD0\xB0\xD0\xBD\xD0\xB5\xD1\x80", T::ChoiceList{});
}

} // namespace

TEST(PXMLParametersBuilder, NewBuilderPrintsDeclarationAndEmptyRoot)
{
    PXMLParametersBuilder b;
    EXPECT_EQ(print(b), golden::kNewPage);
    // The encoding name changes nothing.
    EXPECT_EQ(b.toString("windows-1251").toStdString(), golden::kNewPage);
}

TEST(PXMLParametersBuilder, PrintsTheGoldenPage)
{
    PXMLParametersBuilder b;
    buildSamplePage(b);
    const std::string golden = golden::read("parameter_page.xml");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(print(b), golden);
}

TEST(PXMLParametersBuilder, WithoutPageOrGroupNothingIsAdded)
{
    using T = PXMLParametersBuilder;
    PXMLParametersBuilder b;
    // Without a page, neither the group nor either parameter (with a choice list or a read-only
    // flag) changes the output.
    b.addGroup("orphan group");
    b.addParameter("a", "a", "", T::String, "", T::ChoiceList{{"1", "one"}});
    b.addParameter("b", "b", "", T::String, "", true);
    EXPECT_EQ(print(b), golden::kNewPage);

    EXPECT_TRUE(b.addPage("P"));
    // Once a page exists but no group does, only a self-closing Page element appears; the
    // parameter is dropped.
    b.addParameter("c", "c", "", T::String, "", false);
    EXPECT_EQ(print(b), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings>\n"
                        "    <Page Caption=\"P\"/>\n</Settings>\n");
}

TEST(PXMLParametersBuilder, SameNameTwiceIsWrittenTwice)
{
    using T = PXMLParametersBuilder;
    PXMLParametersBuilder b;
    b.addPage("P");
    b.addGroup("G");
    b.addParameter("a", "first", "", T::String, "", false);
    b.addParameter("a", "second", "", T::String, "", false);
    const std::string xml = print(b);
    // The builder does not merge or reject a repeated name: both parameters appear with their own
    // captions.
    EXPECT_NE(xml.find("Caption=\"first\""), std::string::npos);
    EXPECT_NE(xml.find("Caption=\"second\""), std::string::npos);
}

TEST(PXMLParametersBuilder, ClearGivesANewBuilder)
{
    PXMLParametersBuilder b;
    buildSamplePage(b);
    b.clear();
    EXPECT_EQ(print(b), golden::kNewPage);
    // Current page and group are forgotten too.
    b.addGroup("G");
    b.addParameter("a", "a", "", PXMLParametersBuilder::String, "", false);
    EXPECT_EQ(print(b), golden::kNewPage);
    // Building again after clear matches the golden file, so clear leaves nothing behind that
    // alters later output.
    buildSamplePage(b);
    EXPECT_EQ(print(b), golden::read("parameter_page.xml"));
}
