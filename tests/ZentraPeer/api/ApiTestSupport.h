// The caller side and the internal side of the peer library wired together on
// the test's thread: a facade context and a peer context whose schedulers are
// linked as the internal thread links them, run by hand (RunInternal,
// RunFacade) so that every hand-over is deterministic. A listener that
// implements every public listener interface records its calls.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingCore.h"
#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/processing/FacadeContext.h"
#include "Zentra/Listeners.h"
#include "ZentraPeer/Source/Api/FacadeEvents.h"
#include "ZentraPeer/Source/Context/PeerContext.h"
#include "ZentraPeer/Source/Lobby/PeerLobbyContext.h"
#include "tests/support/CapturingLogOutput.h"

namespace apitest {

using zentra::api::ZentraID;

// Decimal text of the real id, so recorded calls compare with plain numbers such as "3".
inline std::string IdText(const ZentraID& id) {
    return std::to_string(id.GetRealId());
}

// Each callback appends its name and arguments, as text, to calls. Bools print as 0 or 1 and enums
// as their integer values. Three callbacks then run an optional hook, so a test can act at the
// moment that event is delivered.
class RecordingListener : public zentra::api::ILobbyListListener,
                          public zentra::api::ILobbyCreatedListener,
                          public zentra::api::ILobbyEnteredListener,
                          public zentra::api::ILobbyLeftListener,
                          public zentra::api::ILobbyDataListener,
                          public zentra::api::ILobbyMemberStateListener,
                          public zentra::api::ILobbyOwnerChangeListener,
                          public zentra::api::IAuthListener,
                          public zentra::api::ILobbyMessageListener,
                          public zentra::api::IUserDataListener {
public:
    void OnLobbyList(uint32_t count, bool failure) override {
        Add("OnLobbyList(" + std::to_string(count) + "," + std::to_string(failure) + ")");
        // The hook runs after Add, so calls already holds this entry when the hook reads it.
        if (onLobbyList) onLobbyList();
    }
    void OnLobbyCreated(const ZentraID& lobby, zentra::api::LobbyCreateResult result) override {
        Add("OnLobbyCreated(" + IdText(lobby) + "," + std::to_string(result) + ")");
    }
    void OnLobbyEntered(const ZentraID& lobby, zentra::api::LobbyEnterResult result) override {
        Add("OnLobbyEntered(" + IdText(lobby) + "," + std::to_string(result) + ")");
    }
    void OnLobbyLeft(const ZentraID& lobby, bool failure) override {
        Add("OnLobbyLeft(" + IdText(lobby) + "," + std::to_string(failure) + ")");
        if (onLobbyLeft) onLobbyLeft();
    }
    void OnLobbyDataUpdated(const ZentraID& lobby, const ZentraID& member) override {
        Add("OnLobbyDataUpdated(" + IdText(lobby) + "," + IdText(member) + ")");
    }
    void OnLobbyMemberStateChanged(const ZentraID& lobby, const ZentraID& member,
                                   zentra::api::LobbyMemberStateChange change) override {
        Add("OnLobbyMemberStateChanged(" + IdText(lobby) + "," + IdText(member) + "," +
            std::to_string(change) + ")");
        if (onMemberState) onMemberState();
    }
    void OnLobbyOwnerChanged(const ZentraID& lobby, const ZentraID& owner) override {
        Add("OnLobbyOwnerChanged(" + IdText(lobby) + "," + IdText(owner) + ")");
    }
    void OnAuthSuccess() override { Add("OnAuthSuccess()"); }
    void OnAuthFailure(FailureReason reason) override {
        Add("OnAuthFailure(" + std::to_string(reason) + ")");
    }
    void OnAuthLost() override { Add("OnAuthLost()"); }
    void OnLobbyMessageReceived(const ZentraID& lobby, const ZentraID& sender, uint32_t id,
                                uint32_t length) override {
        Add("OnLobbyMessageReceived(" + IdText(lobby) + "," + IdText(sender) + "," +
            std::to_string(id) + "," + std::to_string(length) + ")");
    }
    void OnUserDataUpdated() override { Add("OnUserDataUpdated()"); }

    // Registers this object under every type it implements.
    template <class Registry>
    void RegisterAll(Registry& registry) {
        // static_cast picks the base subobject for each interface. Under multiple inheritance
        // these pointers differ, so passing this unconverted would be wrong. No interface is
        // registered under 9 or 10.
        registry.Register(0, static_cast<zentra::api::ILobbyListListener*>(this));
        registry.Register(1, static_cast<zentra::api::ILobbyCreatedListener*>(this));
        registry.Register(2, static_cast<zentra::api::ILobbyEnteredListener*>(this));
        registry.Register(3, static_cast<zentra::api::ILobbyLeftListener*>(this));
        registry.Register(4, static_cast<zentra::api::ILobbyDataListener*>(this));
        registry.Register(5, static_cast<zentra::api::ILobbyMemberStateListener*>(this));
        registry.Register(6, static_cast<zentra::api::ILobbyOwnerChangeListener*>(this));
        registry.Register(7, static_cast<zentra::api::IAuthListener*>(this));
        registry.Register(8, static_cast<zentra::api::ILobbyMessageListener*>(this));
        registry.Register(11, static_cast<zentra::api::IUserDataListener*>(this));
    }

    // One entry per callback, in delivery order, never cleared by this class.
    std::vector<std::string> calls;
    std::function<void()> onLobbyList;
    std::function<void()> onLobbyLeft;
    std::function<void()> onMemberState;

private:
    void Add(const std::string& call) { calls.push_back(call); }
};

// Each test gets a fresh pair of contexts that log to output and deliver events to listener.
class Sides : public ::testing::Test {
protected:
    Sides() {
        auto core = std::make_shared<vyx::LoggingCore>();
        // The only output, so every line from either context reaches output, and Scheduled can
        // count them.
        core->SetOutputs({output});
        root = std::make_shared<vyx::LoggerRoot>(core, "zentra_peer", "00000001.test");
        facade = std::make_shared<zentra::peer::FacadeContext>(root);
        peer = std::make_shared<zentra::peer::PeerContext>("client", "secret");
        peer->Initialize(root, false, 0);
        // The two links point in opposite directions. The facade posts work to the peer's internal
        // scheduler, and the peer posts events back to the facade's scheduler. Without both links,
        // one direction of hand-over would have no target.
        facade->SetInternalScheduler(peer->GetInternalScheduler());
        peer->SetFacadeScheduler(facade->GetFacadeScheduler());
        // The factories are set before any event is produced, since the peer builds facade events
        // through them.
        peer->SetFacadeEventFactory(std::make_shared<zentra::peer::facade::FacadeEventFactory>());
        peer->SetLobbyFacadeEventFactory(
            std::make_shared<zentra::peer::facade::LobbyFacadeEventFactory>());
        // The collection holds a raw pointer to peer, so it must not outlive the peer member.
        peer->SetLobbyContexts(
            std::make_shared<zentra::peer::PeerLobbyContextCollection>(root, peer.get()));
        // Registering under the facade's registry is what lets facade events processed by
        // RunFacade reach listener.
        listener.RegisterAll(*facade->GetListenerRegistry());
    }

