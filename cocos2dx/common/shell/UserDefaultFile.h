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
// the new one as "UserDefault.xml.bad", and every read returns its default.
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

private:
    void load();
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
    std::string lastError_;
    std::set<std::string> reportedFailures_;
};

}  // namespace shell
