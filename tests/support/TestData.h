// Locates the third-party CPU test material (../shared/testdata beside the
// project, or the folder named by TD_TESTDATA_DIR) and reads gzip files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace td::test {

// The test-material root, or nullopt when it cannot be found.
std::optional<std::filesystem::path> testDataRoot();

// Root / relative when that file or folder exists.
std::optional<std::filesystem::path> testDataPath(const std::string& relative);

// True when the environment variable TD_REQUIRE_TESTDATA is set to anything
// but "" or "0": missing test material is then a failure, not a skip (CI sets
// it, so a run without the material cannot pass quietly).
bool testDataRequired();

// Whole file contents; throws std::runtime_error on failure.
std::vector<uint8_t> readFile(const std::filesystem::path& path);

// Whole decompressed contents of a gzip file; throws std::runtime_error on
// failure (missing file, corrupt stream).
std::vector<uint8_t> readGzipFile(const std::filesystem::path& path);

}  // namespace td::test

// Declares `var` as the path of the named test material, or skips the test
// (fails it when testDataRequired()) with a message that says what is missing
// and where it was looked for.
#define TD_REQUIRE_TESTDATA(var, relative)                                               \
    const auto var##_opt = ::td::test::testDataPath(relative);                           \
    if (!var##_opt) {                                                                    \
        if (::td::test::testDataRequired()) {                                            \
            FAIL() << "test material '" << (relative)                                    \
                   << "' not found and TD_REQUIRE_TESTDATA is set (set TD_TESTDATA_DIR " \
                      "or put shared/testdata beside the project)";                      \
        }                                                                                \
        GTEST_SKIP() << "test material '" << (relative)                                  \
                     << "' not found (set TD_TESTDATA_DIR or put shared/testdata "       \
                        "beside the project)";                                           \
    }                                                                                    \
    const std::filesystem::path var = *var##_opt
