/*
 * Tests the XML handle classes: printing, parsing, navigation, text access, appending and handle
 * lifetime. Printing is compact, with a UTF-8 declaration for built documents, attributes in the
 * order they were first set, and markup escaped. Parsing keeps whitespace and prints back without
 * adding a declaration, and malformed input fails with a located error message. Navigation runs on
 * a shared sample that holds comments, text and CDATA between elements. Handles share one record
 * with their document and become invalid when the document is destroyed.
 */
#include "PXmlNodes.h"

#include <gtest/gtest.h>

namespace {

// Non-element nodes sit among the elements so that lookups have something to skip: a comment and a
// text node lie between First and Second, and Fourth begins with an element before its text.
const char kSample[] = "<Settings a=\"1\" b=\"two\">"
                       "<First>one</First>"
                       "<!-- comment -->text between"
                       "<Second><Inner>deep</Inner></Second>"
                       "<Third><![CDATA[<raw>]]></Third>"
                       "<Fourth><Child/>after child</Fourth>"
                       "</Settings>";

class PXmlSample : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(doc.setContent(kSample)); }

    // Looks the root up again on each call, so every use gets a fresh handle onto the same parsed
    // tree.
    PXmlElement root() const { return doc.firstChildElement(PString("Settings")); }

    PXmlDocument doc;
};

TEST(PXmlDocumentPrint, NewDocumentWithEmptyRoot)
{
    PXmlDocument doc;
    doc.appendChild(doc.createElement(PString("Parameters")));
    // The declaration and root are printed with no newline between them, unlike the builder's
    // indented output.
    EXPECT_EQ(doc.toString().toStdString(), R"(<?xml version="1.0" encoding="UTF-8"?><Parameters/>)");
}

TEST(PXmlDocumentPrint, CompactWithAttributesInFirstSetOrder)
{
    PXmlDocument doc;
    PXmlElement root = doc.createElement(PString("Root"));
    root.setAttribute(PString("b"), PVariant(2));
    root.setAttribute(PString("a"), PVariant(PString("x")));
    root.setAttribute(PString("b"), PVariant(true)); // overwrite keeps the position
    doc.appendChild(root);
    PXmlElement child = doc.createElement(PString("Child"));
    child.setText(PString("text"));
    root.appendChild(child);
    // b keeps the first position even though it was set again later, and a boolean value prints as
    // true.
    EXPECT_EQ(doc.toString().toStdString(),
              R"(<?xml version="1.0" encoding="UTF-8"?><Root b="true" a="x"><Child>text</Child></Root>)");
    const std::vector<PString> names = root.attributes();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].toStdString(), "b");
    EXPECT_EQ(names[1].toStdString(), "a");
}

TEST(PXmlDocumentPrint, EscapesMarkupInAttributesAndTexts)
{
    PXmlDocument doc;
    PXmlElement root = doc.createElement(PString("R"));
    root.setAttribute(PString("v"), PVariant(PString("\"&'<>")));
    root.setText(PString("&<>'\""));
    doc.appendChild(root);
    // In the attribute all five characters are escaped; in the text only &, < and > are, while '
    // and " stay literal.
    EXPECT_EQ(doc.toString().toStdString(),
              R"(<?xml version="1.0" encoding="UTF-8"?><R v="&quot;&amp;&apos;&lt;&gt;">&amp;&lt;&gt;'"</R>)");

    // and it reads back unchanged
    PXmlDocument back;
    ASSERT_TRUE(back.setContent(doc.toString()));
    PXmlElement r = back.firstChildElement(PString("R"));
    EXPECT_EQ(r.attribute(PString("v")).toStdString(), "\"&'<>");
    EXPECT_EQ(r.text().toStdString(), "&<>'\"");
}

TEST(PXmlDocumentPrint, Utf8RoundTrip)
{
    const PString russian("Не удалось создать устройство");
    PXmlDocument doc;
    PXmlElement root = doc.createElement(PString("Строка"));
    root.setAttribute(PString("id"), PVariant(russian));
    root.setText(russian);
    doc.appendChild(root);

    PXmlDocument back;
    ASSERT_TRUE(back.setContent(doc.toString()));
    PXmlElement r = back.firstChildElement(PString("Строка"));
    ASSERT_TRUE(r.isValid());
    EXPECT_EQ(r.attribute(PString("id")).toPString(), russian);
    EXPECT_EQ(r.text(), russian);
}

TEST(PXmlDocumentContent, ParseReplacesDeclarationAndKeepsWhitespace)
{
    PXmlDocument doc;
    ASSERT_TRUE(doc.setContent(std::string("<a> x </a>")));
    // The input had no declaration and none is added on printing; the spaces inside a survive both
    // toString and text().
    EXPECT_EQ(doc.toString().toStdString(), "<a> x </a>");
    EXPECT_EQ(doc.firstChildElement(PString("a")).text().toStdString(), " x ");
}

