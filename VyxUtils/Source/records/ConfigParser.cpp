/*
 * Reads an indented key/value configuration file into named sections, then reads the base files
 * named in its inheritance section, each through a nested parser, so that lookups fall through to
 * those bases. Parse walks the lines once and tracks the current section, the current key and that
 * key's indentation, so that deeper-indented lines extend the key's value. It then makes sure the
 * default section exists and hands over to LoadBases. GetEntry searches the requested section in
 * this file and its bases, depth first, then falls back to the default section.
 */
#include "VyxUtils/Source/records/ConfigParser.h"

#include <algorithm>
#include <fstream>

#include <boost/filesystem.hpp>

#include "VyxUtils/Source/base/Errors.h"
#include "VyxUtils/Source/base/StringFormat.h"
#include "VyxUtils/Source/records/Constants.h"

namespace vyx {

namespace fs = boost::filesystem;

namespace {

// A line holds at most this many characters besides its line end.
constexpr std::size_t kMaxLineLength = 2047;
// Key in the inheritance section that lists base names separated by commas; each name then needs
// its own config.base.<name>.filename key.
const char* const BASES_KEY = "config.bases";

// Values of keys that look like credentials are not written to the log.
bool IsSecretKey(const std::string& lowerKey) {
    // Matching is by substring on the lowercased key, so a key such as db_password_hint is also
    // redacted.
    static const char* const markers[] = {"secret", "password", "passwd", "token", "ticket"};
    return std::any_of(std::begin(markers), std::end(markers), [&](const char* marker) {
        return lowerKey.find(marker) != std::string::npos;
    });
}

std::string ValueForLog(const std::string& lowerKey, const std::string& value) {
    return IsSecretKey(lowerKey) ? std::string("<redacted>") : value;
}

// A path used to recognise the same file reached by another route.
std::string IdentityOf(const std::string& fileName) {
    // The path is made absolute first so that relative spellings compare equal, then resolved as
    // far as the file system allows; on any error it falls back to the plain or lexically
    // normalised path, so a string is always returned.
    boost::system::error_code ec;
    fs::path path = fs::absolute(fs::path(fileName), ec);
    if (ec) path = fs::path(fileName);
    fs::path canonical = fs::weakly_canonical(path, ec);
    return (ec ? path.lexically_normal() : canonical).string();
}

}  // namespace

// On a miss, value is left as the caller passed it.
bool ConfigSection::Get(const std::string& key, std::string& value) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    value = it->second;
    return true;
}

ConfigParser::ConfigParser(std::shared_ptr<ILoggerRoot> root, std::string fileName,
                           std::string defaultSectionName)
    : logger_("ConfigurationParser", std::move(root)),
      fileName_(std::move(fileName)),
      defaultSectionName_(std::move(defaultSectionName)) {}

