// What a screen implements to hear the peer library's notifications through
// the game's client (ZentraManager). Every operation runs on the emulator
// thread, inside the library's processing pass; each has a default so that a
// screen overrides only what it needs.
#pragma once

#include <cstdint>

#include "Zentra/IZentra.h"

namespace online {

class ZentraDelegate {
public:
    virtual ~ZentraDelegate() = default;

    virtual void onAuthSuccess() {}
    // The answer says whether the peer library should be shut down.
    virtual bool onAuthFailure(zentra::api::IAuthListener::FailureReason) { return true; }
    virtual bool onAuthLost() { return true; }
    virtual void onLobbyList(uint32_t /*lobbyCount*/, bool /*ioFailure*/) {}
    virtual void onLobbyCreated(zentra::api::ZentraID /*lobby*/,
                                zentra::api::LobbyCreateResult /*result*/) {}
    virtual void onLobbyEntered(zentra::api::ZentraID /*lobby*/,
                                zentra::api::LobbyEnterResult /*result*/) {}
    virtual void onLobbyMemberStateChanged(zentra::api::ZentraID /*lobby*/,
                                           zentra::api::ZentraID /*member*/,
                                           zentra::api::LobbyMemberStateChange /*change*/) {}
    virtual void onLobbyMessageReceived(zentra::api::ZentraID /*lobby*/,
                                        zentra::api::ZentraID /*sender*/, uint32_t /*messageId*/,
                                        uint32_t /*messageLength*/) {}
    // `member` is 0 when the lobby's own data changed.
    virtual void onLobbyDataUpdated(zentra::api::ZentraID /*lobby*/,
                                    zentra::api::ZentraID /*member*/) {}
    virtual void onLobbyOwnerChanged(zentra::api::ZentraID /*lobby*/,
                                     zentra::api::ZentraID /*newOwner*/) {}
    virtual void updateLobbyData() {}
    // This member is out of the lobby: left on request, or lost with the
    // connection to the lobby's server.
    virtual void onLobbyLeft(zentra::api::ZentraID /*lobby*/) {}
};

}  // namespace online
