// A second browser host beside the test: loads the component given as its first argument as the
// platform does, reporting application type 2, and opens the keyboard named by its second
// argument on command. Takes one command a line on its standard input ("open", "close", "poll",
// "quit") and answers each on its standard output ("opened", "refused <code> <message>",
// "closed", "polling"); prints "barcode <data>" for each event. "poll" opens and closes again and
// again, as a second page waiting for the keyboard does, until the next line, which it answers
// with "won <n>": how many of its Opens succeeded. Takes its messages out of its queue all the
// while, as the thread that opens a keyboard must. With "deferred" as its third argument it
// loads the component only once it read the line "load", taking no message before, and then
// says "loaded".
#include <windows.h>

#include <cstdio>
#include <string>

#include "TestHost.h"

#include "../../support/DriverCalls.h"
#include "../../support/WineDesktop.h"

namespace {

// The next whole line of the pipe, without blocking; false when none is there yet. A pipe the
// test closed reads as "quit".
bool readLine(HANDLE input, std::string& pending, std::string& line)
{
    DWORD available = 0;
    for (;;) {
        if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) {
            line = "quit";
            return true;
        }
        if (available == 0)
            break;
        char buffer[64];
        DWORD read = 0;
        if (!ReadFile(input, buffer, available < sizeof buffer ? available : sizeof buffer, &read, nullptr) || !read)
            break;
        pending.append(buffer, read);
    }
    const std::size_t end = pending.find('\n');
    if (end == std::string::npos)
        return false;
    line = pending.substr(0, end);
    pending.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

void say(const std::string& text)
{
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace drivercalls;
    if (argc < 3)
        return 2;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const bool deferred = argc > 3 && std::string(argv[3]) == "deferred";
    if (deferred) {
        // Blocking reads: a thread that takes messages would have the system-wide hook load the
        // component already.
        std::string line;
        char c = 0;
        DWORD read = 0;
        while (ReadFile(input, &c, 1, &read, nullptr) && read == 1) {
            if (c != '\n') {
                line += c == '\r' ? "" : std::string(1, c);
            } else if (line == "load") {
                break;
            } else {
                line.clear();
            }
        }
    }
    TestHost host(argv[1]);
    host.connection().setApplicationType(2);
    TestComponent component(host);
    DriverSession session(host, component);
    if (!session.setParameters({{u"Port", "0"}, {u"Suffix", "13"}, {u"KeyboardDevice", argv[2]}}).empty())
        return 3;

    if (deferred)
        say("loaded");
    std::string pending;
    std::u16string id;
    std::size_t reported = 0;
    bool quit = false;
    while (!quit) {
        std::string command;
        winedesktop::pumpUntil([&] {
            const std::vector<TestConnection::Event> events = host.connection().events();
            for (; reported < events.size(); ++reported)
                say("barcode " + u8(events[reported].data));
            return readLine(input, pending, command);
        }, INFINITE);
        if (command == "open") {
            if (session.open(&id)) {
                say("opened");
            } else {
                const std::pair<long, std::string> error = session.lastError();
                say("refused " + std::to_string(error.first) + " " + error.second);
            }
        } else if (command == "close") {
            say(session.close(id) ? "closed" : "not closed");
        } else if (command == "poll") {
            say("polling");
            int won = 0;
            std::string next;
            while (!readLine(input, pending, next)) {
                if (session.open(&id)) {
                    ++won;
                    winedesktop::pumpUntil([] { return false; }, 20);
                    session.close(id);
                }
                winedesktop::pumpUntil([] { return false; }, 5);
            }
            say("won " + std::to_string(won));
        } else {
            quit = true;
        }
    }
    return 0;
}
