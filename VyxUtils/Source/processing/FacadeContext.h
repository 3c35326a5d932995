// The caller side's hub: its data-processor manager and scheduler (processed
// inside the caller's per-frame processing call), the facade scheduler on
// which the internal thread posts results, the public listener registry and
// registrar, and the caches the public getters read. Used on the caller's
// thread only, except SetInternalScheduler during the internal thread's start
// handshake.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "VyxUtils/Source/Logging/ILoggerRoot.h"
#include "VyxUtils/Source/processing/CrossThreadSchedulers.h"
#include "VyxUtils/Source/processing/DataProcessor.h"
#include "VyxUtils/Source/processing/ListenerRegistry.h"
#include "VyxUtils/Source/processing/Scheduler.h"
#include "VyxUtils/Source/records/Identifiers.h"
#include "VyxUtils/Source/records/LobbyRecords.h"
#include "VyxUtils/Source/records/Properties.h"

namespace zentra::api {
class IZentraListener;
}

namespace zentra::peer {

class LobbyList;
class LobbyMessage;
class NetworkPacket;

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
    void Put(const vyx::LobbyPtr& lobby) { m_lobbies[lobby->GetLobbyID()] = lobby; }
    void Remove(const vyx::LobbyID& id) { m_lobbies.erase(id); }
    // The record, or an empty pointer.
    vyx::LobbyPtr Find(const vyx::LobbyID& id) const {
        const auto it = m_lobbies.find(id);
        return it == m_lobbies.end() ? vyx::LobbyPtr() : it->second;
    }
    size_t GetCount() const { return m_lobbies.size(); }

private:
    std::map<vyx::LobbyID, vyx::LobbyPtr> m_lobbies;
};

class FacadeContext {
public:
    using LobbyMessages = std::map<vyx::LobbyID, std::list<std::shared_ptr<LobbyMessage>>>;
    using IncomingPackets = std::map<uint8_t, std::list<std::shared_ptr<NetworkPacket>>>;
    using PingTable = std::map<vyx::UserID, uint32_t>;

    explicit FacadeContext(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot);
    ~FacadeContext();

    FacadeContext(const FacadeContext&) = delete;
    FacadeContext& operator=(const FacadeContext&) = delete;

    const std::shared_ptr<vyx::ILoggerRoot>& GetLoggerRoot() const { return m_loggerRoot; }
    vyx::DataProcessorManager* GetDataProcessorManager() const {
        return m_dataProcessorManager.get();
    }
    FacadeScheduler* GetFacadeScheduler() const { return m_facadeScheduler.get(); }
    std::shared_ptr<PublicListenerRegistry> GetListenerRegistry() const {
        return m_listenerRegistry;
    }
    std::shared_ptr<FacadeListenerRegistrar> GetListenerRegistrar() const {
        return m_listenerRegistrar;
    }

    std::shared_ptr<LobbyList> GetLobbyList() const { return m_lobbyList; }
    void SetLobbyList(const std::shared_ptr<LobbyList>& list) { m_lobbyList = list; }
    std::shared_ptr<LobbyCache> GetLobbyCache() const { return m_lobbyCache; }
    LobbyMessages& GetLobbyMessages() { return m_lobbyMessages; }
    IncomingPackets& GetIncomingPackets() { return m_incomingPackets; }
    IncomingPackets& GetServerIncomingPackets() { return m_serverIncomingPackets; }
    const vyx::UserID& GetZentraID() const { return m_userId; }
    void SetZentraID(const vyx::UserID& id) { m_userId = id; }
    const std::string& GetPersonaName() const { return m_personaName; }
    void SetPersonaName(const std::string& name) { m_personaName = name; }
    vyx::Properties& GetUserData() { return m_userData; }
    void SetUserData(const vyx::Properties& data) { m_userData = data; }
    std::set<vyx::LobbyID>& GetEnteredLobbies() { return m_enteredLobbies; }
    InternalScheduler* GetInternalScheduler() const { return m_internalScheduler; }
    void SetInternalScheduler(InternalScheduler* scheduler) { m_internalScheduler = scheduler; }
    std::shared_ptr<PingTable> GetPingTable() const { return m_pingTable; }
    void SetPingTable(const std::shared_ptr<PingTable>& table) { m_pingTable = table; }

private:
    // Declared in reverse order of teardown: the facade scheduler, the
    // scheduler (discarding queued facade events unrun) and the manager go
    // first, then the caches, the registrar, the registry and the root.
    std::shared_ptr<vyx::ILoggerRoot> m_loggerRoot;
    std::shared_ptr<PublicListenerRegistry> m_listenerRegistry;
    std::shared_ptr<FacadeListenerRegistrar> m_listenerRegistrar;
    std::shared_ptr<LobbyList> m_lobbyList;
    std::shared_ptr<LobbyCache> m_lobbyCache;
    LobbyMessages m_lobbyMessages;
    IncomingPackets m_incomingPackets;
    IncomingPackets m_serverIncomingPackets;
    vyx::UserID m_userId;
    std::string m_personaName;
    vyx::Properties m_userData;
    std::set<vyx::LobbyID> m_enteredLobbies;
    std::shared_ptr<PingTable> m_pingTable;
    InternalScheduler* m_internalScheduler = nullptr;
    std::unique_ptr<vyx::DataProcessorManager> m_dataProcessorManager;
    std::unique_ptr<vyx::Scheduler> m_scheduler;
    std::unique_ptr<FacadeScheduler> m_facadeScheduler;
};

}  // namespace zentra::peer
