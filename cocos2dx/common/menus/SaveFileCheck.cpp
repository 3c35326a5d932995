/*
 * Checks save files by name against what the game writes, and decides what a reader gets from a
 * damaged one. kindOf sorts a name into masks, score tables or an unknown file. saveFileDamage and
 * usablePart apply the same size and content rules to judge the bytes or salvage them.
 * readCheckedSaveFile ties these together: it reads, checks, keeps a damaged file aside, prefers a
 * sound cloud copy, and otherwise hands out the usable part.
 */
#include "cocos2dx/common/menus/SaveFileCheck.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "cocos2dx/common/menus/SteamManager.h"
#include "cocos2dx/common/shell/GameLog.h"
#include "platform/files/AtomicFile.h"

namespace menus {
namespace {

enum class Kind { kNone, kAchievements, kMissions, kScores };

// Names match exactly, or as a tarvek1_ to tarvek3_ prefix followed by an exact rest:
// "tarvek2_highscores_story" gives kScores, while "tarvek4_missionunlock" gives kNone.
Kind kindOf(std::string_view name) {
    if (name == "achievements") return Kind::kAchievements;
    for (const char* game : {"tarvek1_", "tarvek2_", "tarvek3_"}) {
        if (name.rfind(game, 0) != 0) continue;
        const std::string_view rest = name.substr(std::strlen(game));
        if (rest == "missionunlock") return Kind::kMissions;
        if (rest == "highscores_arcade" || rest == "highscores_story") return Kind::kScores;
    }
    return Kind::kNone;
}

// The largest file worth reading: anything longer is damaged anyway.
constexpr std::size_t kReadLimit = 4096;

// `present` is false when the file cannot be opened. gcount trims the buffer to the bytes actually
// read, so a 16-byte file gives 16, and nothing past kReadLimit+1 bytes is ever read.
std::string readSome(const std::string& path, bool& present) {
    std::ifstream in(path, std::ios::binary);
    present = static_cast<bool>(in);
    std::string bytes(kReadLimit + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The span points into `text` and is valid only while that string lives unchanged.
std::span<const uint8_t> asBytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string saveFileDamage(const std::string& name, std::span<const uint8_t> bytes) {
    const Kind kind = kindOf(name);
    // Unknown names and empty files never count as damaged; an empty file is the state made at
    // first start.
    if (kind == Kind::kNone || bytes.empty()) return {};
    // A score table is eight 4-byte scores (32 bytes); each mask is 128 bits (16 bytes).
    const std::size_t expected = kind == Kind::kScores ? 32 : 16;
    if (bytes.size() != expected) {
        return std::to_string(bytes.size()) + " bytes where a save file of " +
               std::to_string(expected) + " is expected";
    }
    if (kind == Kind::kScores) {
        for (std::size_t slot = 0; slot < 8; ++slot) {
            int32_t score = 0;
            // Copying the bytes avoids an unaligned read; the score is taken in the machine's byte
            // order.
            std::memcpy(&score, bytes.data() + 4 * slot, 4);
            if (score < 0 || score % 10 != 0)
                return "score " + std::to_string(score) + " in slot " + std::to_string(slot) +
                       " is no score the game writes";
        }
        return {};
    }
    // Bits the game never sets: achievements 15 and above, missions 8 and above.
    const std::size_t firstUnused = kind == Kind::kAchievements ? 15 : 8;
    for (std::size_t bit = firstUnused; bit < 128; ++bit) {
        if ((bytes[bit / 8] >> (bit % 8)) & 1) return "bit " + std::to_string(bit) + " is set";
    }
    return {};
}

// What of a damaged file the game can use: its leading bytes (up to the
// file's size) with everything the game never writes cleared.
std::string usablePart(Kind kind, const std::string& damaged) {
    const std::size_t expected = kind == Kind::kScores ? 32 : 16;
    std::string kept = damaged.substr(0, expected);
    std::string padded = kept + std::string(expected - kept.size(), '\0');
    if (kind == Kind::kScores) {
        for (std::size_t slot = 0; slot < 8; ++slot) {
            int32_t score = 0;
            std::memcpy(&score, padded.data() + 4 * slot, 4);
            if (score < 0 || score % 10 != 0) score = 0;
            std::memcpy(padded.data() + 4 * slot, &score, 4);
        }
    } else {
        const std::size_t firstUnused = kind == Kind::kAchievements ? 15 : 8;
        for (std::size_t bit = firstUnused; bit < 128; ++bit)
            padded[bit / 8] = static_cast<char>(padded[bit / 8] & ~(1 << (bit % 8)));
    }
    return padded.substr(0, kept.size());
}

std::size_t readCheckedSaveFile(const std::string& name, const std::string& path, void* out,
                                std::size_t size) {
    bool present = false;
    std::string bytes = readSome(path, present);
    // A missing file answers 0 and leaves `out` untouched.
    if (!present) return 0;
    const std::string damage = saveFileDamage(name, asBytes(bytes));
    if (!damage.empty()) {
        // Each damaged file is kept under a name of its own (an earlier one is
        // never replaced); only a kept file is removed or written over.
        std::string why;
        const std::string keptAs = atomicfile::writeNewFile(path + ".bad", bytes, &why);
        std::error_code error;
        // The original is removed only when a kept copy exists, and writeNewFile answers the name
        // it used, or empty on failure.
        if (!keptAs.empty()) std::filesystem::remove(path, error);
        std::string cloud;
        // The cloud copy is used only when it reads as non-empty and sound. If the damaged file
        // was kept aside, the cloud copy must also be written to the path; if not, the damaged
        // file stays on disk and the cloud bytes serve this read alone.
        const bool fromCloud = SteamManager::instance().readCloudFile(name, cloud) &&
                               !cloud.empty() && saveFileDamage(name, asBytes(cloud)).empty() &&
                               (keptAs.empty() || atomicfile::writeFile(path, cloud));
        std::string said = "Save file " + path + " is damaged (" + damage + ")";
        said += keptAs.empty() ? ", not kept aside (" + why + ")" : ", kept as " + keptAs;
        said += fromCloud ? "; took its cloud copy" : "; what the game can use of it is kept";
        shell::logWarning(said);
        // The usable part is not written back; it serves this read only.
        bytes = fromCloud ? cloud : usablePart(kindOf(name), bytes);
    }
    // At most `size` bytes are copied, and the count copied is the answer.
    const std::size_t n = std::min(size, bytes.size());
    std::memcpy(out, bytes.data(), n);
    return n;
}

}  // namespace menus
