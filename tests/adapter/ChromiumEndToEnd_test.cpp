// Headless Chromium drives the host and the real component as a user installs them, through a
// test extension (e2e/): the page's whole conversation with one scan, then a second connection,
// greeted with a user agent the host cannot read, abandoned by killing the browser. A pty linked
// under /dev plays the serial scanner (linking there needs root). The browser runs in a network
// namespace of its own with loopback alone: what it sends (its update and sign-in look-ups among
// it) reaches nothing beyond the machine.

#include "HostProcess.h"

#include "support/LogFiles.h"
#include "support/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <net/if.h>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kChromium = "/usr/lib/chromium/chromium";
constexpr const char* kHostName = "kestrune.e2e.test";
constexpr const char* kBarcode = "4601234567894";
// Chromium starts slowly on a loaded machine; the page's steps take seconds at most.
constexpr auto kStepLimit = 60s;

void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// A JSON string literal for a text of plain characters.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Moves the calling process into a network namespace of its own, its loopback up; answers 0, or
// the errno of the step that failed. Async-signal-safe: a fork child calls it.
int intoOwnNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return errno;
    ifreq loopback{};
    loopback.ifr_name[0] = 'l';
    loopback.ifr_name[1] = 'o';
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0)
        return errno;
    int error = 0;
    if (::ioctl(control, SIOCGIFFLAGS, &loopback) != 0)
        error = errno;
    loopback.ifr_flags |= IFF_UP;
    if (error == 0 && ::ioctl(control, SIOCSIFFLAGS, &loopback) != 0)
        error = errno;
    ::close(control);
    return error;
}

// Why no network namespace can be made here, empty where one can (tried in a child).
std::string whyNoOwnNetwork()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(intoOwnNetwork() & 0xff);
    if (child < 0)
        return std::string("fork failed: ") + std::strerror(errno);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return "";
    return std::string("a network namespace of its own with loopback up: ") +
           (WIFEXITED(status) ? std::strerror(WEXITSTATUS(status)) : "the child did not exit");
}

