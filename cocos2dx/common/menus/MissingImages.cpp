/*
 * Keeps a process-wide list of the resource paths of images that were not found, in the order they
 * were first noted and without duplicates, and turns such a list into the error text for a screen
 * that cannot open. The list is capped at 64 entries and lives until clearMissingImages is called.
 */
#include "cocos2dx/common/menus/MissingImages.h"

#include <algorithm>

namespace menus {
namespace {

// The text names at most this many files.
constexpr std::size_t kNamedFiles = 6;

std::vector<std::string>& noted() {
    static std::vector<std::string> files;
    return files;
}

}  // namespace

void noteMissingImage(const std::string& resourcePath) {
    std::vector<std::string>& files = noted();
    // A path noted again is ignored, so each missing image is named only once.
    if (std::find(files.begin(), files.end(), resourcePath) != files.end()) return;
    // Bounded: a screen needs a few dozen images at most.
    if (files.size() < 64) files.push_back(resourcePath);
}

std::vector<std::string> missingImages() {
    // Returns a copy, so the caller's list stays valid even after the record is cleared.
    return noted();
}

void clearMissingImages() {
    noted().clear();
}

std::string screenErrorText(const std::vector<std::string>& missing) {
    std::string text = "This screen cannot be opened";
    if (missing.empty()) {
        text += " (the reason is in the game's log).";
    } else {
        text += ": ";
        text += missing.size() == 1 ? "this image is missing:" : "these images are missing:";
        for (std::size_t i = 0; i < missing.size() && i < kNamedFiles; ++i)
            text += "\n" + missing[i];
        // With eight missing images, six paths are listed, then the line "and 2 more".
        if (missing.size() > kNamedFiles)
            text += "\nand " + std::to_string(missing.size() - kNamedFiles) + " more";
        text +=
            "\ntd-reskit writes the placeholder images (scripts/run.sh runs it), keeping the "
            "files already there.";
    }
    return text;
}

}  // namespace menus
