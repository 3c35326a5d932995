// An in-memory lobby service shared by several stand-in peer-library
// clients: one LobbyService holds the lobbies (owner, members, lobby data,
// member data); each FakeLobbyClient is one player's matchmaking interface
// and the game client's part that turns the menus' emulator commands into
// library calls. Notifications are queued per client and delivered, as the
// library does, by that client's process() (the emulator thread's pass).
// Tests that use it link the shared library Zentra.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/OnlineServices.h"
#include "Zentra/IZentra.h"
#include "online/zentra/ZentraDelegate.h"

namespace zentra::test {

// Needed because LobbyService keeps client pointers and names the type in broadcast. broadcast is
// defined after FakeLobbyClient, where its members are usable.
class FakeLobbyClient;

// Shared state for all clients in one test; FakeLobbyClient reads and changes its private maps
// directly as a friend.
class LobbyService {
public:
    struct Lobby {
        uint64_t owner = 0;
        // JoinLobby refuses with "full" once members.size() reaches this value; CreateLobby
        // overwrites it with the requested size.
        uint32_t maxMembers = 2;
        // Kept in join order; GetLobbyMemberByIndex indexes into it and broadcast scans it.
        std::vector<uint64_t> members;
        std::map<std::string, std::string> data;
        // Keyed by member id; entries can appear for ids that are not members, because both
        // GetLobbyMemberData and SetLobbyMemberData create them.
        std::map<uint64_t, std::map<std::string, std::string>> memberData;
        // Its data reaches a client only once that client asked for it.
        bool dataLate = false;
    };

    // Adds a lobby directly (lobbies of players outside the test).
    uint64_t addLobby(uint64_t owner, std::map<std::string, std::string> data, int members = 1) {
        // Ids are handed out by incrementing the 64-bit value, starting from the value set in
        // nextLobby_.
        const uint64_t id = nextLobby_++;
        Lobby& lobby = lobbies_[id];
        lobby.owner = owner;
        lobby.data = std::move(data);
        // Fills the members with consecutive ids from the owner; for example, owner 100 with
        // members 3 gives 100, 101 and 102. No client stands behind the extra ids, so broadcast
        // notifies nobody for them.
        for (int i = 0; i < members; ++i) lobby.members.push_back(owner + static_cast<uint64_t>(i));
        // Lobbies are listed in creation order.
        order_.push_back(id);
        return id;
    }
    // The pointer stays valid while other lobbies are added, because std::map does not move its
    // elements on insert.
    Lobby* find(uint64_t id) {
        auto it = lobbies_.find(id);
        return it == lobbies_.end() ? nullptr : &it->second;
    }
    const std::vector<uint64_t>& order() const { return order_; }
    // Stores the raw pointer; broadcast later calls into each stored client.
    void attach(FakeLobbyClient* client) { clients_.push_back(client); }
    // Every attached client in the lobby but `except` hears `notify`.
    void broadcast(uint64_t lobby, uint64_t except,
                   const std::function<void(FakeLobbyClient&)>& notify);
    // The result the next join gets when not 0 (1 not found, 2 full, 3 error).
    api::LobbyEnterResult forcedEnterResult = api::LOBBY_ENTER_RESULT_SUCCESS;
    // When set, each CreateLobby reports LOBBY_CREATE_RESULT_ERROR with an empty id and adds no
    // lobby.
    bool createFails = false;
    // Every list answer is a failure (no lobbies, the I/O failure flag set).
    bool listFails = false;

private:
    friend class FakeLobbyClient;
    // The first lobby gets the lobby-type id built from 1, and each later lobby gets the next
    // 64-bit value.
    uint64_t nextLobby_ = api::ZentraID::FromRealId(api::ZentraID::TYPE_LOBBY, 1).ToUint64();
    std::map<uint64_t, Lobby> lobbies_;
    std::vector<uint64_t> order_;
    std::vector<FakeLobbyClient*> clients_;
};

// A single player's matchmaking interface. Calls that change state either act at once or queue a
// notification, and that player's delegate hears queued notifications only when process() runs.
class FakeLobbyClient final : public api::IMatchmaking {
public:
    FakeLobbyClient(LobbyService& service, uint64_t user, std::string name)
        : service_(service), user_(user), name_(std::move(name)) {
        // Sets the runtime-visible own id before attaching, so broadcast can match this client
        // against lobby members by user.
        manager.ownId.store(api::ZentraID(user));
        service_.attach(this);
    }

