#pragma once

#include "PString.h"

#include <utility>
#include <vector>

class PXMLParametersBuilderPrivate;

// Assembles the indented parameter-page XML (Settings/Page/Group/Parameter)
// that the platform draws its settings form from.
class PXMLParametersBuilder
{
public:
    enum ParametersTypes { Boolean = 1, Number = 2, String = 3 };
    // (stored value, text shown to the user)
    using ChoiceList = std::vector<std::pair<PString, PString>>;

    PXMLParametersBuilder();
    ~PXMLParametersBuilder();
    PXMLParametersBuilder(const PXMLParametersBuilder&) = delete;
    PXMLParametersBuilder& operator=(const PXMLParametersBuilder&) = delete;

    // Adds declaration and root to the present document, keeping page and group.
    void init();
    // Back to a new builder's state.
    void clear();

    bool addPage(const PString& caption);
    // Dropped when there is no current page.
    void addGroup(const PString& caption);
    // Both forms are dropped when there is no current group.
    void addParameter(const PString& name, const PString& caption, const PString& description,
                      ParametersTypes type, const PString& defaultValue, const ChoiceList& choices);
    void addParameter(const PString& name, const PString& caption, const PString& description,
                      ParametersTypes type, const PString& defaultValue, bool readOnly);

    // Always UTF-8; the encoding name is accepted for the callers' sake only.
    PString toString(const PString& encoding) const;

private:
    PXMLParametersBuilderPrivate* d;
};
