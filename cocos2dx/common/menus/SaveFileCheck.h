// What a save file of the writable folder may hold, and what happens to one
// that holds anything else: the achievement and mission-unlock masks
// ("achievements", "tarvek<N>_missionunlock", 16 bytes) and the score tables
// ("tarvek<N>_highscores_arcade" and "_story", eight 32-bit scores). A file
// is empty (made so at the first start) or of its size, and holds only what
// the game writes: achievement bits 0 to 14, mission bits 0 to 7, scores of 0
// or more that are multiples of 10.
//
// A damaged file is kept aside whole as "<name>.bad" (or "<name>.bad.2", ...
// when earlier ones are there) and said in the game's log and on the error
// stream; the cloud copy takes its place when it is sound, otherwise the game
// goes on with what of it the game could have written (its leading bytes, up
// to the file's size, without bits or scores the game never writes).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace menus {

// Why the bytes of save file `name` are not a sound file of that name; empty
// when they are (or when `name` is not one of the game's save files).
std::string saveFileDamage(const std::string& name, std::span<const uint8_t> bytes);

// Reads save file `name` at `path` into `out` (up to its size), as the game's
// readers do, after checking it: a damaged file is kept aside and replaced by
// its sound cloud copy or by its usable part. Answers the bytes read (0 for
// a missing or empty file).
std::size_t readCheckedSaveFile(const std::string& name, const std::string& path, void* out,
                                std::size_t size);

}  // namespace menus
