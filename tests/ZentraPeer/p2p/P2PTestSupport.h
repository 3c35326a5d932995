// Helpers of the peer-to-peer tests: a logger root whose output keeps every
// record, an internal side (data processors, scheduler, listener registry) run
// by the test thread, a library peer whose plug-ins a test chooses, a fake of
// the lobby context, and a listener of every peer-to-peer type that writes
// each call down as a line of text.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VyxUtils/Source/Logging/ContextFilter.h"
#include "VyxUtils/Source/Logging/ILoggerOutput.h"
#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingCore.h"
#include "VyxUtils/Source/processing/CommonContext.h"
#include "ZentraPeer/Source/P2P/LobbyClientContext.h"
#include "ZentraPeer/Source/P2P/P2PListeners.h"
#include "ZentraPeer/Source/P2P/ZentraRakPeer.h"
#include "tests/support/CapturingLogOutput.h"

namespace p2ptest {

using CapturedLine = logtest::CapturedLine;
using CapturingOutput = logtest::CapturingOutput;

// The internal side of one test: logging, data processors, scheduler and the
// internal listener registry, all run by the test thread.
struct InternalSide {
    // All logging goes through one core whose single output keeps every record, so tests can count
    // and dump log lines.
    InternalSide() : output(std::make_shared<CapturingOutput>()), context("id", "secret") {
        auto core = std::make_shared<vyx::LoggingCore>();
        core->SetOutputs({output});
        root = std::make_shared<vyx::LoggerRoot>(core, "zentra_peer", "00000001.test");
        // Initialize needs the root, so it is created in the body first; members are built in the
        // order output, root, context, and root starts empty.
        context.Initialize(root, false, 0);
    }

    // One pass of the data processor manager on the calling thread; this is when queued listener
    // notifications are delivered.
    void Pass() { context.GetDataProcessorManager()->ProcessData(); }

    // Runs processing passes until `done` holds or the real time runs out.
    bool PumpUntil(const std::function<bool()>& done, int realTimeoutMs = 5000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
        for (;;) {
            Pass();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }
    void PumpFor(int realMs) {
        // The predicate never holds, so this always pumps for the full real time.
        PumpUntil([] { return false; }, realMs);
    }

    std::shared_ptr<CapturingOutput> output;
    std::shared_ptr<vyx::ILoggerRoot> root;
    zentra::common::CommonContext context;
};

// Binds to loopback on port 0 so the system picks a free port, with room for 16 connections; the
// fixed guid lets tests name peers by GUID.
inline zentra::peer::RakPeerConfiguration LoopbackConfiguration(std::uint64_t guid,
                                                                std::uint32_t timeoutMs = 5000) {
    zentra::peer::RakPeerConfiguration configuration;
    configuration.host = "127.0.0.1";
    configuration.port = 0;
    configuration.connectionMaxCount = 16;
    configuration.timeout = timeoutMs;
    configuration.guid = guid;
    configuration.threadPriority = zentra::peer::RakPeerConfiguration::kHigh;
    return configuration;
}

// A library peer that attaches the plug-ins a test gives it, in order.
class TestPeer : public zentra::peer::ZentraRakPeer {
public:
    // Takes the side's processors and scheduler, so the peer's work runs in that side's passes.
    TestPeer(InternalSide& side, std::uint64_t guid, std::uint32_t timeoutMs = 5000)
        : ZentraRakPeer("TestPeer", side.root, side.context.GetDataProcessorManager(),
                        side.context.GetScheduler(), LoopbackConfiguration(guid, timeoutMs)) {}
    // Detaches the test's plug-ins while the peer still exists, since this class never owns them.
    ~TestPeer() override { DetachPlugins(); }

    // Plug-ins are attached in the order they are added and remembered, so DetachPlugins can undo
    // them all.
    void Add(RakNet::PluginInterface2* plugin) {
        plugins_.push_back(plugin);
        GetRakPeer()->AttachPlugin(plugin);
    }
    void Remove(RakNet::PluginInterface2* plugin) {
        // Erase-remove drops every entry equal to the pointer before the library detaches it.
        plugins_.erase(std::remove(plugins_.begin(), plugins_.end(), plugin), plugins_.end());
        GetRakPeer()->DetachPlugin(plugin);
    }
    // Left empty so that only the plug-ins a test adds are attached, never a default set.
    void AttachPlugins() override {}
    void DetachPlugins() override {
        for (RakNet::PluginInterface2* plugin : plugins_) GetRakPeer()->DetachPlugin(plugin);
        // Clearing the list makes a second call do nothing, for example when a test calls it
        // before the destructor does.
        plugins_.clear();
    }
    RakNet::SystemAddress Loopback() {
        return RakNet::SystemAddress("127.0.0.1", GetRakPeer()->GetMyBoundAddress().GetPort());
    }

private:
    std::vector<RakNet::PluginInterface2*> plugins_;
};

// The lobby context as the clients see it, filled by the test.
class FakeLobbyContext : public zentra::peer::ILobbyClientContext {
public:
    // The lobby starts with no members; the test adds them, and the own member id is fixed for the
    // object's lifetime.
    FakeLobbyContext(InternalSide& side, std::uint64_t lobbyRealId, std::uint64_t ownMemberId)
        : side_(side), lobby_(std::make_shared<vyx::Lobby>()), own_(ownMemberId) {
        lobby_->SetLobbyID(
            vyx::LobbyID(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_LOBBY, lobbyRealId)));
    }

