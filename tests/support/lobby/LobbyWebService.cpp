/*
 * Simulates a lobby web service on top of an HttpsTestServer. Fixed routes for the server list,
 * lobby creation and matchmaking are registered at construction, and each lobby and member gets
 * its own routes as it is created. Lobbies, members, tokens, server addresses and injected faults
 * all live under one mutex that every route and hook takes. Hooks called by an attached
 * multiplayer server change the same lobbies the routes serve. Each route first uses up an
 * injected fault, then checks the bearer token, then validates the JSON body before changing
 * anything.
 */
#include "tests/support/lobby/LobbyWebService.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>

#include <json/json.h>

namespace tdtest {

namespace {

// Lobbies are looked up by the low 56 bits of the id, so an id carrying a tag in its top byte,
// like the one UserIdOfMember adds, finds the same lobby: (2 << 56) | 5 looks up 5.
constexpr std::uint64_t kRealIdMask = (std::uint64_t{1} << 56) - 1;

std::string Write(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    // Empty indentation writes compact single-line JSON.
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

bool Read(const std::string& text, Json::Value& out) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // Valid JSON whose top level is not an object also counts as unreadable.
    return reader->parse(text.data(), text.data() + text.size(), &out, &errors) && out.isObject();
}

ScriptedResponse Error(int status, const char* error) {
    return ScriptedResponse::Json(status, std::string("{\"error\":\"") + error + "\"}");
}

// Ids go out as decimal strings, and the member's data as properties.
Json::Value MemberJson(const LobbyServiceMember& member) {
    Json::Value out(Json::objectValue);
    out["id"] = std::to_string(member.memberId);
    out["user_id"] = std::to_string(member.userId);
    Json::Value properties(Json::objectValue);
    for (const auto& [key, value] : member.data) properties[key] = value;
    out["properties"] = properties;
    return out;
}

Json::Value LobbyJson(const LobbyServiceLobby& lobby) {
    Json::Value out(Json::objectValue);
    out["id"] = std::to_string(lobby.id);
    out["member_max_count"] = lobby.maxMembers;
    Json::Value members(Json::arrayValue);
    for (const LobbyServiceMember& member : lobby.members) {
        if (member.memberId == lobby.owner) out["owner_member"] = MemberJson(member);
        members.append(MemberJson(member));
    }
    // If the owner is no longer a member, owner_member still appears, with the owner's id, user_id
    // "0" and no properties.
    if (!out.isMember("owner_member")) {
        LobbyServiceMember none;
        none.memberId = lobby.owner;
        out["owner_member"] = MemberJson(none);
    }
    out["members"] = members;
    // server_address is left out until a server address has been set for the lobby.
    if (!lobby.serverAddress.empty()) out["server_address"] = lobby.serverAddress;
    Json::Value data(Json::objectValue);
    for (const auto& [key, value] : lobby.data) data[key] = value;
    out["matchmaking"] = data;
    return out;
}

// Applies {k: "v" | null}; false when a value is neither.
bool ApplyChanges(const Json::Value& changes, std::map<std::string, std::string>& data) {
    // Every value is checked before any is applied, so a rejected change leaves data untouched. A
    // missing field reads as null, which is not an object, and is rejected.
    if (!changes.isObject()) return false;
    for (const std::string& key : changes.getMemberNames()) {
        if (!changes[key].isString() && !changes[key].isNull()) return false;
    }
    for (const std::string& key : changes.getMemberNames()) {
        // A null value deletes the key; a string sets it, adding the key if it is new.
        if (changes[key].isNull()) {
            data.erase(key);
        } else {
            data[key] = changes[key].asString();
        }
    }
    return true;
}

// Accepts only a complete base-10 number: "42" and "-7" pass, while "", "4x" and " " fail.
bool ParseInteger(const std::string& text, long long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    return end != nullptr && *end == '\0';
}

template <class T>
bool Compare(const std::string& type, const T& have, const T& want) {
    // Strings compare as text, so "10" < "9"; integers compare as numbers. An unknown type matches
    // nothing.
    if (type == "eq") return have == want;
    if (type == "ne") return have != want;
    if (type == "gt") return have > want;
    if (type == "ge") return have >= want;
    if (type == "lt") return have < want;
    if (type == "le") return have <= want;
    return false;
}

// Whether one comparing filter keeps the lobby; near-value filters keep all.
bool Keeps(const Json::Value& filter, const LobbyServiceLobby& lobby) {
    const std::string type = filter["type"].asString();
    if (type == "~c") return true;
    // A lobby without the key fails every comparing filter.
    const auto it = lobby.data.find(filter["key"].asString());
    if (it == lobby.data.end()) return false;
    // A string value compares as text. An integer value needs the lobby's value to parse as an
    // integer, or the lobby is dropped. Example: {key: "level", type: "gt", value: 5} keeps level
    // "7" and drops "abc".
    if (filter["value"].isString()) return Compare(type, it->second, filter["value"].asString());
    long long have = 0;
    if (!ParseInteger(it->second, have)) return false;
    return Compare(type, have, static_cast<long long>(filter["value"].asInt64()));
}

bool ValidFilter(const Json::Value& filter) {
    static const char* const kTypes[] = {"eq", "ne", "gt", "ge", "lt", "le", "~c"};
    if (!filter.isObject() || !filter["key"].isString() || !filter["type"].isString()) {
        return false;
    }
    const std::string type = filter["type"].asString();
    if (std::none_of(std::begin(kTypes), std::end(kTypes),
                     [&](const char* t) { return type == t; })) {
        return false;
    }
    // A near-value filter needs an integer target; comparing filters take a string or an integer.
    if (type == "~c") return filter["value"].isInt();
    return filter["value"].isString() || filter["value"].isInt();
}

}  // namespace

// The routes capture this; per-lobby routes are added later as lobbies appear.
LobbyWebService::LobbyWebService(HttpsTestServer& server) : server_(server) {
    server_.Route("GET", "servers", [this](const RecordedRequest& r) { return Servers(r); });
    server_.Route("POST", "lobbies", [this](const RecordedRequest& r) { return Create(r); });
    server_.Route("POST", "lobbies/matchmaking",
                  [this](const RecordedRequest& r) { return List(r); });
}

LobbyWebService::~LobbyWebService() {
    for (mp_test::ScriptedMultiplayerServer* server : attached_) server->SetDirectory(nullptr);
}

void LobbyWebService::AttachServer(mp_test::ScriptedMultiplayerServer& server) {
    server.SetDirectory(this);
    std::lock_guard<std::mutex> lock(mutex_);
    attached_.push_back(&server);
    serverAddresses_.push_back("127.0.0.1:" + std::to_string(server.GetAddress().GetPort()));
}

void LobbyWebService::AddServerAddress(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    serverAddresses_.push_back(address);
}

void LobbyWebService::BindToken(const std::string& accessToken, std::uint64_t userId) {
    std::lock_guard<std::mutex> lock(mutex_);
    tokens_[accessToken] = userId;
}

void LobbyWebService::SetFault(LobbyRoute route, LobbyFault fault, int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    // count is how many requests the fault hits: a negative count never runs out and 0 turns the
    // fault off. It replaces any earlier fault on the route.
    faults_[route] = FaultState{fault, count};
}

std::vector<LobbyServiceLobby> LobbyWebService::Lobbies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<LobbyServiceLobby> out;
    for (const auto& [id, lobby] : lobbies_) out.push_back(lobby);
    return out;
}

