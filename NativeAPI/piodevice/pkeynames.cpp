#include "pkeynames.h"

#include <string>
#include <unordered_map>

namespace {

struct KeyNameEntry {
    unsigned code;
    const char* name;
};

const KeyNameEntry kNamedKeys[] = {
    {0, "NONE"},       {8, "BACKSPACE"},   {9, "TAB"},        {12, "CLEAR"},
    {13, "ENTER"},     {27, "ESC"},        {29, "GS"},        {32, "SPACE"},
    {127, "DEL"},      {128, "ALTL"},      {129, "ALTR"},     {130, "CTRLL"},
    {131, "CTRLR"},    {132, "SHIFTL"},    {133, "SHIFTR"},   {134, "CAPSLOCK"},
    {160, "INSERT"},   {161, "HOME"},      {162, "END"},      {163, "PGUP"},
    {164, "PGDN"},     {165, "PAUSE"},     {166, "PRINT"},    {167, "SCROLL"},
    // 173 and 174 are the arrow keys of the macOS back end; stored files know them by these names.
    {172, "ArrowUp"},  {173, "LeftAlt"},   {174, "RightAlt"}, {175, "ArrowDn"},
    {176, "NUM0"},     {177, "NUM1"},      {178, "NUM2"},     {179, "NUM3"},
    {180, "NUM4"},     {181, "NUM5"},      {182, "NUM6"},     {183, "NUM7"},
    {184, "NUM8"},     {185, "NUM9"},      {186, "NumpadEnter"}, {191, "NUMLOCK"},
    {194, "SEP"},      {241, "F1"},        {242, "F2"},       {243, "F3"},
    {244, "F4"},       {245, "F5"},        {246, "F6"},       {247, "F7"},
    {248, "F8"},       {249, "F9"},        {250, "F10"},      {251, "F11"},
    {252, "F12"},
};

bool namesItself(unsigned code)
{
    return (code >= 33 && code <= 96) || (code >= 123 && code <= 126);
}

struct NamesByCode {
    const char* names[256] = {};
    NamesByCode()
    {
        for (const KeyNameEntry& e : kNamedKeys)
            names[e.code] = e.name;
    }
};

const char* nameOfCode(unsigned code)
{
    static const NamesByCode table;
    return code < 256 ? table.names[code] : nullptr;
}

std::unordered_map<std::string, unsigned> buildReverseTable()
{
    std::unordered_map<std::string, unsigned> table;
    for (const KeyNameEntry& e : kNamedKeys) {
        // "NONE" is no key, and "ALTR" is not accepted back as a name.
        if (e.code != 0 && e.code != 129)
            table.emplace(e.name, e.code);
    }
    return table;
}

const std::unordered_map<std::string, unsigned> g_keycodes_by_name = buildReverseTable();

} // namespace

PString getKeyName(unsigned code)
{
    if (namesItself(code))
        return PString(1UL, static_cast<char>(code));
    if (const char* name = nameOfCode(code))
        return PString(name);
    return PString();
}

PString getKeyName(unsigned code, int keyDown)
{
    const PString name = getKeyName(code);
    if (namesItself(code))
        return keyDown ? PString("'") + name + PString("_'") : PString("'_") + name + PString("'");
    return PString("'") + (keyDown ? name : name.lowerCased()) + PString("'");
}

unsigned getKeyCodeByName(const PString& name)
{
    if (name.size() == 1) {
        const std::string bytes = name.upperCased().toStdString();
        return static_cast<unsigned>(static_cast<int>(static_cast<signed char>(bytes.empty() ? 0 : bytes[0])));
    }
    const auto it = g_keycodes_by_name.find(name.toStdString());
    return it == g_keycodes_by_name.end() ? 0 : it->second;
}
