#include "platform/steam/SteamStore.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include <json/json.h>

namespace steamstub {

namespace {

// What the reader throws at the first bad field; caught in storeFromJson.
struct Damaged : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// 64-bit values are written as decimal text: JSON readers differ on integers
// above 2^53.
Json::Value u64Text(uint64_t value) {
    return Json::Value(std::to_string(value));
}

uint64_t readU64(const Json::Value& object, const char* key) {
    const Json::Value& value = object[key];
    if (!value.isString()) throw Damaged(std::string("\"") + key + "\" is not a number text");
    const std::string text = value.asString();
    uint64_t result = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw Damaged(std::string("\"") + key + "\" is not a 64-bit number");
    }
    return result;
}

int64_t readI64(const Json::Value& object, const char* key) {
    const Json::Value& value = object[key];
    if (!value.isInt64()) throw Damaged(std::string("\"") + key + "\" is not an integer");
    return value.asInt64();
}

int32_t readI32(const Json::Value& value, const char* what) {
    if (!value.isInt()) throw Damaged(std::string(what) + " is not a 32-bit integer");
    return value.asInt();
}

bool readBool(const Json::Value& object, const char* key) {
    const Json::Value& value = object[key];
    if (!value.isBool()) throw Damaged(std::string("\"") + key + "\" is not true or false");
    return value.asBool();
}

std::string readName(const Json::Value& value, const char* what, std::size_t maxLength) {
    if (!value.isString()) throw Damaged(std::string(what) + " is not a text");
    std::string text = value.asString();
    if (text.empty() || text.size() > maxLength || text.find('\0') != std::string::npos) {
        throw Damaged(std::string(what) + " is empty, too long or holds a zero byte");
    }
    return text;
}

const Json::Value& member(const Json::Value& object, const char* key, Json::ValueType type) {
    const Json::Value& value = object[key];
    if (value.type() != type) throw Damaged(std::string("\"") + key + "\" has the wrong type");
    return value;
}

void readStore(const Json::Value& root, Store& store) {
    if (!root.isObject()) throw Damaged("the top level is not an object");
    if (readI64(root, "version") != 1) throw Damaged("unknown store version");

    const Json::Value& user = member(root, "user", Json::objectValue);
    store.userId = readU64(user, "id");
    if (store.userId == 0) throw Damaged("the user id is 0");
    store.personaName = readName(user["personaName"], "the persona name", kMaxNameLength);

    const Json::Value& users = member(root, "users", Json::arrayValue);
    if (users.size() > kMaxBoardEntries) throw Damaged("too many users");
    for (const Json::Value& known : users) {
        if (!known.isObject()) throw Damaged("a user is not an object");
        const uint64_t id = readU64(known, "id");
        if (id == 0) throw Damaged("a known user's id is 0");
        store.users[id] = {readName(known["name"], "a user name", kMaxNameLength),
                           readBool(known, "friend")};
    }

    const Json::Value& cloud = member(root, "cloud", Json::objectValue);
    store.cloudForAccount = readBool(cloud, "enabledForAccount");
    store.cloudForApp = readBool(cloud, "enabledForApp");
    store.quota = readU64(cloud, "quota");
    store.nextFileId = readU64(cloud, "nextFileId");
    const Json::Value& files = member(cloud, "files", Json::arrayValue);
    if (files.size() > kMaxCloudFiles) throw Damaged("too many cloud files");
    for (const Json::Value& file : files) {
        if (!file.isObject()) throw Damaged("a cloud file is not an object");
        const std::string name = readName(file["name"], "a cloud name", kMaxCloudNameLength);
        CloudFile entry{readI64(file, "timestamp"), readU64(file, "size"), readU64(file, "fileId")};
        if (entry.fileId == 0 || entry.fileId >= store.nextFileId) {
            throw Damaged("a cloud file's number is out of range");
        }
        if (entry.size > store.quota || entry.size > INT32_MAX) {
            throw Damaged("a cloud file is larger than the quota");
        }
        if (!store.cloud.emplace(name, entry).second) throw Damaged("a cloud name appears twice");
    }
    if (store.cloudUsed() > store.quota) throw Damaged("the cloud files exceed the quota");

    const Json::Value& achievements = member(root, "achievements", Json::objectValue);
    if (achievements.size() > kMaxCloudFiles) throw Damaged("too many achievements");
    for (const std::string& name : achievements.getMemberNames()) {
        readName(Json::Value(name), "an achievement name", kMaxNameLength);
        store.achievements[name] = readBool(achievements, name.c_str());
    }

    const Json::Value& stats = member(root, "stats", Json::objectValue);
    if (stats.size() > kMaxCloudFiles) throw Damaged("too many stats");
    for (const std::string& name : stats.getMemberNames()) {
        readName(Json::Value(name), "a stat name", kMaxNameLength);
        const Json::Value& value = stats[name];
        Stat stat;
        if (value.isInt()) {
            stat.intValue = value.asInt();
        } else if (value.isObject() && value["float"].isDouble() &&
                   std::isfinite(value["float"].asDouble())) {
            stat.isFloat = true;
            stat.floatValue = value["float"].asFloat();
        } else {
            throw Damaged("a stat is neither an integer nor a float");
        }
        store.stats[name] = stat;
    }

    const Json::Value& boards = member(root, "leaderboards", Json::arrayValue);
    store.nextBoardHandle = readU64(root, "nextBoardHandle");
    store.nextOrder = readU64(root, "nextOrder");
    if (boards.size() > kMaxCloudFiles) throw Damaged("too many leaderboards");
    for (const Json::Value& item : boards) {
        if (!item.isObject()) throw Damaged("a leaderboard is not an object");
        Board board;
        board.name = readName(item["name"], "a leaderboard name", kMaxNameLength);
        board.handle = readU64(item, "handle");
        if (board.handle == 0 || board.handle >= store.nextBoardHandle ||
            store.boardByHandle(board.handle) != nullptr) {
            throw Damaged("a leaderboard handle is out of range or appears twice");
        }
        const Json::Value& entries = member(item, "entries", Json::arrayValue);
        if (entries.size() > kMaxBoardEntries) throw Damaged("a leaderboard has too many entries");
        for (const Json::Value& row : entries) {
            if (!row.isObject()) throw Damaged("a leaderboard entry is not an object");
            BoardEntry entry;
            entry.user = readU64(row, "user");
            if (entry.user == 0) throw Damaged("a leaderboard entry's user id is 0");
            entry.score = readI32(row["score"], "a score");
            entry.order = readU64(row, "order");
            const Json::Value& details = member(row, "details", Json::arrayValue);
            if (details.size() > 64) throw Damaged("an entry has too many details");
            for (const Json::Value& detail : details) {
                entry.details.push_back(readI32(detail, "a detail"));
            }
            if (entry.order >= store.nextOrder) throw Damaged("an entry's order is out of range");
            const bool twice =
                std::any_of(board.entries.begin(), board.entries.end(),
                            [&](const BoardEntry& e) { return e.user == entry.user; });
            if (twice) throw Damaged("a user appears twice on a leaderboard");
            insertRanked(board, std::move(entry));
        }
        const std::string name = board.name;
        if (!store.boards.emplace(name, std::move(board)).second) {
            throw Damaged("a leaderboard name appears twice");
        }
    }
}

}  // namespace

