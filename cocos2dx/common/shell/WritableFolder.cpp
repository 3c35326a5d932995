#include "cocos2dx/common/shell/WritableFolder.h"

#include <atomic>
#include <filesystem>
#include <system_error>

#include "platform/files/AtomicFile.h"

namespace shell {
namespace {

std::atomic<bool> usable{true};

// The system's reason at the end of an error text ("...: Permission denied").
std::string systemReason(const std::string& error) {
    const std::size_t colon = error.rfind(": ");
    return colon == std::string::npos ? error : error.substr(colon + 2);
}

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
        reason = systemReason(error);
        usable = false;
        return false;
    }
    fs::remove(probe, ec);
    usable = true;
    return true;
}

bool writableFolderUsable() {
    return usable;
}

}  // namespace shell
