// Identifiers cross the public boundary as api::ZentraID and live inside as
// vyx::ZentraID; both are the same 64-bit value. The checked conversions
// throw the public error, so that an identifier check never lets an internal
// error out of the public interface.
#pragma once

#include "VyxUtils/Source/records/Identifiers.h"
#include "Zentra/ZentraID.h"

namespace zentra::peer::facade {

inline vyx::ZentraID ToInternal(const api::ZentraID& id) {
    return vyx::ZentraID(id.ToUint64());
}
inline api::ZentraID ToPublic(const vyx::ZentraID& id) {
    return api::ZentraID(id.ToUint64());
}

// The identifier as a lobby id or a user id. An invalid identifier, one of an
// unknown type or of the other type throws FacadeInvalidArgumentError ("Input
// ZentraID is invalid", "Input ZentraID has unknown type", "Not the ID of a
// lobby", "Not the ID of a user").
vyx::LobbyID ToLobbyID(const api::ZentraID& id);
vyx::UserID ToUserID(const api::ZentraID& id);

}  // namespace zentra::peer::facade
