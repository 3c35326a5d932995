/*
 * Moves whole machine snapshots between disk files and a board's save and load. A relative name
 * resolves to the writable folder when a file exists there, and to the working folder otherwise.
 * stateFileExists uses the same resolution, so it agrees with loading. Reads are bounded by the
 * board's maximum state size before anything is allocated, and writes go through atomic file
 * replacement.
 */
#include "Emulator/runtime/StateFiles.h"

#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "Emulator/runtime/RuntimeLog.h"
#include "Emulator/runtime/RuntimePaths.h"
#include "platform/files/AtomicFile.h"

namespace emu {

namespace fs = std::filesystem;

namespace {

// Reads a whole file when its length is within (0, maxSize]; the reason for a
// refusal goes to the log with the path.
bool readStateFile(const fs::path& path, int maxSize, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    in.seekg(0, std::ios::beg);
    // tellg gives -1 when the stream cannot be measured, so that case is refused along with empty
    // and oversized files. Checking before the resize means a huge file is never allocated.
    if (length <= 0 || length > maxSize) {
        runtimeLog("EmulatorHost: state file %s has %lld bytes (expected 1 to %d)", path.c_str(),
                   static_cast<long long>(length), maxSize);
        return false;
    }
    out.resize(static_cast<std::size_t>(length));
    in.read(reinterpret_cast<char*>(out.data()), length);
    // This catches a file that shrank between being measured and being read.
    if (in.gcount() != length) {
        runtimeLog("EmulatorHost: short read of state file %s", path.c_str());
        return false;
    }
    return true;
}

// A relative path names a snapshot written by the game (writable folder)
// or, failing that, a shipped one (relative to the working folder).
fs::path resolveStateFile(const char* path) {
    fs::path candidate(path);
    if (candidate.is_relative()) {
        std::error_code ec;
        const fs::path written = fs::path(writableDirectory()) / candidate;
        // Only an existing regular file in the writable folder is taken. Otherwise the relative
        // path is kept and resolves against the working folder. Calling writableDirectory also
        // creates that folder.
        if (fs::is_regular_file(written, ec)) candidate = written;
    }
    return candidate;
}

}  // namespace

bool stateFileExists(const char* path) {
    if (path == nullptr || *path == '\0') return false;
    std::error_code ec;
    return fs::is_regular_file(resolveStateFile(path), ec);
}

bool loadStateFileInto(EmulatorBase& driver, const char* path) {
    EmulatorBase* d = &driver;
    if (path == nullptr || *path == '\0') return false;
    const fs::path candidate = resolveStateFile(path);
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) {
        runtimeLog("EmulatorHost: state file not found: %s", candidate.c_str());
        return false;
    }
    std::vector<uint8_t> data;
    if (!readStateFile(candidate, d->maxStateSize(), data)) return false;
    const bool ok = d->loadState(data.data(), static_cast<int>(data.size()), kStateFile, 0);
    if (!ok) runtimeLog("EmulatorHost: the board rejected state file %s", candidate.c_str());
    return ok;
}

bool saveStateFileFrom(EmulatorBase& driver, const char* path) {
    EmulatorBase* d = &driver;
    if (path == nullptr || *path == '\0') return false;
    const fs::path target =
        fs::path(path).is_absolute() ? fs::path(path) : fs::path(writableDirectory()) / path;
    const int maxSize = d->maxStateSize();
    // The board's maximum is checked against the limit for the whole stream before the buffer is
    // allocated.
    if (maxSize <= 0 || maxSize > kMaxStateSize) return false;
    // The buffer starts zeroed, so any padding the board skips during its save reaches the file as
    // zeros.
    std::vector<uint8_t> buffer(static_cast<std::size_t>(maxSize), 0);
    int size = 0;
    if (!d->saveState(buffer.data(), &size, kStateFile, 0)) {
        runtimeLog("EmulatorHost: the board could not save its state for %s", target.c_str());
        return false;
    }
    // Only the first size bytes are written, so a size outside 1 to maxSize is refused.
    if (size <= 0 || size > maxSize) {
        runtimeLog("EmulatorHost: the board reported an impossible state size %d", size);
        return false;
    }
    std::error_code ec;
    // A failure to create the folder is not reported here; the write below then fails and logs its
    // error.
    fs::create_directories(target.parent_path(), ec);
    std::string error;
    if (!atomicfile::writeFile(
            target.string(),
            std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(size)), &error)) {
        runtimeLog("EmulatorHost: cannot write the state file: %s", error.c_str());
        return false;
    }
    return true;
}

}  // namespace emu
