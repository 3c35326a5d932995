// A stand-in for the peer library's public interface: one object answers as
// IZentra and every interface it hands out, records each call by name, keeps
// the listeners registered with it, and delivers queued notifications inside
// ProcessData as the library does. A call named in `throwOn` throws the
// library's invalid-state error. Tests that use it link the shared library
// Zentra (the public interface's classes live there).
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Zentra/IZentra.h"

namespace zentra::test {

// One captured SendP2PPacket call: the recipient as its ToUint64 value, a copy of the payload
// bytes, and the send type and channel widened to int so tests compare plain numbers.
struct SentPacket {
    uint64_t recipient;
    std::vector<uint8_t> bytes;
    int sendType;
    int channel;
};

// Every Get* accessor except GetStats and GetLogger returns this same object, so client and server
// networking share one packet record, and calls made through any interface land in the same log
// and fields.
class FakeZentra final : public api::IZentra,
                         public api::IUser,
                         public api::IFriends,
                         public api::IMatchmaking,
                         public api::INetworking,
                         public api::IListenerRegistrar {
public:
    // --- Test controls ---
    std::vector<std::string> callLog() const {
        // Returns a copy taken under the lock, so a test can read it while notifications run on
        // another thread and keep appending.
        std::lock_guard lock(mutex_);
        return calls_;
    }
    int count(const std::string& name) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        // Counts exact name matches; a call refused through throwOn is recorded before it throws,
        // so it is counted too.
        for (const std::string& c : calls_) n += c == name;
        return n;
    }
    void clearLog() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    // Queues a notification for the next ProcessData.
    void deliver(std::function<void()> notification) {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(notification));
    }
    // The listener registered under `type`, seen as interface L (null when none).
    template <class L>
    L* listener() const {
        // Looks the listener up by L's own listener type; dynamic_cast gives null when the stored
        // listener does not implement L, the same answer as when nothing is registered.
        std::lock_guard lock(mutex_);
        auto it = listeners_.find(L::GetListenerType());
        return it == listeners_.end() ? nullptr : dynamic_cast<L*>(it->second);
    }
    // Register appends its type on every call, duplicates included, so a test can check the order
    // of registrations even when a later call replaces the stored listener.
    std::vector<api::ListenerType> registrationOrder() const {
        std::lock_guard lock(mutex_);
        return registered_;
    }
    std::vector<api::ListenerType> unregistrationOrder() const {
        std::lock_guard lock(mutex_);
        return unregistered_;
    }

    // Names passed to call() that throw FacadeInvalidStateError after being recorded; GetError
    // uses record() instead and so never throws.
    std::set<std::string> throwOn;
    // The id GetZentraID hands back; a test may set another before the code under test asks.
    api::ZentraID userId = api::ZentraID::FromRealId(api::ZentraID::TYPE_USER, 42);
    std::string personaName = "Ann";
    // Sign-in arguments.
    std::vector<uint8_t> steamTicket;
    std::string steamPersona;
    // Both Init overloads store the identifier and the secret here.
    std::string initIdentifier, initSecret;
    // Matchmaking arguments and data.
    api::LobbyType lobbyType = api::LOBBY_TYPE_PRIVATE;
    // CreateLobby stores its lobby type and member limit; filters gathers "key=value" strings in
    // call order, while lastComparison keeps only the latest comparison.
    uint32_t maxMembers = 0;
    std::vector<std::string> filters;
    api::LobbyComparisonType lastComparison = api::LOBBY_COMPARISON_EQUAL_OR_LOWER;
    // JoinLobby and LeaveLobby each keep only the most recent lobby.
    api::ZentraID joined, left;
    // Holds only the last SetLobbyData call, formatted as "<lobby id>:<key>=<value>".
    std::string lobbyData;
    // Counts returned by GetLobbyDataCount and GetLobbyMemberDataCount; at zero a reader that
    // loops over them reads no entries.
    uint32_t lobbyDataCount = 0, memberDataCount = 0;
    // The buffer length the caller passed to the last GetLobbyMessage, so a test can check the
    // size the caller offered.
    uint32_t messageBufferLength = 0;
    std::vector<SentPacket> packets;

    // --- IZentra ---
    void Init(const char* id, const char* secret, bool) override { init(id, secret); }
    // The extra string and the bool are ignored; both overloads record the same "Init" name.
    void Init(const char* id, const char* secret, const char*, bool) override { init(id, secret); }
    void Shutdown() override { call("Shutdown"); }
    api::IUser* GetUser() override { return this; }
    api::IFriends* GetFriends() override { return this; }
    api::IMatchmaking* GetMatchmaking() override { return this; }
    api::INetworking* GetNetworking() override { return this; }
    api::INetworking* GetServerNetworking() override { return this; }
    api::IStats* GetStats() override { return nullptr; }
    api::IListenerRegistrar* GetListenerRegistrar() override { return this; }
    api::ILogger* GetLogger() override { return nullptr; }
    // The call is recorded before the queue is taken, so a throwOn entry for ProcessData throws
    // with every notification still queued.
    void ProcessData() override {
        call("ProcessData");
        std::vector<std::function<void()>> now;
        {
            std::lock_guard lock(mutex_);
            // Swapping under the lock and running outside it lets a notification call deliver() or
            // any recording method without locking the non-recursive mutex twice; anything queued
            // while these run waits for the next ProcessData.
            now.swap(pending_);
        }
        for (auto& notification : now) notification();
    }
    const api::IError* GetError() override {
        // record() rather than call(), so listing GetError in throwOn has no effect; the null
        // return reports no error.
        record("GetError");
        return nullptr;
    }

    // --- IUser ---
    bool SignedIn() override { return true; }
    api::ZentraID GetZentraID() override {
        call("GetZentraID");
        return userId;
    }
    void SignInWithZentra() override { call("SignInWithZentra"); }
    void SignInWithSteam(const void* ticket, uint32_t size, const char* name) override {
        call("SignInWithSteam");
        // Copies exactly size bytes from the ticket; the name is kept as a std::string, so it
        // outlives the caller's buffer.
        const auto* b = static_cast<const uint8_t*>(ticket);
        steamTicket.assign(b, b + size);
        steamPersona = name;
    }
    void SignInWithCredentials(const char*, const char*) override { call("SignInWithCredentials"); }
    void RequestUserData() override {}
    const char* GetUserData(const char*) override { return ""; }
    void SetUserData(const char*, const char*) override {}
    uint32_t GetUserDataCount() override { return 0; }
    bool GetUserDataByIndex(uint32_t, char*, uint32_t, char*, uint32_t) override { return false; }
    void DeleteUserData(const char*) override {}

    // --- IFriends ---
    const char* GetPersonaName() override {
        call("GetPersonaName");
        // The pointer stays valid until personaName is changed or the fake is destroyed.
        return personaName.c_str();
    }

    // --- IMatchmaking ---
    void CreateLobby(api::LobbyType type, uint32_t max) override {
        call("CreateLobby");
        lobbyType = type;
        maxMembers = max;
    }
    void RequestLobbyList() override { call("RequestLobbyList"); }
    void AddRequestLobbyListStringFilter(const char* key, const char* value,
                                         api::LobbyComparisonType c) override {
        call("AddRequestLobbyListStringFilter");
        // A key "mode" with the value "duel" appends "mode=duel"; the comparison is not part of
        // the stored string.
        filters.push_back(std::string(key) + "=" + value);
        lastComparison = c;
    }
    void AddRequestLobbyListNumericalFilter(const char*, int32_t,
                                            api::LobbyComparisonType) override {}
    void AddRequestLobbyListNearValueFilter(const char*, int32_t) override {}
    api::ZentraID GetLobbyByIndex(uint32_t) override { return {}; }
    void JoinLobby(api::ZentraID lobby) override {
        call("JoinLobby");
        joined = lobby;
    }
    void LeaveLobby(api::ZentraID lobby) override {
        call("LeaveLobby");
        left = lobby;
    }
    uint32_t GetMaxNumLobbyMembers(api::ZentraID) override { return 0; }
    uint32_t GetNumLobbyMembers(api::ZentraID) override { return 0; }
    api::ZentraID GetLobbyMemberByIndex(api::ZentraID, uint32_t) override { return {}; }
    bool RequestLobbyData(api::ZentraID) override { return false; }
    const char* GetLobbyData(api::ZentraID, const char*) override { return ""; }
    bool SetLobbyData(api::ZentraID lobby, const char* key, const char* value) override {
        call("SetLobbyData");
        // Lobby id 7 with key "k" and value "v" gives "7:k=v"; the call always reports success.
        lobbyData = std::to_string(lobby.ToUint64()) + ":" + key + "=" + value;
        return true;
    }
    uint32_t GetLobbyDataCount(api::ZentraID) override {
        call("GetLobbyDataCount");
        return lobbyDataCount;
    }
    bool GetLobbyDataByIndex(api::ZentraID, uint32_t, char* key, uint32_t keyLength, char* value,
                             uint32_t valueLength) override {
        call("GetLobbyDataByIndex");
        // Short-circuits: a zero key length returns false before the value buffer is touched.
        return fill(key, keyLength) && fill(value, valueLength);
    }
    bool DeleteLobbyData(api::ZentraID, const char*) override { return false; }
    const char* GetLobbyMemberData(api::ZentraID, api::ZentraID, const char*) override {
        return "";
    }
    void SetLobbyMemberData(api::ZentraID, const char*, const char*) override {}
    uint32_t GetLobbyMemberDataCount(api::ZentraID, api::ZentraID) override {
        call("GetLobbyMemberDataCount");
        return memberDataCount;
    }
    bool GetLobbyMemberDataByIndex(api::ZentraID, api::ZentraID, uint32_t, char* key,
                                   uint32_t keyLength, char* value, uint32_t valueLength) override {
        call("GetLobbyMemberDataByIndex");
        return fill(key, keyLength) && fill(value, valueLength);
    }
    void DeleteLobbyMemberData(api::ZentraID, const char*) override {}
    api::ZentraID GetLobbyOwner(api::ZentraID) override { return {}; }
    bool SendLobbyMessage(api::ZentraID, const void*, uint32_t) override { return false; }
    uint32_t GetLobbyMessage(api::ZentraID, uint32_t, api::ZentraID&, char* msg,
                             uint32_t msgLength) override {
        call("GetLobbyMessage");
        // No terminating NUL is added; the return equals the number of bytes filled.
        messageBufferLength = msgLength;
        std::memset(msg, 'm', msgLength);  // writes every byte it was promised
        return msgLength;
    }

    // --- INetworking ---
    bool SendP2PPacket(api::ZentraID to, const void* data, uint32_t size, api::P2PSendType type,
                       uint8_t channel) override {
        call("SendP2PPacket");
        const auto* b = static_cast<const uint8_t*>(data);
        // The payload is copied, so the caller may reuse its buffer right after the call; every
        // send reports success.
        packets.push_back(
            {to.ToUint64(), std::vector<uint8_t>(b, b + size), static_cast<int>(type), channel});
        return true;
    }
    bool PeekP2PPacket(void*, uint32_t, uint32_t*, api::ZentraID&, uint8_t) override {
        return false;
    }
    bool IsP2PPacketAvailable(uint32_t*, uint8_t) override { return false; }
    bool ReadP2PPacket(void*, uint32_t, uint32_t*, api::ZentraID&, uint8_t) override {
        return false;
    }
    void PopP2PPacket(uint8_t) override {}
    int32_t GetPingWith(api::ZentraID) override { return 0; }

    // --- IListenerRegistrar ---
    void Register(api::ListenerType type, api::IZentraListener* listener) override {
        // call() runs before the lock_guard because it locks the same std::mutex through record(),
        // and locking it again while held would deadlock.
        call("Register");
        std::lock_guard lock(mutex_);
        // A later Register for the same type overwrites the stored pointer; the fake never deletes
        // a listener.
        listeners_[type] = listener;
        registered_.push_back(type);
    }
    void Unregister(api::ListenerType type, api::IZentraListener* listener) override {
        call("Unregister");
        std::lock_guard lock(mutex_);
        // Erases only when the stored listener is the one given, so unregistering an already
        // replaced listener keeps the newer one; the type is appended to unregistered_ either way.
        if (listeners_[type] == listener) listeners_.erase(type);
        unregistered_.push_back(type);
    }

