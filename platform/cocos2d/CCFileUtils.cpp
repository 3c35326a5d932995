/*
 * Resolves resource names to disk paths and reads whole files through one process-wide instance
 * that sharedFileUtils creates on first use. init records the working directory as the resource
 * root and seeds the lists with one search path (the root) and one empty resolution directory. The
 * setters rebuild those lists, and every change clears the name-to-path cache. fullPathForFilename
 * tries each search path joined with each resolution directory and caches the first regular file
 * it finds. getFileData resolves a name and tries the configured zip archive before disk,
 * remembering paths the archive lacked so later reads skip it. Both readers return new[] buffers
 * capped at 512 MiB.
 */
#include "platform/cocos2d/CCFileUtils.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <limits.h>
#include <unistd.h>
#include <unzip.h>

#include "platform/cocos2d/CCObject.h"

namespace cocos2d {

namespace {
// Owned here. setSharedFileUtils and purgeFileUtils delete it, and the destructor clears it when
// this instance is destroyed directly.
CCFileUtils* sharedInstance = nullptr;
// 512 MiB. A larger disk file or archive entry is refused and reads as null with size 0.
constexpr unsigned long kMaxFileSize = 512ul * 1024 * 1024;
}  // namespace

CCFileUtils* CCFileUtils::sharedFileUtils() {
    if (!sharedInstance) {
        sharedInstance = new CCFileUtils();
        sharedInstance->init();
    }
    return sharedInstance;
}

void CCFileUtils::setSharedFileUtils(CCFileUtils* fileUtils) {
    // Passing the current instance again must not delete it out from under the caller.
    if (fileUtils == sharedInstance) return;
    // The destructor clears sharedInstance before the assignment below sets the new one.
    delete sharedInstance;
    sharedInstance = fileUtils;
}

void CCFileUtils::purgeFileUtils() {
    delete sharedInstance;
    sharedInstance = nullptr;
}

CCFileUtils::~CCFileUtils() {
    if (sharedInstance == this) sharedInstance = nullptr;
}

bool CCFileUtils::init() {
    char buffer[PATH_MAX];
    // If getcwd fails the root stays empty, so relative names are then looked up relative to the
    // process's current directory.
    if (getcwd(buffer, sizeof buffer)) {
        defaultResRootPath_ = buffer;
        // The trailing slash lets later code join by plain concatenation, e.g. "/home/u/game"
        // becomes "/home/u/game/" and root + "img/a.png" stays valid.
        if (defaultResRootPath_.empty() || defaultResRootPath_.back() != '/')
            defaultResRootPath_ += '/';
    }
    searchPaths_ = {defaultResRootPath_};
    // The empty entry means each name is also looked up directly under each search path.
    searchResolutionsOrder_ = {""};
    return true;
}

void CCFileUtils::purgeCachedEntries() {
    fullPathCache_.clear();
}

bool CCFileUtils::isAbsolutePath(const std::string& path) {
    // Only a leading '/' makes a path absolute, so "~/x" or "C:\x" count as relative.
    return !path.empty() && path[0] == '/';
}

bool CCFileUtils::isFileExist(const std::string& filePath) {
    if (filePath.empty()) return false;
    // A relative path is checked under the resource root only, not the search paths. The
    // error_code overload turns a missing or unreadable path into false instead of throwing.
    std::string path = isAbsolutePath(filePath) ? filePath : defaultResRootPath_ + filePath;
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::string CCFileUtils::fullPathForFilename(const char* fileName) {
    if (!fileName || !*fileName) return "";
    const std::string name = fileName;
    // Absolute names skip both the cache and the search and are returned as given.
    if (isAbsolutePath(name)) return name;
    // A cache hit never touches the disk, so a file removed after caching still resolves until
    // purgeCachedEntries or a search-setting change clears the cache.
    if (auto it = fullPathCache_.find(name); it != fullPathCache_.end()) return it->second;
    // Search paths form the outer loop. With paths {"/r/hd/", "/r/"}, resolutions {"x2/", ""} and
    // name "a.png", the order is /r/hd/x2/a.png, /r/hd/a.png, /r/x2/a.png, /r/a.png.
    for (const std::string& searchPath : searchPaths_) {
        for (const std::string& resolution : searchResolutionsOrder_) {
            std::string candidate = searchPath + resolution + name;
            if (isFileExist(candidate)) {
                fullPathCache_[name] = candidate;
                return candidate;
            }
        }
    }
    // Misses are not cached, so each later lookup of the same name searches again.
    if (popupNotify_) CCLog("cocos2d: fullPathForFilename: no file found at %s", fileName);
    return name;
}

const char* CCFileUtils::fullPathFromRelativeFile(const char* fileName, const char* relativeFile) {
    std::string relative = relativeFile ? relativeFile : "";
    // The result lives in a member, so the returned pointer is valid only until the next call.
    // "ui/menu.plist" with "bg.png" gives "ui/bg.png". With no '/', rfind's npos + 1 wraps to 0,
    // giving just "bg.png".
    relativeFileResult_ = relative.substr(0, relative.rfind('/') + 1) + (fileName ? fileName : "");
    return relativeFileResult_.c_str();
}

void CCFileUtils::setSearchResolutionsOrder(const std::vector<std::string>& order) {
    searchResolutionsOrder_.clear();
    bool hasEmpty = false;
    // Taken by copy so a slash can be appended. "hd" becomes "hd/", and an empty entry stays
    // empty.
    for (std::string entry : order) {
        if (!entry.empty() && entry.back() != '/') entry += '/';
        hasEmpty = hasEmpty || entry.empty();
        searchResolutionsOrder_.push_back(entry);
    }
    // The empty entry is added last when absent, e.g. {"hd"} becomes {"hd/", ""}, so plain names
    // are still tried.
    if (!hasEmpty) searchResolutionsOrder_.push_back("");
    fullPathCache_.clear();
}

void CCFileUtils::addSearchResolutionsOrder(const char* order) {
    if (!order) return;
    std::string entry = order;
    if (!entry.empty() && entry.back() != '/') entry += '/';
    // Appended after every existing entry, including the trailing empty one. Duplicates are not
    // filtered.
    searchResolutionsOrder_.push_back(entry);
    fullPathCache_.clear();
}

const std::vector<std::string>& CCFileUtils::getSearchResolutionsOrder() {
    return searchResolutionsOrder_;
}

void CCFileUtils::setSearchPaths(const std::vector<std::string>& searchPaths) {
    searchPaths_.clear();
    bool hasRoot = false;
    for (const std::string& path : searchPaths) {
        // A relative entry is anchored at the resource root, e.g. "data" becomes root + "data/".
        std::string full = isAbsolutePath(path) ? path : defaultResRootPath_ + path;
        if (!full.empty() && full.back() != '/') full += '/';
        hasRoot = hasRoot || full == defaultResRootPath_;
        searchPaths_.push_back(full);
    }
    // The root is always searched: at its listed position if given, otherwise last.
    if (!hasRoot) searchPaths_.push_back(defaultResRootPath_);
    fullPathCache_.clear();
}

void CCFileUtils::addSearchPath(const char* path) {
    if (!path) return;
    // Unlike setSearchPaths, the root is not re-appended here, so a path added later is searched
    // after the root.
    std::string full = isAbsolutePath(path) ? path : defaultResRootPath_ + path;
    if (!full.empty() && full.back() != '/') full += '/';
    searchPaths_.push_back(full);
    fullPathCache_.clear();
}

const std::vector<std::string>& CCFileUtils::getSearchPaths() {
    return searchPaths_;
}

std::string CCFileUtils::getWritablePath() {
    std::string base;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME is used only when absolute. Otherwise the base is $HOME/.local/share, or
    // /tmp/.local/share when HOME is unset or empty.
    if (dataHome && dataHome[0] == '/') {
        base = dataHome;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : "/tmp") + "/.local/share";
    }
    std::string folder = base + "/TarvekDoravev/";
    std::error_code error;
    // A creation failure is only logged, and the folder path is returned either way.
    std::filesystem::create_directories(folder, error);
    if (error) CCLog("cocos2d: cannot create the writable folder %s", folder.c_str());
    return folder;
}

void CCFileUtils::setArchivePath(const std::string& path) {
    archivePath_ = path;
    // Misses recorded against a previous archive say nothing about the new one.
    notInArchive_.clear();
}

std::string CCFileUtils::archiveEntryName(const std::string& fullPath) const {
    std::string name = fullPath;
    // With root "/g/", "/g/img/a.png" gives "img/a.png". A path outside the root only loses its
    // leading separators, e.g. "/x/a.png" gives "x/a.png".
    if (!defaultResRootPath_.empty() &&
        name.compare(0, defaultResRootPath_.size(), defaultResRootPath_) == 0)
        name = name.substr(defaultResRootPath_.size());
    while (!name.empty() && (name[0] == '/' || name[0] == '\\')) name.erase(0, 1);
    return name;
}

unsigned char* CCFileUtils::readDiskFile(const std::string& path, unsigned long* size) {
    // Zeroed first so every failure path reports size 0.
    if (size) *size = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return nullptr;
    unsigned char* buffer = nullptr;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        // ftell reports errors as -1, which the next check rejects.
        const long length = std::ftell(file);
        if (length >= 0 && static_cast<unsigned long>(length) <= kMaxFileSize &&
            std::fseek(file, 0, SEEK_SET) == 0) {
            // One byte is allocated beyond length and is not counted in the reported size.
            buffer = new unsigned char[static_cast<std::size_t>(length) + 1];
            const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(length), file);
            // A short read frees the buffer and returns null with size 0.
            if (got != static_cast<std::size_t>(length)) {
                delete[] buffer;
                buffer = nullptr;
            } else if (size) {
                *size = static_cast<unsigned long>(length);
            }
        }
    }
    std::fclose(file);
    return buffer;
}

