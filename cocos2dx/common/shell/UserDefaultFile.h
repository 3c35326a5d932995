// The settings file "UserDefault.xml" as a settings store: the engine's
// layout (a root element "userDefaultRoot" holding one element per key, its
// text the value), read once, written whole through a temporary file and a
// rename at each flush and at destruction.
//
// A write that fails is reported on stderr once for each reason (a folder that
// cannot be written fails at every flush; the game goes on without saving), and
// again only after a write has succeeded in between.
//
// A file that does not parse is copied aside whole at once, under the first
// free name of "UserDefault.xml.bad", "UserDefault.xml.bad.2", ... (an earlier
// damaged copy is never replaced), and every read returns its default until
// another copy is adopted in its place (the cloud's, see the game's store
// session). Nothing is said when it is read: the caller, which knows what
// takes the file's place, says it once with unreadableReport. While the copy
// cannot be made, the damaged file is neither written over nor deleted.
//
// Something at the path that cannot be read as a file at all (a folder, an
// entry the game may not open, a disk error) is said at once in one line with
// the path and why: the defaults serve the session, and nothing is written
// over it or deleted.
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
    // Whether an unreadable file still stands in the values' place: from a
    // read that failed until a write of the values succeeds (or the file is
    // deleted). Adopted values that never reached the file leave it true.
    bool unreadableNotReplaced();
    // What became of a file that could not be read: its path, the line and
    // the parser's reason (in printable form) and the name it is kept under;
    // empty when the file was read.
    std::string unreadableReport();
    // Takes the settings of `text` (a whole settings file) in place of the
    // current ones and writes them at the next flush; the unreadable file is
    // still kept aside. False, with nothing changed and `error` set, when the
    // text does not parse.
    bool adopt(const std::string& text, std::string& error);
    // Whether `text` is a settings file this store can read; false with
    // `error` set as for an unreadable file.
    static bool readable(const std::string& text, std::string& error);

private:
    void load();
    // Parses a whole file's text; false with `error` (without the path: "line
    // N: " and the parser's reason, in printable text) when it is not a
    // settings file.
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
    bool unreadableNotReplaced_ = false;
    std::string lastError_;
    // Why the path could not be read as a file; empty when it could.
    std::string notReadableAsFile_;
    // The line and reason of an unreadable file, the copy kept of it, and
    // why it could not be kept.
    std::string unreadableReason_;
    std::string keptAs_;
    std::string keepError_;
    std::set<std::string> reportedFailures_;
};

}  // namespace shell
