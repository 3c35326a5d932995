#include "cocos2dx/common/shell/BriskoFileUtilsWin32.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include "cocos2dx/common/shell/GameLog.h"
#include "platform/files/WholeFile.h"

namespace shell {
namespace {

constexpr const char* kSettingsFileName = "UserDefault.xml";
constexpr const char* kFolderName = "TarvekDoravev";
// Entries larger than this are refused rather than allocated.
constexpr uint64_t kMaxArchiveEntry = 512ull * 1024 * 1024;
// Archive entries are read this much at a time.
constexpr uint64_t kArchiveReadChunk = 64 * 1024;

bool makeFolders(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return std::filesystem::is_directory(path, error);
}

std::string executableFolder() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !exe.has_parent_path()) return "./";
    return exe.parent_path().string() + "/";
}

std::optional<std::vector<uint8_t>> readDiskFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string why;
    switch (files::readWholeFile(path, bytes, &why)) {
        case files::ReadStatus::kRead:
            return bytes;
        case files::ReadStatus::kMissing:
            return std::nullopt;
        case files::ReadStatus::kUnreadable:
            break;
    }
    logWarning(path + " cannot be read (" + why + ")");
    return std::nullopt;
}

}  // namespace

const std::string& currentFolderText() {
    static const std::string text = [] {
        // The text is built once from the folder or from "." when it cannot be
        // read; overwriting a string made from a path with a shorter literal
        // makes GCC's optimiser see an overlapping copy (-Wrestrict).
        std::error_code error;
        const std::filesystem::path current = std::filesystem::current_path(error);
        std::string folder = error ? std::string(".") : current.string();
        if (folder.empty() || folder.back() != '/') folder += '/';
        return folder;
    }();
    return text;
}

BriskoFileUtilsWin32* BriskoFileUtilsWin32::sharedFileUtils() {
    static BriskoFileUtilsWin32* shared = [] {
        static BriskoFileUtilsWin32 utils;
        utils.init();
        return &utils;
    }();
    return shared;
}

bool BriskoFileUtilsWin32::init() {
    rootPath_ = currentFolderText();
    return true;
}

std::string BriskoFileUtilsWin32::getWritablePath() {
    // XDG_DATA_HOME counts only when absolute, as the XDG rules say.
    std::string base;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome != nullptr && dataHome[0] == '/') {
        base = dataHome;
    } else if (home != nullptr && home[0] == '/') {
        base = std::string(home) + "/.local/share";
    }
    if (!base.empty()) {
        if (base.back() != '/') base += '/';
        std::string folder = base + kFolderName + "/";
        if (makeFolders(folder)) return folder;
    }
    return executableFolder();
}

std::string BriskoFileUtilsWin32::fullPathForFilename(const std::string& name) {
    if (name.empty() || isAbsolutePath(name)) return name;
    return rootPath_ + name;
}

std::optional<std::vector<uint8_t>> BriskoFileUtilsWin32::getFileData(const std::string& name) {
    std::string fullPath = fullPathForFilename(name);
    if (!archivePath_.empty() && name.find(kSettingsFileName) == std::string::npos) {
        bool skip = false;
        {
            std::lock_guard lock(notInArchiveMutex_);
            skip = notInArchive_.contains(fullPath);
        }
        if (!skip) {
            // The root path is the current folder's text (init), or the
            // folder a test set.
            std::string entry = relativeToCurrentFolder(fullPath, rootPath_);
            if (auto bytes = readFromArchive(entry)) return bytes;
            std::lock_guard lock(notInArchiveMutex_);
            notInArchive_.insert(fullPath);
        }
    }
    return readDiskFile(fullPath);
}

