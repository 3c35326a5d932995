/*
 * Reads the test-material MANIFEST and checks a runner's counts against one set's entry.
 * manifestEntry loads the file through testDataPath and findManifestEntry scans its text. Both
 * check functions return an empty string when the counts are reached, and a message otherwise.
 */
#include "tests/support/Manifest.h"

#include <fstream>
#include <sstream>

#include "tests/support/TestData.h"

namespace td::test {

std::optional<ManifestEntry> findManifestEntry(std::string_view text, std::string_view set) {
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        ManifestEntry e;
        // A line needs set, pattern, files and tests in that order; fewer fields or a non-numeric
        // count make the line be skipped.
        if (!(fields >> e.set >> e.pattern >> e.files >> e.tests)) continue;
        if (e.set == set) return e;
    }
    return std::nullopt;
}

std::optional<ManifestEntry> manifestEntry(std::string_view set) {
    const auto path = testDataPath("MANIFEST");
    if (!path) return std::nullopt;
    std::ifstream in(*path);
    std::stringstream text;
    text << in.rdbuf();
    return findManifestEntry(text.str(), set);
}

std::string checkAgainstManifest(std::string_view set, size_t filesFound, size_t testsFound) {
    const auto e = manifestEntry(set);
    std::ostringstream out;
    if (!e) {
        out << "MANIFEST has no entry for " << set;
        return out.str();
    }
    if (filesFound < e->files || testsFound < e->tests) {
        out << set << ": found " << filesFound << " files and " << testsFound
            << " tests, MANIFEST lists " << e->files << " files and " << e->tests
            << " tests: the copy is partial";
    }
    return out.str();
}

std::string checkFilesAgainstManifest(std::string_view set, size_t filesFound) {
    const auto e = manifestEntry(set);
    // The entry's own test count is passed, so only the file count can fall short; a missing entry
    // still gives its own message.
    return checkAgainstManifest(set, filesFound, e ? e->tests : 0);
}

}  // namespace td::test