    // The runtime's view of the game client (flags, current lobby).
    struct Manager final : emu::ZentraManager {
        bool init(const char*, const char*) override { return true; }
        void shutdown() override {}
        void processData() override {}
        void createLobby(int, int) override {}
        void joinLobby(api::ZentraID) override {}
        void requestLobbyList() override {}
        void addRequestLobbyListStringFilter(const char*, const char*, int) override {}
        void setLobbyData(api::ZentraID, const char*, const char*) override {}
        void leaveLobby(api::ZentraID&) override {}
        void updateLobbyData() override {}
    } manager;
    // While this is null, every notification for this client is dropped, because each one checks
    // it first.
    online::ZentraDelegate* delegate = nullptr;
    // Every command the screens posted, by type name, in order.
    std::vector<std::string> commands;
    int count(const std::string& name) const {
        int n = 0;
        for (const std::string& c : commands) n += c == name;
        return n;
    }
    uint64_t user() const { return user_; }
    const std::string& name() const { return name_; }

    // Does not deliver; the notification runs on the next process().
    void queue(std::function<void()> notification) { pending_.push_back(std::move(notification)); }
    // The emulator thread's pass: delivers what is queued (and what that queues).
    void process() {
        // Swapping out the queue lets a notification queue more without disturbing the loop, and
        // that new work runs in the next round. After 16 rounds anything still queued waits for
        // the next process().
        for (int round = 0; round < 16 && !pending_.empty(); ++round) {
            std::vector<std::function<void()>> now;
            now.swap(pending_);
            for (auto& notification : now) notification();
        }
    }

    // Runs a posted command as the game client would; the command is gone
    // afterwards.
    void run(std::unique_ptr<emu::EmuCommand> owned) {
        // owned is destroyed when run returns, so nothing may keep the command or its strings.
        emu::EmuCommand* command = owned.get();
        if (auto* c = dynamic_cast<emu::EmulatorZentraCreateLobbyCmd*>(command)) {
            commands.push_back("CreateLobby");
            CreateLobby(static_cast<api::LobbyType>(c->lobbyType), c->maxMembers);
        } else if (auto* c = dynamic_cast<emu::EmulatorZentraJoinLobbyCmd*>(command)) {
            commands.push_back("JoinLobby");
            JoinLobby(api::ZentraID(c->lobbyId));
        } else if (auto* c = dynamic_cast<emu::EmulatorZentraSetLobbyDataCmd*>(command)) {
            commands.push_back("SetLobbyData " + c->key + "=" + c->value);
            SetLobbyData(api::ZentraID(c->lobbyId), c->key.c_str(), c->value.c_str());
        } else if (auto* c = dynamic_cast<emu::EmulatorZentraAddRequestLobbyListStringFilterCmd*>(
                       command)) {
            commands.push_back("Filter " + c->key + "=" + c->value);
            AddRequestLobbyListStringFilter(c->key.c_str(), c->value.c_str(),
                                            api::LOBBY_COMPARISON_EQUAL);
        } else if (dynamic_cast<emu::EmulatorZentraRequestLobbyListCmd*>(command)) {
            commands.push_back("RequestLobbyList");
            RequestLobbyList();
        } else if (dynamic_cast<emu::EmulatorZentraLeaveCurrentLobbyCmd*>(command)) {
            commands.push_back("LeaveCurrentLobby");
            // Leaves only when a lobby is current, but always clears currentLobby.
            const uint64_t lobby = manager.currentLobby.load().ToUint64();
            if (lobby != 0) LeaveLobby(api::ZentraID(lobby));
            manager.currentLobby.store(api::ZentraID());
        } else if (dynamic_cast<emu::EmulatorZentraUpdateLobbyDataCmd*>(command)) {
            commands.push_back("UpdateLobbyData");
            // Passed to the delegate rather than handled by the fake.
            if (delegate) delegate->updateLobbyData();
        } else if (dynamic_cast<emu::EmulatorStartMultiPlayerCmd*>(command)) {
            // This command and SlotsAvailable are only recorded.
            commands.push_back("StartMultiPlayer");
        } else if (dynamic_cast<emu::ZentraAddRequestLobbyListFilterSlotsAvailableCmd*>(command)) {
            commands.push_back("SlotsAvailable");
        } else {
            commands.push_back("other");
        }
    }

