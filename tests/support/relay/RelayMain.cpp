// td-udp-relay: the UDP impairment relay as a process, for the loopback
// end-to-end runs. Prints "listening 127.0.0.1:<port>" once bound; reads
// "cut <ms>" and "quit" lines on standard input; stops at --duration; prints
// its counts on exit.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <poll.h>
#include <unistd.h>

#include "UdpRelay.h"

namespace {

// Set by the signal handler and by the "quit" command. The main loop checks it on each pass, so
// both paths exit through the count printout.
volatile std::sig_atomic_t gStop = 0;

void onSignal(int) {
    gStop = 1;
}

void usage(FILE* out) {
    std::fputs(
        "usage: td-udp-relay --target 127.0.0.1:PORT [options]\n"
        "  --listen PORT       loopback port to listen on (0: a free one; default 0)\n"
        "  --latency MS        one-way delay (default 0)\n"
        "  --jitter MS         extra delay, uniform in [0, MS] (default 0)\n"
        "  --loss RATE         share of datagrams dropped, 0..1 (default 0)\n"
        "  --duplicate RATE    share of datagrams sent twice, 0..1 (default 0)\n"
        "  --reorder RATE      share of datagrams held back behind later ones, 0..1\n"
        "  --reorder-hold MS   how long a held-back datagram waits extra (default 20)\n"
        "  --seed N            random seed (default 1)\n"
        "  --max-queue N       datagrams waiting per direction (default 4096)\n"
        "  --cut-at MS --cut-for MS   cut the link MS after start, for MS\n"
        "  --duration S        exit after S seconds (default 600)\n"
        "standard input: \"cut MS\" cuts the link now for MS; \"quit\" exits.\n",
        out);
}

// Requires a leading digit, so signs, spaces and empty text are refused even though strtoull would
// accept them. Overflow sets errno to ERANGE. For example, "70000" with max 65535 is refused.
bool parseNumber(const char* text, unsigned long long max, unsigned long long* value) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed > max) return false;
    *value = parsed;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    relay::Impairments impairments;
    unsigned long long listenPort = 0, cutAt = 0, cutFor = 0, duration = 600, number = 0;
    bool haveCut = false;
    std::string targetHost;
    unsigned long long targetPort = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            usage(stdout);
            return 0;
        }
        // Every option except help takes the next argument as its value; if that argument is
        // missing, ok stays false and the "bad or missing value" error is printed.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = value != nullptr;
        if (!ok) {
        } else if (option == "--target") {
            const char* colon = std::strrchr(value, ':');
            ok = colon != nullptr && parseNumber(colon + 1, 65535, &targetPort) && targetPort != 0;
            if (ok) targetHost.assign(value, colon);
        } else if (option == "--listen") {
            ok = parseNumber(value, 65535, &listenPort);
        } else if (option == "--latency" || option == "--jitter" || option == "--reorder-hold") {
            ok = parseNumber(value, 60000, &number);
            // Binds a reference to whichever field the option names, so one parse serves all three
            // options.
            auto& field = option == "--latency"  ? impairments.latencyMs
                          : option == "--jitter" ? impairments.jitterMs
                                                 : impairments.reorderHoldMs;
            if (ok) field = static_cast<std::uint32_t>(number);
        } else if (option == "--loss") {
            ok = relay::parseRate(value, &impairments.lossRate);
        } else if (option == "--duplicate") {
            ok = relay::parseRate(value, &impairments.duplicateRate);
        } else if (option == "--reorder") {
            ok = relay::parseRate(value, &impairments.reorderRate);
        } else if (option == "--seed") {
            ok = parseNumber(value, 0xffffffffull, &number);
            if (ok) impairments.seed = static_cast<std::uint32_t>(number);
        } else if (option == "--max-queue") {
            ok = parseNumber(value, 1000000, &number) && number > 0;
            if (ok) impairments.maxQueued = static_cast<std::size_t>(number);
        } else if (option == "--cut-at") {
            ok = parseNumber(value, 86400000ull, &cutAt);
            // Either cut option arms the scheduled cut, and the other keeps its default of 0. For
            // example, "--cut-for 500" alone cuts the link for 500 ms right at start.
            haveCut = true;
        } else if (option == "--cut-for") {
            ok = parseNumber(value, 86400000ull, &cutFor);
            haveCut = true;
        } else if (option == "--duration") {
            ok = parseNumber(value, 86400, &duration) && duration > 0;
        } else {
            std::fprintf(stderr, "td-udp-relay: unknown option %s\n", option.c_str());
            usage(stderr);
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "td-udp-relay: bad or missing value for %s\n", option.c_str());
            return 2;
        }
        // Skips the value just consumed.
        ++i;
    }
    // Stays empty unless --target parsed, so the target is required.
    if (targetHost.empty()) {
        usage(stderr);
        return 2;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    try {
        relay::UdpRelay relay(static_cast<std::uint16_t>(listenPort), targetHost,
                              static_cast<std::uint16_t>(targetPort), impairments);
        // The flush makes a process reading through a pipe see the port as soon as the socket is
        // bound, rather than when the buffer fills.
        std::printf("listening 127.0.0.1:%u\n", static_cast<unsigned>(relay.port()));
        std::fflush(stdout);
        bool stdinOpen = true;
        bool cutDone = !haveCut;
        std::string line;
        // --duration is in seconds and nowMs counts milliseconds from relay construction, so 600
        // means 600000 ms.
        while (gStop == 0 && relay.nowMs() < duration * 1000ull) {
            // --cut-at is measured from relay start as well, and the cut fires only once.
            if (!cutDone && relay.nowMs() >= cutAt) {
                relay.cut(cutFor);
                cutDone = true;
                std::fprintf(stderr, "td-udp-relay: link cut for %llu ms\n", cutFor);
            }
            if (stdinOpen) {
                pollfd in{STDIN_FILENO, POLLIN, 0};
                // A zero timeout keeps the stdin check from blocking; the waiting happens in pump.
                if (::poll(&in, 1, 0) > 0) {
                    char chunk[256];
                    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof(chunk));
                    // Read returns 0 at end of input and below 0 on error. Stdin is then no longer
                    // polled, but the relay runs on until the duration or a signal.
                    if (got <= 0) {
                        stdinOpen = false;
                    } else if (line.size() < 4096) {
                        line.append(chunk, static_cast<std::size_t>(got));
                    }
                    std::size_t end;
                    // Handles every complete line in the buffer; a partial line waits for the next
                    // chunk.
                    while ((end = line.find('\n')) != std::string::npos) {
                        const std::string command = line.substr(0, end);
                        line.erase(0, end + 1);
                        if (command == "quit") gStop = 1;
                        if (command.rfind("cut ", 0) == 0 &&
                            parseNumber(command.c_str() + 4, 86400000ull, &number)) {
                            relay.cut(number);
                            std::fprintf(stderr, "td-udp-relay: link cut for %llu ms\n", number);
                        }
                    }
                    if (line.size() >= 4096) line.clear();
                }
            }
            // Waits at most 10 ms, so stdin and the scheduled cut are checked at least that often.
            relay.pump(10);
        }
        // Counts are printed on every normal exit, including after "quit", a signal or the end of
        // the duration.
        for (const auto* queue : {&relay.towardsTarget(), &relay.towardsClient()}) {
            const auto& c = queue->counts();
            std::printf(
                "%s offered=%llu delivered=%llu lost=%llu duplicated=%llu reordered=%llu cut=%llu "
                "overflowed=%llu\n",
                queue == &relay.towardsTarget() ? "to-target" : "to-client",
                static_cast<unsigned long long>(c.offered),
                static_cast<unsigned long long>(c.delivered),
                static_cast<unsigned long long>(c.lost),
                static_cast<unsigned long long>(c.duplicated),
                static_cast<unsigned long long>(c.reordered),
                static_cast<unsigned long long>(c.cut),
                static_cast<unsigned long long>(c.overflowed));
        }
    } catch (const std::exception& error) {
        // A failure to set up the relay exits with 1; bad arguments exit with 2.
        std::fprintf(stderr, "td-udp-relay: %s\n", error.what());
        return 1;
    }
    return 0;
}