std::optional<LobbyServiceLobby> LobbyWebService::Find(std::uint64_t lobbyId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = lobbies_.find(lobbyId & kRealIdMask);
    if (it == lobbies_.end()) return std::nullopt;
    return it->second;
}

std::uint64_t LobbyWebService::AddLobby(std::uint32_t maxMembers, std::uint64_t ownerUserId,
                                        const std::string& serverAddress,
                                        std::map<std::string, std::string> data) {
    // Builds a lobby the way Create does, but with no token check and with a preset server address
    // and data, so with a non-empty address the lobby is listed at once. Ids come from the same
    // counters.
    std::lock_guard<std::mutex> lock(mutex_);
    LobbyServiceLobby lobby;
    lobby.id = nextLobbyId_++;
    lobby.maxMembers = maxMembers;
    lobby.owner = nextMemberId_++;
    lobby.serverAddress = serverAddress;
    lobby.members.push_back(LobbyServiceMember{lobby.owner, ownerUserId, {}});
    lobby.data = std::move(data);
    lobbies_[lobby.id] = lobby;
    // Routes are registered while this mutex is held; the server calls handlers without holding
    // its own lock, so the only nesting is this mutex first, then the server's.
    AddLobbyRoutes(lobby.id);
    AddMemberRoute(lobby.id, lobby.owner);
    return lobby.id;
}

