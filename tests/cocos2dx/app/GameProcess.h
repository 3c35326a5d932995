// Runs the game executable as a child process for the gui tests: its
// writable folder under a test folder (XDG_DATA_HOME), no sound device, its
// output kept in files, and a bound on how long it may run (it is killed
// after that and the run counts as timed out). A test may give it an X
// server of its own (tests/support/PrivateDisplay.h).
#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/PrivateDisplay.h"

extern char** environ;

namespace app::test {

struct RunResult {
    int status = -1;
    bool timedOut = false;
    std::string out;
    std::string err;
    bool exited() const { return !timedOut && WIFEXITED(status); }
    int code() const { return WEXITSTATUS(status); }
    bool signalled() const { return !timedOut && WIFSIGNALED(status); }
};

inline std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using testsupport::PrivateDisplay;

// The display name that starts the game with no display at all: DISPLAY,
// WAYLAND_DISPLAY and SDL_VIDEODRIVER are all taken from its environment.
inline const std::string kNoDisplay = "(none)";

// Runs the game with the arguments, its writable folder under `home`; kills
// it when it runs longer than `limit`. A display name given replaces DISPLAY
// (kNoDisplay: no display); a working folder given is the folder the game
// starts in; each NAME=value of `environment` replaces the variable of that
// name (SDL_AUDIODRIVER too).
inline RunResult runGame(const std::vector<std::string>& args, const std::filesystem::path& home,
                         std::chrono::seconds limit = std::chrono::seconds(120),
                         const std::string& display = {},
                         const std::filesystem::path& workingFolder = {},
                         const std::vector<std::string>& environment = {}) {
    std::vector<std::string> all = {TD_GAME_EXECUTABLE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (entry.rfind("XDG_DATA_HOME=", 0) == 0 || entry.rfind("TD_ZENTRA_", 0) == 0) continue;
        if (!display.empty() && entry.rfind("DISPLAY=", 0) == 0) continue;
        if (display == kNoDisplay &&
            (entry.rfind("WAYLAND_DISPLAY=", 0) == 0 || entry.rfind("SDL_VIDEODRIVER=", 0) == 0))
            continue;
        env.push_back(entry);
    }
    if (!display.empty() && display != kNoDisplay) env.push_back("DISPLAY=" + display);
    env.push_back("XDG_DATA_HOME=" + (home / "xdg").string());
    env.push_back("SDL_AUDIODRIVER=dummy");
    for (const std::string& entry : environment) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::filesystem::path out = home / "stdout.txt";
    const std::filesystem::path err = home / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    pid_t pid = -1;
    RunResult result;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (waitpid(pid, &result.status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &result.status, 0);
                result.timedOut = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = readAll(out);
    result.err = readAll(err);
    return result;
}

}  // namespace app::test
