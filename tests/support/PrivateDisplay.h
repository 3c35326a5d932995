// An X server of a test's own (Xvfb on a display number it picks itself).
// On a display shared with other tests, another test's window can take the
// keyboard focus: the game puts itself in the background when it loses the
// focus on a menu, and the window procedure leaves full screen. A test that
// starts the game as a child gives it a PrivateDisplay; a test program whose
// windows live in its own process takes one for its whole run with
// OwnDisplayForThisProgram.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// An X server started by the test, on a display number it picks itself
// (-displayfd): it ends with the object, or with the process that started it.
class XServerProcess {
public:
    // Starts `program` with `arguments` (to which -displayfd is added) and
    // waits up to 30 s for it to take clients.
    XServerProcess(const std::string& program, std::vector<std::string> arguments) {
        if (program.empty()) return;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        std::vector<std::string> args = {program, "-displayfd", std::to_string(fds[1])};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // The server ends with the process that started it, however that
            // ends (a crash or a kill included).
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            // The write end stays open across exec: the server writes its
            // display number there.
            fcntl(fds[1], F_SETFD, 0);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it accepts clients.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c = 0;
            if (read(fds[0], &c, 1) != 1) break;
            if (c == '\n') {
                if (!number.empty()) name_ = ":" + number;
                break;
            }
            number += c;
        }
        close(fds[0]);
    }
    ~XServerProcess() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    XServerProcess(const XServerProcess&) = delete;
    XServerProcess& operator=(const XServerProcess&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& name() const { return name_; }

    // Leaves the server running until this process ends (it then ends
    // with it): for a server that this process's own windows and graphics
    // driver may still use while the process exits.
    void keepToTheEndOfTheProcess() { pid_ = -1; }

    static std::string findOnPath(const std::string& program) {
        const char* path = std::getenv("PATH");
        std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
        std::string folder;
        while (std::getline(folders, folder, ':')) {
            const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        return {};
    }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// Xvfb with one 1280 x 1024 screen.
class PrivateDisplay : public XServerProcess {
public:
    PrivateDisplay()
        : XServerProcess(findOnPath("Xvfb"), {"-screen", "0", "1280x1024x24", "-nolisten", "tcp"}) {
    }
};

// Registered at the start of a test program whose windows live in its own
// process: when a display is there to test on, the program's windows go to
// an X server of the program's own, so that no other test's window takes
// their focus. Without Xvfb the shared display is used (and said).
class OwnDisplayForThisProgram : public ::testing::Environment {
public:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) return;  // the tests skip
        PrivateDisplay display;
        if (display.name().empty()) {
            std::fprintf(stderr, "note: Xvfb did not start; the shared display is used\n");
            return;
        }
        setenv("DISPLAY", display.name().c_str(), 1);
        display.keepToTheEndOfTheProcess();
    }
};

}  // namespace testsupport
