// What the peer context needs of the lobby contexts it holds: clearing every
// lobby's entered flag when the internal thread stops. The lobby layer's
// context collection implements it; whoever assembles the library hands it to
// the peer context.
#pragma once

namespace zentra::peer {

class ILobbyContextCollection {
public:
    virtual ~ILobbyContextCollection() = default;
    // Marks every lobby context as not entered.
    virtual void ClearEnteredFlags() = 0;
};

}  // namespace zentra::peer
