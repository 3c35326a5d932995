// The game's file utilities: where writable files live, resources read from
// one archive before the loose folders, and file-existence and absolute-path
// answers for the board drivers and the engine.
//
// Writable files (the settings file, save files, the crash report) live in
// $XDG_DATA_HOME/TarvekDoravev/, by default ~/.local/share/TarvekDoravev/,
// and next to the executable when neither can be had. Every resource but
// "UserDefault.xml" is looked up in the archive first (a zip file, normally
// "resources/datas"); a path missing from the archive is read from disk and
// never looked up in the archive again.
//
// The engine's CCFileUtils supplies the path resolution in the game; until it
// is wired, a name resolves against the root path (the current folder).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace shell {

// The resource archive the main routine sets as the archive path.
inline constexpr const char* kResourceArchivePath = "resources/datas";

class BriskoFileUtilsWin32 {
public:
    // The process-wide instance, made and initialised on first use.
    static BriskoFileUtilsWin32* sharedFileUtils();

    BriskoFileUtilsWin32() = default;
    virtual ~BriskoFileUtilsWin32() = default;

    // Sets the root path to the current folder followed by "/".
    virtual bool init();

    // The writable folder, ending in "/", created with its parents.
    virtual std::string getWritablePath();

    // The file's bytes, from the archive first (see above), else from disk;
    // nothing when neither has it.
    virtual std::optional<std::vector<uint8_t>> getFileData(const std::string& name);

    virtual std::string fullPathForFilename(const std::string& name);
    // False for an empty path; "\\" counts as "/"; relative paths are taken
    // from the root path.
    virtual bool isFileExist(const std::string& path) const;
    // True when the path starts with "/".
    virtual bool isAbsolutePath(const std::string& path) const;

    void setArchivePath(const std::string& path);
    const std::string& archivePath() const { return archivePath_; }
    void clearNotInArchive();
    // Why the last broken archive entry was refused (an entry whose data is
    // shorter than it declares, fails its checksum or declares more than the
    // reader allows); empty when none was. The message also goes to stderr.
    std::string lastArchiveError() const;
    const std::string& rootPath() const { return rootPath_; }
    // Resolves relative names against `path` (ending in "/") instead of the
    // current folder.
    void setRootPath(const std::string& path) { rootPath_ = path; }

    // `path` made relative to the current folder, for an archive entry name.
    static std::string relativeToCurrentFolder(const std::string& path,
                                               const std::string& currentFolder);

private:
    std::optional<std::vector<uint8_t>> readFromArchive(const std::string& entry);

    std::string rootPath_;
    std::string archivePath_;
    std::mutex notInArchiveMutex_;
    std::set<std::string> notInArchive_;
    mutable std::mutex archiveErrorMutex_;
    std::string archiveError_;
};

// The current folder followed by "/", computed once per process.
const std::string& currentFolderText();

}  // namespace shell