    // --- IMatchmaking ---
    void CreateLobby(api::LobbyType, uint32_t maxMembers) override {
        // Stays true until process() delivers the queued creation.
        manager.createPending.store(true);
        queue([this, maxMembers] {
            manager.createPending.store(false);
            if (service_.createFails) {
                if (delegate)
                    delegate->onLobbyCreated(api::ZentraID(), api::LOBBY_CREATE_RESULT_ERROR);
                return;
            }
            // The new lobby starts with the creator as its only member; its size then comes from
            // the request.
            const uint64_t id = service_.addLobby(user_, {});
            service_.lobbies_[id].maxMembers = maxMembers;
            if (delegate)
                delegate->onLobbyCreated(api::ZentraID(id), api::LOBBY_CREATE_RESULT_SUCCESS);
            // currentLobby is still unset while onLobbyCreated runs and is set before
            // onLobbyEntered.
            manager.currentLobby.store(api::ZentraID(id));
            if (delegate)
                delegate->onLobbyEntered(api::ZentraID(id), api::LOBBY_ENTER_RESULT_SUCCESS);
        });
    }
    // Filters are applied now, but the count reaches the delegate only at process().
    // GetLobbyByIndex reads listed_ whenever it is called.
    void RequestLobbyList() override {
        listed_.clear();
        for (uint64_t id : service_.order_) {
            const LobbyService::Lobby& lobby = service_.lobbies_.at(id);
            bool keep = true;
            // Every filter must match exactly. For example, with filters version=3 and mode=a, a
            // lobby whose data holds only version=3 is left out.
            for (const auto& [key, value] : filters_) {
                auto it = lobby.data.find(key);
                keep = keep && it != lobby.data.end() && it->second == value;
            }
            if (keep) listed_.push_back(id);
        }
        // Each request uses up the filters added before it.
        filters_.clear();
        if (service_.listFails) listed_.clear();
        const auto count = static_cast<uint32_t>(listed_.size());
        const bool failed = service_.listFails;
        queue([this, count, failed] {
            if (delegate) delegate->onLobbyList(count, failed);
        });
    }
    // The comparison type is ignored; every string filter is an equality test.
    void AddRequestLobbyListStringFilter(const char* key, const char* value,
                                         api::LobbyComparisonType) override {
        filters_.emplace_back(key, value);
    }
    // Numeric and near-value filters are accepted and have no effect.
    void AddRequestLobbyListNumericalFilter(const char*, int32_t,
                                            api::LobbyComparisonType) override {}
    void AddRequestLobbyListNearValueFilter(const char*, int32_t) override {}
    // Past the end of the list, this returns an empty id.
    api::ZentraID GetLobbyByIndex(uint32_t index) override {
        return index < listed_.size() ? api::ZentraID(listed_[index]) : api::ZentraID();
    }
    // Everything is checked at process() time, against the lobby's state then. A non-success
    // forcedEnterResult beats every other check.
    void JoinLobby(api::ZentraID id) override {
        queue([this, id] {
            LobbyService::Lobby* lobby = service_.find(id.ToUint64());
            api::LobbyEnterResult result = service_.forcedEnterResult;
            if (result == api::LOBBY_ENTER_RESULT_SUCCESS) {
                if (lobby == nullptr)
                    result = api::LOBBY_ENTER_RESULT_LOBBY_DOES_NOT_EXIST;
                else if (lobby->members.size() >= lobby->maxMembers)
                    result = api::LOBBY_ENTER_RESULT_LOBBY_IS_FULL;
            }
            if (result == api::LOBBY_ENTER_RESULT_SUCCESS) {
                manager.currentLobby.store(id);
                // dataLate is cleared for the lobby itself, so after any successful join every
                // client sees its data without asking.
                lobby->members.push_back(user_);
                lobby->dataLate = false;
                // Everyone in the lobby except the joiner gets an "entered" notice queued on their
                // own client; it carries this client's user id, read through this when delivered.
                service_.broadcast(id.ToUint64(), user_, [id, this](FakeLobbyClient& other) {
                    other.queue([&other, id, this] {
                        if (other.delegate)
                            other.delegate->onLobbyMemberStateChanged(
                                id, api::ZentraID(user_), api::LOBBY_MEMBER_STATE_CHANGED_ENTERED);
                    });
                });
            }
            // The joiner hears the result in every case, including failures.
            if (delegate) delegate->onLobbyEntered(id, result);
        });
    }
    // Unlike JoinLobby, this acts at once. The leaver is removed before the broadcast and skipped
    // by except, so only the remaining members hear "left".
    void LeaveLobby(api::ZentraID id) override {
        LobbyService::Lobby* lobby = service_.find(id.ToUint64());
        if (lobby == nullptr) return;
        std::erase(lobby->members, user_);
        service_.broadcast(id.ToUint64(), user_, [id, this](FakeLobbyClient& other) {
            other.queue([&other, id, this] {
                if (other.delegate)
                    other.delegate->onLobbyMemberStateChanged(id, api::ZentraID(user_),
                                                              api::LOBBY_MEMBER_STATE_CHANGED_LEFT);
            });
        });
    }
    // The three member getters below return 0 or an empty id for an unknown lobby.
    uint32_t GetMaxNumLobbyMembers(api::ZentraID id) override {
        LobbyService::Lobby* lobby = service_.find(id.ToUint64());
        return lobby ? lobby->maxMembers : 0;
    }
    uint32_t GetNumLobbyMembers(api::ZentraID id) override {
        LobbyService::Lobby* lobby = service_.find(id.ToUint64());
        return lobby ? static_cast<uint32_t>(lobby->members.size()) : 0;
    }
    api::ZentraID GetLobbyMemberByIndex(api::ZentraID id, uint32_t index) override {
        LobbyService::Lobby* lobby = service_.find(id.ToUint64());
        return lobby && index < lobby->members.size() ? api::ZentraID(lobby->members[index])
                                                      : api::ZentraID();
    }
    // Reveals a lobby with dataLate to this client only, and only once process() runs; until then
    // GetLobbyData returns "". It always returns true.
    bool RequestLobbyData(api::ZentraID id) override {
        ++dataRequests;
        queue([this, id] {
            revealed_.insert(id.ToUint64());
            if (delegate) delegate->onLobbyDataUpdated(id, api::ZentraID());
        });
        return true;
    }
    int dataRequests = 0;
    const char* GetLobbyData(api::ZentraID id, const char* key) override {
        LobbyService::Lobby* lobby = service_.find(id.ToUint64());
        // The pointer returned refers into the lobby's map and lasts until that key is set again.
        if (lobby == nullptr || (lobby->dataLate && revealed_.count(id.ToUint64()) == 0)) return "";
        auto it = lobby->data.find(key);
        return it == lobby->data.end() ? "" : it->second.c_str();
    }
    // Only the owner may set data. except is 0, so every attached member, the owner included,
    // hears onLobbyDataUpdated with an empty member id.
    bool SetLobbyData(api::ZentraID id, const char* key, const char* value) override {
        LobbyService::Lobby* lobby = service_.find(id.ToUint64());
        if (lobby == nullptr || lobby->owner != user_) return false;
        lobby->data[key] = value;
        service_.broadcast(id.ToUint64(), 0, [id](FakeLobbyClient& member) {
            member.queue([&member, id] {
                if (member.delegate) member.delegate->onLobbyDataUpdated(id, api::ZentraID());
            });
        });
        return true;
    }
    // Data enumeration and deletion are not supported: there are no entries and every call fails.
    uint32_t GetLobbyDataCount(api::ZentraID) override { return 0; }
    bool GetLobbyDataByIndex(api::ZentraID, uint32_t, char*, uint32_t, char*, uint32_t) override {
        return false;
    }
    bool DeleteLobbyData(api::ZentraID, const char*) override { return false; }
    const char* GetLobbyMemberData(api::ZentraID id, api::ZentraID member,
                                   const char* key) override {
        LobbyService::Lobby* lobby = service_.find(id.ToUint64());
        if (lobby == nullptr) return "";
        // operator[] creates an empty entry for a member that has none.
        auto& data = lobby->memberData[member.ToUint64()];
        auto it = data.find(key);
        return it == data.end() ? "" : it->second.c_str();
    }
    // Any client may write member data into an existing lobby, even a non-member. Every attached
    // member, the writer included, hears the update with the writer's id.
    void SetLobbyMemberData(api::ZentraID id, const char* key, const char* value) override {
        LobbyService::Lobby* lobby = service_.find(id.ToUint64());
        if (lobby == nullptr) return;
        lobby->memberData[user_][key] = value;
        const uint64_t self = user_;
        service_.broadcast(id.ToUint64(), 0, [id, self](FakeLobbyClient& member) {
            member.queue([&member, id, self] {
                if (member.delegate) member.delegate->onLobbyDataUpdated(id, api::ZentraID(self));
            });
        });
    }
    // Enumeration and deletion of member data are not supported.
    uint32_t GetLobbyMemberDataCount(api::ZentraID, api::ZentraID) override { return 0; }
    bool GetLobbyMemberDataByIndex(api::ZentraID, api::ZentraID, uint32_t, char*, uint32_t, char*,
                                   uint32_t) override {
        return false;
    }
    void DeleteLobbyMemberData(api::ZentraID, const char*) override {}
    api::ZentraID GetLobbyOwner(api::ZentraID id) override {
        LobbyService::Lobby* lobby = service_.find(id.ToUint64());
        return lobby ? api::ZentraID(lobby->owner) : api::ZentraID();
    }
    // Lobby messages are neither sent nor received.
    bool SendLobbyMessage(api::ZentraID, const void*, uint32_t) override { return false; }
    uint32_t GetLobbyMessage(api::ZentraID, uint32_t, api::ZentraID&, char*, uint32_t) override {
        return 0;
    }

private:
    LobbyService& service_;
    uint64_t user_;
    std::string name_;
    // Collected by AddRequestLobbyListStringFilter and cleared by the next RequestLobbyList.
    std::vector<std::pair<std::string, std::string>> filters_;
    std::vector<uint64_t> listed_;
    // Lobbies this client has asked about; this is per client, so one client's request reveals
    // nothing to another.
    std::set<uint64_t> revealed_;
    std::vector<std::function<void()>> pending_;
};

// Goes through clients in attach order and calls notify once for each time the client's user
// appears in members. Clients that are not members, and member ids with no attached client, are
// skipped.
inline void LobbyService::broadcast(uint64_t lobby, uint64_t except,
                                    const std::function<void(FakeLobbyClient&)>& notify) {
    Lobby* found = find(lobby);
    if (found == nullptr) return;
    for (FakeLobbyClient* client : clients_) {
        if (client->user() == except) continue;
        for (uint64_t member : found->members)
            if (member == client->user()) notify(*client);
    }
}

}  // namespace zentra::test
