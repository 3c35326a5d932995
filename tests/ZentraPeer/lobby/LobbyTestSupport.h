// Fixtures of the lobby tests: a peer context on the manual clocks (the
// library's and the reliable-UDP layer's) with the lobby contexts installed, a
// caller side whose facade events write what they carry as text, a recorder of
// the lobby peers' outcomes (type 14), and UDP ports on loopback where nobody
// answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingCore.h"
#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/processing/FacadeContext.h"
#include "ZentraPeer/Source/Context/PeerContext.h"
#include "ZentraPeer/Source/Lobby/LobbyPeerListener.h"
#include "ZentraPeer/Source/Lobby/PeerLobbyContext.h"
#include "ZentraPeer/Source/P2P/LobbyMessage.h"
#include "ZentraPeer/Source/P2P/NetworkPacket.h"
#include "tests/support/CapturingLogOutput.h"
#include "tests/support/raknet/DeadPort.h"
#include "tests/support/raknet/ManualClock.h"

namespace lobbytest {

using logtest::CapturingOutput;

// Wraps the real id in a ZentraID of the lobby type, so tests name lobbies by number alone.
inline vyx::LobbyID LobbyOf(std::uint64_t realId) {
    return vyx::LobbyID(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_LOBBY, realId));
}

inline std::shared_ptr<vyx::Lobby> MakeLobby(std::uint64_t realId) {
    // Only the id is set; Create passes this record to the collection.
    auto lobby = std::make_shared<vyx::Lobby>();
    lobby->SetLobbyID(LobbyOf(realId));
    return lobby;
}

// A dead multiplayer-server address on loopback.
inline vyx::NetworkAddress AddressOf(const raknet_test::DeadPort& port) {
    return vyx::NetworkAddress("127.0.0.1", port.Port());
}

// Facade events that write what they carry into a list when they run on the
// caller's side.
class RecordingLobbyEvents : public zentra::peer::ILobbyFacadeEventFactory {
public:
    std::shared_ptr<zentra::peer::FacadeEvent> CreateLeaveLobbyEvent(
        const vyx::LobbyID& lobbyID) override {
        // Every Create* method builds its text now, but the text reaches `dispatched` only when
        // the caller side's processing runs the event; e.g. leaving a lobby gives "left " followed
        // by the id's ToString.
        return Make("LeaveLobby", "left " + lobbyID.ToString());
    }
    std::shared_ptr<zentra::peer::FacadeEvent> CreateNetworkPacketReceivedEvent(
        const std::shared_ptr<zentra::peer::INetworkPacket>& packet) override {
        // Keeps the packet pointer; the text takes GetSize bytes from GetData, so a payload "a"
        // gives "packet a".
        packets.push_back(packet);
        return Make("NetworkPacketReceived",
                    "packet " + std::string(reinterpret_cast<const char*>(packet->GetData()),
                                            packet->GetSize()));
    }
    std::shared_ptr<zentra::peer::FacadeEvent> CreateLobbyMessageReceivedEvent(
        const vyx::LobbyID& lobbyID,
        const std::shared_ptr<zentra::peer::LobbyMessage>& message) override {
        messages.push_back(message);
        return Make("LobbyMessageReceived",
                    "message " + lobbyID.ToString() + " " + message->GetText());
    }
    std::shared_ptr<zentra::peer::FacadeEvent> CreateLobbyCreatedEvent(const vyx::LobbyPtr& lobby,
                                                                       uint32_t result) override {
        // A null lobby prints "-" in place of its id; the result is appended in decimal, e.g.
        // "created <id> 0".
        return Make("LobbyCreated", "created " + (lobby ? lobby->GetLobbyID().ToString() : "-") +
                                        " " + std::to_string(result));
    }
    std::shared_ptr<zentra::peer::FacadeEvent> CreateLobbyEnteredEvent(const vyx::LobbyID& lobbyID,
                                                                       const vyx::LobbyPtr& lobby,
                                                                       uint32_t result) override {
        // A copy taken when the event is made, so later changes to the live record do not alter
        // what the test reads; a null lobby adds " -" to the text instead.
        if (lobby) entered.push_back(std::make_shared<vyx::Lobby>(*lobby));
        return Make("LobbyEntered", "entered " + lobbyID.ToString() + " " + std::to_string(result) +
                                        (lobby ? "" : " -"));
    }
    std::shared_ptr<zentra::peer::FacadeEvent> CreateLobbyDataUpdatedEvent(
        const vyx::LobbyPtr& lobby, const vyx::ZentraID& memberID) override {
        if (lobby) {
            // One copy each into updated and lobbies; lobbies also gathers member-state and owner
            // records, in creation order.
            updated.push_back(std::make_shared<vyx::Lobby>(*lobby));
            lobbies.push_back(std::make_shared<vyx::Lobby>(*lobby));
        }
        return Make("LobbyDataUpdated", "data " + (lobby ? lobby->GetLobbyID().ToString() : "-") +
                                            " " + memberID.ToString());
    }
    std::shared_ptr<zentra::peer::FacadeEvent> CreateLobbyListEvent(
        const std::vector<vyx::LobbyPtr>& lobbies, bool failure) override {
        lists.push_back(lobbies);
        return Make("LobbyList",
                    "list " + std::to_string(lobbies.size()) + (failure ? " failure" : ""));
    }

