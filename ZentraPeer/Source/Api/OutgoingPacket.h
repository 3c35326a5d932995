// The caller's outgoing packets are defined by the lobby layer, whose send
// operation hands them to the lobbies' networking clients.
#pragma once

#include "ZentraPeer/Source/Lobby/OutgoingPacket.h"