TEST(PXmlDocumentContent, RejectsEmptyAndMalformedText)
{
    // The inputs cover empty text, an unclosed tag, a mismatched end tag, text with no markup, and
    // an unquoted attribute value; each error carries code [100] and the source prefix.
    for (const char* text : {"", "<a>", "<a></b>", "not xml", "<a x=1/>"}) {
        PXmlDocument doc;
        PString error;
        EXPECT_FALSE(doc.setContent(PString(text), false, &error)) << text;
        EXPECT_NE(error.toStdString().find("[100]xml format error"), std::string::npos) << error.toStdString();
        EXPECT_NE(error.toStdString().find("player/PXmlNodes:setContent:"), std::string::npos);
    }
    PXmlDocument doc;
    // A null pointer gives false rather than a crash, even with no error string to fill.
    EXPECT_FALSE(doc.setContent(static_cast<const char*>(nullptr))); // no error text asked for
}

TEST(PXmlDocumentContent, ClearLeavesInvalidDocumentThatCanBeRefilled)
{
    PXmlDocument doc;
    doc.clear();
    // After clear the document prints nothing, not even a declaration, and cannot create elements
    // until setContent fills it again.
    EXPECT_FALSE(doc.isValid());
    EXPECT_EQ(doc.toString().toStdString(), "");
    EXPECT_FALSE(doc.createElement(PString("x")).isValid());
    EXPECT_TRUE(doc.setContent("<b/>"));
    EXPECT_EQ(doc.toString().toStdString(), "<b/>");
}

TEST_F(PXmlSample, MissingAttributeGivesEmptyTextNotDefault)
{
    const PVariant v = root().attribute(PString("absent"), PVariant(42));
    // A missing attribute on a valid element gives empty text of the same type as a present one,
    // never the default 42; an empty attribute name behaves the same way.
    EXPECT_EQ(v.type(), 0x403);
    EXPECT_EQ(v.toStdString(), "");
    EXPECT_EQ(root().attribute(PString(""), PVariant(42)).type(), 0x403);

    const PVariant present = root().attribute(PString("b"), PVariant(42));
    EXPECT_EQ(present.type(), 0x403);
    EXPECT_EQ(present.toStdString(), "two");
}

TEST_F(PXmlSample, NullElementGivesTheDefault)
{
    const PXmlElement none = root().firstChildElement(PString("Nope"));
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(none.type(), PXmlNode::Element);
    // Only an invalid element handle returns the default; its name, text and attribute list are
    // all empty, and it still reports type Element.
    EXPECT_EQ(none.attribute(PString("a"), PVariant(42)).toInt(nullptr), 42);
    EXPECT_EQ(none.name().toStdString(), "");
    EXPECT_EQ(none.text().toStdString(), "");
    EXPECT_TRUE(none.attributes().empty());
}

TEST_F(PXmlSample, FirstChildElementWithEmptyNameTakesAny)
{
    // With no name, the first child element of any name is taken: First under Settings, and
    // Settings under the document.
    EXPECT_EQ(root().firstChildElement().name().toStdString(), "First");
    EXPECT_EQ(doc.firstChildElement().name().toStdString(), "Settings");
}

TEST_F(PXmlSample, NodeHandlesAreNotSearched)
{
    // parent() gives a plain node handle that is valid yet finds no child element, whereas
    // parentElement() on the same node can be searched.
    const PXmlNode parent = root().firstChildElement(PString("First")).parent();
    EXPECT_EQ(parent.type(), PXmlNode::Node);
    EXPECT_TRUE(parent.isValid());
    EXPECT_FALSE(parent.firstChildElement().isValid());
    // parentElement gives an element handle, so it can be searched
    const PXmlElement parentElement = root().firstChildElement(PString("First")).parentElement();
    EXPECT_EQ(parentElement.firstChildElement().name().toStdString(), "First");
}

TEST_F(PXmlSample, SiblingElementsSkipOtherNodesAndIgnoreNames)
{
    PXmlElement e = root().firstChildElement(PString("First"));
    std::vector<std::string> names;
    // nextSiblingElement steps over the comment and text between First and Second, and the loop
    // ends on the invalid handle that follows Fourth.
    for (; e.isValid(); e = e.nextSiblingElement())
        names.push_back(e.name().toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"First", "Second", "Third", "Fourth"}));

    const PXmlElement first = root().firstChildElement(PString("First"));
    const PXmlElement second = first.nextSiblingElement();
    EXPECT_EQ(first.name().toStdString(), "First"); // the handle itself is unchanged
    EXPECT_EQ(second.previousSiblingElement().name().toStdString(), "First");
    EXPECT_FALSE(first.previousSiblingElement().isValid());
}

TEST_F(PXmlSample, SiblingNodesOfAnyKind)
{
    // nextSibling returns a node of any kind: after First comes the comment, whose value is its
    // text, and then the text node.
    const PXmlNode comment = root().firstChildElement(PString("First")).nextSibling();
    EXPECT_EQ(comment.type(), PXmlNode::Node);
    EXPECT_EQ(comment.value().type(), 0x401);
    EXPECT_EQ(comment.value().toStdString(), " comment ");
    EXPECT_EQ(comment.nextSibling().value().toStdString(), "text between");
    // Nothing precedes the root, so the result is invalid and of type Null.
    EXPECT_FALSE(root().previousSibling().isValid());
    EXPECT_EQ(root().previousSibling().type(), PXmlNode::Null);
}