    std::shared_ptr<zentra::peer::FacadeEvent> CreateLobbyMemberStateChangedEvent(
        const vyx::LobbyPtr& lobby, const vyx::ZentraID& member, uint32_t change) override {
        // The record is dereferenced and copied here and in the owner event.
        lobbies.push_back(std::make_shared<vyx::Lobby>(*lobby));
        return Make("LobbyMemberStateChanged", "member " + lobby->GetLobbyID().ToString() + " " +
                                                   member.ToString() + " " +
                                                   std::to_string(change));
    }
    std::shared_ptr<zentra::peer::FacadeEvent> CreateLobbyOwnerChangedEvent(
        const vyx::LobbyPtr& lobby, const vyx::ZentraID& newOwner) override {
        lobbies.push_back(std::make_shared<vyx::Lobby>(*lobby));
        return Make("LobbyOwnerChanged",
                    "owner " + lobby->GetLobbyID().ToString() + " " + newOwner.ToString());
    }
    std::shared_ptr<zentra::peer::FacadeEvent> CreateUpdatePingsEvent(
        const std::shared_ptr<zentra::peer::FacadeContext::PingTable>& table) override {
        // The table is copied by value; the text lists "user=ping" pairs in the table's iteration
        // order, and an empty table gives just "pings".
        pings.push_back(*table);
        std::string text = "pings";
        for (const auto& [user, ping] : *table)
            text += " " + user.ToString() + "=" + std::to_string(ping);
        return Make("UpdatePings", text);
    }

    // Texts of the events that have run on the caller's side, in order.
    std::vector<std::string> dispatched;
    // Packets and messages in the order their events were made.
    std::vector<std::shared_ptr<zentra::peer::INetworkPacket>> packets;
    std::vector<std::shared_ptr<zentra::peer::LobbyMessage>> messages;
    // Copies of the records carried by entered and data events, and the lists.
    std::vector<vyx::LobbyPtr> entered;
    std::vector<vyx::LobbyPtr> updated;
    std::vector<std::vector<vyx::LobbyPtr>> lists;
    // Copies of the records of the data, member-state and owner events, in order.
    std::vector<std::shared_ptr<vyx::Lobby>> lobbies;
    std::vector<zentra::peer::FacadeContext::PingTable> pings;

private:
    // Holds the owner as a raw pointer, so the RecordingLobbyEvents must outlive every event it
    // made; Dispatch appends the fixed text to the owner's dispatched list.
    class Event : public zentra::peer::FacadeEvent {
    public:
        Event(RecordingLobbyEvents* owner, const char* name, std::string text)
            : FacadeEvent(name, true), owner_(owner), text_(std::move(text)) {}
        void Dispatch(vyx::ContextLogger&, zentra::peer::FacadeContext*) override {
            owner_->dispatched.push_back(text_);
        }
        // Only the name, without the text.
        std::string ToString() const override { return GetName(); }

    private:
        RecordingLobbyEvents* owner_;
        std::string text_;
    };

    std::shared_ptr<zentra::peer::FacadeEvent> Make(const char* name, std::string text) {
        return std::make_shared<Event>(this, name, std::move(text));
    }
};

// Writes every outcome of a lobby peer (type 14) as a line.
class LobbyPeerOutcomes : public zentra::common::IZentraLobbyPeerListener {
public:
    explicit LobbyPeerOutcomes(zentra::peer::PeerContext& peer)
        : registry_(peer.GetListenerRegistry()) {
        // Kept as a shared pointer so the destructor can unregister from the same registry.
        registry_->Register(GetTypeId(), static_cast<IZentraLobbyPeerListener*>(this));
    }
    ~LobbyPeerOutcomes() override {
        registry_->Unregister(GetTypeId(), static_cast<IZentraLobbyPeerListener*>(this));
    }
    // Each object registers its own address once and unregisters it on destruction, so copying is
    // forbidden.
    LobbyPeerOutcomes(const LobbyPeerOutcomes&) = delete;
    LobbyPeerOutcomes& operator=(const LobbyPeerOutcomes&) = delete;

