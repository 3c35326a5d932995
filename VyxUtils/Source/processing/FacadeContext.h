// The caller side's hub: its data-processor manager and scheduler (processed
// inside the caller's per-frame processing call), the facade scheduler on
// which the internal thread posts results, the public listener registry and
// registrar, and the caches the public getters read. Used on the caller's
// thread only, except SetInternalScheduler during the internal thread's start
// handshake.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "VyxUtils/Source/Logging/ILoggerRoot.h"
#include "VyxUtils/Source/processing/CrossThreadSchedulers.h"
#include "VyxUtils/Source/processing/DataProcessor.h"
#include "VyxUtils/Source/processing/ListenerRegistry.h"
#include "VyxUtils/Source/processing/ReceivedQueues.h"
#include "VyxUtils/Source/processing/Scheduler.h"
#include "VyxUtils/Source/records/Identifiers.h"
#include "VyxUtils/Source/records/LobbyRecords.h"
#include "VyxUtils/Source/records/Properties.h"

namespace zentra::api {
class IZentraListener;
}

namespace zentra::peer {

class LobbyList;

using PublicListenerRegistry = vyx::GenericListenerRegistry<api::IZentraListener>;

// The registrar handed to the caller; forwards to the public registry. Type
// ids are not checked against the documented range 0..15.
class FacadeListenerRegistrar : public vyx::GenericListenerRegistrar<api::IZentraListener, 0, 15> {
public:
    explicit FacadeListenerRegistrar(const std::shared_ptr<PublicListenerRegistry>& registry)
        : GenericListenerRegistrar(registry) {}
};

// The lobbies known on the caller's side, by id.
class LobbyCache {
public:
    // Stores the record under its own id, replacing an older one.
    void Put(const vyx::LobbyPtr& lobby) { lobbies_[lobby->GetLobbyID()] = lobby; }
    void Remove(const vyx::LobbyID& id) { lobbies_.erase(id); }
    // The record, or an empty pointer.
    vyx::LobbyPtr Find(const vyx::LobbyID& id) const {
        const auto it = lobbies_.find(id);
        return it == lobbies_.end() ? vyx::LobbyPtr() : it->second;
    }
    size_t GetCount() const { return lobbies_.size(); }

private:
    std::map<vyx::LobbyID, vyx::LobbyPtr> lobbies_;
};

class FacadeContext {
public:
    // Per lobby; what they may hold is bounded (ReceivedQueues.h).
    using LobbyMessages = std::map<vyx::LobbyID, LobbyMessageLog>;
    using IncomingPackets = IncomingPacketQueues;
    using PingTable = std::map<vyx::UserID, uint32_t>;

    explicit FacadeContext(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot);
    ~FacadeContext();

    FacadeContext(const FacadeContext&) = delete;
    FacadeContext& operator=(const FacadeContext&) = delete;

    const std::shared_ptr<vyx::ILoggerRoot>& GetLoggerRoot() const { return loggerRoot_; }
    vyx::DataProcessorManager* GetDataProcessorManager() const {
        return dataProcessorManager_.get();
    }
    FacadeScheduler* GetFacadeScheduler() const { return facadeScheduler_.get(); }
    std::shared_ptr<PublicListenerRegistry> GetListenerRegistry() const {
        return listenerRegistry_;
    }
    std::shared_ptr<FacadeListenerRegistrar> GetListenerRegistrar() const {
        return listenerRegistrar_;
    }

    std::shared_ptr<LobbyList> GetLobbyList() const { return lobbyList_; }
    void SetLobbyList(const std::shared_ptr<LobbyList>& list) { lobbyList_ = list; }
    std::shared_ptr<LobbyCache> GetLobbyCache() const { return lobbyCache_; }
    LobbyMessages& GetLobbyMessages() { return lobbyMessages_; }
    IncomingPackets& GetIncomingPackets() { return incomingPackets_; }
    IncomingPackets& GetServerIncomingPackets() { return serverIncomingPackets_; }
    const vyx::UserID& GetZentraID() const { return userId_; }
    void SetZentraID(const vyx::UserID& id) { userId_ = id; }
    const std::string& GetPersonaName() const { return personaName_; }
    void SetPersonaName(const std::string& name) { personaName_ = name; }
    vyx::Properties& GetUserData() { return userData_; }
    void SetUserData(const vyx::Properties& data) { userData_ = data; }
    std::set<vyx::LobbyID>& GetEnteredLobbies() { return enteredLobbies_; }
    InternalScheduler* GetInternalScheduler() const { return internalScheduler_; }
    void SetInternalScheduler(InternalScheduler* scheduler) { internalScheduler_ = scheduler; }
    std::shared_ptr<PingTable> GetPingTable() const { return pingTable_; }
    void SetPingTable(const std::shared_ptr<PingTable>& table) { pingTable_ = table; }
    // After Close (the caller shut the library down) the facade scheduler
    // discards its events unrun: no listener is called any more.
    void Close() { closed_ = true; }
    bool IsClosed() const { return closed_; }

private:
    // Declared in reverse order of teardown: the facade scheduler, the
    // scheduler (discarding queued facade events unrun) and the manager go
    // first, then the caches, the registrar, the registry and the root.
    std::shared_ptr<vyx::ILoggerRoot> loggerRoot_;
    std::shared_ptr<PublicListenerRegistry> listenerRegistry_;
    std::shared_ptr<FacadeListenerRegistrar> listenerRegistrar_;
    std::shared_ptr<LobbyList> lobbyList_;
    std::shared_ptr<LobbyCache> lobbyCache_;
    LobbyMessages lobbyMessages_;
    IncomingPackets incomingPackets_;
    IncomingPackets serverIncomingPackets_;
    vyx::UserID userId_;
    std::string personaName_;
    vyx::Properties userData_;
    std::set<vyx::LobbyID> enteredLobbies_;
    std::shared_ptr<PingTable> pingTable_;
    InternalScheduler* internalScheduler_ = nullptr;
    bool closed_ = false;
    std::unique_ptr<vyx::DataProcessorManager> dataProcessorManager_;
    std::unique_ptr<vyx::Scheduler> scheduler_;
    std::unique_ptr<FacadeScheduler> facadeScheduler_;
};

}  // namespace zentra::peer
