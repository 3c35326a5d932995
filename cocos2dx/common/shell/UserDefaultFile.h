// The settings file "UserDefault.xml" as a settings store: the engine's
// layout (a root element "userDefaultRoot" holding one element per key, its
// text the value), read once, written whole through a temporary file and a
// rename at each flush and at destruction.
//
// A write that fails is reported on stderr once for each reason (a folder that
// cannot be written fails at every flush; the game goes on without saving), and
// again only after a write has succeeded in between.
//
// A file that does not parse is reported with its path and line, kept beside
// the new one as "UserDefault.xml.bad" (before the first write or deletion
// replaces it), and every read returns its default until another copy is
// adopted in its place (the cloud's, see the game's store session).
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "cocos2dx/common/shell/SettingsStore.h"

namespace shell {

class UserDefaultFile : public ISettingsStore {
public:
    // Reads `path` when it exists.
    explicit UserDefaultFile(std::string path);
    ~UserDefaultFile() override;

    bool getBoolForKey(const char* key, bool defaultValue) override;
    int getIntegerForKey(const char* key, int defaultValue) override;
    float getFloatForKey(const char* key, float defaultValue) override;
    std::string getStringForKey(const char* key, const std::string& defaultValue) override;
    void setBoolForKey(const char* key, bool value) override;
    void setIntegerForKey(const char* key, int value) override;
    void setFloatForKey(const char* key, float value) override;
    void setStringForKey(const char* key, const std::string& value) override;
    void flush() override;
    void deleteSettingsFile() override;

    const std::string& path() const { return path_; }
    // The last read or write problem, empty when there was none.
    std::string lastError();
    // Whether the file was there but could not be read, so that the values
    // are the defaults (until adopt).
    bool unreadable();
    // Takes the settings of `text` (a whole settings file) in place of the
    // current ones and writes them at the next flush; the unreadable file is
    // still kept aside. False, with nothing changed and `error` set, when the
    // text does not parse.
    bool adopt(const std::string& text, std::string& error);

private:
    void load();
    // Parses a whole file's text; false with `error` (without the path) when
    // it is not a settings file.
    static bool parse(const std::string& text, std::map<std::string, std::string>& values,
                      std::string& error);
    void keepBadCopyLocked();
    bool find(const char* key, std::string& value);
    void store(const char* key, std::string value);
    void writeLocked();
    // Writes "Settings not saved: <error>" unless the same reason was said
    // since the last successful write.
    void reportWriteFailure(const std::string& error);

    std::string path_;
    std::mutex mutex_;
    std::map<std::string, std::string> values_;
    bool dirty_ = false;
    bool keepBadCopy_ = false;
    bool unreadable_ = false;
    std::string lastError_;
    std::set<std::string> reportedFailures_;
};

}  // namespace shell
