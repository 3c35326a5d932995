// Runs the game executable as a child process for the gui tests: its
// writable folder under a test folder (XDG_DATA_HOME), no sound device, its
// output kept in files, and a bound on how long it may run (it is killed
// after that and the run counts as timed out).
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

// Runs the game with the arguments, its writable folder under `home`; kills
// it when it runs longer than `limit`.
inline RunResult runGame(const std::vector<std::string>& args, const std::filesystem::path& home,
                         std::chrono::seconds limit = std::chrono::seconds(120)) {
    std::vector<std::string> all = {TD_GAME_EXECUTABLE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (entry.rfind("XDG_DATA_HOME=", 0) != 0 && entry.rfind("TD_ZENTRA_", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("XDG_DATA_HOME=" + (home / "xdg").string());
    env.push_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::filesystem::path out = home / "stdout.txt";
    const std::filesystem::path err = home / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
