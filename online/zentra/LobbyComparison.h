// The game's comparison codes of lobby-list string filters and the library's
// comparison types they stand for.
#pragma once

#include "Zentra/Types.h"

namespace online {

// 0 equal, 1 greater, 2 greater or equal, 3 not equal, -1 lower, -2 lower or
// equal; any other code compares for equality.
zentra::api::LobbyComparisonType toLobbyComparisonType(int code);

}  // namespace online
