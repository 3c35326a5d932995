/*
 * Runs a loopback RakNet server on its own thread that plays the multiplayer server's lobby side
 * for tests. It accepts peers, answers pings and create and join requests, sends joins, leaves and
 * owner changes as notifications, and records each message it sees as a text event for assertions.
 * A peer's RakNet GUID is used as its member id. A ServerScript, replaceable at any time, can make
 * it refuse, delay, duplicate or hold answers or add a duplicate member. An optional
 * ILobbyDirectory is asked before creates and joins and is told of leaves and owner changes,
 * always with mutex_ held.
 */
#include "tests/support/multiplayer/ScriptedMultiplayerServer.h"

#include <algorithm>
#include <stdexcept>

#include "ZentraProtocols/Source/ProtocolMessage.h"
#include "platform/raknet/MessageIdentifiers.h"

namespace mp_test {

namespace {

namespace protocols = zentra::common::protocols;
namespace p2s = zentra::common::protocols::peer_to_server;
namespace conn = zentra::common::protocols::connection;

// Serializes any protocol envelope into a fresh byte string, ready for Send or for the held and
// delayed queues.
template <class Envelope>
std::string Bytes(const Envelope& envelope) {
    std::string out;
    envelope.Serialize(out);
    return out;
}

void FillInfo(p2s::ZentraLobbyMemberInfo* info, std::uint64_t memberId, std::uint64_t userId,
              std::uint32_t natType) {
    info->set_member_id(memberId);
    info->set_user_id(userId);
    info->set_nat_type(natType);
}

}  // namespace

// Binds port 0 on loopback so the system picks a free port, then reads it back into address_. The
// given guid becomes this server's RakNet GUID. A failed startup frees the peer before throwing,
// so nothing is left half-built.
ScriptedMultiplayerServer::ScriptedMultiplayerServer(std::uint64_t guid, ServerScript script)
    : guid_(guid), script_(script) {
    peer_ = RakNet::RakPeerInterface::GetInstance();
    RakNet::SocketDescriptor descriptor(0, "127.0.0.1");
    if (peer_->Startup(64, &descriptor, 1, RakNet::RakNetGUID(guid)) != RakNet::RAKNET_STARTED) {
        RakNet::RakPeerInterface::DestroyInstance(peer_);
        throw std::runtime_error("the scripted multiplayer server cannot start");
    }
    peer_->SetMaximumIncomingConnections(64);
    // Peers must reach this address, and the create path reports the same port as the lobby's
    // server address.
    address_ = RakNet::SystemAddress("127.0.0.1", peer_->GetMyBoundAddress().GetPort());
    peer_->AttachPlugin(&roles_);
    thread_ = std::thread([this] { Run(); });
}

// The thread is joined before shutdown, so Run never touches a peer that is being destroyed.
// Queued delayed messages that are not yet due are dropped.
ScriptedMultiplayerServer::~ScriptedMultiplayerServer() {
    stop_.store(true);
    thread_.join();
    peer_->Shutdown(100);
    peer_->DetachPlugin(&roles_);
    RakNet::RakPeerInterface::DestroyInstance(peer_);
}

void ScriptedMultiplayerServer::SetScript(const ServerScript& script) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = script;
}

ServerScript ScriptedMultiplayerServer::GetScript() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return script_;
}

void ScriptedMultiplayerServer::SetDirectory(ILobbyDirectory* directory) {
    std::lock_guard<std::mutex> lock(mutex_);
    directory_ = directory;
}

void ScriptedMultiplayerServer::SetUserId(std::uint64_t memberId, std::uint64_t userId) {
    std::lock_guard<std::mutex> lock(mutex_);
    userIds_[memberId] = userId;
}

// Reads userIds_ and directory_ without locking, so callers must hold mutex_; the lobby handlers
// here do. An explicit SetUserId wins, then a non-zero answer from the directory (0 counts as
// unknown). Otherwise the id is built from the member id's low 56 bits with 2 placed above them,
// e.g. member 1001 gives (2 << 56) | 1001.
std::uint64_t ScriptedMultiplayerServer::UserIdOf(std::uint64_t memberId) const {
    auto it = userIds_.find(memberId);
    if (it != userIds_.end()) return it->second;
    if (directory_ != nullptr) {
        if (const std::uint64_t userId = directory_->UserIdOfMember(memberId)) return userId;
    }
    return (std::uint64_t{2} << 56) | (memberId & ((std::uint64_t{1} << 56) - 1));
}