    // Returns the same shared lobby each time, so later test edits (members, server address) are
    // what the clients see.
    std::shared_ptr<vyx::Lobby> GetLobby() const override { return lobby_; }
    vyx::LobbyMemberID GetLobbyMemberID() const override { return own_; }
    std::shared_ptr<vyx::ILoggerRoot> GetLoggerRoot() const override { return side_.root; }
    std::shared_ptr<zentra::common::InternalListenerRegistry> GetListenerRegistry() const override {
        return side_.context.GetListenerRegistry();
    }

    // Adds a member whose user id has the member id as its real id unless given.
    void AddMember(std::uint64_t memberId, std::uint64_t userRealId = 0) {
        vyx::LobbyMember member;
        member.SetInfo(vyx::ZentraLobbyMemberInfo(vyx::LobbyMemberID(memberId),
                                                  UserOf(memberId, userRealId), 5));
        lobby_->GetMembers().push_back(member);
    }
    // Fills the connected-members list, which is separate from the members list filled by
    // AddMember.
    void AddConnectedMember(std::uint64_t memberId) {
        vyx::LobbyMember member;
        member.SetInfo(
            vyx::ZentraLobbyMemberInfo(vyx::LobbyMemberID(memberId), UserOf(memberId, 0), 5));
        lobby_->GetConnectedMembers().push_back(member);
    }
    // A zero userRealId means "use the member id": UserOf(1002) has real id 1002, and UserOf(1002,
    // 7) has real id 7.
    static vyx::UserID UserOf(std::uint64_t memberId, std::uint64_t userRealId = 0) {
        return vyx::UserID(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_USER,
                                                     userRealId != 0 ? userRealId : memberId));
    }

private:
    InternalSide& side_;
    std::shared_ptr<vyx::Lobby> lobby_;
    vyx::LobbyMemberID own_;
};

// Joins the properties as name=value pairs, such as {a=1,b=2}; with no properties it gives {}.
inline std::string PropertiesText(const vyx::Properties& properties) {
    std::string text;
    for (const auto& p : properties) {
        if (!text.empty()) text += ",";
        text += p.GetName() + "=" + p.GetValue();
    }
    return "{" + text + "}";
}

// Each info becomes member/user/NAT type, joined with commas inside brackets; an empty set gives
// [].
inline std::string InfosText(const zentra::common::MemberInfoSet& infos) {
    std::string text;
    for (const auto& info : infos) {
        if (!text.empty()) text += ",";
        text += info.GetMemberID().ToString() + "/" + info.GetUserID().ToString() + "/" +
                std::to_string(info.GetNatType());
    }
    return "[" + text + "]";
}

