// td-loopback-services: starts the loopback services, writes the settings a
// client process needs to an environment file, prints "ready" and runs until
// SIGINT or SIGTERM (or until --seconds have passed), then prints what they
// served ("served ..." lines: the desktop service's request count, each web
// request as "METHOD path", then the forwarder's counts) and stops them.
//
//   td-loopback-services --env-file PATH [--seconds N]
//       [--steam-ticket-secret FILE] [--proxy-only]
//       [--latency MS] [--jitter MS] [--loss R] [--duplicate R] [--reorder R] [--seed N]
//
// --steam-ticket-secret: the Steam stand-in store's "ticket_secret" file; its
// tickets then sign the host in. --proxy-only: every member connection goes
// through the forwarder, whose links carry the impairments given (any of
// --latency, --jitter, --loss, --duplicate and --reorder implies --proxy-only;
// --seed seeds them). Bad values (a secret file that is missing or holds no
// hex secret among them) print the usage and exit 2; -h or --help prints it on
// standard output and exits 0.
//
// Lines on standard input, while it runs:
//   "cut MS"  cuts the peer link for MS ms from now; answers "cut MS"
//   "cut-at-start DELAY MS"
//             cuts the peer link for MS ms, DELAY ms after a lobby's owner
//             has set its lobby data "start" to "1" (the host's START; the
//             delay lets that news reach the guest first); answers at once
//             "cut-at-start DELAY MS". A later one replaces an armed one.
//   "counts"  answers "counts forwarded=N dropped=N cut=N forwardings=N"
// Anything else gets "unknown command" on standard error. The end of standard
// input does not stop the services (it is often /dev/null).
//
// Client processes read the file with `set -a; . PATH; set +a`.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "tests/support/services/LoopbackServices.h"

namespace {

volatile sig_atomic_t stopRequested = 0;

// The longest cut a command may ask for (a day), and the longest delay.
constexpr unsigned long long kMaxCutMs = 86400000ull;
constexpr unsigned long long kMaxDelayMs = 60000ull;
// A command line longer than this is not a command.
constexpr std::size_t kMaxCommandLine = 256;

void RequestStop(int) {
    stopRequested = 1;
}

// The cut armed by "cut-at-start": waits for a lobby whose data "start" is
// "1", then for the delay, then cuts.
struct StartCut {
    bool armed = false;
    bool startSeen = false;
    unsigned long long delayMs = 0;
    unsigned long long cutMs = 0;
    std::chrono::steady_clock::time_point cutAt{};

    void Poll(tdtest::LoopbackServices& services) {
        if (!armed) return;
        const auto now = std::chrono::steady_clock::now();
        if (!startSeen) {
            for (const tdtest::LobbyServiceLobby& lobby : services.Lobbies().Lobbies()) {
                const auto start = lobby.data.find("start");
                if (start != lobby.data.end() && start->second == "1") startSeen = true;
            }
            if (!startSeen) return;
            cutAt = now + std::chrono::milliseconds(delayMs);
        }
        if (now < cutAt) return;
        services.Forwarder().Cut(cutMs);
        armed = false;
    }
};

void PrintUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: td-loopback-services --env-file PATH [--seconds N]\n"
                 "           [--steam-ticket-secret FILE] [--proxy-only]\n"
                 "           [--latency MS] [--jitter MS] [--loss R] [--duplicate R]\n"
                 "           [--reorder R] [--seed N]\n"
                 "  rates R are in [0, 1]; MS at most 60000; any impairment implies "
                 "--proxy-only\n"
                 "standard input: \"cut MS\", \"cut-at-start DELAY MS\", \"counts\"\n"
                 "  -h, --help  show this text\n");
}

int Usage() {
    PrintUsage(stderr);
    return 2;
}

// Decimal digits only, at most `max`.
bool ParseNumber(const char* text, unsigned long long max, unsigned long long* value) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed > max) return false;
    *value = parsed;
    return true;
}

// "DELAY MS": two numbers, the delay at most kMaxDelayMs, the cut at most
// kMaxCutMs.
bool ParseStartCut(const std::string& text, StartCut& cut) {
    const std::size_t space = text.find(' ');
    if (space == std::string::npos) return false;
    unsigned long long delay = 0, ms = 0;
    if (!ParseNumber(text.substr(0, space).c_str(), kMaxDelayMs, &delay) ||
        !ParseNumber(text.c_str() + space + 1, kMaxCutMs, &ms))
        return false;
    cut = StartCut{};
    cut.armed = true;
    cut.delayMs = delay;
    cut.cutMs = ms;
    return true;
}