// Member ids are the peers' GUIDs, so closing that GUID's connection drops the member. The
// disconnect packet then removes it from its lobbies in OnDisconnected.
void ScriptedMultiplayerServer::Close(std::uint64_t memberId) {
    peer_->CloseConnection(RakNet::RakNetGUID(memberId), true);
}

void ScriptedMultiplayerServer::SendRaw(std::uint64_t memberId, const std::string& bytes) {
    Send(memberId, bytes);
}

// Every message goes reliable and ordered on channel 0, so a peer receives answers and
// notifications in the order they were sent from here.
void ScriptedMultiplayerServer::Send(std::uint64_t to, const std::string& bytes) {
    peer_->Send(bytes.data(), static_cast<int>(bytes.size()), RakNet::MEDIUM_PRIORITY,
                RakNet::RELIABLE_ORDERED, 0, RakNet::RakNetGUID(to), false);
}

// Sends the join answers and entered notifications kept by holdJoinAnswers, in the order they were
// held, and reports how many went out. Notifications to other members were never held, so they can
// arrive before these answers.
std::size_t ScriptedMultiplayerServer::ReleaseHeldJoinAnswers() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [to, bytes] : held_) Send(to, bytes);
    const std::size_t count = held_.size();
    held_.clear();
    return count;
}

void ScriptedMultiplayerServer::Notify(std::uint64_t to, const std::string& bytes,
                                       int extraDelayMs) {
    // Called with mutex_ held.
    const int copies = script_.duplicateNotifications ? 2 : 1;
    // The script delay and the caller's extra delay add up. For example, notificationDelayMs 20
    // and extraDelayMs 30 queue each copy for 50 ms later. With duplicates, both copies share one
    // due time and leave in the same pass of Run.
    const int delayMs = script_.notificationDelayMs + extraDelayMs;
    for (int i = 0; i < copies; ++i) {
        if (delayMs > 0) {
            delayed_.push_back(
                {std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), to, bytes});
        } else {
            Send(to, bytes);
        }
    }
}

void ScriptedMultiplayerServer::AddEvent(const std::string& event) {
    events_.push_back(event);
}

std::vector<std::string> ScriptedMultiplayerServer::Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

