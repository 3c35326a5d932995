#include "platform/steam/SteamStore.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>

#include <json/json.h>

#include "platform/files/PrintableText.h"

namespace steamstub {

namespace {

// What a field reader throws at a bad field; caught by the record that holds
// it, which is then left out.
struct Bad : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// 64-bit values are written as decimal text: JSON readers differ on integers
// above 2^53.
Json::Value u64Text(uint64_t value) {
    return Json::Value(std::to_string(value));
}

// Accepts only a JSON string made entirely of decimal digits. from_chars refuses a sign, spaces or
// a value above 2^64-1, and the end check refuses trailing bytes. So "42" gives 42, while "42x",
// "-1" and "18446744073709551616" throw Bad.
uint64_t readU64(const Json::Value& object, const char* key) {
    const Json::Value& value = object[key];
    if (!value.isString()) throw Bad(std::string("\"") + key + "\" is not a number text");
    const std::string text = value.asString();
    uint64_t result = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw Bad(std::string("\"") + key + "\" is not a 64-bit number");
    }
    return result;
}

// Unlike the 64-bit fields, timestamps are stored as plain JSON numbers, so this wants a number,
// not text.
int64_t readI64(const Json::Value& object, const char* key) {
    const Json::Value& value = object[key];
    if (!value.isInt64()) throw Bad(std::string("\"") + key + "\" is not an integer");
    return value.asInt64();
}

// Takes the value itself rather than an object and key, so it also serves array elements such as a
// leaderboard entry's details.
int32_t readI32(const Json::Value& value, const char* what) {
    if (!value.isInt()) throw Bad(std::string(what) + " is not a 32-bit integer");
    return value.asInt();
}

// Only JSON true or false passes; 0, 1 or "true" throw Bad.
bool readBool(const Json::Value& value, const char* what) {
    if (!value.isBool()) throw Bad(std::string(what) + " is not true or false");
    return value.asBool();
}

// maxLength is a byte count, since isStoreName compares the string's size.
std::string readName(const Json::Value& value, const char* what, std::size_t maxLength) {
    if (!value.isString()) throw Bad(std::string(what) + " is not a text");
    std::string text = value.asString();
    if (!isStoreName(text, maxLength)) {
        throw Bad(std::string(what) + " is empty, too long, not UTF-8 or holds a zero byte");
    }
    return text;
}

// A name for the log: its printable form, cut at 64 bytes.
std::string shown(std::string_view name) {
    return files::printableText(name, 64);
}

// Fills a store that readStoreText has just reset, one section at a time. Every record it drops or
// repairs adds a line to the shared problem list. readStoreText counts those lines to tell a clean
// file from a salvaged one.
class StoreReader {
public:
    StoreReader(Store& store, std::vector<std::string>& problems)
        : store_(store), problems_(problems) {}

    // The sections do not depend on each other. A missing or mistyped section leaves only its own
    // part of the store as it was after the reset.
    void read(const Json::Value& root) {
        readUser(root);
        readUsers(root);
        readCloud(root);
        readAchievements(root);
        readStats(root);
        readBoards(root);
    }

private:
    void problem(std::string text) { problems_.push_back(std::move(text)); }

    // The section `key` of `object` when it has the type; otherwise a problem
    // and null.
    const Json::Value* section(const Json::Value& object, const char* key, Json::ValueType type) {
        // find returns null for an absent member instead of a null value. A member of the wrong
        // kind, such as "users": {}, is reported the same way and its section is skipped.
        const Json::Value* value = object.find(key, key + std::strlen(key));
        if (value == nullptr || value->type() != type) {
            problem(std::string("\"") + key + "\" is missing or has the wrong type; left empty");
            return nullptr;
        }
        return value;
    }

    // A counter: its stored value, or 1 with a problem (raised below to what
    // the records need).
    uint64_t counter(const Json::Value& object, const char* key) {
        // Falls back to 1, not 0, because 0 is never a valid id, handle or order: records holding
        // 0 are left out and boardByHandle never matches it. cover then raises the counter above
        // the numbers the records use.
        try {
            const uint64_t value = readU64(object, key);
            if (value != 0) return value;
            problem(std::string("\"") + key + "\" is 0; counted from the records");
        } catch (const Bad& bad) {
            problem(std::string(bad.what()) + "; counted from the records");
        }
        return 1;
    }