unsigned char* CCFileUtils::getFileData(const char* fileName, const char* mode,
                                        unsigned long* size) {
    (void)mode;
    if (size) *size = 0;
    if (!fileName || !*fileName) return nullptr;
    const std::string fullPath = fullPathForFilename(fileName);
    // Any resolved path containing this name, in any folder, bypasses the archive and is read from
    // disk.
    const bool isSettingsFile = fullPath.find("UserDefault.xml") != std::string::npos;
    if (!archivePath_.empty() && !isSettingsFile && !notInArchive_.count(fullPath)) {
        std::string archive = archivePath_;
        // A relative archive path is resolved under the resource root, not the search paths.
        if (!isAbsolutePath(archive)) archive = defaultResRootPath_ + archive;
        unsigned char* data =
            getFileDataFromZip(archive.c_str(), archiveEntryName(fullPath).c_str(), size);
        if (data) return data;
        // Any zip failure marks the path: a missing archive or entry, an oversize entry or a bad
        // CRC. Later reads then go straight to disk until setArchivePath or clearNotInArchive.
        notInArchive_.insert(fullPath);
    }
    unsigned char* data = readDiskFile(fullPath, size);
    if (!data && popupNotify_) CCLog("cocos2d: getFileData: cannot read %s", fullPath.c_str());
    return data;
}