// Matches by prefix only, so "join" counts every "join lobby=..." event, and an empty prefix
// counts them all.
std::size_t ScriptedMultiplayerServer::CountEvents(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(events_.begin(), events_.end(),
                      [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
}

// Polls a copy of the events every millisecond. done is checked before the deadline, so a
// condition met at the last poll still returns true.
bool ScriptedMultiplayerServer::WaitFor(
    const std::function<bool(const std::vector<std::string>&)>& done, int realTimeoutMs) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
    for (;;) {
        if (done(Events())) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::vector<std::uint64_t> ScriptedMultiplayerServer::MembersOf(std::uint64_t lobbyId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::uint64_t> ids;
    auto it = lobbies_.find(lobbyId);
    if (it == lobbies_.end()) return ids;
    for (const Member& m : it->second.members) ids.push_back(m.memberId);
    return ids;
}

std::uint64_t ScriptedMultiplayerServer::OwnerOf(std::uint64_t lobbyId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = lobbies_.find(lobbyId);
    // All bits set means no such lobby, which keeps it apart from any member id a test uses.
    return it == lobbies_.end() ? ~std::uint64_t{0} : it->second.owner;
}

// Incoming packets are handled without mutex_ held; each handler locks for itself. Due delayed
// messages are sent after the drain, under the lock. The loop sleeps only when no packet arrived,
// so bursts are handled without pause.
void ScriptedMultiplayerServer::Run() {
    while (!stop_.load()) {
        bool busy = false;
        while (RakNet::Packet* packet = peer_->Receive()) {
            busy = true;
            Handle(packet);
            peer_->DeallocatePacket(packet);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto now = std::chrono::steady_clock::now();
            for (auto it = delayed_.begin(); it != delayed_.end();) {
                if (it->due <= now) {
                    Send(it->to, it->bytes);
                    it = delayed_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        if (!busy) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void ScriptedMultiplayerServer::Handle(RakNet::Packet* packet) {
    if (packet->length < 1) return;
    const std::uint64_t from = packet->guid.g;
    // The first byte picks the kind: RakNet connection events, the connection ping channel, or the
    // peer-to-server lobby channel. Other ids are ignored.
    switch (packet->data[0]) {
        case RakNet::ID_NEW_INCOMING_CONNECTION: {
            std::lock_guard<std::mutex> lock(mutex_);
            AddEvent("connected " + std::to_string(from));
            return;
        }
        case RakNet::ID_DISCONNECTION_NOTIFICATION:
        case RakNet::ID_CONNECTION_LOST:
            OnDisconnected(from);
            return;
        case protocols::kConnectionMessageId: {
            conn::PingMessage ping;
            if (!ping.Deserialize(packet->data, packet->length)) return;
            std::lock_guard<std::mutex> lock(mutex_);
            AddEvent("ping from=" + std::to_string(from));
            // The ping is logged even when the script withholds the pong, so a test can see pings
            // that went unanswered.
            if (!script_.answerPings) return;
            conn::PongMessage pong;
            // The pong echoes the sender's ping time, so the client can measure the round trip.
            pong.GetMessage().set_ping_time(ping.GetMessage().ping_time());
            Send(from, Bytes(pong));
            return;
        }
        case protocols::kPeerToServerMessageId:
            HandleLobbyMessage(packet);
            return;
        default:
            return;
    }
}

void ScriptedMultiplayerServer::HandleLobbyMessage(RakNet::Packet* packet) {
    if (packet->length < 2) return;
    const std::uint64_t from = packet->guid.g;
    const std::string fromText = " from=" + std::to_string(from);
    // The second byte is the lobby message type. The lock is held through the whole handling,
    // including calls into the directory.
    std::lock_guard<std::mutex> lock(mutex_);
    switch (packet->data[1]) {
        case p2s::CREATE_LOBBY_REQUEST: {
            p2s::CreateLobbyRequestMessage request;
            if (!request.Deserialize(packet->data, packet->length)) {
                AddEvent("malformed create" + fromText);
                return;
            }
            const std::uint64_t lobbyId = request.GetMessage().lobby_id();
            AddEvent("create lobby=" + std::to_string(lobbyId) +
                     " nat=" + std::to_string(request.GetMessage().nat_type()) + fromText);
            p2s::CreateLobbyResponseMessage response;
            response.GetMessage().set_lobby_id(lobbyId);
            const std::string address = "127.0.0.1:" + std::to_string(address_.GetPort());
            // The directory is consulted only when the script allows the create and the lobby id
            // is new. A refusal there leaves no lobby state behind.
            const bool ok =
                !script_.refuseCreate && lobbies_.count(lobbyId) == 0 &&
                (directory_ == nullptr || directory_->OnServerCreate(lobbyId, from, address));
            response.GetMessage().set_success(ok);
            // The response is sent directly. Only the entered notification below passes through
            // Notify's delay and duplication.
            Send(from, Bytes(response));
            if (!ok) return;
            LobbyState& lobby = lobbies_[lobbyId];
            // The creator becomes owner and sole member.
            lobby.owner = from;
            lobby.members.push_back({from, UserIdOf(from), request.GetMessage().nat_type()});
            p2s::LobbyEnteredNotificationMessage entered;
            entered.GetMessage().set_lobby_id(lobbyId);
            entered.GetMessage().set_owner_id(from);
            Notify(from, Bytes(entered));
            return;
        }
        case p2s::JOIN_LOBBY_REQUEST: {
            p2s::JoinLobbyRequestMessage request;
            if (!request.Deserialize(packet->data, packet->length)) {
                AddEvent("malformed join" + fromText);
                return;
            }
            const std::uint64_t lobbyId = request.GetMessage().lobby_id();
            AddEvent("join lobby=" + std::to_string(lobbyId) +
                     " nat=" + std::to_string(request.GetMessage().nat_type()) + fromText);
            p2s::JoinLobbyResponseMessage response;
            response.GetMessage().set_lobby_id(lobbyId);
            auto it = lobbies_.find(lobbyId);
            // An unknown lobby is refused before the directory is asked, so the directory sees
            // joins only for lobbies this server holds.
            if (script_.refuseJoin || it == lobbies_.end() ||
                (directory_ != nullptr && !directory_->OnServerJoin(lobbyId, from))) {
                response.GetMessage().set_success(false);
                Send(from, Bytes(response));
                return;
            }
            LobbyState& lobby = it->second;
            const Member joiner{from, UserIdOf(from), request.GetMessage().nat_type()};
            lobby.members.push_back(joiner);
            response.GetMessage().set_success(true);
            // The answer lists every current member in join order, the joiner last.
            for (const Member& m : lobby.members) {
                FillInfo(response.GetMessage().add_zentra_member_infos(), m.memberId, m.userId,
                         m.natType);
            }
            // Appends one more entry that repeats the earliest remaining member's id with the
            // scripted user id.
            if (script_.duplicateMemberInJoinAnswer) {
                const Member& first = lobby.members.front();
                FillInfo(response.GetMessage().add_zentra_member_infos(), first.memberId,
                         script_.duplicateUserId, first.natType);
            }
            // Holding keeps both this answer and the entered notification below until
            // ReleaseHeldJoinAnswers.
            if (script_.holdJoinAnswers) {
                held_.emplace_back(from, Bytes(response));
            } else {
                Send(from, Bytes(response));
            }
            for (const Member& m : lobby.members) {
                if (m.memberId == from) continue;
                p2s::MemberJoinedNotificationMessage joined;
                joined.GetMessage().set_lobby_id(lobbyId);
                FillInfo(joined.GetMessage().mutable_zentra_member_info(), joiner.memberId,
                         joiner.userId, joiner.natType);
                Notify(m.memberId, Bytes(joined));
            }
            p2s::LobbyEnteredNotificationMessage entered;
            entered.GetMessage().set_lobby_id(lobbyId);
            entered.GetMessage().set_owner_id(lobby.owner);
            if (script_.holdJoinAnswers) {
                held_.emplace_back(from, Bytes(entered));
            } else {
                // Only this notification gets joinEnteredDelayMs on top of the script delay.
                Notify(from, Bytes(entered), script_.joinEnteredDelayMs);
            }
            return;
        }
        case p2s::NEW_LOBBY_OWNER_VOTE: {
            p2s::NewLobbyOwnerVoteMessage vote;
            if (!vote.Deserialize(packet->data, packet->length)) {
                AddEvent("malformed vote" + fromText);
                return;
            }
            const std::uint64_t lobbyId = vote.GetMessage().lobby_id();
            const std::uint64_t candidate = vote.GetMessage().member_id();
            AddEvent("vote lobby=" + std::to_string(lobbyId) +
                     " member=" + std::to_string(candidate) + fromText);
            auto it = lobbies_.find(lobbyId);
            if (it == lobbies_.end()) return;
            // The first vote for a member of the lobby decides.
            LobbyState& lobby = it->second;
            const bool ownerPresent =
                std::any_of(lobby.members.begin(), lobby.members.end(),
                            [&](const Member& m) { return m.memberId == lobby.owner; });
            const bool candidatePresent =
                std::any_of(lobby.members.begin(), lobby.members.end(),
                            [&](const Member& m) { return m.memberId == candidate; });
            // A vote counts only while the recorded owner is gone and the candidate is still a
            // member. Once an owner is set it is present, so later votes are ignored until that
            // owner leaves.
            if (ownerPresent || !candidatePresent) return;
            lobby.owner = candidate;
            if (directory_ != nullptr) directory_->OnServerOwnerChanged(lobbyId, candidate);
            // Every remaining member is told, the voter included.
            for (const Member& m : lobby.members) {
                p2s::NewLobbyOwnerNotificationMessage notification;
                notification.GetMessage().set_lobby_id(lobbyId);
                notification.GetMessage().set_new_owner_id(candidate);
                Notify(m.memberId, Bytes(notification));
            }
            return;
        }
        case p2s::PEER_CONNECTION_STATE_REPORT: {
            p2s::PeerConnectionStateChangeReportMessage report;
            if (!report.Deserialize(packet->data, packet->length)) {
                AddEvent("malformed report" + fromText);
                return;
            }
            AddEvent("report lobby=" + std::to_string(report.GetMessage().lobby_id()) +
                     " member=" + std::to_string(report.GetMessage().member_id()) +
                     " state=" + std::to_string(report.GetMessage().state_change()) + fromText);
            // Reports are only logged and get no answer.
            return;
        }
        default:
            // The event records the unknown sub-type byte so tests can spot unhandled messages.
            AddEvent("unknown 135/" + std::to_string(packet->data[1]) + fromText);
            return;
    }
}

void ScriptedMultiplayerServer::OnDisconnected(std::uint64_t memberId) {
    std::lock_guard<std::mutex> lock(mutex_);
    AddEvent("disconnected " + std::to_string(memberId));
    // A member is removed from every lobby that holds it; each remaining member gets a left
    // notification. The lobby entry and its owner field stay, even when no member remains, so a
    // new owner comes only from a vote.
    for (auto& [lobbyId, lobby] : lobbies_) {
        auto it = std::find_if(lobby.members.begin(), lobby.members.end(),
                               [&](const Member& m) { return m.memberId == memberId; });
        if (it == lobby.members.end()) continue;
        lobby.members.erase(it);
        if (directory_ != nullptr) directory_->OnServerLeft(lobbyId, memberId);
        for (const Member& m : lobby.members) {
            p2s::MemberLeftNotificationMessage left;
            left.GetMessage().set_lobby_id(lobbyId);
            left.GetMessage().set_member_id(memberId);
            Notify(m.memberId, Bytes(left));
        }
    }
}

}  // namespace mp_test