    // Makes `counter` lie above `number`; false when no counter can (the
    // number is 2^64-1).
    bool cover(uint64_t& counter, uint64_t number, const char* what) {
        // Example: counter 5 and number 7 add a problem and set the counter to 8; number 4 changes
        // nothing. Number 2^64-1 cannot be covered, and takeNumber never hands it out, so the
        // caller drops that record.
        if (number < counter) return true;
        if (number == UINT64_MAX) return false;
        problem(std::string(what) + " " + std::to_string(number) +
                " is not below its counter; the counter is raised");
        counter = number + 1;
        return true;
    }

    // Any bad field clears both the id and the name, even when the id itself was good. An id of 0
    // with an empty name is the state the problem message calls making a new user.
    void readUser(const Json::Value& root) {
        const Json::Value* user = section(root, "user", Json::objectValue);
        if (user == nullptr) return;
        try {
            const uint64_t id = readU64(*user, "id");
            if (id == 0) throw Bad("the user id is 0");
            store_.userId = id;
            store_.personaName =
                readName((*user)["personaName"], "the persona name", kMaxNameLength);
        } catch (const Bad& bad) {
            problem(std::string("the user: ") + bad.what() + "; a new user is made");
            store_.userId = 0;
            store_.personaName.clear();
        }
    }

    // For a repeated id, the first record is kept and later ones are left out. The name and the
    // friend flag are read before emplace, so a bad field throws before anything is inserted.
    void readUsers(const Json::Value& root) {
        const Json::Value* users = section(root, "users", Json::arrayValue);
        if (users == nullptr) return;
        Json::ArrayIndex index = 0;
        for (const Json::Value& known : *users) {
            const Json::ArrayIndex at = index++;
            // The bound counts array positions, not accepted users, so records that were left out
            // still use up places.
            if (at >= kMaxBoardEntries) {
                problem("more than " + std::to_string(kMaxBoardEntries) +
                        " known users; the rest are left out");
                break;
            }
            try {
                if (!known.isObject()) throw Bad("not an object");
                const uint64_t id = readU64(known, "id");
                if (id == 0) throw Bad("its id is 0");
                KnownUser entry{readName(known["name"], "its name", kMaxNameLength),
                                readBool(known["friend"], "\"friend\"")};
                if (!store_.users.emplace(id, std::move(entry)).second)
                    throw Bad("its id " + std::to_string(id) + " appears twice");
            } catch (const Bad& bad) {
                problem("known user " + std::to_string(at) + ": " + bad.what() + "; left out");
            }
        }
    }

    // Both switches share one try block. If "enabledForApp" is bad after "enabledForAccount" was
    // read, the catch still sets both back to true.
    void readCloud(const Json::Value& root) {
        const Json::Value* cloud = section(root, "cloud", Json::objectValue);
        if (cloud == nullptr) return;
        try {
            store_.cloudForAccount =
                readBool((*cloud)["enabledForAccount"], "\"enabledForAccount\"");
            store_.cloudForApp = readBool((*cloud)["enabledForApp"], "\"enabledForApp\"");
        } catch (const Bad& bad) {
            problem(std::string("the cloud switches: ") + bad.what() + "; both on");
            store_.cloudForAccount = store_.cloudForApp = true;
        }
        try {
            // On failure the quota keeps the value that the reset Store{} gave it.
            store_.quota = readU64(*cloud, "quota");
        } catch (const Bad& bad) {
            problem(std::string(bad.what()) + "; the quota is 16 MiB");
        }
        store_.nextFileId = counter(*cloud, "nextFileId");
        const Json::Value* files = section(*cloud, "files", Json::arrayValue);
        if (files == nullptr) return;
        std::set<uint64_t> ids;
        for (const Json::Value& file : *files) {
            // Unlike the known users, this bound counts only accepted files.
            if (store_.cloud.size() >= kMaxCloudFiles) {
                problem("more than " + std::to_string(kMaxCloudFiles) +
                        " cloud files; the rest are left out");
                break;
            }
            // The log label is set before the name is checked, so a problem line can name the file
            // even when the name itself is the fault; a name that is not a string shows as empty
            // quotes.
            std::string name = "a cloud file";
            try {
                if (!file.isObject()) throw Bad("not an object");
                name = "cloud file \"" +
                       shown(file["name"].isString() ? file["name"].asString() : std::string()) +
                       "\"";
                const std::string key = readName(file["name"], "its name", kMaxCloudNameLength);
                CloudFile entry{readI64(file, "timestamp"), readU64(file, "size"),
                                readU64(file, "fileId")};
                // ids covers only this read, so the first file holding a number keeps it and later
                // ones are left out.
                if (entry.fileId == 0) throw Bad("its number is 0");
                if (!ids.insert(entry.fileId).second) throw Bad("its number is another's");
                if (entry.size > INT32_MAX) throw Bad("it is larger than 2 GiB");
                if (store_.cloud.count(key) != 0) throw Bad("its name appears twice");
                // cover runs after every other check, so a record that is left out never raises
                // nextFileId.
                if (!cover(store_.nextFileId, entry.fileId, "a cloud file number"))
                    throw Bad("its number is 2^64-1");
                store_.cloud.emplace(key, entry);
            } catch (const Bad& bad) {
                problem(name + ": " + bad.what() + "; left out");
            }
        }
        // The files the store holds stay, within a quota large enough for them.
        if (store_.cloudUsed() > store_.quota) {
            problem("the cloud files exceed the quota; the quota is raised to their size");
            store_.quota = store_.cloudUsed();
        }
    }

