/*
 * Checks that a save folder can be used by creating it, then writing and removing a probe file,
 * and records the result in a process-wide flag that writableFolderUsable reads.
 */
#include "cocos2dx/common/shell/WritableFolder.h"

#include <atomic>
#include <filesystem>
#include <system_error>

#include "platform/files/AtomicFile.h"

namespace shell {
namespace {

// True until a check fails.
std::atomic<bool> usable{true};

}  // namespace

bool prepareWritableFolder(const std::string& folder, std::string& reason) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        reason = ec.message();
        usable = false;
        return false;
    }
    // A folder that exists may still refuse new files.
    const std::string probe = (fs::path(folder) / ".write-check").string();
    std::string error;
    if (!atomicfile::writeFile(probe, std::string_view("ok"), &error)) {
        reason = atomicfile::systemReason(error);
        usable = false;
        return false;
    }
    // A probe left behind does not change the result.
    fs::remove(probe, ec);
    usable = true;
    return true;
}

bool writableFolderUsable() {
    return usable;
}

}  // namespace shell
