// The stand-in's persistent store: what store.json holds, its reading (every
// field checked, sizes bounded) and its writing (whole file, atomically).
// Cloud file bytes live beside it in "cloud/<id>.bin", named by a number the
// store hands out, never by the cloud name.
#pragma once

#include <cstdint>
#include <map>
#include <string>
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

// store.json's text for `store`.
std::string storeToJson(const Store& store);
// Reads `text` into `store`; false with `error` set when anything is missing,
// of the wrong type or out of bounds (`store` is then unspecified).
bool storeFromJson(const std::string& text, Store& store, std::string& error);

}  // namespace steamstub
