// The stage snapshots of the synthetic sets. A stage start loads a whole
// machine saved at the start of the stage; the synthetic programs have no
// stages, so every stage's snapshot is the board booted on its synthetic
// images and run to the end of its program's start-up (tables copied, music
// and effects issued), saved through the board's own save: once without and
// once with the two-player flag, as the one-player and two-player starts
// load them. Loading one gives the stage start the board's picture and the
// music that its program asked for.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/romkit/RomImage.h"

namespace romkit {

// Frames that each board runs from boot to its stage point.
inline constexpr int kStageFrames = 60;

// The snapshot files of one set ("tarvek1_stage1" ... and
// "tarvek1_multi_stage1" ...), made from the ROM images already under
// <folder>/resources/game/. False with the reason in error when the board
// cannot boot on them or the game is unknown.
bool buildStageSnapshots(const std::filesystem::path& folder, const std::string& game,
                         std::vector<RomImage>& snapshots, std::string& error);

// Writes the snapshots of the named sets (every set when games is empty)
// beside their ROM images, which must have been written first.
bool writeStageSnapshots(const std::filesystem::path& folder, const std::vector<std::string>& games,
                         std::string& error);

}  // namespace romkit