// A program in a process group and a network namespace of its own (loopback alone), output to a
// file; the whole group is killed when this goes.
class ProcessGroup
{
public:
    ProcessGroup(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                 const fs::path& output)
    {
        std::vector<std::string> entries;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!env.count(entry.substr(0, entry.find('='))))
                entries.push_back(entry);
        }
        for (const auto& e : env)
            entries.push_back(e.first + "=" + e.second);
        std::vector<char*> argv, envp;
        std::vector<std::string> a = args;
        for (std::string& s : a)
            argv.push_back(&s[0]);
        argv.push_back(nullptr);
        for (std::string& s : entries)
            envp.push_back(&s[0]);
        envp.push_back(nullptr);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // The child's errno where it does not reach the program; closed by the exec.
        int failure[2] = {-1, -1};
        if (out < 0 || in < 0 || ::pipe2(failure, O_CLOEXEC) != 0) {
            for (const int fd : {out, in})
                if (fd >= 0)
                    ::close(fd);
            throw std::runtime_error("cannot open the output of " + args[0]);
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only async-signal-safe calls between fork and exec.
            ::setpgid(0, 0);
            ::dup2(in, STDIN_FILENO);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            ::dup2(failure[1], 3);
            ::fcntl(3, F_SETFD, FD_CLOEXEC);
            ::close_range(4, ~0u, 0);
            int error = intoOwnNetwork();
            if (error == 0) {
                ::execve(argv[0], argv.data(), envp.data());
                error = errno;
            }
            [[maybe_unused]] const ssize_t told = ::write(3, &error, sizeof error);
            ::_exit(127);
        }
        ::close(out);
        ::close(in);
        ::close(failure[1]);
        if (m_pid < 0) {
            ::close(failure[0]);
            throw std::runtime_error("fork failed");
        }
        ::setpgid(m_pid, m_pid);
        int error = 0;
        ssize_t got;
        while ((got = ::read(failure[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        ::close(failure[0]);
        if (got != 0) {
            reap();
            throw std::runtime_error(args[0] + " did not start: " +
                                     (got == sizeof error ? std::strerror(error) : "no answer"));
        }
    }
    ~ProcessGroup()
    {
        if (m_pid <= 0)
            return; // only the group fork made: 0 names this test's own
        ::kill(-m_pid, SIGKILL);
        reap();
        // The test process is their subreaper: the group's orphans (a host's wrapper left by
        // the killed browser) are reaped here, whatever the machine's first process does.
        const auto deadline = Clock::now() + 10s;
        while (::waitpid(-m_pid, nullptr, WNOHANG) >= 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
    }
    ProcessGroup(const ProcessGroup&) = delete;
    ProcessGroup& operator=(const ProcessGroup&) = delete;

    // Kills the group's first process alone.
    void killLeader()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
        reap();
    }

private:
    void reap()
    {
        if (m_reaped)
            return;
        int status;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
    }

    pid_t m_pid = -1;
    bool m_reaped = false;
};

// Waits for a condition, polling; answers whether it held in time.
template <typename Condition> bool waitFor(Condition condition, Clock::duration limit)
{
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

class ChromiumEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_scanner.ready())
            GTEST_SKIP() << "needs root to link a pty under /dev";
        if (::access(kChromium, X_OK) != 0)
            GTEST_SKIP() << kChromium << " is not installed (scripts/install-deps.sh installs it)";
        if (const std::string why = whyNoOwnNetwork(); !why.empty())
            GTEST_SKIP() << "the browser runs only where nothing it sends leaves the machine; cannot make " << why;
        ASSERT_FALSE(m_dir.path().empty()) << "no temporary folder";
    }

    // Installs the build into the folder as a user would; answers the host's path.
    fs::path install()
    {
        const fs::path prefix = dir() / "prefix";
        const std::string command = std::string("'") + CMAKE_COMMAND + "' --install '" + KESTRUNE_BUILD_DIR +
                                    "' --prefix '" + prefix.string() + "' >'" +
                                    (dir() / "install.log").string() + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << readAll(dir() / "install.log");
        const fs::path folder = prefix / "lib/kestrune";
        EXPECT_TRUE(fs::exists(folder / "libKestruneNativeLin64_10_6_2_1.so"));
        return folder / "KestruneChrLin64";
    }

    // The test extension with the config its worker imports; each run names its own log file.
    fs::path extension(const std::string& fullLogFilePath, const std::string& abandonLogFilePath)
    {
        const fs::path folder = dir() / "extension";
        fs::create_directory(folder);
        for (const char* name : {"manifest.json", "worker.js"})
            fs::copy_file(fs::path(E2E_EXTENSION_DIR) / name, folder / name);
        writeFile(folder / "config.js", "const E2E_CONFIG = {host: " + quoted(kHostName) +
                                            ", port: " + quoted(m_scanner.portId()) +
                                            ", logFilePaths: {full: " + quoted(fullLogFilePath) +
                                            ", abandon: " + quoted(abandonLogFilePath) + "}" +
                                            ", barcode: " + quoted(kBarcode) + "};\n");
        return folder;
    }

    // The browser's host manifest names a wrapper that runs the installed host and records, per
    // start, its arguments and its exit code (runs/<pid>.args, runs/<pid>.exit).
    void registerHost(const fs::path& host, const fs::path& userDataDir)
    {
        fs::create_directories(dir() / "runs");
        const fs::path wrapper = dir() / "host.sh";
        std::string script = "#!/bin/sh\n"
                             "run='" + (dir() / "runs").string() + "'/$$\n"
                             "printf '%s\\n' \"$@\" > \"$run.args\"\n";
#if defined(ADAPTER_TEST_SANITIZED)
        const std::string reports = (dir() / "sanitizer").string();
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            script += std::string(name) + "=\"${" + name + ":+$" + name + ":}log_path=" + reports + "\"; export " +
                      name + "\n";
#endif
        script += "'" + host.string() + "' \"$@\"\n"
                  "echo $? > \"$run.tmp\" && mv \"$run.tmp\" \"$run.exit\"\n";
        writeFile(wrapper, script);
        fs::permissions(wrapper, fs::perms::owner_all);
        fs::create_directories(userDataDir / "NativeMessagingHosts");
        writeFile(userDataDir / "NativeMessagingHosts" / (std::string(kHostName) + ".json"),
                  "{\"name\": " + quoted(kHostName) + ", \"description\": \"Kestrune test host\", \"path\": " +
                      quoted(wrapper.string()) + ", \"type\": \"stdio\", \"allowed_origins\": [" +
                      quoted(origin()) + "]}\n");
    }

    std::string origin() const
    {
        return "chrome-extension://" + trimmed(readAll(fs::path(E2E_EXTENSION_DIR) / "extension-id")) + "/";
    }

    std::string browserLog() const { return readAll(dir() / "chromium.log"); }

    // The lines the worker logged, for failure messages.
    std::string steps() const
    {
        std::string lines;
        std::istringstream in(browserLog());
        for (std::string line; std::getline(in, line);)
            if (line.find("E2E ") != std::string::npos || line.find(":ERROR:") != std::string::npos)
                lines += line + "\n";
        return lines;
    }

    bool verdict() const
    {
        const std::string log = browserLog();
        return log.find("E2E PASS") != std::string::npos || log.find("E2E FAIL") != std::string::npos;
    }

    // Writes the scan once the worker has logged the device open for the nth time.
    void scanAfterOpen(std::size_t n)
    {
        ASSERT_TRUE(waitFor([&] { return occurrences(browserLog(), "E2E opened") >= n || verdict(); }, kStepLimit))
            << "no open " << n << ":\n" << steps();
        ASSERT_FALSE(verdict()) << steps();
        ASSERT_TRUE(m_scanner.send(std::string(kBarcode) + "\r"));
    }

    // Host starts as the wrapper recorded them.
    std::vector<fs::path> runs() const
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(dir() / "runs"))
            if (entry.path().extension() == ".args")
                found.push_back(entry.path().parent_path() / entry.path().stem());
        return found;
    }
    bool allEnded() const
    {
        for (const fs::path& r : runs())
            if (!fs::exists(r.string() + ".exit"))
                return false;
        return true;
    }

    // A fresh folder per run, since Chromium caches the worker in its profile.
    fs::path dir() const { return m_dir.path(); }

    HostLock m_lock;
    PseudoTerminal m_scanner;
    TempDir m_dir;
};