TEST_F(PXmlSample, PathLookup)
{
    // The path is split on '/' and each step names a child element; a missing step or an empty
    // path gives an invalid element.
    EXPECT_EQ(doc.getElement(PString("Settings/Second/Inner")).text().toStdString(), "deep");
    EXPECT_EQ(doc.getElement(PString("Settings")).name().toStdString(), "Settings");
    // the first step searches the document's own children only
    EXPECT_FALSE(doc.getElement(PString("Second")).isValid());
    EXPECT_FALSE(doc.getElement(PString("Settings/Nope/Inner")).isValid());
    EXPECT_FALSE(doc.getElement(PString("")).isValid());
    EXPECT_EQ(root().getElement(PString("Second/Inner")).text().toStdString(), "deep");
}

TEST_F(PXmlSample, TextIsTheFirstChildWhenItIsText)
{
    // text() reads only a first child that is text: the CDATA in Third gives <raw> unescaped,
    // while Fourth and Second begin with elements and give empty text.
    EXPECT_EQ(root().firstChildElement(PString("First")).text().toStdString(), "one");
    EXPECT_EQ(root().firstChildElement(PString("Third")).text().toStdString(), "<raw>");
    EXPECT_EQ(root().firstChildElement(PString("Fourth")).text().toStdString(), "");
    EXPECT_EQ(root().firstChildElement(PString("Second")).text().toStdString(), "");
}

TEST_F(PXmlSample, SetTextReplacesOrInsertsFirstText)
{
    PXmlElement first = root().firstChildElement(PString("First"));
    first.setText(PString("changed"));
    EXPECT_EQ(first.text().toStdString(), "changed");
    PXmlElement second = root().firstChildElement(PString("Second"));
    // Second had no text first child, so setText inserts one, and Inner is still found as its
    // first child element.
    second.setText(PString("new"));
    EXPECT_EQ(second.text().toStdString(), "new");
    EXPECT_EQ(second.firstChildElement().name().toStdString(), "Inner");
}

TEST_F(PXmlSample, ValueAndParents)
{
    EXPECT_EQ(root().value().type(), 0x401);
    EXPECT_EQ(root().value().toStdString(), "Settings");
    // The document itself has no value and reports type Document.
    EXPECT_FALSE(doc.value().isValid());
    EXPECT_EQ(doc.type(), PXmlNode::Document);

    // The root's parentElement is the document wrapped as an element handle: valid, but with an
    // empty name.
    const PXmlElement docAsParent = root().parentElement();
    EXPECT_EQ(docAsParent.type(), PXmlNode::Element);
    EXPECT_TRUE(docAsParent.isValid());
    EXPECT_EQ(docAsParent.name().toStdString(), ""); // not an element node
    EXPECT_FALSE(doc.parent().isValid());
    EXPECT_FALSE(PXmlNode().parentElement().isValid());
}

TEST(PXmlNodeAppend, RefusesNodesOfAnotherDocument)
{
    PXmlDocument a;
    a.appendChild(a.createElement(PString("A")));
    PXmlDocument b;
    PXmlElement stranger = b.createElement(PString("B"));
    const std::string aBefore = a.toString().toStdString();

    // Appending a node of another document returns a valid handle to that node, yet a prints
    // unchanged and b still has no root.
    const PXmlNode handle = a.firstChildElement(PString("A")).appendChild(stranger);
    EXPECT_TRUE(handle.isValid());
    EXPECT_EQ(handle.value().toStdString(), "B");
    EXPECT_EQ(a.toString().toStdString(), aBefore);
    EXPECT_EQ(b.toString().toStdString(), R"(<?xml version="1.0" encoding="UTF-8"?>)");
}

TEST(PXmlNodeAppend, InvalidHandlesGiveNullHandle)
{
    PXmlDocument doc;
    // An invalid child, or an invalid parent, gives a Null-typed handle.
    EXPECT_EQ(doc.appendChild(PXmlElement()).type(), PXmlNode::Null);
    EXPECT_EQ(PXmlElement().appendChild(doc.createElement(PString("x"))).type(), PXmlNode::Null);
}

TEST(PXmlNodeHandles, CopiesShareTheRecordAndDieWithTheDocument)
{
    PXmlNode copy;
    {
        PXmlDocument doc;
        ASSERT_TRUE(doc.setContent("<a/>"));
        copy = doc; // a plain node handle sharing the document's record
        EXPECT_TRUE(copy.isValid());
    }
    // the document cleared the shared record when it deleted its tree
    EXPECT_FALSE(copy.isValid());
    EXPECT_FALSE(copy.firstChildElement().isValid());
}

} // namespace