    // Reads each member of the object section `key` into `into` with `read`
    // (which throws Bad for a member to leave out), up to the bound.
    template <class Map, class Read>
    void readNamed(const Json::Value& root, const char* key, const char* what, Map& into,
                   Read read) {
        // Serves both achievements and stats. Every member name must pass readName, whose result
        // is thrown away because only its throw matters. The bound reuses kMaxCloudFiles and
        // counts accepted members only.
        const Json::Value* object = section(root, key, Json::objectValue);
        if (object == nullptr) return;
        for (const std::string& name : object->getMemberNames()) {
            if (into.size() >= kMaxCloudFiles) {
                problem(std::string("too many ") + key + "; the rest are left out");
                break;
            }
            try {
                readName(Json::Value(name), "its name", kMaxNameLength);
                // C++17 evaluates the right side of an assignment first. A read that throws
                // therefore never leaves a default entry under name.
                into[name] = read((*object)[name]);
            } catch (const Bad& bad) {
                problem(std::string(what) + " \"" + shown(name) + "\": " + bad.what() +
                        "; left out");
            }
        }
    }

    void readAchievements(const Json::Value& root) {
        readNamed(root, "achievements", "achievement", store_.achievements,
                  [](const Json::Value& value) { return readBool(value, "its value"); });
    }

    // A stat is either a 32-bit integer or an object {"float": number}, which matches the two
    // forms storeToJson writes.
    void readStats(const Json::Value& root) {
        readNamed(root, "stats", "stat", store_.stats, [](const Json::Value& value) {
            Stat stat;
            if (value.isInt()) {
                stat.intValue = value.asInt();
            } else if (value.isObject() && value["float"].isDouble()) {
                // Only what a float holds: a larger value would become
                // infinite and could not be written back.
                const double number = value["float"].asDouble();
                // Example: 1e39 is above FLT_MAX (about 3.4e38), so that stat is left out rather
                // than turned into an infinite float.
                if (!std::isfinite(number) || std::fabs(number) > static_cast<double>(FLT_MAX))
                    throw Bad("its float value is beyond float range");
                stat.isFloat = true;
                stat.floatValue = static_cast<float>(number);
            } else {
                throw Bad("it is neither an integer nor a float");
            }
            return stat;
        });
    }

