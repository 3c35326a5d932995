/*
 * Turns the executable's arguments into a StartOptions in one pass from argv[1], stopping at the
 * first unknown option, missing value or value out of range, with the reason in the caller's error
 * string. Numbers are read whole with from_chars and checked against a range; paths stay as given
 * until resolveStartPaths makes the screenshot and checksum log absolute against the start folder,
 * which must happen before the main routine moves to the resource folder.
 */
#include "cocos2dx/TarvekDoravev/StartOptions.h"

#include <charconv>
#include <cstring>

namespace app {

namespace {

// The whole text must be a number: from_chars stops at the first non-digit, so "12ab" leaves ptr
// short of end and fails, and empty or overflowing text fails through ec; when only the range
// check fails, out has already been written, but the caller then gives up anyway.
bool parseInt(const char* text, int low, int high, int& out) {
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, out);
    return ec == std::errc() && ptr == end && out >= low && out <= high;
}

}  // namespace

const char* startOptionsUsage() {
    return "Usage: TarvekDoravev [options]\n"
           "  --start-game1        boot straight into game 1 without the menus (testing)\n"
           "  --data-dir DIR       read resources from DIR instead of the executable's folder\n"
           "  --frames N           quit after N frames\n"
           "  --screenshot FILE    save the window as PNG before quitting\n"
           "  --script FILE        run the test script FILE: keys, screens, screenshots (testing)\n"
           "  --checksum-log FILE  write the confirmed frames' state checksums of online\n"
           "                       matches to FILE (testing only)\n"
           "  --netplay-disconnect-timeout MS\n"
           "                       end an online match after MS ms without a word from\n"
           "                       the other player instead of 300000 (testing only)\n"
           "  --size WxH           window size instead of the stored resolution\n"
           "  --test-crash         raise a test signal after launch (crash report test)\n"
           "  --help               print these options and exit\n";
}

std::optional<StartOptions> parseStartOptions(int argc, char** argv, std::string& error) {
    StartOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read that value as an
        // option; at the last argument it sets error and returns null, which each caller turns
        // into nullopt.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value";
                return nullptr;
            }
            return argv[++i];
        };
        // Flags may repeat and a later value replaces an earlier one; --help does not stop the
        // loop, so a bad option after it still fails.
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--start-game1") {
            o.startGame1 = true;
        } else if (arg == "--test-crash") {
            o.testCrash = true;
        } else if (arg == "--data-dir") {
            const char* v = value("--data-dir");
            if (v == nullptr) return std::nullopt;
            o.dataDirectory = v;
        } else if (arg == "--screenshot") {
            const char* v = value("--screenshot");
            if (v == nullptr) return std::nullopt;
            o.screenshot = v;
        } else if (arg == "--script") {
            const char* v = value("--script");
            if (v == nullptr) return std::nullopt;
            o.script = v;
        } else if (arg == "--checksum-log") {
            const char* v = value("--checksum-log");
            if (v == nullptr) return std::nullopt;
            o.checksumLog = v;
        } else if (arg == "--netplay-disconnect-timeout") {
            const char* v = value("--netplay-disconnect-timeout");
            if (v == nullptr) return std::nullopt;
            if (!parseInt(v, 1000, 300000, o.netplayDisconnectTimeoutMs)) {
                error = "--netplay-disconnect-timeout needs 1000 to 300000 ms";
                return std::nullopt;
            }
        } else if (arg == "--frames") {
            const char* v = value("--frames");
            if (v == nullptr) return std::nullopt;
            if (!parseInt(v, 1, 10000000, o.frames)) {
                error = "--frames needs a positive number";
                return std::nullopt;
            }
        } else if (arg == "--size") {
            const char* v = value("--size");
            if (v == nullptr) return std::nullopt;
            // Example: "1280x720" splits at the 'x' into "1280" and "720"; only the first 'x'
            // splits, so "12x3x4" fails on "3x4", and text without an 'x' fails before parseInt
            // runs.
            const char* x = std::strchr(v, 'x');
            const std::string w(v, x != nullptr ? static_cast<std::size_t>(x - v) : 0);
            if (x == nullptr || !parseInt(w.c_str(), 320, 8192, o.width) ||
                !parseInt(x + 1, 200, 8192, o.height)) {
                error = "--size needs WIDTHxHEIGHT";
                return std::nullopt;
            }
        } else {
            error = "unknown option " + arg;
            return std::nullopt;
        }
    }
    return o;
}

// Empty paths stay empty, meaning unset; an absolute path passes through unchanged because
// operator/ with an absolute right side replaces the left, and lexically_normal folds "." and ".."
// without touching the disk.
void resolveStartPaths(StartOptions& options, const std::filesystem::path& startFolder) {
    if (!options.screenshot.empty())
        options.screenshot = (startFolder / options.screenshot).lexically_normal().string();
    if (!options.checksumLog.empty())
        options.checksumLog = (startFolder / options.checksumLog).lexically_normal().string();
}

}  // namespace app