    // Runs the internal events handed over so far, then the facade events.
    void RunInternal() { peer->GetDataProcessorManager()->ProcessData(); }
    // Only events already posted to the facade scheduler are processed. Work they post back to the
    // internal side waits for the next RunInternal.
    void RunFacade() { facade->GetDataProcessorManager()->ProcessData(); }
    // "Scheduling" lines of the internal scheduler naming `text`.
    size_t Scheduled(const std::string& text) const {
        // Matching is by substring, so "Foo" also counts lines naming "FooBar". Lines are never
        // cleared, so the count covers everything logged since the fixture was built.
        size_t n = 0;
        for (const auto& line : output->Lines()) {
            if (line.context == "InternalScheduler" &&
                line.message.find("Scheduling") != std::string::npos &&
                line.message.find(text) != std::string::npos) {
                ++n;
            }
        }
        return n;
    }

    // Members initialise in declaration order, so clock, clockScope and output exist before the
    // constructor body uses them. listener is declared before facade and peer, so it is destroyed
    // after them and stays valid while they can still call it.
    vyx::ManualTimeProvider clock;
    vyx::ScopedTimeProvider clockScope{&clock};
    std::shared_ptr<logtest::CapturingOutput> output = std::make_shared<logtest::CapturingOutput>();
    std::shared_ptr<vyx::ILoggerRoot> root;
    RecordingListener listener;
    std::shared_ptr<zentra::peer::FacadeContext> facade;
    std::shared_ptr<zentra::peer::PeerContext> peer;
};

// A lobby record: id, owner member, members as (member id, user id) pairs.
inline vyx::LobbyPtr MakeLobby(uint64_t id, uint64_t ownerMember,
                               const std::vector<std::pair<uint64_t, uint64_t>>& members,
                               uint32_t maxMembers = 4) {
    // Members are appended in the order given, so index 0 is members[0]. Member 1 need not appear
    // in the list for it to be the owner.
    auto lobby = std::make_shared<vyx::Lobby>();
    // The raw number is wrapped as a TYPE_LOBBY id, as the Lobby helper below does.
    lobby->SetLobbyID(vyx::LobbyID(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_LOBBY, id)));
    lobby->SetOwner(vyx::LobbyMemberID(ownerMember));
    lobby->SetMaxMembers(maxMembers);
    for (const auto& [member, user] : members) {
        vyx::LobbyMember entry;
        entry.SetInfo(vyx::ZentraLobbyMemberInfo(
            vyx::LobbyMemberID(member),
            vyx::UserID(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_USER, user)), 5));
        lobby->GetMembers().push_back(entry);
    }
    return lobby;
}

// Same conversion as the user ids inside MakeLobby, so ids built either way compare equal.
inline vyx::UserID User(uint64_t id) {
    return vyx::UserID(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_USER, id));
}
inline vyx::LobbyID Lobby(uint64_t id) {
    return vyx::LobbyID(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_LOBBY, id));
}

}  // namespace apitest