    // Both counters are read first, even when the board list is missing, because cover raises them
    // as handles and entry orders are read.
    void readBoards(const Json::Value& root) {
        store_.nextBoardHandle = counter(root, "nextBoardHandle");
        store_.nextOrder = counter(root, "nextOrder");
        const Json::Value* boards = section(root, "leaderboards", Json::arrayValue);
        if (boards == nullptr) return;
        for (const Json::Value& item : *boards) {
            if (store_.boards.size() >= kMaxCloudFiles) {
                problem("too many leaderboards; the rest are left out");
                break;
            }
            std::string name = "a leaderboard";
            try {
                if (!item.isObject()) throw Bad("not an object");
                Board board;
                board.name = readName(item["name"], "its name", kMaxNameLength);
                name = "leaderboard \"" + shown(board.name) + "\"";
                board.handle = readU64(item, "handle");
                if (board.handle == 0) throw Bad("its handle is 0");
                // boardByHandle searches only the boards already accepted, so the first board with
                // a handle keeps it.
                if (store_.boardByHandle(board.handle) != nullptr)
                    throw Bad("its handle is another's");
                if (store_.boards.count(board.name) != 0) throw Bad("its name appears twice");
                if (!cover(store_.nextBoardHandle, board.handle, "a leaderboard handle"))
                    throw Bad("its handle is 2^64-1");
                const Json::Value* entries = section(item, "entries", Json::arrayValue);
                // A missing or mistyped entry list adds a problem but keeps the board with no
                // entries. Entries are read only after all of the board's own checks, and the
                // board's name is already known to be new, so the emplace below cannot fail and
                // every counted order belongs to a kept board.
                if (entries != nullptr) readEntries(*entries, board, name);
                store_.boards.emplace(board.name, std::move(board));
            } catch (const Bad& bad) {
                problem(name + ": " + bad.what() + "; left out");
            }
        }
    }

    // Entries go in through insertRanked, so the board ends up ranked whatever order the file
    // lists them in. The bound counts accepted entries, and the first entry for a user wins.
    void readEntries(const Json::Value& entries, Board& board, const std::string& name) {
        Json::ArrayIndex index = 0;
        for (const Json::Value& row : entries) {
            const Json::ArrayIndex at = index++;
            if (board.entries.size() >= kMaxBoardEntries) {
                problem(name + " has too many entries; the rest are left out");
                break;
            }
            try {
                if (!row.isObject()) throw Bad("not an object");
                BoardEntry entry;
                entry.user = readU64(row, "user");
                if (entry.user == 0) throw Bad("its user id is 0");
                entry.score = readI32(row["score"], "its score");
                entry.order = readU64(row, "order");
                const Json::Value& details = row["details"];
                if (!details.isArray()) throw Bad("its details are not a list");
                // At most 64 details are kept per entry; a longer list drops the whole entry, not
                // just its extra details.
                if (details.size() > 64) throw Bad("it has more than 64 details");
                for (const Json::Value& detail : details) {
                    entry.details.push_back(readI32(detail, "a detail"));
                }
                const bool twice =
                    std::any_of(board.entries.begin(), board.entries.end(),
                                [&](const BoardEntry& e) { return e.user == entry.user; });
                if (twice) throw Bad("its user has an entry already");
                if (!cover(store_.nextOrder, entry.order, "an entry's order"))
                    throw Bad("its order is 2^64-1");
                insertRanked(board, std::move(entry));
            } catch (const Bad& bad) {
                problem(name + ", entry " + std::to_string(at) + ": " + bad.what() + "; left out");
            }
        }
    }

    Store& store_;
    std::vector<std::string>& problems_;
};

}  // namespace

// The sum of the byte sizes of all cloud files.
uint64_t Store::cloudUsed() const {
    uint64_t used = 0;
    for (const auto& [name, file] : cloud) used += file.size;
    return used;
}

// A linear scan over all boards. Handle 0 never matches, even if some board held it.
Board* Store::boardByHandle(uint64_t handle) {
    for (auto& [name, board] : boards) {
        if (handle != 0 && board.handle == handle) return &board;
    }
    return nullptr;
}

// Inserts before the first entry that ranks lower: one with a lower score, or an equal score and a
// larger order. So higher scores come first, and among equal scores the earlier order comes first.
// Example: with [(100, order 2), (50, order 1)], an entry of 50 with order 3 goes last, and 50
// with order 0 goes before (50, order 1).
void insertRanked(Board& board, BoardEntry entry) {
    const auto place =
        std::find_if(board.entries.begin(), board.entries.end(), [&](const BoardEntry& e) {
            return e.score < entry.score || (e.score == entry.score && e.order > entry.order);
        });
    board.entries.insert(place, std::move(entry));
}

