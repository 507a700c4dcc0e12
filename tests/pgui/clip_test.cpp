// The clipboard layer against a private X server, read and taken over with xclip.
#include <gtest/gtest.h>

#include "clip/clip.h"

#include "../support/XvfbFixture.h"

#include <dirent.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// The server must outlive the clipboard's thread, which is joined when the program ends: a
// static made before the first copy is destroyed after it.
class XvfbEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static xvfb::Server server;
    }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[256];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

std::string paste(const std::string& target = "")
{
    return run("xclip -o -selection clipboard" + (target.empty() ? "" : " -t " + target) + " 2>/dev/null");
}

int threads()
{
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir))
            n += entry->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}

TEST(Clipboard, AnotherClientPastesTheText)
{
    ASSERT_TRUE(clip::set_text("Ж123"));
    EXPECT_EQ(paste(), "Ж123");
}

TEST(Clipboard, AnswersEachTarget)
{
    ASSERT_TRUE(clip::set_text("é Ж1"));
    const struct
    {
        const char* target;
        std::string answer;
    } cases[] = {
        {"TARGETS", "TARGETS\nUTF8_STRING\nSTRING\nTEXT\n"},
        {"UTF8_STRING", "é Ж1"},
        {"TEXT", "é Ж1"},
        {"STRING", "\xE9 ?1"}, // Latin-1
    };
    for (const auto& c : cases)
        EXPECT_EQ(paste(c.target), c.answer) << c.target;
}

TEST(Clipboard, TakesTheClipboardBackFromAnotherOwner)
{
    ASSERT_TRUE(clip::set_text("mine"));
    // xclip stays in the background until it loses the clipboard; its output goes nowhere so
    // that it holds none of the test's pipes.
    ASSERT_EQ(std::system("printf other | xclip -i -selection clipboard >/dev/null 2>&1"), 0);
    std::string pasted;
    for (int i = 0; i < 100 && (pasted = paste()) != "other"; ++i) // xclip takes over in the background
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(pasted, "other");
    ASSERT_TRUE(clip::set_text("mine again"));
    EXPECT_EQ(paste(), "mine again");
}

TEST(Clipboard, LibraryUsingItLeavesNoThreadWhenUnloaded)
{
    // ThreadSanitizer starts a thread of its own along with the first one of the program.
    std::thread([] {}).join();
    const int before = threads();
    void* library = dlopen(GUI_USER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto setText = reinterpret_cast<bool (*)(const char*)>(dlsym(library, "gui_user_set_text"));
    auto decode = reinterpret_cast<bool (*)(const unsigned char*, unsigned long)>(dlsym(library, "gui_user_decode"));
    ASSERT_NE(setText, nullptr);
    ASSERT_NE(decode, nullptr);
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_FALSE(decode(signature, sizeof(signature)));
    ASSERT_TRUE(setText("from the library"));
    EXPECT_EQ(threads(), before + 1);
    EXPECT_EQ(paste(), "from the library");
    EXPECT_EQ(dlclose(library), 0);
    EXPECT_EQ(dlopen(GUI_USER_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
    EXPECT_EQ(threads(), before);
}

} // namespace
