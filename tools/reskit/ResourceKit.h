// Writes the placeholder resource folder: every entry of the resource table
// under an output folder (the folder the game runs in), each file through a
// temporary file that is renamed into place.
#pragma once

#include <string>
#include <vector>

namespace reskit {

// The Debian font (fonts-dejavu-core) copied under the game's font names.
inline constexpr const char* kDefaultFontSource = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Options {
    std::string outputFolder;
    std::string fontSource = kDefaultFontSource;
    // Existing files are kept (they may be real art) unless this is set.
    bool overwrite = false;
};

struct Report {
    int written = 0;
    int kept = 0;
    // One line per file that could not be written; empty on success.
    std::vector<std::string> errors;
};

Report generate(const Options& options);

}  // namespace reskit
