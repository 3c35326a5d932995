/*
 * Finds the test-material root and reads files under it, whole or gunzipped. testDataRoot prefers
 * TD_TESTDATA_DIR over the built-in default, testDataPath joins a relative name onto that root,
 * and the readers throw std::runtime_error rather than return partial data.
 */
#include "tests/support/TestData.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <zlib.h>

namespace td::test {

std::optional<std::filesystem::path> testDataRoot() {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (const char* env = std::getenv("TD_TESTDATA_DIR"); env != nullptr && *env != '\0') {
        fs::path p(env);
        // A set but wrong TD_TESTDATA_DIR gives nullopt rather than falling back to the default
        // folder.
        if (fs::is_directory(p, ec)) return p;
        return std::nullopt;
    }
    fs::path p(TD_DEFAULT_TESTDATA_DIR);
    // weakly_canonical resolves parts such as '..' in the default path; the error_code overloads
    // report filesystem errors without throwing.
    if (fs::is_directory(p, ec)) return fs::weakly_canonical(p, ec);
    return std::nullopt;
}

std::optional<std::filesystem::path> testDataPath(const std::string& relative) {
    auto root = testDataRoot();
    if (!root) return std::nullopt;
    std::error_code ec;
    auto p = *root / relative;
    if (!std::filesystem::exists(p, ec)) return std::nullopt;
    return p;
}

bool testDataRequired() {
    const char* env = std::getenv("TD_REQUIRE_TESTDATA");
    // For example "1" or "yes" require the material; unset, "" or "0" do not.
    return env != nullptr && *env != '\0' && std::string(env) != "0";
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

std::vector<uint8_t> readGzipFile(const std::filesystem::path& path) {
    gzFile f = gzopen(path.string().c_str(), "rb");
    if (f == nullptr) throw std::runtime_error("cannot open " + path.string());
    std::vector<uint8_t> out;
    uint8_t buf[1 << 16];
    for (;;) {
        // gzread returns the count of decompressed bytes, 0 at the end and a negative value on
        // error.
        int n = gzread(f, buf, sizeof buf);
        if (n < 0) {
            gzclose(f);
            throw std::runtime_error("corrupt gzip stream in " + path.string());
        }
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    gzclose(f);
    return out;
}

}  // namespace td::test