// Answers one line of standard input.
void Command(const std::string& line, tdtest::LoopbackServices& services, StartCut& startCut) {
    unsigned long long ms = 0;
    if (line.rfind("cut ", 0) == 0 && ParseNumber(line.c_str() + 4, kMaxCutMs, &ms)) {
        services.Forwarder().Cut(ms);
        std::printf("cut %llu\n", ms);
    } else if (line.rfind("cut-at-start ", 0) == 0 &&
               ParseStartCut(line.substr(std::strlen("cut-at-start ")), startCut)) {
        std::printf("cut-at-start %llu %llu\n", startCut.delayMs, startCut.cutMs);
    } else if (line == "counts") {
        const raknet_test::ForwarderCounts counts = services.Forwarder().GetCounts();
        std::printf("counts forwarded=%llu dropped=%llu cut=%llu forwardings=%zu\n",
                    static_cast<unsigned long long>(counts.forwarded),
                    static_cast<unsigned long long>(counts.dropped),
                    static_cast<unsigned long long>(counts.cut),
                    services.Forwarder().GetForwardingCount());
    } else {
        std::fprintf(stderr, "unknown command\n");
        return;
    }
    std::fflush(stdout);
}

// Reads what standard input holds (waiting at most waitMs) and answers each
// whole line; false once it has ended.
bool ReadCommands(std::string& pending, bool& overlong, int waitMs,
                  tdtest::LoopbackServices& services, StartCut& startCut) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, waitMs) <= 0) return true;
    char chunk[256];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0) return errno == EINTR || errno == EAGAIN;
    if (got == 0) return false;
    for (ssize_t i = 0; i < got; ++i) {
        const char c = chunk[i];
        if (c != '\n') {
            // The rest of an overlong line is dropped with it.
            if (pending.size() < kMaxCommandLine) {
                pending += c;
            } else {
                overlong = true;
            }
            continue;
        }
        if (!pending.empty() && pending.back() == '\r') pending.pop_back();
        if (overlong) {
            std::fprintf(stderr, "unknown command\n");
        } else {
            Command(pending, services, startCut);
        }
        pending.clear();
        overlong = false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string envFile;
    unsigned long long seconds = 0;
    tdtest::LoopbackServicesOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            PrintUsage(stdout);
            return 0;
        }
        if (arg == "--proxy-only") {
            options.proxyOnly = true;
            continue;
        }
        if (i + 1 >= argc) return Usage();
        const char* value = argv[++i];
        unsigned long long number = 0;
        relay::Impairments& impairments = options.peerImpairments;
        bool ok = true;
        bool impairment = true;
        if (arg == "--env-file") {
            envFile = value;
            ok = !envFile.empty();
            impairment = false;
        } else if (arg == "--seconds") {
            ok = ParseNumber(value, 86400ull * 365, &seconds) && seconds > 0;
            impairment = false;
        } else if (arg == "--steam-ticket-secret") {
            options.steamTicketSecretFile = value;
            impairment = false;
            try {
                tdtest::ReadTicketSecretFile(options.steamTicketSecretFile);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "td-loopback-services: %s\n", error.what());
                ok = false;
            }
        } else if (arg == "--latency" || arg == "--jitter") {
            ok = ParseNumber(value, kMaxDelayMs, &number);
            (arg == "--latency" ? impairments.latencyMs : impairments.jitterMs) =
                static_cast<std::uint32_t>(number);
        } else if (arg == "--loss") {
            ok = relay::parseRate(value, &impairments.lossRate);
        } else if (arg == "--duplicate") {
            ok = relay::parseRate(value, &impairments.duplicateRate);
        } else if (arg == "--reorder") {
            ok = relay::parseRate(value, &impairments.reorderRate);
        } else if (arg == "--seed") {
            // Seeds the impairments; alone it impairs nothing.
            ok = ParseNumber(value, 0xffffffffull, &number);
            impairments.seed = static_cast<std::uint32_t>(number);
            impairment = false;
        } else {
            ok = false;
        }
        if (!ok) return Usage();
        if (impairment) options.proxyOnly = true;
    }
    if (envFile.empty()) return Usage();

    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    try {
        tdtest::LoopbackServices services(options);
        if (!services.WriteEnvironmentFile(envFile)) {
            std::fprintf(stderr, "td-loopback-services: cannot write %s\n", envFile.c_str());
            return 1;
        }
        std::printf("ready %s\n", envFile.c_str());
        std::fflush(stdout);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        bool stdinOpen = true;
        std::string pending;
        bool overlong = false;
        StartCut startCut;
        while (stopRequested == 0 &&
               (seconds == 0 || std::chrono::steady_clock::now() < deadline)) {
            if (stdinOpen) {
                stdinOpen = ReadCommands(pending, overlong, 20, services, startCut);
            } else {
                ::poll(nullptr, 0, 20);
            }
            startCut.Poll(services);
        }
        std::remove(envFile.c_str());
        std::printf("served desktop_requests=%zu\n", services.Desktop().GetRequestCount());
        for (const std::string& line : services.Web().RequestLines())
            std::printf("served %s\n", line.c_str());
        const raknet_test::ForwarderCounts counts = services.Forwarder().GetCounts();
        std::printf("served forwarder forwarded=%llu dropped=%llu cut=%llu\n",
                    static_cast<unsigned long long>(counts.forwarded),
                    static_cast<unsigned long long>(counts.dropped),
                    static_cast<unsigned long long>(counts.cut));
        std::fflush(stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "td-loopback-services: %s\n", error.what());
        return 1;
    }
    return 0;
}