// ---- shared with the multiplayer server ----

bool LobbyWebService::OnServerCreate(std::uint64_t lobbyId, std::uint64_t memberId,
                                     const std::string& serverAddress) {
    // Only the lobby's owner may set the server address, and only once; any other call returns
    // false and changes nothing.
    std::lock_guard<std::mutex> lock(mutex_);
    LobbyServiceLobby* lobby = FindLocked(lobbyId);
    if (lobby == nullptr || lobby->owner != memberId || !lobby->serverAddress.empty()) {
        return false;
    }
    lobby->serverAddress = serverAddress;
    return true;
}

bool LobbyWebService::OnServerJoin(std::uint64_t lobbyId, std::uint64_t memberId) {
    std::lock_guard<std::mutex> lock(mutex_);
    LobbyServiceLobby* lobby = FindLocked(lobbyId);
    return lobby != nullptr &&
           std::any_of(lobby->members.begin(), lobby->members.end(),
                       [&](const LobbyServiceMember& m) { return m.memberId == memberId; });
}

void LobbyWebService::OnServerLeft(std::uint64_t lobbyId, std::uint64_t memberId) {
    std::lock_guard<std::mutex> lock(mutex_);
    LobbyServiceLobby* lobby = FindLocked(lobbyId);
    if (lobby == nullptr) return;
    std::erase_if(lobby->members,
                  [&](const LobbyServiceMember& m) { return m.memberId == memberId; });
    // When the last member leaves, the lobby is erased; its routes stay registered and from then
    // on answer 404. Leaving does not choose a new owner; that comes through OnServerOwnerChanged.
    if (lobby->members.empty()) lobbies_.erase(lobby->id);
}

void LobbyWebService::OnServerOwnerChanged(std::uint64_t lobbyId, std::uint64_t memberId) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Sets the owner without checking membership; an unknown lobby is ignored.
    if (LobbyServiceLobby* lobby = FindLocked(lobbyId)) lobby->owner = memberId;
}

std::uint64_t LobbyWebService::UserIdOfMember(std::uint64_t memberId) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Searches every lobby, since member ids come from one counter across all lobbies; 0 means
    // unknown. Example: the member of user 7 gives (2 << 56) | 7.
    for (const auto& [id, lobby] : lobbies_) {
        for (const LobbyServiceMember& member : lobby.members) {
            if (member.memberId == memberId) {
                return (std::uint64_t{2} << 56) | member.userId;  // the user type's tag
            }
        }
    }
    return 0;
}

// ---- helpers ----

std::optional<ScriptedResponse> LobbyWebService::TakeFault(LobbyRoute route) {
    // Callers hold mutex_. kNone or a used-up count means no fault.
    auto it = faults_.find(route);
    if (it == faults_.end() || it->second.fault == LobbyFault::kNone || it->second.remaining == 0) {
        return std::nullopt;
    }
    if (it->second.remaining > 0) --it->second.remaining;
    switch (it->second.fault) {
        case LobbyFault::kNotFound:
            return Error(404, "not_found");
        case LobbyFault::kConflict:
            return Error(409, "conflict");
        case LobbyFault::kServerError:
            return Error(500, "internal");
        case LobbyFault::kSilent:
            return ScriptedResponse::Silent();
        case LobbyFault::kBroken:
            // kBroken declares a 4096-byte body, sends none of it and closes, so the client sees a
            // truncated answer.
            return ScriptedResponse::Flood(0, 4096);
        case LobbyFault::kNone:
            break;
    }
    return std::nullopt;
}

// Expects exactly "Bearer " followed by a token bound with BindToken; another scheme or an unknown
// token gives no user. Callers hold mutex_.
std::optional<std::uint64_t> LobbyWebService::UserOf(const RecordedRequest& request) const {
    const std::string header = request.Header("Authorization");
    const std::string prefix = "Bearer ";
    if (header.rfind(prefix, 0) != 0) return std::nullopt;
    const auto it = tokens_.find(header.substr(prefix.size()));
    if (it == tokens_.end()) return std::nullopt;
    return it->second;
}

// The caller holds mutex_; the pointer stays valid only while the lock is held and the lobby is
// not erased.
LobbyServiceLobby* LobbyWebService::FindLocked(std::uint64_t lobbyId) {
    const auto it = lobbies_.find(lobbyId & kRealIdMask);
    return it == lobbies_.end() ? nullptr : &it->second;
}

