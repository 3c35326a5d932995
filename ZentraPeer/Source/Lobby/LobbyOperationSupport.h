// What the lobby operations share: posting a facade event through the peer
// context's lobby event factory, the lobby web-API client of the signed-in
// user, and a step base that also listens for one internal notification type.
#pragma once

#include <memory>

#include "VyxUtils/Source/processing/InternalListener.h"
#include "ZentraPeer/Source/Context/PeerContext.h"
#include "ZentraPeer/Source/Operations/StepRequest.h"
#include "ZentraPeer/Source/Operations/TypedInternalOperation.h"
#include "ZentraPeer/Source/WebApi/PeerMultiplayerWebApiHttpClient.h"

namespace zentra::peer {

// Builds an event with the factory and posts it; without a caller side (no
// factory) nothing is posted.
template <class Make>
void PostLobbyFacadeEvent(PeerContext* context, Make&& make) {
    const std::shared_ptr<ILobbyFacadeEventFactory>& factory =
        context->GetLobbyFacadeEventFactory();
    if (!factory) return;
    context->ScheduleFacadeEvent(make(*factory));
}

// A step of operation Op that is registered, while it exists, as a listener of
// interface I.
template <class Op, class I>
class LobbyListeningStep : public TypedInternalSubOperation<Op>,
                           public common::InternalSelfRegisteringListener<I> {
public:
    LobbyListeningStep(const char* name, const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                       Op* operation, const vyx::TimeInterval& timeout)
        : TypedInternalSubOperation<Op>(name, loggerRoot, operation, timeout),
          common::InternalSelfRegisteringListener<I>(
              operation->GetPeerContext()->GetListenerRegistrar()) {}

protected:
    // Sends the request with the signed-in user's lobby web-API client; fails
    // the step when there is none (not signed in) or the request throws.
    template <class Send>
    void SendWebApiRequest(Send&& send) {
        const std::shared_ptr<common::IPeerMultiplayerWebApiClient> client =
            this->GetPeerContext()->GetPeerMultiplayerWebApiClient();
        if (!client) {
            this->GetLogger().Error("No lobby web-API client: nobody is signed in");
            this->Fail();
            return;
        }
        if (!StartRequest(this->GetLogger(), [&] { send(*client); })) this->Fail();
    }
};

}  // namespace zentra::peer
