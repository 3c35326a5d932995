// The settings store: typed values under element names in "UserDefault.xml" in the writable
// folder:
//   <?xml version="1.0" encoding="utf-8"?>
//   <userDefaultRoot><key>value</key>...</userDefaultRoot>
// Every set writes the whole file at once through a temporary file and a rename (the atomic
// write of platform/files), so the file is never left half written. The file is read again
// whenever it changed on disk (or was deleted) since the store last read or wrote it. A file
// that does not parse is reported (the parser's error name and line, never the damaged bytes),
// kept beside the original under the first free name of "UserDefault.xml.corrupt",
// "UserDefault.xml.corrupt.2", ..., and replaced by the keys that could still be read from it
// and whose values the new file gives back unchanged. While no copy of the damaged file can be
// kept, nothing is written over it: sets and flushes keep the values in memory and try the copy
// again first, and the file is written once a copy is kept. A copy or a write that fails is
// logged once for each cause (a full disk fails at every set), and again only after a copy
// was kept or a write succeeded.
#pragma once

#include <map>
#include <set>
#include <string>

#include <sys/types.h>

namespace cocos2d {

class CCUserDefault {
public:
    static CCUserDefault* sharedUserDefault();
    static void purgeSharedUserDefault();
    // Path of the settings file (writable folder + "UserDefault.xml").
    static const std::string& getXMLFilePath();
    static bool isXMLFileExist();

    bool getBoolForKey(const char* key, bool defaultValue = false);
    int getIntegerForKey(const char* key, int defaultValue = 0);
    float getFloatForKey(const char* key, float defaultValue = 0.0f);
    double getDoubleForKey(const char* key, double defaultValue = 0.0);
    std::string getStringForKey(const char* key, const std::string& defaultValue = "");

    void setBoolForKey(const char* key, bool value);
    void setIntegerForKey(const char* key, int value);
    void setFloatForKey(const char* key, float value);
    void setDoubleForKey(const char* key, double value);
    void setStringForKey(const char* key, const std::string& value);

    // Writes the file (it is already written by every set; this also recreates a deleted one).
    void flush();

private:
    CCUserDefault();
    // The stored text of a key, reloading the file first when it changed on disk.
    const std::string* find(const char* key);
    void set(const char* key, const std::string& value);
    void reloadIfChanged();
    void load();
    bool save();
    // Keeps the damaged bytes read last under a ".corrupt" name of their own; true when they
    // are kept (or there are none to keep).
    bool keepDamagedCopy();
    void rememberFileState();

    std::map<std::string, std::string> values_;
    std::string path_;
    // The bytes of a damaged file that no copy keeps yet; the file is not written over while
    // this is set.
    bool damageUnkept_ = false;
    std::string damaged_;
    // The causes already said of copies that could not be made and of writes that failed; each
    // set is emptied once a copy is kept or a write succeeds.
    std::set<std::string> keepCauses_;
    std::set<std::string> writeCauses_;
    bool fileKnown_ = false;
    bool fileExisted_ = false;
    ino_t inode_ = 0;
    off_t size_ = 0;
    long long mtimeNs_ = 0;
};

}  // namespace cocos2d
