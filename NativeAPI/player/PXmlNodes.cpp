/*
 * Wraps tinyxml2 nodes in copyable handles that share one small record holding the node pointer
 * and a type tag. The constructors set the tag: a plain node, an element, a document, or Null for
 * an empty handle. Navigation always returns a fresh handle, and a missing node becomes a handle
 * that reports itself invalid instead of being null, so calls can be chained without checks. Only
 * a document handle owns a tree: its destructor and clear() delete it, and handles into that tree
 * must not be used afterwards.
 */
#include "PXmlNodes.h"

#include "PError.h"
#include "pconversion.h"

#include <tinyxml2.h>

#include <exception>

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

struct PXmlNodePrivate
{
    // Stays Null only for a handle made by the default PXmlNode constructor; every other
    // constructor overwrites it.
    int type = PXmlNode::Null;
    XMLNode* node = nullptr; // never owned by the record
};

namespace {

const char* kPXmlNodesModule = "player/PXmlNodes";

PXmlNodePrivate* makeNodeRecord(XMLNode* node)
{
    auto* d = new PXmlNodePrivate;
    d->node = node;
    return d;
}

PXmlNode nodeHandle(XMLNode* node)
{
    // Returns an empty Null handle for a missing node, while elementHandle returns an
    // Element-tagged record with a null node; both report isValid false.
    return node ? PXmlNode(makeNodeRecord(node)) : PXmlNode();
}

PXmlElement elementHandle(XMLNode* node)
{
    return PXmlElement(makeNodeRecord(node));
}

PString xmlText(const char* text)
{
    return text ? PString(text) : PString();
}

// tinyxml2 matches names byte for byte; an empty name means "any".
std::string toUtf8(const PString& text)
{
    return player::istr2str(text.toInternalString());
}

} // namespace

// ---------------------------------------------------------------- PXmlNode

PXmlNode::PXmlNode() : d(std::make_shared<PXmlNodePrivate>()) {}

// A null record is replaced by a fresh one, so d is never null, and the tag is set to Node before
// a derived constructor sets its own.
PXmlNode::PXmlNode(PXmlNodePrivate* record) : d(record ? record : new PXmlNodePrivate)
{
    d->type = Node;
}

PXmlNode::~PXmlNode() = default;

int PXmlNode::type() const
{
    return d->type;
}

bool PXmlNode::isValid() const
{
    return d->type != Null && d->node != nullptr;
}

PXmlNode PXmlNode::parent() const
{
    if (!isValid())
        return PXmlNode();
    // A node handle even when there is no parent: it is simply not valid.
    return PXmlNode(makeNodeRecord(d->node->Parent()));
}

PXmlElement PXmlNode::parentElement() const
{
    if (!isValid())
        return PXmlElement();
    return elementHandle(d->node->Parent());
}

PVariant PXmlNode::value() const
{
    // Document nodes have no meaningful value, so they give an empty variant.
    if (!isValid() || d->node->ToDocument())
        return PVariant();
    const char* v = d->node->Value();
    return PVariant(v ? v : "");
}

PXmlNode PXmlNode::previousSibling() const
{
    return isValid() ? nodeHandle(d->node->PreviousSibling()) : PXmlNode();
}

PXmlNode PXmlNode::nextSibling() const
{
    return isValid() ? nodeHandle(d->node->NextSibling()) : PXmlNode();
}

PXmlElement PXmlNode::previousSiblingElement() const
{
    return isValid() ? elementHandle(d->node->PreviousSiblingElement()) : PXmlElement();
}

PXmlElement PXmlNode::nextSiblingElement() const
{
    return isValid() ? elementHandle(d->node->NextSiblingElement()) : PXmlElement();
}

PXmlElement PXmlNode::firstChildElement(const PString& name) const
{
    // Only Element or Document handles may search, so a Node-tagged handle from nextSibling or
    // parent gets an invalid element even when its node is an element.
    if (!isValid() || (d->type != Element && d->type != Document))
        return PXmlElement();
    const std::string n = toUtf8(name);
    return elementHandle(d->node->FirstChildElement(n.empty() ? nullptr : n.c_str()));
}

PXmlElement PXmlNode::getElement(const PString& path) const
{
    if (!isValid())
        return PXmlElement();
    // For example, "a/b" finds the first child element a, then a's first child b. An empty segment
    // matches any element, so "a//c" takes whatever element comes first under a.
    const std::vector<PString> parts = path.split(u'/');
    if (parts.empty())
        return PXmlElement();
    PXmlElement found = firstChildElement(parts.front());
    for (std::size_t i = 1; i < parts.size() && found.isValid(); ++i)
        found = found.firstChildElement(parts[i]);
    return found;
}

PXmlNode PXmlNode::appendChild(const PXmlNode& child)
{
    if (!isValid() || !child.isValid())
        return PXmlNode();
    XMLNode* c = child.d->node;
    // tinyxml2 would corrupt its trees on a node of another document or on a
    // document node; leave both trees alone then.
    if (c->GetDocument() == d->node->GetDocument() && !c->ToDocument())
        d->node->InsertEndChild(c);
    return PXmlNode(makeNodeRecord(c));
}

