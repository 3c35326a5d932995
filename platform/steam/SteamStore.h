// The stand-in's persistent store: what store.json holds, its reading (every
// field checked, sizes bounded) and its writing (whole file, atomically).
// Cloud file bytes live beside it in "cloud/<id>.bin", named by a number the
// store hands out, never by the cloud name.
//
// The rule between the two: whatever the reader accepts, the writer writes
// back as a text that the reader accepts again and reads to the same store.
// So every text the store keeps (names) is valid UTF-8, float stats lie in
// float range, and a number counter that has reached 2^64-1 hands out no more
// numbers (the operation that needs one is refused) instead of wrapping.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace steamstub {

struct CloudFile {
    int64_t timestamp = 0;
    uint64_t size = 0;
    uint64_t fileId = 0;
};

struct BoardEntry {
    uint64_t user = 0;
    int32_t score = 0;
    std::vector<int32_t> details;
    // Upload order: of equal scores the earlier ranks first.
    uint64_t order = 0;
};

struct Board {
    std::string name;
    uint64_t handle = 0;
    // Ranked: higher score first, then earlier upload.
    std::vector<BoardEntry> entries;
};

struct KnownUser {
    std::string name;
    bool isFriend = false;
};

struct Stat {
    bool isFloat = false;
    int32_t intValue = 0;
    float floatValue = 0;
};

struct Store {
    uint64_t userId = 0;
    std::string personaName;
    std::map<uint64_t, KnownUser> users;
    bool cloudForAccount = true;
    bool cloudForApp = true;
    uint64_t quota = 16ull << 20;
    std::map<std::string, CloudFile> cloud;
    uint64_t nextFileId = 1;
    std::map<std::string, bool> achievements;
    std::map<std::string, Stat> stats;
    std::map<std::string, Board> boards;
    uint64_t nextBoardHandle = 1;
    uint64_t nextOrder = 1;

    uint64_t cloudUsed() const;
    // The board with `handle`, or null.
    Board* boardByHandle(uint64_t handle);
};

inline constexpr std::size_t kMaxStoreBytes = 16u << 20;
inline constexpr std::size_t kMaxCloudNameLength = 260;
inline constexpr std::size_t kMaxNameLength = 128;
inline constexpr std::size_t kMaxCloudFiles = 10000;
inline constexpr std::size_t kMaxBoardEntries = 100000;

// Puts `entry` at its place by score and order.
void insertRanked(Board& board, BoardEntry entry);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isValidUtf8(std::string_view text);
// A name the store keeps: 1 to `maxLength` bytes of valid UTF-8 without a
// zero byte.
bool isStoreName(std::string_view text, std::size_t maxLength);
// `text` cut to at most `maxLength` bytes without splitting a character.
std::string cutToLength(std::string text, std::size_t maxLength);

// Takes the next number of a counter; false, with the counter left alone,
// once it has reached 2^64-1.
bool takeNumber(uint64_t& counter, uint64_t& number);

// store.json's text for `store`.
std::string storeToJson(const Store& store);

// What reading store.json found.
enum class StoreRead {
    kClean,     // every field was good
    kSalvaged,  // some records or fields were not: see below
    kUnreadable,
};
// Reads `text` into `store` (which starts empty). A record that is missing a
// field, of the wrong type or out of bounds is left out, a bad counter is
// recomputed from the records, and each such problem is named in `problems`;
// every other record is kept (kSalvaged). A bad user section leaves
// `store.userId` 0 (the caller makes a new user). kUnreadable: nothing could
// be taken (not JSON, not an object, another version, larger than the limit).
StoreRead readStoreText(const std::string& text, Store& store, std::vector<std::string>& problems);
// The strict form: true only when the text was read without any problem;
// otherwise `error` names the first one.
bool storeFromJson(const std::string& text, Store& store, std::string& error);

}  // namespace steamstub
