// The MANIFEST of the third-party CPU test material: for each set, how many
// files and tests a complete copy holds. A runner compares what it found with
// it, so that a partly copied folder fails instead of passing on less.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace td::test {

struct ManifestEntry {
    std::string set;      // e.g. "m6809/vectors"
    std::string pattern;  // e.g. "*.moo.gz"
    size_t files = 0;
    size_t tests = 0;
};

// Parses one MANIFEST text; lines starting with '#' and blank lines are
// skipped. Returns the entry of `set`, or nullopt when the text has none.
std::optional<ManifestEntry> findManifestEntry(std::string_view text, std::string_view set);

// The entry of `set` in MANIFEST at the test-material root, or nullopt when the
// file or the entry is missing.
std::optional<ManifestEntry> manifestEntry(std::string_view set);

// Empty when `filesFound` and `testsFound` reach the manifest's counts of `set`;
// otherwise a message that says what is short. A missing manifest entry is a
// failure too: the runner cannot tell a complete copy from a partial one.
std::string checkAgainstManifest(std::string_view set, size_t filesFound, size_t testsFound);

// The same for a runner that counts files only (it runs a subset of the tests).
std::string checkFilesAgainstManifest(std::string_view set, size_t filesFound);

}  // namespace td::test
