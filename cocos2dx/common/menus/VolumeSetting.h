// The "volume" setting: the audio level 0 (off) to 5 that the settings screen
// chooses and that the game and its pause menu apply. Every site that reads it
// passes the same default, so a missing key means the same level everywhere;
// only the splash screen stores a level of its own when the key is missing on
// a first start.
#pragma once

namespace menus {

inline constexpr const char* kVolumeKey = "volume";
inline constexpr int kVolumeDefault = 0;
inline constexpr int kFirstStartVolume = 3;

}  // namespace menus