void LobbyWebService::AddLobbyRoutes(std::uint64_t lobbyId) {
    const std::string path = "lobbies/" + std::to_string(lobbyId);
    server_.Route("GET", path,
                  [this, lobbyId](const RecordedRequest& r) { return Get(lobbyId, r); });
    server_.Route("POST", path,
                  [this, lobbyId](const RecordedRequest& r) { return SetData(lobbyId, r); });
    server_.Route("POST", path + "/members",
                  [this, lobbyId](const RecordedRequest& r) { return Join(lobbyId, r); });
}

// Each member has its own data route, so a member id paired with another lobby's id matches no
// route and gets the server's 404.
void LobbyWebService::AddMemberRoute(std::uint64_t lobbyId, std::uint64_t memberId) {
    server_.Route("POST",
                  "lobbies/" + std::to_string(lobbyId) + "/members/" + std::to_string(memberId),
                  [this, lobbyId, memberId](const RecordedRequest& r) {
                      return SetMemberData(lobbyId, memberId, r);
                  });
}

// ---- routes ----

ScriptedResponse LobbyWebService::Servers(const RecordedRequest&) {
    std::lock_guard<std::mutex> lock(mutex_);
    // On every route, faults come before the token check, so a fault fires even for an
    // unauthenticated request; this route needs no token at all.
    if (auto fault = TakeFault(LobbyRoute::kServers)) return *fault;
    Json::Value items(Json::arrayValue);
    for (const std::string& address : serverAddresses_) {
        Json::Value item(Json::objectValue);
        item["address"] = address;
        items.append(item);
    }
    Json::Value body(Json::objectValue);
    body["items"] = items;
    return ScriptedResponse::Json(200, Write(body));
}

ScriptedResponse LobbyWebService::Create(const RecordedRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto fault = TakeFault(LobbyRoute::kCreate)) return *fault;
    const auto user = UserOf(request);
    if (!user) return Error(401, "invalid_token");
    Json::Value body;
    // member_max_count must be an unsigned integer above 0; a string or 0 gets 400.
    if (!Read(request.body, body) || !body["member_max_count"].isUInt() ||
        body["member_max_count"].asUInt() == 0) {
        return Error(400, "invalid_request");
    }
    LobbyServiceLobby lobby;
    lobby.id = nextLobbyId_++;
    lobby.maxMembers = body["member_max_count"].asUInt();
    lobby.owner = nextMemberId_++;
    lobby.members.push_back(LobbyServiceMember{lobby.owner, *user, {}});
    // The new lobby has no server address, so List skips it until OnServerCreate sets one.
    lobbies_[lobby.id] = lobby;
    AddLobbyRoutes(lobby.id);
    AddMemberRoute(lobby.id, lobby.owner);
    return ScriptedResponse::Json(201, Write(LobbyJson(lobby)));
}

ScriptedResponse LobbyWebService::List(const RecordedRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto fault = TakeFault(LobbyRoute::kList)) return *fault;
    if (!UserOf(request)) return Error(401, "invalid_token");
    Json::Value body;
    if (!Read(request.body, body) || !body["filters"].isArray()) {
        return Error(400, "invalid_request");
    }
    const Json::Value& filters = body["filters"];
    for (const Json::Value& filter : filters) {
        // One bad filter rejects the whole request before any lobby is examined.
        if (!ValidFilter(filter)) return Error(400, "invalid_filter");
    }
    std::vector<const LobbyServiceLobby*> kept;
    for (const auto& [id, lobby] : lobbies_) {
        if (lobby.serverAddress.empty()) continue;  // not created on a server yet
        // Comparing filters all have to hold; an empty filter list keeps every lobby that has a
        // server.
        if (std::all_of(filters.begin(), filters.end(),
                        [&](const Json::Value& f) { return Keeps(f, lobby); })) {
            kept.push_back(&lobby);
        }
    }
    // Near-value filters order the result, the first one first.
    for (auto f = filters.end(); f != filters.begin();) {
        // Sorting stably from the last near-value filter to the first makes the first filter the
        // main key and later ones tie-breakers. Example: with [~c skill 10, ~c region 3] lobbies
        // are sorted by region distance, then re-sorted by skill distance, so lobbies with equal
        // skill distance stay in region order.
        --f;
        if ((*f)["type"].asString() != "~c") continue;
        const std::string key = (*f)["key"].asString();
        const long long target = (*f)["value"].asInt64();
        auto distance = [&](const LobbyServiceLobby* lobby) {
            const auto it = lobby->data.find(key);
            long long value = 0;
            if (it == lobby->data.end() || !ParseInteger(it->second, value)) {
                // A missing or non-integer value gets the largest distance and sorts last.
                return std::numeric_limits<unsigned long long>::max();
            }
            return static_cast<unsigned long long>(value > target ? value - target
                                                                  : target - value);
        };
        std::stable_sort(kept.begin(), kept.end(),
                         [&](const auto* a, const auto* b) { return distance(a) < distance(b); });
    }
    Json::Value items(Json::arrayValue);
    for (const LobbyServiceLobby* lobby : kept) items.append(LobbyJson(*lobby));
    Json::Value out(Json::objectValue);
    out["items"] = items;
    return ScriptedResponse::Json(200, Write(out));
}

