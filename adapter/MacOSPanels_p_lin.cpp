// The Linux host runs without a desktop service: nobody can answer a panel, so each one
// answers as an absent user would, and nothing is ever started.

#include "MacOSPanels.h"

#include "MsgWriter.h"

namespace {

void logPanel(const char* kind, const std::string& header, const std::string& message)
{
    if (const std::shared_ptr<MsgWriter> writer = MsgWriter::get())
        writer->log(std::string(kind) + ": " + (header.empty() ? message : header + ": " + message));
}

} // namespace

bool MacOSPanels::messageBox(const std::string& header, const std::string& message, bool yesNo,
                             const std::string&, const std::string&)
{
    // As if the user took the alert's only button, or the confirmation's negative one: a
    // component never proceeds on a question that nobody saw.
    logPanel(yesNo ? "Confirmation answered No" : "Alert", header, message);
    return !yesNo;
}

bool MacOSPanels::chooseFiles(const std::string&, const std::string&, bool, const std::string&,
                              std::vector<std::string>&, int, int&)
{
    return false;
}

bool MacOSPanels::selectNameForSave(const std::string&, const std::string&, const std::string&,
                                    const std::string&, std::string&, int, int&)
{
    return false;
}

bool MacOSPanels::selectDirectory(const std::string&, std::string&)
{
    return false;
}

bool MacOSPanels::launchApp(const std::string&, const std::vector<std::string>&)
{
    return false;
}

bool MacOSPanels::openDocument(const std::string&)
{
    return false;
}