uint64_t Store::cloudUsed() const {
    uint64_t used = 0;
    for (const auto& [name, file] : cloud) used += file.size;
    return used;
}

Board* Store::boardByHandle(uint64_t handle) {
    for (auto& [name, board] : boards) {
        if (handle != 0 && board.handle == handle) return &board;
    }
    return nullptr;
}

void insertRanked(Board& board, BoardEntry entry) {
    const auto place =
        std::find_if(board.entries.begin(), board.entries.end(), [&](const BoardEntry& e) {
            return e.score < entry.score || (e.score == entry.score && e.order > entry.order);
        });
    board.entries.insert(place, std::move(entry));
}

std::string storeToJson(const Store& store) {
    Json::Value root(Json::objectValue);
    root["version"] = 1;
    root["user"]["id"] = u64Text(store.userId);
    root["user"]["personaName"] = store.personaName;
    root["users"] = Json::Value(Json::arrayValue);
    for (const auto& [id, known] : store.users) {
        Json::Value item(Json::objectValue);
        item["id"] = u64Text(id);
        item["name"] = known.name;
        item["friend"] = known.isFriend;
        root["users"].append(item);
    }
    Json::Value& cloud = root["cloud"];
    cloud["enabledForAccount"] = store.cloudForAccount;
    cloud["enabledForApp"] = store.cloudForApp;
    cloud["quota"] = u64Text(store.quota);
    cloud["nextFileId"] = u64Text(store.nextFileId);
    cloud["files"] = Json::Value(Json::arrayValue);
    for (const auto& [name, file] : store.cloud) {
        Json::Value item(Json::objectValue);
        item["name"] = name;
        item["timestamp"] = Json::Value(static_cast<Json::Int64>(file.timestamp));
        item["size"] = u64Text(file.size);
        item["fileId"] = u64Text(file.fileId);
        cloud["files"].append(item);
    }
    root["achievements"] = Json::Value(Json::objectValue);
    for (const auto& [name, achieved] : store.achievements) root["achievements"][name] = achieved;
    root["stats"] = Json::Value(Json::objectValue);
    for (const auto& [name, stat] : store.stats) {
        if (stat.isFloat) {
            root["stats"][name]["float"] = static_cast<double>(stat.floatValue);
        } else {
            root["stats"][name] = stat.intValue;
        }
    }
    root["nextBoardHandle"] = u64Text(store.nextBoardHandle);
    root["nextOrder"] = u64Text(store.nextOrder);
    root["leaderboards"] = Json::Value(Json::arrayValue);
    for (const auto& [name, board] : store.boards) {
        Json::Value item(Json::objectValue);
        item["name"] = name;
        item["handle"] = u64Text(board.handle);
        item["entries"] = Json::Value(Json::arrayValue);
        for (const BoardEntry& entry : board.entries) {
            Json::Value row(Json::objectValue);
            row["user"] = u64Text(entry.user);
            row["score"] = entry.score;
            row["order"] = u64Text(entry.order);
            row["details"] = Json::Value(Json::arrayValue);
            for (int32_t detail : entry.details) row["details"].append(detail);
            item["entries"].append(row);
        }
        root["leaderboards"].append(item);
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = " ";
    return Json::writeString(writer, root);
}

bool storeFromJson(const std::string& text, Store& store, std::string& error) {
    if (text.size() > kMaxStoreBytes) {
        error = "the store file is larger than " + std::to_string(kMaxStoreBytes) + " bytes";
        return false;
    }
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder["stackLimit"] = 64;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string parseError;
    try {
        // The reader throws past its nesting limit instead of answering false.
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &parseError)) {
            error = "not JSON: " + parseError;
            return false;
        }
        readStore(root, store);
    } catch (const Damaged& damaged) {
        error = damaged.what();
        return false;
    } catch (const std::exception& other) {
        error = std::string("unreadable: ") + other.what();
        return false;
    }
    return true;
}

}  // namespace steamstub