TEST_F(ChromiumEndToEnd, PageDrivesTheInstalledComponentAndAnAbandonedHostEnds)
{
    const fs::path host = install();
    ASSERT_TRUE(fs::exists(host));
    const fs::path userDataDir = dir() / "profile";
    registerHost(host, userDataDir);
    // Files the page names: under a browser the log goes to the user's log folder instead,
    // whatever user agent the page sends.
    const fs::path filled = dir() / "filled.txt";
    const fs::path surrogate = dir() / "surrogate.txt";
    writeFile(filled, "keep\n");
    writeFile(surrogate, "keep\n");
    const fs::path ext = extension(filled.string(), surrogate.string());

    // The browser's folder of its single-instance socket, which a killed browser leaves behind,
    // goes with the test's folder.
    const fs::path temporary = dir() / "tmp";
    fs::create_directory(temporary);
    ProcessGroup chromium({kChromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                           "--disable-background-networking", "--disable-component-update", "--disable-sync",
                           "--user-data-dir=" + userDataDir.string(), "--load-extension=" + ext.string(),
                           "--enable-logging=stderr", "about:blank"},
                          {{"HOME", (dir() / "home").string()},
                           {"XDG_STATE_HOME", (dir() / "state").string()},
                           {"XDG_CONFIG_HOME", (dir() / "home/.config").string()},
                           {"XDG_CACHE_HOME", (dir() / "home/.cache").string()},
                           {"TMPDIR", temporary.string()}},
                          dir() / "chromium.log");

    ASSERT_NO_FATAL_FAILURE(scanAfterOpen(1));
    ASSERT_NO_FATAL_FAILURE(scanAfterOpen(2));
    ASSERT_TRUE(waitFor([&] { return verdict(); }, kStepLimit)) << "no verdict:\n" << steps();
    EXPECT_NE(browserLog().find("E2E PASS"), std::string::npos) << steps();

    // The second connection is still open: its host must see end of input and end.
    chromium.killLeader();
    EXPECT_TRUE(waitFor([&] { return allEnded(); }, 5s)) << "a host still runs 5 s after the browser died";

    const std::vector<fs::path> started = runs();
    EXPECT_EQ(started.size(), 2u) << "one host per connection";
    for (const fs::path& r : started) {
        EXPECT_EQ(readAll(r.string() + ".args"), origin() + "\n") << "the extension's origin alone";
        EXPECT_EQ(trimmed(readAll(r.string() + ".exit")), "0");
    }
    for (const fs::path& named : {filled, surrogate}) {
        EXPECT_EQ(readAll(named), "keep\n") << "the page's path is never written: " << named;
        EXPECT_EQ(readAll(dir() / "state/kestrune" / named.filename()).rfind("log opened ", 0), 0u) << named;
    }
#if defined(ADAPTER_TEST_SANITIZED)
    for (const auto& entry : fs::directory_iterator(dir()))
        if (entry.path().filename().string().rfind("sanitizer", 0) == 0)
            ADD_FAILURE() << readAll(entry.path());
#endif
}

} // namespace