private:
    void init(const char* id, const char* secret) {
        call("Init");
        // Assigning to std::string requires id and secret to be non-null C strings.
        initIdentifier = id;
        initSecret = secret;
    }
    void record(const std::string& name) {
        std::lock_guard lock(mutex_);
        calls_.push_back(name);
    }
    // Records the call, then throws when the test asked for it.
    void call(const std::string& name) {
        record(name);
        // The name is already logged when this throws, so refused calls show up in callLog().
        if (throwOn.count(name) != 0)
            throw api::FacadeInvalidStateError("%s refused by the test", name.c_str());
    }
    static bool fill(char* out, uint32_t length) {
        // A zero-length buffer has no room even for the terminator, so nothing is written and the
        // read reports failure.
        if (length == 0) return false;
        // Fills all but the last byte, then terminates: a length of 4 gives "ddd" followed by NUL.
        std::memset(out, 'd', length - 1);
        out[length - 1] = '\0';
        return true;
    }

    // mutable so the const accessors can lock it; it guards the log, the queue, the listener map
    // and the two order lists, not the public fields.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    // Notifications waiting for the next ProcessData, run in the order they were delivered.
    std::vector<std::function<void()>> pending_;
    std::map<api::ListenerType, api::IZentraListener*> listeners_;
    std::vector<api::ListenerType> registered_, unregistered_;
};

}  // namespace zentra::test
