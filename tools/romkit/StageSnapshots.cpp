/*
 * Builds stage snapshot files: it boots a board on its ROM set from the given folder, runs a fixed
 * number of frames, saves the state once without and once with the two-player flag, and files
 * those two states under a name for each stage. BoardFolders points the working folder and the
 * writable folder at the tool's folders for the boot and puts them back on leaving its scope.
 * writeStageSnapshots builds and then writes each chosen game in turn.
 */
#include "tools/romkit/StageSnapshots.h"

#include <cstdio>
#include <memory>
#include <random>
#include <system_error>

#include <unistd.h>

#include "Emulator/boards/EmuTarvek.h"
#include "Emulator/boards/EmuTarvek2.h"
#include "Emulator/boards/EmuTarvek3.h"
#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/RuntimePaths.h"
#include "tools/romkit/RomSets.h"

namespace romkit {

namespace {

namespace fs = std::filesystem;

struct SnapshotSet {
    const char* game;      // the set's name on the command line
    const char* prefix;    // file names: <prefix>_stage%d, <prefix>_multi_stage%d
    const char* bootName;  // the name the game boots the board with
    int stages;            // the stages that the menus can start
};

// Example: with 5 stages, the third entry yields ten snapshot entries, five of each state.
constexpr SnapshotSet kSnapshotSets[] = {
    {"game1", "tarvek1", "tarvek", 4},
    {"game2", "tarvek2", "tarvek2", 4},
    {"game3", "tarvek3", "tarvek3", 5},
};

// The boards read their ROM images relative to the working folder and may
// write files to the writable folder: both point into the tool's own folders
// while a board runs, and are put back afterwards.
class BoardFolders {
public:
    // Each step returns at its first error with ec set and changed_ still false, so the destructor
    // restores nothing; the caller must test ec.
    BoardFolders(const fs::path& folder, std::error_code& ec) {
        previous_ = fs::current_path(ec);
        if (ec) return;
        // The process id and a random number keep concurrent runs from sharing a folder; the
        // folder is not created here.
        writable_ =
            fs::temp_directory_path(ec) / ("td_romkit_writable_" + std::to_string(::getpid()) +
                                           "_" + std::to_string(std::random_device{}()));
        if (ec) return;
        fs::current_path(folder, ec);
        if (ec) return;
        changed_ = true;
        // The override is set only after the working folder changed, and the value it replaces is
        // kept for the destructor.
        previousWritable_ = emu::setWritableDirectoryOverride(writable_.string());
    }
    // Undoes the constructor's steps in reverse and then removes the temporary writable folder;
    // errors are ignored, since a destructor cannot report them.
    ~BoardFolders() {
        if (!changed_) return;
        emu::setWritableDirectoryOverride(previousWritable_);
        std::error_code ignored;
        fs::current_path(previous_, ignored);
        fs::remove_all(writable_, ignored);
    }
    // Copying is deleted so the folders are restored exactly once.
    BoardFolders(const BoardFolders&) = delete;
    BoardFolders& operator=(const BoardFolders&) = delete;

private:
    fs::path previous_;
    fs::path writable_;
    std::string previousWritable_;
    bool changed_ = false;
};

// Boots the board on its images, runs it to the stage point and saves it
// without and with the two-player flag.
template <class Board>
bool saveAtStagePoint(const char* bootName, std::vector<uint8_t>& single,
                      std::vector<uint8_t>& multi, std::string& error) {
    emu::EmuCommandQueue commands;
    emu::EmuEventQueue events;
    emu::EmulatorHost::Options options;
    options.commands = &commands;
    options.events = &events;
    options.startThread = false;
    // With startThread false, the board runs on this thread, one runFrame call at a time.
    emu::EmulatorHost host(options);
    Board board(&host);
    host.setDriver(&board);
    // The host boots the board as the game does (its sample-rate setting).
    host.bootDriver(bootName);
    // Success is judged by the board's running state, not by a result from bootDriver.
    bool ok = board.isRunning();
    if (!ok) error = "the board did not boot: " + board.bootError();
    if (ok) {
        for (int i = 0; i < kStageFrames; ++i) board.runFrame(false, 0, 0);
        auto save = [&](bool twoPlayer, std::vector<uint8_t>& out) {
            host.setTwoPlayer(twoPlayer);
            // The buffer is sized to the largest state; a save counts only with a size above 0
            // that fits, and a failed save leaves out empty.
            out.assign(static_cast<std::size_t>(board.maxStateSize()), 0);
            int size = 0;
            const bool saved = board.saveState(out.data(), &size, emu::kStateFile, 0) && size > 0 &&
                               static_cast<std::size_t>(size) <= out.size();
            out.resize(saved ? static_cast<std::size_t>(size) : 0);
            return saved;
        };
        // The && skips the two-player save when the first one fails; the flag is cleared
        // afterwards in either case.
        ok = save(false, single) && save(true, multi);
        if (!ok) error = "the board's save failed";
        host.setTwoPlayer(false);
        board.shutdown();
    }
    // The board, declared after the host, is destroyed first, so the host's driver pointer is
    // cleared before that.
    host.setDriver(nullptr);
    return ok;
}

}  // namespace

bool buildStageSnapshots(const fs::path& folder, const std::string& game,
                         std::vector<RomImage>& snapshots, std::string& error) {
    const SnapshotSet* set = nullptr;
    for (const SnapshotSet& s : kSnapshotSets) {
        // The names in the table are distinct, so at most one entry matches.
        if (game == s.game) set = &s;
    }
    if (set == nullptr) {
        error = "no stage snapshots for game '" + game + "'";
        return false;
    }
    std::error_code ec;
    // Resolved against the working folder as it is before BoardFolders changes it.
    const fs::path absolute = fs::absolute(folder, ec);
    if (ec) {
        error = "cannot resolve " + folder.string() + ": " + ec.message();
        return false;
    }
    std::vector<uint8_t> single;
    std::vector<uint8_t> multi;
    bool ok = false;
    {
        BoardFolders folders(absolute, ec);
        if (ec) {
            error = "cannot enter " + absolute.string() + ": " + ec.message();
            return false;
        }
        if (game == "game1") {
            ok = saveAtStagePoint<emu::EmuTarvek>(set->bootName, single, multi, error);
        } else if (game == "game2") {
            ok = saveAtStagePoint<emu::EmuTarvek2>(set->bootName, single, multi, error);
        } else {
            ok = saveAtStagePoint<emu::EmuTarvek3>(set->bootName, single, multi, error);
        }
    }
    if (!ok) {
        error = game + ": " + error;
        return false;
    }
    // Every stage gets the same two saved states. Example: 4 stages give <prefix>_stage1 to
    // _stage4 and <prefix>_multi_stage1 to _multi_stage4, eight entries.
    for (int stage = 1; stage <= set->stages; ++stage) {
        const std::string number = std::to_string(stage);
        snapshots.push_back({std::string(set->prefix) + "_stage" + number, single});
        snapshots.push_back({std::string(set->prefix) + "_multi_stage" + number, multi});
    }
    return true;
}

bool writeStageSnapshots(const fs::path& folder, const std::vector<std::string>& games,
                         std::string& error) {
    // A name in games that matches no set is passed over here, not reported. Each game is written
    // as soon as it is built, so an earlier game's files stay on disk when a later one fails.
    for (const RomSet& set : romSets()) {
        bool wanted = games.empty();
        for (const std::string& game : games) wanted = wanted || game == set.game;
        if (!wanted) continue;
        std::vector<RomImage> snapshots;
        if (!buildStageSnapshots(folder, set.game, snapshots, error)) return false;
        if (!writeRomSet(folder, snapshots, error)) return false;
    }
    return true;
}

}  // namespace romkit