bool ConfigParser::Parse() {
    // Only regular files: a directory cannot be read, and a device or a pipe
    // (/dev/zero, a FIFO) could block the open or never end.
    boost::system::error_code ec;
    std::ifstream file;
    // Anything that is not a regular file, or a failed check, leaves the stream closed, so missing
    // files, directories and devices all take the same error path.
    if (fs::is_regular_file(fs::path(fileName_), ec)) file.open(fileName_, std::ios::in);
    if (!file.is_open()) {
        logger_.Error("Failed to open input file: %s", fileName_.c_str());
        return false;
    }

    ConfigSection* current = nullptr;
    std::string currentKey;
    std::size_t indentation = 0;
    // The line is read into a fixed buffer, so no line can grow without
    // bound. A longer line fails the read (getline stores the limit and finds
    // no line end) and ends the reading there, silently.
    char buffer[kMaxLineLength + 1];
    while (file.getline(buffer, sizeof buffer)) {
        // gcount includes the extracted line end when getline found one, so one is subtracted. For
        // example, "a=1\n" gives gcount 4 and line "a=1"; a last line without a line end loses
        // nothing.
        const std::string line(buffer,
                               static_cast<std::size_t>(file.gcount()) - (file.eof() ? 0 : 1));
        const std::size_t first = line.find_first_not_of(WHITESPACE_CHARACTERS);
        if (first == std::string::npos) continue;
        const char c = line[first];
        // A line is a comment only when the marker is its first non-blank character; a marker
        // after a value stays part of that value.
        if (c == '#' || c == ';') continue;

        if (c == '[') {
            const std::size_t close = line.find(']', first + 1);
            if (close == std::string::npos) {
                logger_.Error("Invalid section line: %s", Trim(line).c_str());
                return false;
            }
            const std::string name = Trim(line.substr(first + 1, close - first - 1));
            if (name.empty()) {
                logger_.Error("Section name empty");
                return false;
            }
            const std::string rest = Trim(line.substr(close + 1));
            if (!rest.empty()) {
                logger_.Error("Unexpected data at the end of section line: %s", rest.c_str());
                return false;
            }
            // A repeated header reopens the same section: its keys add to or overwrite the earlier
            // entries. Section names keep their case.
            auto it = sections_.find(name);
            if (it != sections_.end()) {
                logger_.Warning("Redefinition of section \"%s\"", name.c_str());
            } else {
                it = sections_.emplace(name, ConfigSection(name)).first;
            }
            current = &it->second;
            currentKey.clear();
            // The header's column becomes the reference indentation, and clearing the key makes
            // the next line a key line.
            indentation = first;
            continue;
        }

        // Deeper indentation continues the current key's value. Without a current
        // key (right after a header or before the first one) the line is read as
        // a key line, whose own checks then apply.
        if (first > indentation && !currentKey.empty() && current != nullptr) {
            // For example, "key = a" followed by "  b" gives "a\nb". When the value is still
            // empty, no newline is prepended.
            const std::string added = TrimRight(line.substr(first));
            std::string value;
            current->Get(currentKey, value);
            if (!value.empty()) value += '\n';
            value += added;
            logger_.Debug("Editing entry in \"%s\": \"%s\" -> \"%s\"", current->GetName().c_str(),
                          currentKey.c_str(), Flatten(ValueForLog(currentKey, value)).c_str());
            current->Set(currentKey, value);
            continue;
        }

        // The first ':' or '=' separates, so "a:b=c" gives key "a" and value "b=c".
        const std::size_t separator = line.find_first_of(":=", first);
        // A line without a separator is accepted only after an earlier key line. It then becomes a
        // new key with an empty value.
        if (separator == std::string::npos && currentKey.empty()) {
            logger_.Error("Unexpected data: %s", Trim(line).c_str());
            return false;
        }
        const std::string key = TrimRight(line.substr(
            first, separator == std::string::npos ? std::string::npos : separator - first));
        if (key.empty()) {
            logger_.Error("Empty key: %s", Trim(line).c_str());
            return false;
        }
        // Checked after the key is cut out, so the message can name the key that came before any
        // header.
        if (current == nullptr) {
            logger_.Error("No section specified for key \"%s\"", key.c_str());
            return false;
        }
        // Keys are stored lowercased, and lookups lowercase as well. The key's column becomes the
        // depth that later lines must exceed to continue its value.
        currentKey = ToLower(key);
        indentation = first;
        const std::string value =
            separator == std::string::npos ? std::string() : Trim(line.substr(separator + 1));
        logger_.Debug("Setting entry in \"%s\": \"%s\" -> \"%s\"", current->GetName().c_str(),
                      currentKey.c_str(), ValueForLog(currentKey, value).c_str());
        current->Set(currentKey, value);
    }

    // Created empty so that GetEntry never reports the default section as unknown.
    if (sections_.find(defaultSectionName_) == sections_.end()) {
        sections_.emplace(defaultSectionName_, ConfigSection(defaultSectionName_));
    }
    // A base that fails to read fails the whole parse.
    return LoadBases();
}