// Writes every call of every peer-to-peer listener type as one line.
class Recorder : public zentra::common::ILobbyMembersClientListener,
                 public zentra::common::IMultiplayerServerConnectionListener,
                 public zentra::common::IMultiplayerServerClientLobbyCreateListener,
                 public zentra::common::IMultiplayerServerClientLobbyJoinListener,
                 public zentra::common::IMultiplayerServerClientLobbyEnterListener,
                 public zentra::common::IMultiplayerServerClientLobbyMembersListener,
                 public zentra::common::INetworkingClientListener,
                 public zentra::common::IMessagingClientListener {
public:
    explicit Recorder(InternalSide& side, std::string name = "")
        : registry_(side.context.GetListenerRegistry()), name_(std::move(name)) {
        // Registers one interface pointer per type id; the destructor walks the same ForEach list,
        // so every registration is removed.
        ForEach(
            [this](uint32_t type, zentra::common::IListener* l) { registry_->Register(type, l); });
    }
    ~Recorder() override {
        ForEach([this](uint32_t type, zentra::common::IListener* l) {
            registry_->Unregister(type, l);
        });
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void OnLobbyPropertiesChanged(const vyx::LobbyID& lobbyID, const vyx::Properties& properties,
                                  std::uint32_t memberMaxCount) override {
        Add("LobbyProperties(" + lobbyID.ToString() + "," + PropertiesText(properties) + "," +
            std::to_string(memberMaxCount) + ")");
    }
    void OnLobbyMemberPropertiesChanged(const vyx::LobbyID& lobbyID,
                                        const vyx::LobbyMemberID& memberID,
                                        const vyx::Properties& properties) override {
        Add("MemberProperties(" + lobbyID.ToString() + "," + memberID.ToString() + "," +
            PropertiesText(properties) + ")");
    }
    void OnConnected(const zentra::peer::MultiplayerServerID& serverID,
                     const vyx::NetworkAddress&) override {
        Add("Connected(" + serverID.ToString() + ")");
    }
    void OnConnectionFailed(const vyx::NetworkAddress&) override { Add("ConnectionFailed()"); }
    void OnDisconnected(const zentra::peer::MultiplayerServerID& serverID,
                        const vyx::NetworkAddress&) override {
        Add("Disconnected(" + serverID.ToString() + ")");
    }
    void OnLobbyCreated(const vyx::LobbyID& id) override { Add("Created(" + id.ToString() + ")"); }
    void OnLobbyCreatingError(const vyx::LobbyID& id) override {
        Add("CreatingError(" + id.ToString() + ")");
    }
    void OnLobbyJoined(const vyx::LobbyID& id, const zentra::common::MemberInfoSet& members,
                       const zentra::common::MemberInfoSet& joining) override {
        Add("Joined(" + id.ToString() + "," + InfosText(members) + "," + InfosText(joining) + ")");
    }
    void OnLobbyJoiningError(const vyx::LobbyID& id) override {
        Add("JoiningError(" + id.ToString() + ")");
    }
    void OnLobbyEntered(const vyx::LobbyID& id, const vyx::LobbyMemberID& owner) override {
        Add("Entered(" + id.ToString() + "," + owner.ToString() + ")");
    }
    void OnLobbyEnteringError(const vyx::LobbyID& id) override {
        Add("EnteringError(" + id.ToString() + ")");
    }
    void OnMemberJoined(const vyx::LobbyID& id, const vyx::ZentraLobbyMemberInfo& member) override {
        Add("MemberJoined(" + id.ToString() + "," + member.GetMemberID().ToString() + "/" +
            member.GetUserID().ToString() + ")");
    }
    void OnMemberLeft(const vyx::LobbyID& id, const vyx::LobbyMemberID& member) override {
        Add("MemberLeft(" + id.ToString() + "," + member.ToString() + ")");
    }
    void OnNewOwnerVotingResult(const vyx::LobbyID& id, const vyx::LobbyMemberID& owner) override {
        Add("NewOwner(" + id.ToString() + "," + owner.ToString() + ")");
    }
    // The packet is kept as well as its line so tests can inspect it later, for example its flags
    // through a dynamic_cast.
    void OnP2PPacketReceived(const std::shared_ptr<zentra::peer::INetworkPacket>& packet) override {
        packets.push_back(packet);
        // The payload is copied as GetSize bytes, not read up to a terminator; the bool flags
        // print as 1 or 0.
        Add("Packet(" +
            std::string(reinterpret_cast<const char*>(packet->GetData()), packet->GetSize()) +
            ",ch=" + std::to_string(packet->GetChannel()) +
            ",server=" + std::to_string(packet->IsFromServer()) +
            ",lobby=" + std::to_string(packet->IsToLobby()) +
            ",sender=" + std::to_string(packet->GetSender().ToUint64()) + ")");
    }
    void OnLobbyMessageReceived(
        const vyx::LobbyID& id,
        const std::shared_ptr<zentra::peer::LobbyMessage>& message) override {
        Add("Message(" + id.ToString() + "," + message->GetText() + "," +
            std::to_string(message->GetSender().ToUint64()) + ")");
    }

    // A line counts when it starts with prefix (rfind at position 0); a named recorder writes
    // "name:" before each line, so the prefix must include that name to match.
    size_t Count(const std::string& prefix) const {
        size_t n = 0;
        for (const auto& line : lines) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    // All lines, each ending with a newline, for failure messages.
    std::string Text() const {
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        return text;
    }

    std::vector<std::string> lines;
    std::vector<std::shared_ptr<zentra::peer::INetworkPacket>> packets;

private:
    void Add(const std::string& line) {
        // With a name such as "b", a packet line reads "b:Packet(...)".
        lines.push_back(name_.empty() ? line : name_ + ":" + line);
    }

    template <class F>
    void ForEach(F f) {
        // Each static_cast picks the subobject of one interface, so the registry gets the pointer
        // for that base rather than an ambiguous conversion of this.
        f(3, static_cast<zentra::common::ILobbyMembersClientListener*>(this));
        f(5, static_cast<zentra::common::IMultiplayerServerConnectionListener*>(this));
        f(15, static_cast<zentra::common::IMultiplayerServerClientLobbyCreateListener*>(this));
        f(16, static_cast<zentra::common::IMultiplayerServerClientLobbyJoinListener*>(this));
        f(17, static_cast<zentra::common::IMultiplayerServerClientLobbyEnterListener*>(this));
        f(18, static_cast<zentra::common::IMultiplayerServerClientLobbyMembersListener*>(this));
        f(19, static_cast<zentra::common::INetworkingClientListener*>(this));
        f(23, static_cast<zentra::common::IMessagingClientListener*>(this));
    }

    std::shared_ptr<zentra::common::InternalListenerRegistry> registry_;
    std::string name_;
};

}  // namespace p2ptest
