// The auto-configuration window's keyboard handler on a thread with the 1 MiB stack a Windows
// thread has by default: the search of a preview recurses about once per character, so the
// longest preview still searched, in its deepest shapes, must fit with room to spare, and
// longer ones must be refused before any search.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "KestruneAutoConfDialog.h"
#include "PIODeviceEvent.h"
#include "PLocale.h"
#include "PPropertyBag.h"

namespace {

const std::size_t kStack = 1 << 20;
const std::size_t kLongestSearched = 512;

// Runs the work on a new thread whose whole stack is kStack bytes and waits for its end; false
// when no such thread starts.
#ifdef _WIN32
DWORD WINAPI runWork(void* work)
{
    (*static_cast<std::function<void()>*>(work))();
    return 0;
}

bool joinSmallStackThread(std::function<void()>* work)
{
    // A reservation, as a thread's default stack is: a plain size would only be committed out of
    // the program's larger default reservation.
    HANDLE thread = CreateThread(nullptr, kStack, runWork, work, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread)
        return false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}
#else
void* runWork(void* work)
{
    (*static_cast<std::function<void()>*>(work))();
    return nullptr;
}

bool joinSmallStackThread(std::function<void()>* work)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kStack);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, runWork, work) == 0;
    pthread_attr_destroy(&attributes);
    if (started)
        pthread_join(thread, nullptr);
    return started;
}
#endif

// Whether the job ran to its end on such a thread.
bool runOnSmallStack(const std::function<void()>& job)
{
    bool finished = false;
    std::function<void()> work = [&] {
        job();
        finished = true;
    };
    return joinSmallStackThread(&work) && finished;
}

PIODeviceEvent keyboardEvent(const std::string& preview)
{
    PIODeviceEvent event;
    event.setValue(PString("input"),
                   PVariant(PByteArray(reinterpret_cast<const unsigned char*>(preview.data()),
                                       static_cast<unsigned long>(preview.size()))));
    return event;
}

// The code with each group separator written as a key name of the given letters.
std::string code(const std::string& name1, const std::string& name2, const std::string& name3)
{
    return "'" + name1 + "'123456789'" + name2 + "'http:\\/k.test'" + name3 + "'";
}

const std::string kF8Code = code("F8", "F8", "F8");
const std::size_t kNames = kF8Code.size() - 6; // the code without its three names

// Each name of n letters: three runs of word characters on one match path.
std::string threeRuns(std::size_t n)
{
    const std::string run(n, 'a');
    return code(run, run, run);
}

struct Case
{
    const char* name;
    std::string preview;
    const char* error; // "" when the code was read
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name << " (" << c.preview.size() << " characters)";
}

const Case kCases[] = {
    // Searched: the names are read and are no key.
    {"ThreeRunsFillingTheLongestSearched", threeRuns((kLongestSearched - kNames) / 3), "Unknown key for GS symbol"},
    {"RunBeforeTheCodeFillingTheLongestSearched",
     std::string(kLongestSearched - kF8Code.size() - 9, 'a') + "'STX'" + kF8Code + "'CR'", ""},
    {"RunAfterTheCodeFillingTheLongestSearched",
     kF8Code + "'CR" + std::string(kLongestSearched - kF8Code.size() - 4, 'a') + "'", ""},
    {"OneCharacterOverIsRefused", kF8Code + "'CR" + std::string(kLongestSearched - kF8Code.size() - 3, 'a') + "'",
     "Read wrong barcode"},
    // Three runs of a length no key name has: together deeper than a Windows thread's stack.
    {"ThreeLongRunsAreRefused", threeRuns(1024), "Read wrong barcode"},
};

class PreviewOnSmallStack : public ::testing::TestWithParam<Case>
{
protected:
    // No window: the handlers alone. The process's display and language are put back for the
    // tests of other suites that share the program.
    static void SetUpTestSuite()
    {
#ifndef _WIN32
        const char* display = std::getenv("DISPLAY");
        s_display = display ? std::optional<std::string>(display) : std::nullopt;
        unsetenv("DISPLAY");
#endif
        s_locale = PLocale::getDefaultLocaleId();
        PLocale::setDefaultLocaleId(PLocale::English);
    }
    static void TearDownTestSuite()
    {
#ifndef _WIN32
        if (s_display)
            setenv("DISPLAY", s_display->c_str(), 1);
#endif
        PLocale::setDefaultLocaleId(s_locale);
    }

private:
    static inline std::optional<std::string> s_display;
    static inline PLocale::LocaleID s_locale = PLocale::English;
};

TEST_P(PreviewOnSmallStack, IsEvaluated)
{
    const Case& c = GetParam();
    KestruneAutoConfDialog dialog(nullptr);
    PIODeviceEvent event = keyboardEvent(c.preview);
    ASSERT_TRUE(runOnSmallStack([&] { dialog.onKeyboardEvent(&event); }));
    const PPropertyBag result = dialog.result();
    EXPECT_EQ(result.value(PString("Error")).toPString().toStdString(), c.error);
}

INSTANTIATE_TEST_SUITE_P(AutoConf, PreviewOnSmallStack, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