bool ConfigParser::LoadBases() {
    auto inherit = sections_.find(INHERIT_SECTION_NAME);
    // No inheritance section means no bases. A section that is present but lacks the bases key is
    // an error.
    if (inherit == sections_.end()) return true;
    std::string basesText;
    if (!inherit->second.Get(BASES_KEY, basesText)) {
        logger_.Error("Missing definition of bases in the %s section",
                      INHERIT_SECTION_NAME.c_str());
        return false;
    }

    boost::system::error_code ec;
    // Relative base filenames resolve against this file's directory, not the working directory.
    fs::path baseDirectory = fs::absolute(fs::path(fileName_).parent_path(), ec);
    if (ec) baseDirectory = fs::path(fileName_).parent_path();

    // Each base gets its own copy of the chain, so two sibling bases may both read the same file;
    // only a path back into a base's own ancestry counts as a cycle.
    std::vector<std::string> chain = includedBy_;
    chain.push_back(IdentityOf(fileName_));

    std::vector<std::string> names;
    std::string token;
    std::string::size_type position = 0;
    do {
        position = NextToken(basesText, token, position, ',');
        // Empty tokens, for example from "a,,b", are skipped.
        if (!token.empty()) names.push_back(token);
    } while (position != std::string::npos);

    for (const std::string& name : names) {
        std::string baseFile;
        // The name is lowercased because stored keys are lowercase.
        const std::string key = FormatString("config.base.%s.filename", ToLower(name).c_str());
        if (!inherit->second.Get(key, baseFile)) {
            logger_.Error("No filename specified for base: %s", name.c_str());
            return false;
        }
        fs::path path(baseFile);
        if (!path.is_absolute()) path = baseDirectory / path;
        path = path.lexically_normal();

        // A base that leads back into the chain would be read forever.
        const std::string identity = IdentityOf(path.string());
        if (std::find(chain.begin(), chain.end(), identity) != chain.end()) {
            logger_.Error("Cyclic inheritance through base: %s", name.c_str());
            return false;
        }

        // The nested parser shares the logger root and the default section name.
        auto base = std::make_shared<ConfigParser>(logger_.GetLoggerRoot(), path.string(),
                                                   defaultSectionName_);
        base->includedBy_ = chain;
        if (!base->Parse()) {
            logger_.Error("Failed to read base: %s", name.c_str());
            return false;
        }
        bases_.push_back(std::move(base));
    }
    return true;
}

bool ConfigParser::FindEntry(const std::string& section, const std::string& key, std::string& value,
                             std::int32_t& sectionCount) const {
    auto it = sections_.find(section);
    if (it != sections_.end()) {
        ++sectionCount;
        if (it->second.Get(key, value)) return true;
    }
    for (const auto& base : bases_) {
        if (base->FindEntry(section, key, value, sectionCount)) return true;
    }
    return false;
}

bool ConfigParser::GetEntry(const std::string& section, const std::string& key,
                            std::string& value) {
    const std::string lowerKey = ToLower(key);
    std::int32_t count = 0;
    if (FindEntry(section, lowerKey, value, count)) {
        logger_.Debug("Retrieved entry from \"%s\": key=%s, value=%s", section.c_str(), key.c_str(),
                      ValueForLog(lowerKey, value).c_str());
        return true;
    }
    // Thrown only when no file in the tree has the section; a section that exists but lacks the
    // key falls back to the default section.
    if (count == 0) throw InvalidArgumentError("Unknown section: %s", section.c_str());
    if (section == defaultSectionName_) {
        logger_.Debug("Failed to retrieve entry from \"%s\": key=%s", section.c_str(), key.c_str());
        return false;
    }
    if (FindEntry(defaultSectionName_, lowerKey, value, count)) {
        logger_.Debug("Retrieved entry from \"%s\" (not in \"%s\"): key=%s, value=%s",
                      defaultSectionName_.c_str(), section.c_str(), key.c_str(),
                      ValueForLog(lowerKey, value).c_str());
        return true;
    }
    logger_.Debug("Failed to retrieve entry from \"%s\": key=%s", section.c_str(), key.c_str());
    return false;
}

// Returns null on any parse failure; the cause has already been logged.
std::shared_ptr<ConfigParser> CreateConfigParser(std::shared_ptr<ILoggerRoot> root,
                                                 const std::string& fileName,
                                                 const std::string& defaultSectionName) {
    auto parser = std::make_shared<ConfigParser>(std::move(root), fileName, defaultSectionName);
    if (!parser->Parse()) return nullptr;
    return parser;
}

}  // namespace vyx