unsigned char* CCFileUtils::getFileDataFromZip(const char* zipFilePath, const char* fileName,
                                               unsigned long* size) {
    if (size) *size = 0;
    if (!zipFilePath || !fileName) return nullptr;
    unzFile zip = unzOpen(zipFilePath);
    if (!zip) return nullptr;
    unsigned char* buffer = nullptr;
    // 1 asks minizip for a case-sensitive entry-name match.
    if (unzLocateFile(zip, fileName, 1) == UNZ_OK) {
        unz_file_info info;
        if (unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
            info.uncompressed_size <= kMaxFileSize && unzOpenCurrentFile(zip) == UNZ_OK) {
            buffer = new unsigned char[info.uncompressed_size + 1];
            const int got =
                unzReadCurrentFile(zip, buffer, static_cast<unsigned>(info.uncompressed_size));
            // A damaged entry fails its CRC check on close.
            const int closed = unzCloseCurrentFile(zip);
            // The buffer is kept only when the whole entry was read and the close reported no
            // error.
            if (got < 0 || static_cast<unsigned long>(got) != info.uncompressed_size ||
                closed != UNZ_OK) {
                delete[] buffer;
                buffer = nullptr;
            } else if (size) {
                *size = info.uncompressed_size;
            }
        }
    }
    // The archive is opened and closed again on every call.
    unzClose(zip);
    return buffer;
}

}  // namespace cocos2d
