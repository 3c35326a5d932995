// What the lobby clients need of their lobby: the lobby record (id, owner,
// members), this peer's own member id, the logging scope of the lobby and the
// internal listener registry through which they report. The lobby context
// implements it; tests give a small fake.
#pragma once

#include <memory>

#include "VyxUtils/Source/Logging/ILoggerRoot.h"
#include "VyxUtils/Source/processing/InternalListener.h"
#include "VyxUtils/Source/records/Identifiers.h"
#include "VyxUtils/Source/records/LobbyRecords.h"

namespace zentra::peer {

class ILobbyClientContext {
public:
    virtual ~ILobbyClientContext() = default;
    virtual std::shared_ptr<vyx::Lobby> GetLobby() const = 0;
    virtual vyx::LobbyMemberID GetLobbyMemberID() const = 0;
    virtual std::shared_ptr<vyx::ILoggerRoot> GetLoggerRoot() const = 0;
    virtual std::shared_ptr<common::InternalListenerRegistry> GetListenerRegistry() const = 0;
};

}  // namespace zentra::peer
