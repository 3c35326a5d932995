// File lookup for the engine: search paths under a resource root, full-path resolution with a
// cache, whole-file reads, the writable folder, and an optional zip archive that is read before
// the folders for every file except "UserDefault.xml".
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace cocos2d {

class CCFileUtils {
public:
    // The shared instance, built and initialised on first use.
    static CCFileUtils* sharedFileUtils();
    // Replaces the shared instance (the old one is deleted); the caller has called init().
    static void setSharedFileUtils(CCFileUtils* fileUtils);
    static void purgeFileUtils();
    virtual ~CCFileUtils();

    virtual void purgeCachedEntries();
    // The whole file as a new[] buffer that the caller delete[]s, or null.
    virtual unsigned char* getFileData(const char* fileName, const char* mode, unsigned long* size);
    // One entry of a zip archive as a new[] buffer, or null.
    virtual unsigned char* getFileDataFromZip(const char* zipFilePath, const char* fileName,
                                              unsigned long* size);
    // The first existing search path + resolution directory + name; the name itself when
    // absolute or when nothing matches.
    virtual std::string fullPathForFilename(const char* fileName);
    virtual const char* fullPathFromRelativeFile(const char* fileName, const char* relativeFile);
    virtual void setSearchResolutionsOrder(const std::vector<std::string>& order);
    virtual void addSearchResolutionsOrder(const char* order);
    virtual const std::vector<std::string>& getSearchResolutionsOrder();
    virtual void setSearchPaths(const std::vector<std::string>& searchPaths);
    virtual void addSearchPath(const char* path);
    virtual const std::vector<std::string>& getSearchPaths();
    // $XDG_DATA_HOME/TarvekDoravev/ (default ~/.local/share/TarvekDoravev/), created when
    // missing; ends with "/".
    virtual std::string getWritablePath();
    virtual bool isFileExist(const std::string& filePath);
    virtual bool isAbsolutePath(const std::string& path);
    virtual void setPopupNotify(bool notify) { popupNotify_ = notify; }
    virtual bool isPopupNotify() { return popupNotify_; }
    virtual bool init();

    // Archive searched first by getFileData (empty: none). Paths not found in it are
    // remembered and read from disk from then on.
    void setArchivePath(const std::string& path);
    const std::string& getArchivePath() const { return archivePath_; }
    void clearNotInArchive() { notInArchive_.clear(); }

protected:
    CCFileUtils() = default;
    // The path relative to the resource root when it lies below it, as archive entries are
    // named; otherwise the path without leading separators.
    std::string archiveEntryName(const std::string& fullPath) const;
    unsigned char* readDiskFile(const std::string& path, unsigned long* size);

    std::string defaultResRootPath_;
    std::vector<std::string> searchPaths_;
    std::vector<std::string> searchResolutionsOrder_;
    std::map<std::string, std::string> fullPathCache_;
    std::string archivePath_;
    std::set<std::string> notInArchive_;
    std::string relativeFileResult_;
    bool popupNotify_ = true;
};

}  // namespace cocos2d