    void OnLobbyPeerInitialized(const vyx::LobbyID& id) override {
        // Lines in the order the outcomes arrive.
        lines.push_back("initialized " + id.ToString());
    }
    void OnLobbyPeerError(const vyx::LobbyID& id) override {
        lines.push_back("error " + id.ToString());
    }
    std::vector<std::string> lines;

private:
    std::shared_ptr<zentra::common::InternalListenerRegistry> registry_;
};

// Runs `step` until `done` holds or the real time runs out.
inline bool Until(const std::function<void()>& step, const std::function<bool()>& done,
                  int realTimeoutMs = 5000) {
    // The deadline is on the real steady clock, apart from the manual clocks. `step` runs before
    // each check, so even a `done` that already holds costs one step; with a timeout of 0 there is
    // one step and one check, then false. Each try after a failed check waits 300 microseconds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
    for (;;) {
        step();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
}

// A peer context with its lobby contexts, on manual clocks, and a caller side.
class LobbyFixture : public ::testing::Test {
protected:
    // installed_ is built from &clock_, which is declared before it and so exists first; the
    // manual clock is then the library's time for the fixture's life. The body wires logging to
    // the capturing output, gives the peer the caller's scheduler and the recording factory,
    // installs the contexts, and registers the outcome recorder last, once the peer's registry is
    // set up.
    LobbyFixture() : installed_(&clock_) {
        output_ = std::make_shared<CapturingOutput>();
        auto core = std::make_shared<vyx::LoggingCore>();
        core->SetOutputs({output_});
        root_ = std::make_shared<vyx::LoggerRoot>(core, "zentra_peer", "00000001.test");
        facade_ = std::make_shared<zentra::peer::FacadeContext>(root_);
        peer_ = std::make_shared<zentra::peer::PeerContext>("id", "secret");
        peer_->Initialize(root_, false, 0);
        peer_->SetFacadeScheduler(facade_->GetFacadeScheduler());
        peer_->SetLobbyFacadeEventFactory(events_);
        contexts_ = std::make_shared<zentra::peer::PeerLobbyContextCollection>(root_, peer_.get());
        peer_->SetLobbyContexts(contexts_);
        outcomes_ = std::make_unique<LobbyPeerOutcomes>(*peer_);
    }
    ~LobbyFixture() override {
        // The recorder goes first so it unregisters while the peer's registry still exists; the
        // clocks and their scope outlive this body as members destroyed afterwards.
        outcomes_.reset();
        contexts_.reset();
        peer_.reset();
        facade_.reset();
    }

    zentra::peer::PeerLobbyContext* Create(std::uint64_t lobbyRealId, std::uint64_t memberId,
                                           std::vector<vyx::NetworkAddress> addresses) {
        // The address provider holds the given addresses; the returned pointer comes from the
        // collection.
        return contexts_->CreateLobbyContext(
            MakeLobby(lobbyRealId), vyx::LobbyMemberID(memberId),
            std::make_shared<zentra::peer::MultiplayerServerAddressProvider>(std::move(addresses)));
    }

    // One processing pass of the internal side, then of the caller's side.
    void Pass() {
        // The internal side runs first, so events it posts to the caller's scheduler are
        // dispatched within the same pass.
        peer_->GetDataProcessorManager()->ProcessData();
        facade_->GetDataProcessorManager()->ProcessData();
    }
    // Runs `step` until `done` holds or the real time runs out.
    static bool Until(const std::function<void()>& step, const std::function<bool()>& done,
                      int realTimeoutMs = 5000) {
        return lobbytest::Until(step, done, realTimeoutMs);
    }
    bool PumpUntil(const std::function<bool()>& done, int realTimeoutMs = 5000) {
        // Each try is one Pass.
        return Until([this] { Pass(); }, done, realTimeoutMs);
    }
    void PumpFor(int realMs) {
        // `done` never holds, so this always pumps for the full realMs.
        PumpUntil([] { return false; }, realMs);
    }

    // The reliable-UDP layer's manual clock; declared ahead of clock_ and installed_, whose order
    // the constructor relies on.
    raknet_test::ManualClock raknetClock_;
    vyx::ManualTimeProvider clock_;
    vyx::ScopedTimeProvider installed_;
    std::shared_ptr<CapturingOutput> output_;
    std::shared_ptr<vyx::ILoggerRoot> root_;
    std::shared_ptr<RecordingLobbyEvents> events_ = std::make_shared<RecordingLobbyEvents>();
    std::shared_ptr<zentra::peer::FacadeContext> facade_;
    std::shared_ptr<zentra::peer::PeerContext> peer_;
    std::shared_ptr<zentra::peer::PeerLobbyContextCollection> contexts_;
    std::unique_ptr<LobbyPeerOutcomes> outcomes_;
};

}  // namespace lobbytest
