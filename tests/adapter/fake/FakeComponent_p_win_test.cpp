// The fake's Windows build as wine programs load it: the settings ctest puts in the environment
// of the Linux side (FAKE_CLASSES, FAKE_CAPS, FAKE_JOURNAL) reach it, texts and paths intact.

#include "ComponentBase.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// An exported function; through void (*)() since FARPROC's own type is not the function's.
template <class Function>
Function entry(HMODULE library, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

using GetClassNamesFn = const WCHAR_T* (*)();
using GetClassObjectFn = long (*)(const WCHAR_T*, IComponentBase**);
using DestroyObjectFn = long (*)(IComponentBase**);
using SetPlatformCapabilitiesFn = AppCapabilities (*)(AppCapabilities);

std::string readJournal()
{
    std::ifstream in(FAKE_JOURNAL_PATH, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FakeComponentOnWindows, SettingsFromTheEnvironmentReachTheLibrary)
{
    DeleteFileW(FAKE_JOURNAL_PATH);
    HMODULE library = LoadLibraryW(FAKE_COMPONENT_PATH);
    ASSERT_NE(library, nullptr) << GetLastError();
    auto names = entry<GetClassNamesFn>(library, "GetClassNames");
    auto create = entry<GetClassObjectFn>(library, "GetClassObject");
    auto destroy = entry<DestroyObjectFn>(library, "DestroyObject");
    auto caps = entry<SetPlatformCapabilitiesFn>(library, "SetPlatformCapabilities");
    ASSERT_TRUE(names && create && destroy && caps);

    EXPECT_EQ(std::u16string(names()), u"Fake|Фейк");
    EXPECT_EQ(caps(eAppCapabilities3), 7);
    IComponentBase* object = nullptr;
    ASSERT_EQ(create(u"Фейк", &object), 1);
    EXPECT_EQ(destroy(&object), 0);

    EXPECT_EQ(readJournal(), "SetPlatformCapabilities 3\nGetClassObject Фейк\nDestroyObject\n");
    FreeLibrary(library);
}

} // namespace
