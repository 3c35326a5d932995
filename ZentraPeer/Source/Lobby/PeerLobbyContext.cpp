/*
 * Builds, finds and destroys the per-lobby contexts. A context's constructor creates its lobby
 * peer, attaches the server connection plug-in and starts connecting; its destructor detaches the
 * plug-ins before destroying the peer. The collection owns the contexts in an id-keyed map. It
 * destroys each one through Destroy, which takes it out of the map first, whether the context is
 * replaced, deleted or destroyed with the collection.
 */
#include "ZentraPeer/Source/Lobby/PeerLobbyContext.h"

#include <cinttypes>
#include <cstdio>

#include "ZentraPeer/Source/Lobby/ZentraLobbyPeer.h"

namespace zentra::peer {

std::string LobbyScope(const vyx::LobbyID& lobbyID, const vyx::LobbyMemberID& memberID) {
    // Each 64-bit value prints as at most 20 digits, so the longest text is 20 + 1 + 20 characters
    // plus the terminator, 42 of the 48 bytes.
    char text[48];
    std::snprintf(text, sizeof text, "%" PRIu64 ":%" PRIu64, lobbyID.GetRealId(),
                  memberID.ToUint64());
    return text;
}

RakPeerConfiguration LobbyPeerConfiguration(const vyx::LobbyMemberID& memberID) {
    RakPeerConfiguration configuration;
    configuration.host = "0.0.0.0";
    configuration.port = 0;
    configuration.connectionMaxCount = 255;
    configuration.timeout = 5000;
    configuration.guid = memberID.ToUint64();
    configuration.threadPriority = RakPeerConfiguration::kHigh;
    return configuration;
}

PeerLobbyContext::PeerLobbyContext(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, PeerContext* peerContext,
    const std::shared_ptr<vyx::Lobby>& lobby, const vyx::LobbyMemberID& memberID,
    const std::shared_ptr<IMultiplayerServerAddressProvider>& addressProvider)
    : logger_("PeerLobbyContext",
              loggerRoot->CreateScopedRoot(LobbyScope(lobby->GetLobbyID(), memberID))),
      peerContext_(peerContext),
      lobby_(lobby),
      memberID_(memberID),
      addressProvider_(addressProvider) {
    logger_.Debug("<constructor>");
    // Built in the body, after peerContext_ and the other members are set: the peer's constructor
    // reaches the peer context, registrar and registry through this context.
    lobbyPeer_ = std::make_unique<ZentraLobbyPeer>(
        logger_.GetLoggerRoot(), LobbyPeerConfiguration(memberID), this, addressProvider_.get());
    // Attached before connecting, so the server connection plug-in is part of RakNet when the
    // first attempt starts.
    lobbyPeer_->AttachPlugins();
    lobbyPeer_->ConnectToMultiplayerServer();
}

PeerLobbyContext::~PeerLobbyContext() {
    logger_.Debug("<destructor>");
    // The peer's own destructor calls DetachPlugins again and then finds an empty list; the reset
    // runs that destructor while this context is still whole.
    lobbyPeer_->DetachPlugins();
    lobbyPeer_.reset();
}

std::shared_ptr<IUpnpClient> PeerLobbyContext::GetUpnpClient() const {
    return peerContext_->GetUpnpClient();
}

PeerLobbyContextCollection::PeerLobbyContextCollection(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, PeerContext* peerContext)
    : vyx::ContextLogger("PeerLobbyContextCollection", loggerRoot), peerContext_(peerContext) {}

PeerLobbyContextCollection::~PeerLobbyContextCollection() {
    // One at a time in id order; each lobby peer stops RakNet as it goes.
    while (!contexts_.empty()) Destroy(contexts_.begin());
}

PeerLobbyContext* PeerLobbyContextCollection::CreateLobbyContext(
    const std::shared_ptr<vyx::Lobby>& lobby, const vyx::LobbyMemberID& memberID,
    const std::shared_ptr<IMultiplayerServerAddressProvider>& addressProvider) {
    const vyx::LobbyID lobbyID = lobby->GetLobbyID();
    Debug("[%s, %s] CreateLobbyContext", lobbyID.ToString().c_str(),
          std::to_string(memberID.ToUint64()).c_str());
    // The older context goes first, so that a lobby never has two running
    // lobby peers.
    if (const auto it = contexts_.find(lobbyID); it != contexts_.end()) Destroy(it);
    auto context = std::make_unique<PeerLobbyContext>(GetLoggerRoot(), peerContext_, lobby,
                                                      memberID, addressProvider);
    // The pointer is taken before the move empties context.
    PeerLobbyContext* created = context.get();
    // Any entry for this id was erased above, so this inserts.
    contexts_[lobbyID] = std::move(context);
    return created;
}

PeerLobbyContext* PeerLobbyContextCollection::Find(const vyx::LobbyID& lobbyID) const {
    const auto it = contexts_.find(lobbyID);
    return it == contexts_.end() ? nullptr : it->second.get();
}

void PeerLobbyContextCollection::Delete(const vyx::LobbyID& lobbyID) {
    Debug("Delete(%s)", lobbyID.ToString().c_str());
    const auto it = contexts_.find(lobbyID);
    if (it == contexts_.end()) {
        Warning("Try to delete lobby %s which was not found", lobbyID.ToString().c_str());
        return;
    }
    Destroy(it);
}

void PeerLobbyContextCollection::Destroy(Map::iterator it) {
    // Out of the map before it is destroyed: whatever its destruction
    // reaches no longer finds it.
    std::unique_ptr<PeerLobbyContext> context = std::move(it->second);
    contexts_.erase(it);
    context.reset();
}

void PeerLobbyContextCollection::ClearEnteredFlags() {
    // Only the flags change; every context stays in the map.
    for (auto& [id, context] : contexts_) context->SetEntered(false);
}

PeerLobbyContextCollection* LobbyContextsOf(const PeerContext& peerContext) {
    // Null also when the stored collection is another type of ILobbyContextCollection.
    return dynamic_cast<PeerLobbyContextCollection*>(peerContext.GetLobbyContexts().get());
}

}  // namespace zentra::peer
