/*
 * Turns a settings page's XML into a Page holding its caption, each group's caption and parameter
 * names in document order, and each parameter's attributes and choice items keyed by name. values
 * and captions split those choice items into their Value attributes and their texts, in list
 * order. loadLocalization fills the shared translation table, and readGolden reads an
 * expected-output file with a log path put in place of its mark.
 */
#pragma once

// The parameter page's XML read back into its groups and parameters, for tests.

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "PString.h"
#include "PTranslation.h"
#include "PXmlNodes.h"

namespace pagexml {

struct Parameter {
    std::string caption;
    std::string description;
    std::string type;
    std::string defaultValue;
    bool hasChoiceList = false;
    std::vector<std::pair<std::string, std::string>> choices;
};

struct Page {
    std::string caption;
    std::vector<std::string> groups;
    std::vector<std::vector<std::string>> groupParameters; // names per group, in order
    std::vector<std::string> order;
    std::map<std::string, Parameter> parameters;
};

inline Page parsePage(const PString& xml)
{
    Page page;
    PXmlDocument document;
    // XML that does not parse yields an empty Page rather than an error, so a test sees no
    // caption, groups or parameters.
    if (!document.setContent(xml))
        return page;
    const PXmlElement pageElement = document.getElement(PString("Settings/Page"));
    page.caption = pageElement.attribute(PString("Caption")).toStdString();
    for (PXmlElement group = pageElement.firstChildElement(PString("Group")); group.isValid();
         group = group.nextSiblingElement()) {
        page.groups.push_back(group.attribute(PString("Caption")).toStdString());
        page.groupParameters.emplace_back();
        for (PXmlElement p = group.firstChildElement(PString("Parameter")); p.isValid(); p = p.nextSiblingElement()) {
            Parameter parameter;
            parameter.caption = p.attribute(PString("Caption")).toStdString();
            parameter.description = p.attribute(PString("Description")).toStdString();
            parameter.type = p.attribute(PString("TypeValue")).toStdString();
            parameter.defaultValue = p.attribute(PString("DefaultValue")).toStdString();
            const PXmlElement list = p.firstChildElement(PString("ChoiceList"));
            // True for a ChoiceList element that has no Item children, so an empty list can be
            // told apart from no list.
            parameter.hasChoiceList = list.isValid();
            for (PXmlElement item = list.firstChildElement(PString("Item")); item.isValid();
                 item = item.nextSiblingElement())
                parameter.choices.emplace_back(item.attribute(PString("Value")).toStdString(),
                                               item.text().toStdString());
            const std::string name = p.attribute(PString("Name")).toStdString();
            page.order.push_back(name);
            page.groupParameters.back().push_back(name);
            // Keyed by name, so a repeated name keeps the last parameter's fields while order and
            // its group list still hold it twice.
            page.parameters[name] = parameter;
        }
    }
    return page;
}

inline std::vector<std::string> values(const Parameter& parameter)
{
    std::vector<std::string> out;
    for (const auto& choice : parameter.choices)
        out.push_back(choice.first);
    return out;
}

inline std::vector<std::string> captions(const Parameter& parameter)
{
    std::vector<std::string> out;
    for (const auto& choice : parameter.choices)
        out.push_back(choice.second);
    return out;
}

// The component's localization table, as the platform's first component object loads it.
inline void loadLocalization()
{
    PTranslation* table = getTranslation();
    // Loads only into an empty table, so a fixture calling this before every test loads it once.
    if (table->isEmpty())
        table->load(getUTF8XmlLocalization());
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The golden file with every "@LOG_FILE_PATH@" replaced: builds whose default log directory
// comes with their own support library are compared with this machine's.
inline std::string readGolden(const std::string& path, const std::string& logFilePath)
{
    std::string text = readFile(path);
    const std::string mark = "@LOG_FILE_PATH@";
    // The search resumes after the inserted text, so a path that itself contains the mark is not
    // replaced again: a mark at 5 replaced by a 10-character path resumes at 15.
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + logFilePath.size()))
        text.replace(at, mark.size(), logFilePath);
    return text;
}

} // namespace pagexml