std::optional<std::vector<uint8_t>> BriskoFileUtilsWin32::readFromArchive(
    const std::string& entry) {
    std::string archive = isAbsolutePath(archivePath_) ? archivePath_ : rootPath_ + archivePath_;
    unzFile zip = unzOpen64(archive.c_str());
    if (zip == nullptr) return std::nullopt;
    std::unique_ptr<void, int (*)(unzFile)> closer(zip, unzClose);
    std::string entryName = entry;
    for (char& c : entryName) {
        if (c == '\\') c = '/';
    }
    if (unzLocateFile(zip, entryName.c_str(), 1) != UNZ_OK) return std::nullopt;
    // From here on the entry exists: a failure is a broken entry, reported and
    // then read from disk instead.
    auto refuse = [&](const std::string& why) -> std::optional<std::vector<uint8_t>> {
        std::string text = "Archive " + archive + ", entry " + entryName + ": " + why;
        std::fprintf(stderr, "%s\n", text.c_str());
        std::lock_guard lock(archiveErrorMutex_);
        archiveError_ = std::move(text);
        return std::nullopt;
    };
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return refuse("unreadable entry header");
    }
    const uint64_t declared = info.uncompressed_size;
    if (declared > kMaxArchiveEntry) {
        return refuse("declares " + std::to_string(declared) + " bytes, more than the " +
                      std::to_string(kMaxArchiveEntry) + " allowed");
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK) return refuse("cannot be opened");
    // The declared size is only a claim: the buffer grows with the bytes that
    // really come out of the archive, one bounded chunk at a time, so a tiny
    // archive declaring a huge entry costs a chunk, not the declared size.
    std::vector<uint8_t> bytes;
    bool readError = false;
    while (bytes.size() < declared) {
        const size_t have = bytes.size();
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>(kArchiveReadChunk, declared - have));
        // Room doubles as data arrives, never past the declared size, so a
        // truthful entry ends in a buffer of exactly its size.
        if (bytes.capacity() < have + want) {
            bytes.reserve(static_cast<size_t>(std::min<uint64_t>(
                declared, std::max<uint64_t>(2 * bytes.capacity(), have + want))));
        }
        bytes.resize(have + want);
        int got = unzReadCurrentFile(zip, bytes.data() + have, static_cast<unsigned>(want));
        bytes.resize(have + static_cast<size_t>(std::max(got, 0)));
        if (got <= 0) {
            readError = got < 0;
            break;
        }
    }
    int closed = unzCloseCurrentFile(zip);
    if (readError) return refuse("corrupt data after " + std::to_string(bytes.size()) + " bytes");
    if (bytes.size() != declared) {
        return refuse("holds " + std::to_string(bytes.size()) + " bytes but declares " +
                      std::to_string(declared));
    }
    if (closed != UNZ_OK) return refuse("fails its checksum");
    return bytes;
}

std::string BriskoFileUtilsWin32::lastArchiveError() const {
    std::lock_guard lock(archiveErrorMutex_);
    return archiveError_;
}

bool BriskoFileUtilsWin32::isFileExist(const std::string& path) const {
    if (path.empty()) return false;
    std::string file = path;
    for (char& c : file) {
        if (c == '\\') c = '/';
    }
    if (!isAbsolutePath(file)) file = rootPath_ + file;
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0;
}

bool BriskoFileUtilsWin32::isAbsolutePath(const std::string& path) const {
    return !path.empty() && path[0] == '/';
}

void BriskoFileUtilsWin32::setArchivePath(const std::string& path) {
    archivePath_ = path;
}

void BriskoFileUtilsWin32::clearNotInArchive() {
    std::lock_guard lock(notInArchiveMutex_);
    notInArchive_.clear();
}

std::string BriskoFileUtilsWin32::relativeToCurrentFolder(const std::string& path,
                                                          const std::string& currentFolder) {
    auto same = [](char a, char b) {
        if ((a == '/' || a == '\\') && (b == '/' || b == '\\')) return true;
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    };
    size_t matched = 0;
    while (matched < path.size() && matched < currentFolder.size() &&
           same(path[matched], currentFolder[matched])) {
        ++matched;
    }
    std::string result = matched == currentFolder.size() ? path.substr(matched) : path;
    size_t start = result.find_first_not_of("/\\");
    return start == std::string::npos ? std::string() : result.substr(start);
}

}  // namespace shell
