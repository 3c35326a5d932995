// td-cpurun: runs a CP/M .com program on the Z80 core and prints its console
// output. With no argument it runs the ZEXDOC instruction exerciser from the
// shared test material beside the project.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/cpurun/CpmMachine.h"

#ifndef TD_DEFAULT_CPM_PROGRAM
#define TD_DEFAULT_CPM_PROGRAM "../shared/testdata/z80/cpm/zexdoc.com"
#endif

namespace {

void usage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: td-cpurun [--max-cycles N] [PROGRAM.com]\n"
                 "Runs a CP/M program on the Z80 interpreter (program at 0x0100, BDOS console\n"
                 "functions 2 and 9) until it jumps to 0x0000, and prints its output.\n"
                 "Without PROGRAM it runs %s.\n"
                 "  --max-cycles N  stop with an error after N cycles (a program that never\n"
                 "                  reaches its end); 0, the default, means no limit\n"
                 "  -h, --help      show this text\n",
                 TD_DEFAULT_CPM_PROGRAM);
}

bool readProgram(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string& error) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error = "'" + path.string() + "' is a folder, not a program file";
        return false;
    }
    if (!std::filesystem::exists(path, ec)) {
        error = "'" + path.string() + "' does not exist";
        return false;
    }
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "'" + path.string() + "' is not a regular file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open '" + path.string() + "'";
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read '" + path.string() + "'";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path program = TD_DEFAULT_CPM_PROGRAM;
    bool named = false;
    uint64_t maxCycles = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            usage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--max-cycles") == 0) {
            const char* text = i + 1 < argc ? argv[++i] : "";
            const char* end = text + std::strlen(text);
            const auto [ptr, ec] = std::from_chars(text, end, maxCycles);
            if (ec != std::errc() || ptr != end || text == end) {
                std::fprintf(stderr, "td-cpurun: --max-cycles needs a whole number, not '%s'\n",
                             text);
                return 2;
            }
            continue;
        }
        if (argv[i][0] == '-' || named) {
            std::fprintf(stderr, "td-cpurun: unexpected argument '%s'\n", argv[i]);
            usage(stderr);
            return 2;
        }
        program = argv[i];
        named = true;
    }

    std::vector<uint8_t> image;
    std::string error;
    if (!readProgram(program, image, error)) {
        std::fprintf(stderr, "td-cpurun: %s\n", error.c_str());
        if (!named) {
            std::fprintf(stderr,
                         "td-cpurun: the default program comes from the shared test material "
                         "(shared/testdata beside the project); pass a .com file instead.\n");
        }
        return 1;
    }

    td::cpm::CpmMachine machine(true);
    if (!machine.load(image, &error)) {
        std::fprintf(stderr, "td-cpurun: %s: %s\n", program.string().c_str(), error.c_str());
        return 1;
    }
    machine.onOutput = [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    };

    const auto start = std::chrono::steady_clock::now();
    const bool ended = machine.run(maxCycles);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(
        stderr,
        "\ntd-cpurun: %llu instructions, %llu cycles in %.2f s (%.1f million instructions/s)\n",
        static_cast<unsigned long long>(machine.instructions()),
        static_cast<unsigned long long>(machine.cycles()), seconds,
        seconds > 0 ? static_cast<double>(machine.instructions()) / seconds / 1e6 : 0.0);
    if (!ended) {
        std::fprintf(stderr,
                     "td-cpurun: stopped at the cycle limit of %llu: the program did not reach "
                     "its end\n",
                     static_cast<unsigned long long>(maxCycles));
        return 3;
    }
    return 0;
}
