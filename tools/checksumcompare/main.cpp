// td-checksum-compare: compares the checksum logs two game processes wrote
// for the same match. Prints the frames compared, the mismatches and the
// first mismatching frame. Exit 0 when at least one frame was compared and
// none differ, 1 on a mismatch, 2 on unreadable logs or nothing to compare.
#include <cstdio>
#include <cstring>
#include <fstream>

#include "online/netplay/ChecksumLog.h"

namespace {

void usage(std::FILE* out) {
    std::fputs(
        "usage: td-checksum-compare FIRST.log SECOND.log\n"
        "Compares the checksum logs (--checksum-log) two game processes wrote for the same\n"
        "match: prints the frames compared, the mismatches and the first mismatching frame.\n"
        "Exit 0 when at least one frame matched and none differ, 1 on a mismatch, 2 on\n"
        "unreadable logs or nothing to compare.\n"
        "  -h, --help  show this text\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        usage(stdout);
        return 0;
    }
    if (argc != 3) {
        usage(stderr);
        return 2;
    }
    std::ifstream first(argv[1]), second(argv[2]);
    if (!first || !second) {
        std::fprintf(stderr, "td-checksum-compare: cannot open %s\n", !first ? argv[1] : argv[2]);
        return 2;
    }
    const online::ChecksumComparison result = online::compareChecksumLogs(first, second);
    if (!result.readable) {
        std::fprintf(stderr, "td-checksum-compare: %s\n", result.error.c_str());
        return 2;
    }
    std::printf("compared %zu frames, %zu mismatches", result.compared, result.mismatches);
    if (result.mismatches > 0)
        std::printf(", first at frame %lld", static_cast<long long>(result.firstMismatchFrame));
    std::printf("\n");
    if (result.compared == 0) return 2;
    return result.mismatches == 0 ? 0 : 1;
}
