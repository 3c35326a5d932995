// A lobby web service for tests, served by the loopback HTTPS fixture and
// sharing one in-memory state of lobbies with scripted multiplayer servers, so
// that peer contexts create, list, join, change data and leave as real
// clients would.
//
// API (all calls are thread-safe):
//   LobbyWebService(server)      installs the routes on an HTTPS fixture
//                                (often the one that also serves tokens).
//   AttachServer(mp)             lists the multiplayer server in "servers" and
//                                shares the lobbies with it (its directory);
//                                destroy the service before the server (the
//                                service detaches itself when it goes).
//   AddServerAddress("h:p")      lists one more address (nobody may listen).
//   BindToken(token, userId)     the bearer token that stands for a user
//                                (real id); unknown tokens get 401.
//   SetFault(route, fault, n)    the next n answers of a route (or all, n<0)
//                                are 404, 409, 500, never sent, or broken
//                                off (a transport failure).
//   Lobbies(), Find(id)          what the service holds, for assertions.
//   AddLobby(...)                a lobby made without any client.
//
// Routes (paths as the lobby web-API client sends them):
//   GET  servers                        {"items":[{"address":"h:p"}]}
//   POST lobbies                        create {"member_max_count":n}; 201 with
//                                       the lobby, the creator its owner and
//                                       only member; listed once created on a
//                                       multiplayer server
//   POST lobbies/matchmaking            list {"filters":[...]}: "eq".."le" on
//                                       texts (string value) or integers
//                                       (integer value); "~c" orders by the
//                                       distance to the value, lobbies
//                                       without it last
//   GET  lobbies/<id>                   the lobby; 404 when unknown
//   POST lobbies/<id>                   {"matchmaking":{k:v|null}}; owner only
//                                       (403), null deletes
//   POST lobbies/<id>/members           join: a fresh member id; 404 unknown,
//                                       409 full
//   POST lobbies/<id>/members/<member>  {"properties":{k:v|null}}; that
//                                       member's user only (403)
// Rules shared with the multiplayer server: a lobby's server address is the
// address of the server on which its owner created it; a member that leaves
// the server leaves the lobby, and an empty lobby is gone; the server's owner
// vote moves the owner here too.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/https/HttpsTestServer.h"
#include "tests/support/multiplayer/ScriptedMultiplayerServer.h"

namespace tdtest {

enum class LobbyRoute { kServers, kCreate, kList, kGet, kSetData, kJoin, kSetMemberData };
// kBroken: a 200 whose announced body never comes (the connection closes
// first), a transport failure for the client.
enum class LobbyFault { kNone, kNotFound, kConflict, kServerError, kSilent, kBroken };

struct LobbyServiceMember {
    std::uint64_t memberId = 0;
    std::uint64_t userId = 0;  // real id
    std::map<std::string, std::string> data;
};

struct LobbyServiceLobby {
    std::uint64_t id = 0;  // real id (56 bits)
    std::uint32_t maxMembers = 0;
    std::uint64_t owner = 0;    // member id
    std::string serverAddress;  // "" until created on a server
    std::vector<LobbyServiceMember> members;
    std::map<std::string, std::string> data;
};

class LobbyWebService : public mp_test::ILobbyDirectory {
public:
    explicit LobbyWebService(HttpsTestServer& server);
    ~LobbyWebService() override;
    LobbyWebService(const LobbyWebService&) = delete;
    LobbyWebService& operator=(const LobbyWebService&) = delete;

    void AttachServer(mp_test::ScriptedMultiplayerServer& server);
    void AddServerAddress(const std::string& address);
    void BindToken(const std::string& accessToken, std::uint64_t userId);
    void SetFault(LobbyRoute route, LobbyFault fault, int count = -1);

    std::vector<LobbyServiceLobby> Lobbies() const;
    std::optional<LobbyServiceLobby> Find(std::uint64_t lobbyId) const;
    // Adds a lobby owned by a new member of `ownerUserId`, listed at
    // `serverAddress` (may be ""); returns its id.
    std::uint64_t AddLobby(std::uint32_t maxMembers, std::uint64_t ownerUserId,
                           const std::string& serverAddress,
                           std::map<std::string, std::string> data = {});

    // ILobbyDirectory
    bool OnServerCreate(std::uint64_t lobbyId, std::uint64_t memberId,
                        const std::string& serverAddress) override;
    bool OnServerJoin(std::uint64_t lobbyId, std::uint64_t memberId) override;
    void OnServerLeft(std::uint64_t lobbyId, std::uint64_t memberId) override;
    void OnServerOwnerChanged(std::uint64_t lobbyId, std::uint64_t memberId) override;
    std::uint64_t UserIdOfMember(std::uint64_t memberId) override;

private:
    struct FaultState {
        LobbyFault fault = LobbyFault::kNone;
        int remaining = 0;  // < 0: always
    };

    // All with mutex_ held.
    std::optional<ScriptedResponse> TakeFault(LobbyRoute route);
    std::optional<std::uint64_t> UserOf(const RecordedRequest& request) const;
    LobbyServiceLobby* FindLocked(std::uint64_t lobbyId);
    void AddLobbyRoutes(std::uint64_t lobbyId);
    void AddMemberRoute(std::uint64_t lobbyId, std::uint64_t memberId);

    ScriptedResponse Servers(const RecordedRequest& request);
    ScriptedResponse Create(const RecordedRequest& request);
    ScriptedResponse List(const RecordedRequest& request);
    ScriptedResponse Get(std::uint64_t lobbyId, const RecordedRequest& request);
    ScriptedResponse SetData(std::uint64_t lobbyId, const RecordedRequest& request);
    ScriptedResponse Join(std::uint64_t lobbyId, const RecordedRequest& request);
    ScriptedResponse SetMemberData(std::uint64_t lobbyId, std::uint64_t memberId,
                                   const RecordedRequest& request);

    HttpsTestServer& server_;
    std::vector<mp_test::ScriptedMultiplayerServer*> attached_;
    mutable std::mutex mutex_;
    std::vector<std::string> serverAddresses_;
    std::map<std::string, std::uint64_t> tokens_;
    std::map<LobbyRoute, FaultState> faults_;
    std::map<std::uint64_t, LobbyServiceLobby> lobbies_;
    std::uint64_t nextLobbyId_ = 5001;
    std::uint64_t nextMemberId_ = 1001;
};

}  // namespace tdtest