// ------------------------------------------------------------- PXmlElement

PXmlElement::PXmlElement() : PXmlNode()
{
    d->type = Element;
}

PXmlElement::PXmlElement(PXmlNodePrivate* record) : PXmlNode(record)
{
    d->type = Element;
}

PXmlElement::~PXmlElement() = default;

namespace {

XMLElement* asElement(const std::shared_ptr<PXmlNodePrivate>& d)
{
    // ToElement is null for comments, text and documents, so every element method becomes a no-op
    // or returns empty on them.
    return (d->type != PXmlNode::Null && d->node) ? d->node->ToElement() : nullptr;
}

} // namespace

PString PXmlElement::name() const
{
    XMLElement* e = asElement(d);
    return e ? xmlText(e->Name()) : PString();
}

PVariant PXmlElement::attribute(const PString& name, const PVariant& defaultValue) const
{
    XMLElement* e = asElement(d);
    if (!e)
        return defaultValue;
    const std::string n = toUtf8(name);
    // defaultValue is returned only when the handle is not an element; a missing attribute, or an
    // empty name, yields an empty string instead.
    const tinyxml2::XMLAttribute* a = n.empty() ? nullptr : e->FindAttribute(n.c_str());
    return PVariant(a ? xmlText(a->Value()) : PString());
}

void PXmlElement::setAttribute(const PString& name, const PVariant& value)
{
    if (XMLElement* e = asElement(d))
        e->SetAttribute(toUtf8(name).c_str(), value.toStdString().c_str());
}

std::vector<PString> PXmlElement::attributes() const
{
    std::vector<PString> names;
    if (XMLElement* e = asElement(d)) {
        for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next())
            names.push_back(xmlText(a->Name()));
    }
    return names;
}

PString PXmlElement::text() const
{
    XMLElement* e = asElement(d);
    return e ? xmlText(e->GetText()) : PString();
}

void PXmlElement::setText(const PString& text)
{
    if (XMLElement* e = asElement(d))
        e->SetText(toUtf8(text).c_str());
}

// ------------------------------------------------------------ PXmlDocument

namespace {

XMLDocument* newDocument()
{
    return new XMLDocument(true, tinyxml2::PRESERVE_WHITESPACE);
}

} // namespace

PXmlDocument::PXmlDocument() : PXmlNode()
{
    d->type = Document;
    XMLDocument* doc = newDocument();
    // A new document gets its XML declaration at once, before any content is added.
    doc->InsertFirstChild(doc->NewDeclaration());
    d->node = doc;
}

PXmlDocument::PXmlDocument(PXmlNodePrivate* record) : PXmlNode(record)
{
    d->type = Document;
}

PXmlDocument::~PXmlDocument()
{
    clear();
}

void PXmlDocument::clear()
{
    // Only a document tree is deleted, which is then released with all its nodes.
    if (d->node)
        delete d->node->ToDocument();
    d->node = nullptr;
}

bool PXmlDocument::setContent(const PString& text, bool namespaceProcessing, PString* errorText, int* line,
                              int* column)
{
    return setContent(toUtf8(text).c_str(), namespaceProcessing, errorText, line, column);
}

bool PXmlDocument::setContent(const std::string& utf8, bool namespaceProcessing, PString* errorText, int* line,
                              int* column)
{
    return setContent(utf8.c_str(), namespaceProcessing, errorText, line, column);
}

// The namespace flag, line and column are accepted but never set; only the error text is filled.
bool PXmlDocument::setContent(const char* utf8, bool, PString* errorText, int*, int*)
{
    PError error;
    try {
        if (!d->node)
            d->node = newDocument(); // after clear(): parse into a fresh document
        XMLDocument* doc = d->node->ToDocument();
        if (!doc || doc->Parse(utf8) != tinyxml2::XML_SUCCESS)
            throw PError(100, PString("xml format error"), PString(kPXmlNodesModule), PString("setContent"), __LINE__);
    } catch (const PError& e) {
        error = e;
    } catch (...) {
        // Exceptions other than PError are reported with code 2 and no message, while parse
        // failures use code 100.
        error = PError(2, PString(), PString(kPXmlNodesModule), PString("setContent"), __LINE__);
    }
    if (error.code() != 0 && errorText)
        *errorText = error.toString();
    // Success means no error was stored, so its code remains 0.
    return error.code() == 0;
}

PXmlElement PXmlDocument::createElement(const PString& name)
{
    XMLDocument* doc = d->node ? d->node->ToDocument() : nullptr;
    if (!doc)
        return PXmlElement();
    return elementHandle(doc->NewElement(toUtf8(name).c_str()));
}

PString PXmlDocument::toString() const
{
    XMLDocument* doc = d->node ? d->node->ToDocument() : nullptr;
    if (!doc)
        return PString();
    // Unlike the parameter builder, this printer is compact, so the output has no added
    // indentation.
    tinyxml2::XMLPrinter printer(nullptr, true);
    doc->Print(&printer);
    return xmlText(printer.CStr());
}
