// td-romkit: writes the synthetic ROM set of a board, and the stage
// snapshots that the board loads at a stage start, under
// <folder>/resources/game/.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "tools/romkit/RomSets.h"
#include "tools/romkit/StageSnapshots.h"

namespace {

void usage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: td-romkit FOLDER [GAME...]\n"
                 "Writes the synthetic ROM images of each GAME (default: all) and\n"
                 "the stage snapshots made from them to FOLDER/resources/game/.\n"
                 "Games:");
    // Game names come from romSets(), so the help text lists whatever sets that table holds.
    for (const romkit::RomSet& set : romkit::romSets()) std::fprintf(out, " %s", set.game);
    std::fprintf(out, "\n  -h, --help  show this text\n");
}

}  // namespace

int main(int argc, char** argv) {
    // With no folder, the usage goes to stderr and the exit code is 2.
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    // Help is recognised only as the first argument; anything later would be taken as a game name.
    if (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
        usage(stdout);
        return 0;
    }
    // An empty list here means every set for both writers.
    std::vector<std::string> games(argv + 2, argv + argc);
    try {
        std::string error;
        // ROM images go first because the snapshots boot on those files; the short-circuit skips
        // snapshots when ROM writing fails, leaving that reason in error.
        if (!romkit::writeRomSets(argv[1], games, error) ||
            !romkit::writeStageSnapshots(argv[1], games, error)) {
            std::fprintf(stderr, "td-romkit: %s\n", error.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "td-romkit: %s\n", e.what());
        return 1;
    }
    return 0;
}
