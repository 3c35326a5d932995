/*
 * Implements the two send operations and the helper that runs them outside the runner. Each
 * operation's CreateNextSubOperation offers one sender step until that step sets the control
 * context's sent flag. The step does its sending in its constructor and ends itself with Finish or
 * Fail before it returns. The senders look up lobby contexts through LobbyContextsOf and use the
 * client pointers that ZentraLobbyPeer publishes on connecting and clears on disconnecting.
 */
#include "ZentraPeer/Source/Lobby/SendOperations.h"

#include "VyxUtils/Source/base/Errors.h"
#include "ZentraPeer/Source/Lobby/PeerLobbyContext.h"
#include "ZentraPeer/Source/P2P/LobbyMessage.h"
#include "ZentraPeer/Source/P2P/RaknetMessagingClient.h"
#include "ZentraPeer/Source/P2P/RaknetNetworkingClient.h"

namespace zentra::peer {

void RunAtOnce(const std::shared_ptr<InternalOperation>& operation) {
    operation->Run();
    if (operation->IsRunning()) {
        // A step still waits: the runner carries the operation on.
        operation->GetPeerContext()->GetOperationRunner()->AddOperation(operation);
        return;
    }
    // Only an operation that ended inside Run is notified here; one handed to the runner is left
    // to it.
    operation->Notify();
}

// ---- SendLobbyMessageOperation ----

SendLobbyMessageOperation::SendLobbyMessageOperation(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, PeerContext* peerContext,
    const vyx::LobbyID& lobbyID, const std::string& message)
    : TypedInternalOperation("SendLobbyMessageOperation", loggerRoot, peerContext) {
    // Copies, so the operation keeps its inputs after the caller's strings are gone.
    GetDataContext().lobbyID = lobbyID;
    GetDataContext().message = message;
}

std::shared_ptr<InternalSubOperation> SendLobbyMessageOperation::CreateNextSubOperation() {
    // Once the sender has set sent, no further step is made and the operation ends.
    if (GetControlContext().sent) return nullptr;
    return std::make_shared<MessageSender>(GetLogger().GetLoggerRoot(), this);
}

void SendLobbyMessageOperation::NotifyFinished() {
    GetLogger().Debug("NotifyFinished");
}

void SendLobbyMessageOperation::NotifyError() {
    GetLogger().Warning("NotifyError");
}

SendLobbyMessageOperation::MessageSender::MessageSender(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, SendLobbyMessageOperation* operation)
    : TypedInternalSubOperation("MessageSender", loggerRoot, operation, StepTimeout()) {
    SendLobbyMessageDataContext& data = operation->GetDataContext();
    // Null when the peer context has no lobby collection; the lookup then fails as for an unknown
    // lobby.
    PeerLobbyContextCollection* contexts = LobbyContextsOf(*GetPeerContext());
    PeerLobbyContext* context = contexts ? contexts->Find(data.lobbyID) : nullptr;
    if (!context) {
        GetLogger().Warning("Event to send message to lobby %s which we are not in",
                            data.lobbyID.ToString().c_str());
        Fail();
        return;
    }
    IMessagingClient* messaging = context->GetMessagingClient();
    // The client pointer is null until the lobby peer connects and again after it loses its
    // server.
    if (!messaging) {
        GetLogger().Warning("Lobby %s has no messaging client: not connected with its server",
                            data.lobbyID.ToString().c_str());
        Fail();
        return;
    }
    auto message = std::make_shared<LobbyMessage>();
    message->SetText(data.message);
    messaging->SendLobbyMessage(message);
    // Set before Finish, so the next CreateNextSubOperation returns null.
    operation->GetControlContext().sent = true;
    Finish();
}

// ---- SendPacketsOperation ----

SendPacketsOperation::SendPacketsOperation(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                           PeerContext* peerContext, const OutgoingPackets& packets)
    : TypedInternalOperation("SendPacketsOperation", loggerRoot, peerContext) {
    // The vector of shared pointers is copied; the packets themselves are shared with the caller.
    GetDataContext().packets = packets;
}

std::shared_ptr<InternalSubOperation> SendPacketsOperation::CreateNextSubOperation() {
    if (GetControlContext().sent) return nullptr;
    return std::make_shared<PacketsSender>(GetLogger().GetLoggerRoot(), this);
}

void SendPacketsOperation::NotifyFinished() {
    GetLogger().Debug("NotifyFinished");
}

void SendPacketsOperation::NotifyError() {
    GetLogger().Warning("NotifyError");
}

SendPacketsOperation::PacketsSender::PacketsSender(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, SendPacketsOperation* operation)
    : TypedInternalSubOperation("PacketsSender", loggerRoot, operation, StepTimeout()) {
    PeerLobbyContextCollection* contexts = LobbyContextsOf(*GetPeerContext());
    for (const std::shared_ptr<OutgoingPacket>& packet : operation->GetDataContext().packets) {
        // With no collection every packet is skipped and the step still finishes.
        if (!packet || !contexts) continue;
        // Every packet goes to every connected lobby: 3 packets and 2 connected lobbies make 6
        // SendP2PPacket calls, each lobby's client throwing for those it cannot serve.
        for (auto it = contexts->Begin(); it != contexts->End(); ++it) {
            PeerLobbyContext& context = *it->second;
            INetworkingClient* networking = context.GetNetworkingClient();
            if (!context.GetLobby()->IsConnectedWithServer() || !networking) {
                GetLogger().Warning("Lobby context is not connected with multiplayer server");
                continue;
            }
            try {
                // sendType and throughServer become flags by comparison with 0; channel passes as
                // given.
                networking->SendP2PPacket(packet->recipient, packet->data.data(),
                                          static_cast<std::uint32_t>(packet->data.size()),
                                          packet->sendType != 0, packet->throughServer != 0,
                                          packet->channel);
            } catch (const vyx::IInvalidArgumentError& error) {
                // Another lobby's id: not a recipient this lobby can serve.
                GetLogger().Debug("Lobby %s skips a packet: %s", it->first.ToString().c_str(),
                                  error.ToString(false).c_str());
            }
        }
    }
    // Set even when nothing was sent, so the operation ends either way.
    operation->GetControlContext().sent = true;
    Finish();
}

}  // namespace zentra::peer
