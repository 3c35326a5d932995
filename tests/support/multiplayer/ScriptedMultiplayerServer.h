// A loopback multiplayer server for tests: a peer of the reliable-UDP layer on
// 127.0.0.1 and a free port that accepts lobby peers, answers their keep-alive
// pings and speaks the lobby protocol (message 135) as the library's clients
// expect it: create and join answers with member lists, lobby entered, member
// joined and left, the owner vote and its notification, and the members'
// connection-state reports (recorded). Its own thread calls Receive. Like a
// real multiplayer server it is also the NAT punch-through facilitator and the
// UDP-proxy coordinator of its lobby peers (FacilitatorRoles), with proxy
// servers that the test adds.
//
// Scripted faults let a test reach each failure: no pongs, a closed
// connection, refused create or join, late or duplicated notifications, join
// answers held until the test releases them, a join answer listing one member
// id twice, and raw bytes sent to a member.
//
// A lobby directory (the lobby web service of the tests) can be attached: the
// server then accepts a create only from the owner of a lobby the directory
// knows, and a join only from one of its members; it tells the directory its
// own address for created lobbies, members that left and owners voted in, and
// takes the members' user ids from it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/raknet/RakPeerInterface.h"
#include "tests/support/raknet/Facilitator.h"

namespace mp_test {

struct ServerScript {
    bool answerPings = true;
    bool refuseCreate = false;
    bool refuseJoin = false;
    // Every notification (entered, joined, left, new owner) is sent twice.
    bool duplicateNotifications = false;
    // Notifications leave this long after the answer they follow.
    int notificationDelayMs = 0;
    // A join answer lists its first member a second time, with user id
    // duplicateUserId.
    bool duplicateMemberInJoinAnswer = false;
    std::uint64_t duplicateUserId = 0x02000000000000FFull;
    // The entered notification of a join leaves this long after the join
    // answer (0: in the same burst, right behind it).
    int joinEnteredDelayMs = 0;
    // An accepted join's answer and its entered notification are kept until
    // ReleaseHeldJoinAnswers, so that a test decides when they leave (a
    // refusal still leaves at once).
    bool holdJoinAnswers = false;
};

// What the server asks and tells the lobby web service that shares its
// lobbies. Lobby ids are the 64-bit values of the lobby protocol. Called on
// the server's thread with its lock held: an implementation never calls back
// into the server.
class ILobbyDirectory {
public:
    virtual ~ILobbyDirectory() = default;
    // A create from `memberId`; true when it may create the lobby on
    // `serverAddress` ("host:port").
    virtual bool OnServerCreate(std::uint64_t lobbyId, std::uint64_t memberId,
                                const std::string& serverAddress) = 0;
    // A join from `memberId`; true when it is a member of the lobby.
    virtual bool OnServerJoin(std::uint64_t lobbyId, std::uint64_t memberId) = 0;
    virtual void OnServerLeft(std::uint64_t lobbyId, std::uint64_t memberId) = 0;
    virtual void OnServerOwnerChanged(std::uint64_t lobbyId, std::uint64_t memberId) = 0;
    // The member's user id, or 0 when the directory does not know it.
    virtual std::uint64_t UserIdOfMember(std::uint64_t memberId) = 0;
};

class ScriptedMultiplayerServer {
public:
    // Throws std::runtime_error when the peer cannot start.
    explicit ScriptedMultiplayerServer(std::uint64_t guid = 900, ServerScript script = {});
    ~ScriptedMultiplayerServer();
    ScriptedMultiplayerServer(const ScriptedMultiplayerServer&) = delete;
    ScriptedMultiplayerServer& operator=(const ScriptedMultiplayerServer&) = delete;

    RakNet::SystemAddress GetAddress() const { return address_; }
    std::uint64_t GetGuid() const { return guid_; }
    void SetScript(const ServerScript& script);
    ServerScript GetScript() const;
    // Not owned; must outlive the server (or be detached with nullptr).
    void SetDirectory(ILobbyDirectory* directory);
    // The user id the server reports for a member (default: a user id whose
    // real id is the member id's low 56 bits).
    void SetUserId(std::uint64_t memberId, std::uint64_t userId);
    // The facilitator and coordinator script: failed or refused punches, the
    // coordinator's refusals.
    void SetTraversalScript(raknet_test::FacilitatorScript script) { roles_.SetScript(script); }
    // A proxy server the coordinator may hand out (not owned; must outlive
    // the server).
    void AddProxyServer(raknet_test::UdpForwarder* server) { roles_.AddProxyServer(server); }
    RakNet::TimeMS GetLastForwardingTimeoutMs() const {
        return roles_.GetLastForwardingTimeoutMs();
    }

    // Closes the connection to a member with a notification.
    void Close(std::uint64_t memberId);
    // Sends bytes as they are to a connected peer (reliable, ordered).
    void SendRaw(std::uint64_t memberId, const std::string& bytes);
    // Sends the join answers and entered notifications held so far
    // (holdJoinAnswers), in order, before returning; how many were sent.
    std::size_t ReleaseHeldJoinAnswers();

    // What the server received and did, one line each, e.g.
    // "create lobby=72057594037927941 nat=5 from=1001",
    // "join lobby=... nat=3 from=1002", "vote lobby=... member=1002 from=1001",
    // "report lobby=... member=1002 state=0 from=1001", "ping from=1001",
    // "connected 1001", "disconnected 1001".
    std::vector<std::string> Events() const;
    std::size_t CountEvents(const std::string& prefix) const;
    // Waits (real time) until the predicate over the events holds.
    bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& done,
                 int realTimeoutMs = 5000) const;
    // Members of a lobby as the server holds them, owner first flagged.
    std::vector<std::uint64_t> MembersOf(std::uint64_t lobbyId) const;
    std::uint64_t OwnerOf(std::uint64_t lobbyId) const;

private:
    struct Member {
        std::uint64_t memberId;
        std::uint64_t userId;
        std::uint32_t natType;
    };
    struct LobbyState {
        std::uint64_t owner = ~std::uint64_t{0};
        std::vector<Member> members;
    };
    struct Delayed {
        std::chrono::steady_clock::time_point due;
        std::uint64_t to;
        std::string bytes;
    };

    void Run();
    void Handle(RakNet::Packet* packet);
    void HandleLobbyMessage(RakNet::Packet* packet);
    void OnDisconnected(std::uint64_t memberId);
    void Send(std::uint64_t to, const std::string& bytes);
    // Sends now or after the script's delay, once or twice.
    void Notify(std::uint64_t to, const std::string& bytes, int extraDelayMs = 0);
    void AddEvent(const std::string& event);
    std::uint64_t UserIdOf(std::uint64_t memberId) const;

    raknet_test::FacilitatorRoles roles_;
    RakNet::RakPeerInterface* peer_ = nullptr;
    std::uint64_t guid_;
    RakNet::SystemAddress address_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;  // guards everything below
    ServerScript script_;
    ILobbyDirectory* directory_ = nullptr;
    std::map<std::uint64_t, std::uint64_t> userIds_;
    std::map<std::uint64_t, LobbyState> lobbies_;
    std::vector<Delayed> delayed_;
    std::vector<std::pair<std::uint64_t, std::string>> held_;
    std::vector<std::string> events_;
    std::thread thread_;
};

}  // namespace mp_test
