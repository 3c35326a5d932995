// The settings store as the shell sees it: typed reads with the caller's
// default and typed writes by literal key, a flush, and removal of the whole
// settings file. The engine's CCUserDefault stands behind it in the game; an
// in-memory store stands in until one is installed, and in tests.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <variant>

namespace shell {

class ISettingsStore {
public:
    virtual ~ISettingsStore() = default;

    virtual bool getBoolForKey(const char* key, bool defaultValue) = 0;
    virtual int getIntegerForKey(const char* key, int defaultValue) = 0;
    virtual float getFloatForKey(const char* key, float defaultValue) = 0;
    virtual std::string getStringForKey(const char* key, const std::string& defaultValue) = 0;
    virtual void setBoolForKey(const char* key, bool value) = 0;
    virtual void setIntegerForKey(const char* key, int value) = 0;
    virtual void setFloatForKey(const char* key, float value) = 0;
    virtual void setStringForKey(const char* key, const std::string& value) = 0;
    virtual void flush() = 0;
    // Deletes the settings file itself: every key is gone afterwards.
    virtual void deleteSettingsFile() = 0;
};

// Keeps the keys in memory; thread safe. flush counts calls, for tests.
class MemorySettingsStore : public ISettingsStore {
public:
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

    bool contains(const std::string& key);
    int flushCount();

private:
    template <typename T>
    T get(const char* key, T defaultValue);
    template <typename T>
    void set(const char* key, T value);

    std::mutex mutex_;
    std::map<std::string, std::variant<bool, int, float, std::string>> values_;
    int flushes_ = 0;
};

// The process-wide store: the installed one, else a built-in memory store.
ISettingsStore& settingsStore();
// Installs `store` (not owned; it must outlive its use); nullptr goes back to
// the built-in memory store.
void installSettingsStore(ISettingsStore* store);

// "p", the player number, "_" and the name: playerSettingKey(2, "joystickID")
// is "p2_joystickID".
std::string playerSettingKey(int player, const std::string& name);

}  // namespace shell
