// The persona names of the loopback services' two accounts (the host's, the
// web services' default account, and the guest's). The party room shows each
// player's name cut to a width that holds about ten characters, and the lobby
// name ("<host>'s lobby") to about thirty: both names fit whole and differ
// from their first letters, so that the two players can be told apart.
#pragma once

namespace tdtest {

inline const char* const kDefaultUserName = "Ann-7731";
inline const char* const kGuestUserName = "Bo-7731";

}  // namespace tdtest
