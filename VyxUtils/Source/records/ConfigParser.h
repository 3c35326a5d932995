// Reader of INI-like configuration files: named sections, key/value entries,
// values continued over more deeply indented lines, comment lines, and an
// "INHERIT" section naming base files whose entries stand behind the file's
// own. A look-up falls back to a default section chosen by the creator.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/Logging/ILoggerRoot.h"

namespace vyx {

class ConfigSection {
public:
    explicit ConfigSection(std::string name) : name_(std::move(name)) {}

    // `key` is already lower-cased. Leaves `value` alone when the key is absent.
    bool Get(const std::string& key, std::string& value) const;
    void Set(const std::string& key, const std::string& value) { entries_[key] = value; }
    const std::string& GetName() const { return name_; }
    const std::map<std::string, std::string>& GetEntries() const { return entries_; }

private:
    std::string name_;
    std::map<std::string, std::string> entries_;
};

class ConfigParser {
public:
    ConfigParser(std::shared_ptr<ILoggerRoot> root, std::string fileName,
                 std::string defaultSectionName);

    ConfigParser(const ConfigParser&) = delete;
    ConfigParser& operator=(const ConfigParser&) = delete;

    // Reads the file and its base files; called once.
    bool Parse();

    // Looks the key (any case) up in the section through the whole chain, then
    // in the default section. Returns false, leaving `value` alone, when not
    // found; throws InvalidArgumentError "Unknown section: <name>" when no file
    // of the chain has a section of that name.
    bool GetEntry(const std::string& section, const std::string& key, std::string& value);

    const std::string& GetFileName() const { return fileName_; }

private:
    bool LoadBases();
    bool FindEntry(const std::string& section, const std::string& key, std::string& value,
                   std::int32_t& sectionCount) const;

    ContextLogger logger_;
    std::string fileName_;
    std::string defaultSectionName_;
    std::map<std::string, ConfigSection> sections_;
    std::vector<std::shared_ptr<ConfigParser>> bases_;
    // Normalised paths of the files that include this one, outermost first:
    // a base that leads back to one of them (or to this file) is refused.
    std::vector<std::string> includedBy_;
};

// Builds a parser and parses it; an empty pointer when the parse fails.
std::shared_ptr<ConfigParser> CreateConfigParser(std::shared_ptr<ILoggerRoot> root,
                                                 const std::string& fileName,
                                                 const std::string& defaultSectionName);

}  // namespace vyx
