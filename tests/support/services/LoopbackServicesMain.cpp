// td-loopback-services: starts the loopback services, writes the settings a
// client process needs to an environment file, prints "ready" and runs until
// SIGINT or SIGTERM (or until --seconds have passed), then prints what they
// served ("served ..." lines: the desktop service's request count, then each
// web request as "METHOD path") and stops them.
//
//   td-loopback-services --env-file PATH [--seconds N]
//
// Client processes read the file with `set -a; . PATH; set +a`.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include <signal.h>

#include "tests/support/services/LoopbackServices.h"

namespace {

volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

int Usage() {
    std::fprintf(stderr, "usage: td-loopback-services --env-file PATH [--seconds N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string envFile;
    long seconds = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--env-file" && i + 1 < argc) {
            envFile = argv[++i];
        } else if (arg == "--seconds" && i + 1 < argc) {
            char* end = nullptr;
            seconds = std::strtol(argv[++i], &end, 10);
            if (end == nullptr || *end != '\0' || seconds <= 0) return Usage();
        } else {
            return Usage();
        }
    }
    if (envFile.empty()) return Usage();

    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    try {
        tdtest::LoopbackServices services;
        if (!services.WriteEnvironmentFile(envFile)) {
            std::fprintf(stderr, "td-loopback-services: cannot write %s\n", envFile.c_str());
            return 1;
        }
        std::printf("ready %s\n", envFile.c_str());
        std::fflush(stdout);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (stopRequested == 0 &&
               (seconds == 0 || std::chrono::steady_clock::now() < deadline)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::remove(envFile.c_str());
        std::printf("served desktop_requests=%zu\n", services.Desktop().GetRequestCount());
        for (const std::string& line : services.Web().RequestLines())
            std::printf("served %s\n", line.c_str());
        std::fflush(stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "td-loopback-services: %s\n", error.what());
        return 1;
    }
    return 0;
}