ScriptedResponse LobbyWebService::Get(std::uint64_t lobbyId, const RecordedRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto fault = TakeFault(LobbyRoute::kGet)) return *fault;
    if (!UserOf(request)) return Error(401, "invalid_token");
    // Any valid token may read any lobby; membership is not checked.
    const LobbyServiceLobby* lobby = FindLocked(lobbyId);
    if (lobby == nullptr) return Error(404, "not_found");
    return ScriptedResponse::Json(200, Write(LobbyJson(*lobby)));
}

ScriptedResponse LobbyWebService::SetData(std::uint64_t lobbyId, const RecordedRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto fault = TakeFault(LobbyRoute::kSetData)) return *fault;
    const auto user = UserOf(request);
    if (!user) return Error(401, "invalid_token");
    LobbyServiceLobby* lobby = FindLocked(lobbyId);
    if (lobby == nullptr) return Error(404, "not_found");
    const auto owner = std::find_if(lobby->members.begin(), lobby->members.end(),
                                    [&](const auto& m) { return m.memberId == lobby->owner; });
    // Only the user behind the current owner member may change lobby data; if the owner has left,
    // no one may.
    if (owner == lobby->members.end() || owner->userId != *user) return Error(403, "forbidden");
    Json::Value body;
    std::map<std::string, std::string> data = lobby->data;
    // Changes apply to a copy, which is committed only after the whole body is accepted.
    if (!Read(request.body, body) || !ApplyChanges(body["matchmaking"], data)) {
        return Error(400, "invalid_request");
    }
    lobby->data = std::move(data);
    return ScriptedResponse::Json(200, "{}");
}

ScriptedResponse LobbyWebService::Join(std::uint64_t lobbyId, const RecordedRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto fault = TakeFault(LobbyRoute::kJoin)) return *fault;
    const auto user = UserOf(request);
    if (!user) return Error(401, "invalid_token");
    LobbyServiceLobby* lobby = FindLocked(lobbyId);
    if (lobby == nullptr) return Error(404, "not_found");
    // The lobby is full when members reach member_max_count, so the third join of a 2-member lobby
    // gets 409. The same user may join more than once, each time as a new member.
    if (lobby->members.size() >= lobby->maxMembers) return Error(409, "lobby_full");
    LobbyServiceMember member{nextMemberId_++, *user, {}};
    lobby->members.push_back(member);
    AddMemberRoute(lobby->id, member.memberId);
    return ScriptedResponse::Json(201, Write(MemberJson(member)));
}

ScriptedResponse LobbyWebService::SetMemberData(std::uint64_t lobbyId, std::uint64_t memberId,
                                                const RecordedRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto fault = TakeFault(LobbyRoute::kSetMemberData)) return *fault;
    const auto user = UserOf(request);
    if (!user) return Error(401, "invalid_token");
    LobbyServiceLobby* lobby = FindLocked(lobbyId);
    if (lobby == nullptr) return Error(404, "not_found");
    auto member = std::find_if(lobby->members.begin(), lobby->members.end(),
                               [&](const auto& m) { return m.memberId == memberId; });
    if (member == lobby->members.end()) return Error(404, "not_found");
    // Member data can be changed only by the user it belongs to, not by the lobby owner.
    if (member->userId != *user) return Error(403, "forbidden");
    Json::Value body;
    std::map<std::string, std::string> data = member->data;
    if (!Read(request.body, body) || !ApplyChanges(body["properties"], data)) {
        return Error(400, "invalid_request");
    }
    member->data = std::move(data);
    return ScriptedResponse::Json(200, "{}");
}

}  // namespace tdtest
