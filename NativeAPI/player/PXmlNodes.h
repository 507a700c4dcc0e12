#pragma once

#include "PString.h"
#include "PVariant.h"

#include <memory>
#include <string>
#include <vector>

// Handles over a tinyxml2 tree. Texts cross as PString and are held as UTF-8
// by tinyxml2. Node and element handles do not keep the tree alive: they are
// usable only while the document that holds it lives. Lookups that find
// nothing answer a null element rather than failing.

struct PXmlNodePrivate;
class PXmlElement;

class PXmlNode
{
public:
    enum Type { Null = 0, Node = 1, Element = 2, Document = 10 };

    PXmlNode();
    // Adopts the record and makes it a node handle.
    explicit PXmlNode(PXmlNodePrivate* d);
    virtual ~PXmlNode();

    int type() const;
    bool isValid() const;

    PXmlNode parent() const;
    PXmlElement parentElement() const;
    // Narrow text (0x401): element name, text content, comment or declaration
    // text; invalid for a null handle or the document.
    PVariant value() const;

    PXmlNode previousSibling() const;
    PXmlNode nextSibling() const;
    // Nearest sibling element in that direction, whatever its name.
    PXmlElement previousSiblingElement() const;
    PXmlElement nextSiblingElement() const;
    // First child element with this name (byte for byte in UTF-8); an empty
    // name matches any. Only element and document handles are searched.
    PXmlElement firstChildElement(const PString& name = PString()) const;
    // Follows a '/'-separated path of child element names downwards.
    PXmlElement getElement(const PString& path) const;
    // Inserts the child's node as the last child; a handle on the child.
    PXmlNode appendChild(const PXmlNode& child);

protected:
    std::shared_ptr<PXmlNodePrivate> d;
};

class PXmlElement : public PXmlNode
{
public:
    PXmlElement();
    // Adopts the record and makes it an element handle.
    explicit PXmlElement(PXmlNodePrivate* d);
    ~PXmlElement() override;

    PString name() const;
    // The attribute's value as PString (0x403), empty text when the element
    // has no such attribute; the default only for a handle that is no element.
    PVariant attribute(const PString& name, const PVariant& defaultValue = PVariant()) const;
    // Sets or appends the attribute with the variant's text.
    void setAttribute(const PString& name, const PVariant& value);
    std::vector<PString> attributes() const;
    // The first child's content when that child is text (CDATA included).
    PString text() const;
    void setText(const PString& text);
};

// Owns its tinyxml2 document; held by one owner and never copied.
class PXmlDocument : public PXmlNode
{
public:
    // An empty document whose only child is the XML declaration
    // (version 1.0, encoding UTF-8).
    PXmlDocument();
    // Adopts the record, which points to an existing tinyxml2 document that
    // this handle then owns.
    explicit PXmlDocument(PXmlNodePrivate* d);
    ~PXmlDocument() override;

    PXmlDocument(const PXmlDocument&) = delete;
    PXmlDocument& operator=(const PXmlDocument&) = delete;

    // Replaces the whole content with the parsed text; false on malformed or
    // empty XML, with the error's text form in errorText when given. The
    // namespace flag, line and column are accepted and not used. Never throws.
    bool setContent(const PString& text, bool namespaceProcessing = false, PString* errorText = nullptr,
                    int* line = nullptr, int* column = nullptr);
    // The same for text that is already UTF-8.
    bool setContent(const std::string& utf8, bool namespaceProcessing = false, PString* errorText = nullptr,
                    int* line = nullptr, int* column = nullptr);
    bool setContent(const char* utf8, bool namespaceProcessing = false, PString* errorText = nullptr,
                    int* line = nullptr, int* column = nullptr);

    // A new element of this document, not yet placed in the tree.
    PXmlElement createElement(const PString& name);
    // The whole document printed compactly.
    PString toString() const;
    // Deletes the tree; the handle is invalid afterwards.
    void clear();
};
