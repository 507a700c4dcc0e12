/*
 * Builds a settings form as XML (a Settings root holding Page, Group and Parameter elements) and
 * prints it with indentation. The builder owns one tinyxml2 document through its private record,
 * which also holds the current page and group. Each add call attaches to whatever the previous
 * call left current: a page to the root, a group to the current page, a parameter to the current
 * group. Calls made before their parent exists are dropped, so callers must add a page, then a
 * group, then parameters, in that order.
 */
#include "PXMLParametersBuilder.h"

#include <tinyxml2.h>

#include <string>

class PXMLParametersBuilderPrivate
{
public:
    // Whitespace in captions and values is kept as given, because the document preserves it rather
    // than collapsing it.
    tinyxml2::XMLDocument doc{true, tinyxml2::PRESERVE_WHITESPACE};
    tinyxml2::XMLElement* root = nullptr;
    // The most recently added page and group; new ones go directly after these, so elements appear
    // in the order they were added.
    tinyxml2::XMLElement* page = nullptr;
    tinyxml2::XMLElement* group = nullptr;

    void startUp()
    {
        // The declaration goes first and the root directly after the first child, so the
        // declaration always comes before Settings.
        doc.InsertFirstChild(doc.NewDeclaration());
        root = doc.NewElement("Settings");
        doc.InsertAfterChild(doc.FirstChild(), root);
    }

    void empty()
    {
        // Clear deletes every node the document owns, so all three pointers would dangle if they
        // were not reset here.
        doc.Clear();
        root = page = group = nullptr;
    }

    // Only called once the current group has been checked for null; it dereferences group without
    // checking.
    tinyxml2::XMLElement* addParameter(const PString& name, const PString& caption,
                                       const PString& description,
                                       PXMLParametersBuilder::ParametersTypes type,
                                       const PString& defaultValue)
    {
        tinyxml2::XMLElement* parameter = doc.NewElement("Parameter");
        group->InsertEndChild(parameter);
        parameter->SetAttribute("Name", name.toStdString().c_str());
        parameter->SetAttribute("Caption", caption.toStdString().c_str());
        parameter->SetAttribute("Description", description.toStdString().c_str());
        parameter->SetAttribute("TypeValue", typeName(type));
        parameter->SetAttribute("DefaultValue", defaultValue.toStdString().c_str());
        return parameter;
    }

    // A value outside the three enumerators falls through the switch and is written as an empty
    // TypeValue.
    static const char* typeName(PXMLParametersBuilder::ParametersTypes type)
    {
        switch (type) {
        case PXMLParametersBuilder::Boolean:
            return "Boolean";
        case PXMLParametersBuilder::Number:
            return "Number";
        case PXMLParametersBuilder::String:
            return "String";
        }
        return "";
    }
};

PXMLParametersBuilder::PXMLParametersBuilder() : d(new PXMLParametersBuilderPrivate)
{
    d->startUp();
}

PXMLParametersBuilder::~PXMLParametersBuilder()
{
    // Clearing first lets the document free its nodes before the record that holds the pointers
    // into them is deleted.
    d->empty();
    delete d;
}

void PXMLParametersBuilder::init()
{
    d->startUp();
}

void PXMLParametersBuilder::clear()
{
    d->empty();
    d->startUp();
}

bool PXMLParametersBuilder::addPage(const PString& caption)
{
    // Fails only before the first startUp or after empty without a following startUp.
    if (!d->root)
        return false;
    tinyxml2::XMLElement* page = d->doc.NewElement("Page");
    page->SetAttribute("Caption", caption.toStdString().c_str());
    if (d->page)
        d->root->InsertAfterChild(d->page, page);
    else
        d->root->InsertFirstChild(page);
    // A new page starts with no group, so the next addGroup goes to this page and not to the
    // previous one.
    d->group = nullptr;
    d->page = page;
    return true;
}

void PXMLParametersBuilder::addGroup(const PString& caption)
{
    if (!d->page)
        return;
    tinyxml2::XMLElement* group = d->doc.NewElement("Group");
    group->SetAttribute("Caption", caption.toStdString().c_str());
    if (d->group)
        d->page->InsertAfterChild(d->group, group);
    else
        d->page->InsertFirstChild(group);
    d->group = group;
}

void PXMLParametersBuilder::addParameter(const PString& name, const PString& caption,
                                         const PString& description, ParametersTypes type,
                                         const PString& defaultValue, const ChoiceList& choices)
{
    if (!d->group)
        return;
    tinyxml2::XMLElement* parameter = d->addParameter(name, caption, description, type, defaultValue);
    // With no choices the parameter gets no ChoiceList element at all, rather than an empty one.
    if (choices.empty())
        return;
    tinyxml2::XMLElement* list = d->doc.NewElement("ChoiceList");
    // The list is the parameter's first child; its items keep the order of choices.
    parameter->InsertFirstChild(list);
    for (const auto& choice : choices) {
        tinyxml2::XMLElement* item = d->doc.NewElement("Item");
        list->InsertEndChild(item);
        item->SetText(choice.second.toStdString().c_str());
        item->SetAttribute("Value", choice.first.toStdString().c_str());
    }
}

void PXMLParametersBuilder::addParameter(const PString& name, const PString& caption,
                                         const PString& description, ParametersTypes type,
                                         const PString& defaultValue, bool readOnly)
{
    if (!d->group)
        return;
    tinyxml2::XMLElement* parameter = d->addParameter(name, caption, description, type, defaultValue);
    parameter->SetAttribute("ReadOnly", readOnly ? "True" : "False");
}

PString PXMLParametersBuilder::toString(const PString& /*encoding*/) const
{
    // The printer is not compact, so the output is indented; with no file it buffers the text in
    // memory.
    tinyxml2::XMLPrinter printer(nullptr, false);
    d->doc.Print(&printer);
    // CStrSize counts the terminating null, so it is subtracted to keep the null out of the
    // string.
    return PString(printer.CStr(), static_cast<unsigned long>(printer.CStrSize() - 1));
}
