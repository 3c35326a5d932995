/*
 * Checked conversion of public identifiers to lobby and user ids, turning an internal error into
 * the public argument error.
 */
#include "ZentraPeer/Source/Api/IdConversion.h"

#include "VyxUtils/Source/base/Errors.h"
#include "Zentra/Errors.h"

namespace zentra::peer::facade {

namespace {

template <class Id>
Id Checked(const api::ZentraID& id) {
    try {
        return Id(vyx::CHECKED_ID, ToInternal(id));
    } catch (const vyx::IError& error) {
        // The internal message is passed as the argument to %s, so any percent sign in it is not
        // read as a format directive.
        throw api::FacadeInvalidArgumentError("%s", error.GetMsg());
    }
}

}  // namespace

vyx::LobbyID ToLobbyID(const api::ZentraID& id) {
    return Checked<vyx::LobbyID>(id);
}

vyx::UserID ToUserID(const api::ZentraID& id) {
    return Checked<vyx::UserID>(id);
}

}  // namespace zentra::peer::facade
