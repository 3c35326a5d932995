// A lobby of library peers on loopback for the member-to-member clients: each
// node has its own internal side, peer, fake lobby context and recorder, and
// the packet, messaging and lobby-members clients attached. Nodes connect to
// each other through their connections managers. The library's clock stands
// still (a manual clock), so the keep-alive never interferes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ZentraPeer/Source/P2P/LobbyMembersRaknetClient.h"
#include "ZentraPeer/Source/P2P/RaknetMessagingClient.h"
#include "ZentraPeer/Source/P2P/RaknetNetworkingClient.h"
#include "tests/ZentraPeer/p2p/P2PTestSupport.h"

namespace p2ptest {

inline constexpr std::uint64_t kMeshLobby = 77;

struct MeshNode {
    MeshNode(std::uint64_t memberId, const std::string& name)
        : id(memberId),
          peer(side, memberId),
          lobby(side, kMeshLobby, memberId),
          recorder(side, name),
          networking(side.root, &lobby),
          messaging(side.root, &lobby),
          members(side.root, &lobby) {
        peer.Add(&networking);
        peer.Add(&messaging);
        peer.Add(&members);
    }
    ~MeshNode() { peer.DetachPlugins(); }

    vyx::UserID User() const { return FakeLobbyContext::UserOf(id); }
    // Sends raw bytes from this node to another member's GUID.
    void SendRaw(std::uint64_t to, const std::string& bytes) {
        peer.GetRakPeer()->Send(bytes.data(), static_cast<int>(bytes.size()), RakNet::HIGH_PRIORITY,
                                RakNet::RELIABLE_ORDERED, 0, RakNet::RakNetGUID(to), false);
    }

    std::uint64_t id;
    InternalSide side;
    TestPeer peer;
    FakeLobbyContext lobby;
    Recorder recorder;
    zentra::peer::RaknetNetworkingClient networking;
    zentra::peer::RaknetMessagingClient messaging;
    zentra::peer::LobbyMembersRaknetClient members;
};

class LobbyMesh {
public:
    LobbyMesh() : installed_(&clock_) {}

    MeshNode& Add(std::uint64_t memberId, const std::string& name) {
        nodes_.push_back(std::make_unique<MeshNode>(memberId, name));
        return *nodes_.back();
    }
    // Every node lists every given member; the first is the owner.
    void ListMembers(const std::vector<std::uint64_t>& memberIds) {
        for (auto& node : nodes_) {
            for (std::uint64_t id : memberIds) node->lobby.AddMember(id);
            node->lobby.GetLobby()->SetOwner(vyx::LobbyMemberID(memberIds.front()));
            node->lobby.GetLobby()->SetMaxMembers(4);
        }
    }
    // Connects a to b and waits until both track the connection.
    bool Connect(MeshNode& a, MeshNode& b) {
        a.peer.GetConnectionManager()->Connect(b.peer.Loopback(), nullptr,
                                               RakNet::RakNetGUID(b.id));
        return PumpUntil([&] {
            return a.peer.GetConnectionManager()->IsConnected(RakNet::RakNetGUID(b.id)) &&
                   b.peer.GetConnectionManager()->IsConnected(RakNet::RakNetGUID(a.id));
        });
    }
    bool ConnectAll() {
        for (size_t i = 0; i < nodes_.size(); ++i) {
            for (size_t j = i + 1; j < nodes_.size(); ++j) {
                if (!Connect(*nodes_[i], *nodes_[j])) return false;
            }
        }
        return true;
    }
    bool PumpUntil(const std::function<bool()>& done, int realTimeoutMs = 5000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
        for (;;) {
            for (auto& node : nodes_) node->side.Pass();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }
    void PumpFor(int realMs) {
        PumpUntil([] { return false; }, realMs);
    }

private:
    vyx::ManualTimeProvider clock_;
    vyx::ScopedTimeProvider installed_;
    std::vector<std::unique_ptr<MeshNode>> nodes_;
};

}  // namespace p2ptest
