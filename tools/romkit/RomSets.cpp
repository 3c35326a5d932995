/*
 * Holds the table of known ROM sets and writes the sets chosen by name.
 */
#include "tools/romkit/RomSets.h"

#include "tools/romkit/Game1Rom.h"
#include "tools/romkit/Game2Rom.h"
#include "tools/romkit/Game3Rom.h"

namespace romkit {

const std::vector<RomSet>& romSets() {
    // Built once, on the first call.
    static const std::vector<RomSet> sets = {
        {"game1", &game1::buildRoms},
        {"game2", &game2::buildRoms},
        {"game3", &game3::buildRoms},
    };
    return sets;
}

bool writeRomSets(const std::filesystem::path& folder, const std::vector<std::string>& games,
                  std::string& error) {
    // Every name is checked first, so an unknown one fails before any file is written.
    for (const std::string& game : games) {
        bool known = false;
        for (const RomSet& set : romSets()) known = known || game == set.game;
        if (!known) {
            error = "unknown game '" + game + "'";
            return false;
        }
    }
    // Sets are written in table order, not in the given order, and a name given twice is written
    // once.
    for (const RomSet& set : romSets()) {
        bool wanted = games.empty();
        for (const std::string& game : games) wanted = wanted || game == set.game;
        if (wanted && !writeRomSet(folder, set.build(), error)) return false;
    }
    return true;
}

}  // namespace romkit
