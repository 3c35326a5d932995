// Leaves one lobby: destroys the lobby's context, whose lobby peer closes its
// connections to the multiplayer server and to the other members. No leave
// message goes to the web service or the server. When the lobby had been
// entered, the caller's left listener hears of it through a facade event.
#pragma once

#include <memory>

#include "VyxUtils/Source/records/Identifiers.h"
#include "ZentraPeer/Source/Context/PeerContext.h"
#include "ZentraPeer/Source/Operations/TypedInternalOperation.h"

namespace zentra::peer {

struct LeaveLobbyDataContext {
    vyx::LobbyID lobbyID;
    // The lobby's context existed and had been entered when the step ran.
    bool wasEntered = false;
};
struct LeaveLobbyControlContext {
    bool lobbyLeft = false;
};

class LobbyLeaveOperation
    : public TypedInternalOperation<LeaveLobbyDataContext, LeaveLobbyControlContext> {
public:
    LobbyLeaveOperation(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                        PeerContext* peerContext, const vyx::LobbyID& lobbyID);

    std::shared_ptr<InternalSubOperation> CreateNextSubOperation() override;
    // Posts the left event when the lobby had been entered.
    void NotifyFinished() override;
    void NotifyError() override;

    // The single step; all of its work happens in its constructor.
    class LobbyLeaver : public TypedInternalSubOperation<LobbyLeaveOperation> {
    public:
        LobbyLeaver(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                    LobbyLeaveOperation* operation);
    };
};

}  // namespace zentra::peer
