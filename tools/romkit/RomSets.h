// The boards that td-romkit knows, each with the builder of its ROM set.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/romkit/RomImage.h"

namespace romkit {

struct RomSet {
    const char* game;  // the name given on the command line ("game1")
    std::vector<RomImage> (*build)();
};

const std::vector<RomSet>& romSets();

// Writes the named sets (every set when games is empty) under folder. An
// unknown name or a failed write gives false with the reason in error.
bool writeRomSets(const std::filesystem::path& folder, const std::vector<std::string>& games,
                  std::string& error);

}  // namespace romkit
