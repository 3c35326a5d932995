// The caller's outgoing traffic on the internal thread: a lobby (chat)
// message handed to the messaging client of its lobby, and the batch of
// peer-to-peer packets queued since the previous processing call handed to
// the networking client of every lobby that is connected with its
// multiplayer server (each client sends only what is addressed to its lobby
// or one of its members). Both operations have one step that does all its
// work when it starts; neither reports anything to the caller.
//
// Traffic never queues behind a running lobby request: the events run these
// operations at once (RunAtOnce) instead of appending them to the operation
// runner, whose head may wait on the web service for many seconds.
#pragma once

#include <memory>
#include <string>

#include "VyxUtils/Source/records/Identifiers.h"
#include "ZentraPeer/Source/Context/PeerContext.h"
#include "ZentraPeer/Source/Lobby/OutgoingPacket.h"
#include "ZentraPeer/Source/Operations/TypedInternalOperation.h"

namespace zentra::peer {

struct SendLobbyMessageDataContext {
    vyx::LobbyID lobbyID;
    std::string message;
};
struct SendLobbyMessageControlContext {
    bool sent = false;
};

class SendLobbyMessageOperation
    : public TypedInternalOperation<SendLobbyMessageDataContext, SendLobbyMessageControlContext> {
public:
    SendLobbyMessageOperation(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                              PeerContext* peerContext, const vyx::LobbyID& lobbyID,
                              const std::string& message);

    std::shared_ptr<InternalSubOperation> CreateNextSubOperation() override;
    void NotifyFinished() override;
    void NotifyError() override;

    class MessageSender : public TypedInternalSubOperation<SendLobbyMessageOperation> {
    public:
        MessageSender(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                      SendLobbyMessageOperation* operation);
    };
};

struct SendPacketsDataContext {
    OutgoingPackets packets;
};
struct SendPacketsControlContext {
    bool sent = false;
};

class SendPacketsOperation
    : public TypedInternalOperation<SendPacketsDataContext, SendPacketsControlContext> {
public:
    SendPacketsOperation(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                         PeerContext* peerContext, const OutgoingPackets& packets);

    std::shared_ptr<InternalSubOperation> CreateNextSubOperation() override;
    void NotifyFinished() override;
    void NotifyError() override;

    class PacketsSender : public TypedInternalSubOperation<SendPacketsOperation> {
    public:
        PacketsSender(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                      SendPacketsOperation* operation);
    };
};

// Runs an operation whose steps finish while they start, outside the
// operation runner, and notifies it: its work is done when this returns. An
// operation that is still waiting afterwards goes on in the runner.
void RunAtOnce(const std::shared_ptr<InternalOperation>& operation);

}  // namespace zentra::peer