std::string storeToJson(const Store& store) {
    Json::Value root(Json::objectValue);
    // 1 is the only version readStoreText accepts.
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
        // Written as a number, not text, because readI64 requires a number.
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
            // Widening a float to double is exact, so reading it back with static_cast<float>
            // gives the same float.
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

// The store is reset first, so every return leaves either an empty store or exactly what was
// salvaged. The size check runs before any parsing.
StoreRead readStoreText(const std::string& text, Store& store, std::vector<std::string>& problems) {
    store = Store{};
    if (text.size() > kMaxStoreBytes) {
        problems.push_back("the store file is larger than " + std::to_string(kMaxStoreBytes) +
                           " bytes");
        return StoreRead::kUnreadable;
    }
    Json::CharReaderBuilder builder;
    // strictMode makes the reader refuse anything outside plain JSON, such as comments. A
    // stackLimit of 64 caps nesting depth, and going past it throws into the catch below.
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder["stackLimit"] = 64;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string parseError;
    try {
        // The reader throws past its nesting limit instead of answering false.
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &parseError)) {
            problems.push_back("not JSON: " + parseError);
            return StoreRead::kUnreadable;
        }
        if (!root.isObject()) {
            problems.push_back("the top level is not an object");
            return StoreRead::kUnreadable;
        }
        const Json::Value& version = root["version"];
        if (!version.isInt64() || version.asInt64() != 1) {
            problems.push_back("unknown store version");
            return StoreRead::kUnreadable;
        }
        // Compares against the count from before the read because the caller's list may already
        // hold lines. Any new line makes the result kSalvaged.
        const std::size_t before = problems.size();
        StoreReader(store, problems).read(root);
        return problems.size() == before ? StoreRead::kClean : StoreRead::kSalvaged;
    } catch (const std::exception& other) {
        // Resets again so that an exception during the section reads never leaves a half-filled
        // store.
        store = Store{};
        problems.push_back(std::string("unreadable: ") + other.what());
        return StoreRead::kUnreadable;
    }
}

// The strict form: even a salvageable file counts as failure, and error gets the first problem, or
// "unreadable" when the list is empty.
bool storeFromJson(const std::string& text, Store& store, std::string& error) {
    std::vector<std::string> problems;
    if (readStoreText(text, store, problems) == StoreRead::kClean) return true;
    error = problems.empty() ? std::string("unreadable") : problems.front();
    return false;
}

// Rejects bad lead bytes (0x80–0xBF and 0xF8–0xFF), truncated sequences, overlong forms,
// surrogates and values above U+10FFFF. Example: C0 80 decodes to 0, below least 0x80, so it is
// refused as overlong. ED A0 80 decodes to U+D800 and F4 90 80 80 to 0x110000; both are refused.
bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        uint32_t code = 0;
        uint32_t least = 0;
        if ((c & 0xE0) == 0xC0) {
            length = 2, code = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, code = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, code = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // Checks that the whole sequence fits before reading any continuation byte.
        if (text.size() - i < static_cast<std::size_t>(length)) return false;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

// The length limit is in bytes. An embedded zero byte is refused even though it is valid UTF-8.
bool isStoreName(std::string_view text, std::size_t maxLength) {
    return !text.empty() && text.size() <= maxLength && text.find('\0') == std::string_view::npos &&
           isValidUtf8(text);
}

// Cuts to at most maxLength bytes without splitting a character. Example: "héllo" (é is C3 A9)
// with maxLength 2: text[2] is the continuation byte A9, so end steps back to 1 and the result is
// "h". When text[end] starts a character, the cut is exactly maxLength.
std::string cutToLength(std::string text, std::size_t maxLength) {
    if (text.size() <= maxLength) return text;
    std::size_t end = maxLength;
    // Back to the first byte of the character that would be split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// Hands out the counter's current value and advances it. It refuses at 2^64-1, so the counter
// never wraps back to 0 and 2^64-1 is never given as a number.
bool takeNumber(uint64_t& counter, uint64_t& number) {
    if (counter == UINT64_MAX) return false;
    number = counter++;
    return true;
}

}  // namespace steamstub
