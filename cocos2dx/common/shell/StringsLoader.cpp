/*
 * Chooses a language id, reads its XML string table through the file utilities into a name-to-text
 * map, and answers lookups from that map. init picks the stored "language" or maps the system
 * language. loadLanguage clamps the id, falls back to English when the file cannot be read or
 * parsed, stores the id, and sets the bold flag. readFile builds the map from parser callbacks and
 * keeps it only when the whole file parsed.
 */
#include "cocos2dx/common/shell/StringsLoader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cocos2dx/common/shell/BriskoFileUtilsWin32.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "cocos2dx/common/shell/XMLParser.h"

namespace shell {
namespace {

constexpr const char* kFolder = "translations/";
constexpr const char* kPrefix = "tarvek_";

}  // namespace

StringsLoader& StringsLoader::instance() {
    static StringsLoader loader;
    return loader;
}

StringsLoader::StringsLoader(BriskoFileUtilsWin32* files)
    : files_(files), systemLanguage_(systemLanguageFromEnvironment) {}

const char* StringsLoader::languageFile(int id) {
    static const char* const kFiles[] = {"strings_en.xml", "strings_en.xml", "strings_fr.xml",
                                         "strings_jp.xml", "strings_zh.xml", "strings_de.xml",
                                         "strings_it.xml", "strings_sp.xml", "strings_bp.xml",
                                         "strings_pl.xml", "strings_ru.xml", "strings_ko.xml"};
    // Any id outside 1 to 11 gets the entry at index 1, the English file.
    return id >= 1 && id <= 11 ? kFiles[id] : kFiles[1];
}

// Maps the engine's numbering to this class's ids, which index kFiles. For example, engine 8
// (Japanese) gives 3, "strings_jp.xml", and engine 10 (Portuguese) gives 8, "strings_bp.xml".
int StringsLoader::languageForSystem(int engineLanguage) {
    switch (engineLanguage) {
        case 1:
            return 4;
        case 2:
            return 2;
        case 3:
            return 6;
        case 4:
            return 5;
        case 5:
            return 7;
        case 6:
            return 10;
        case 7:
            return 11;
        case 8:
            return 3;
        case 10:
            return 8;
        default:
            return 1;
    }
}

void StringsLoader::init() {
    // -1 marks "nothing stored". A stored 0 is not negative, so it goes on to loadLanguage, which
    // turns it into 1.
    int id = settingsStore().getIntegerForKey("language", -1);
    // Without a source the number used is 0, which maps to English.
    if (id < 0) id = languageForSystem(systemLanguage_ ? systemLanguage_() : 0);
    loadLanguage(id);
}

void StringsLoader::loadLanguage(int id) {
    if (id < 2 || id > 11) id = 1;
    // If English itself cannot be read, there is no further fallback: the table stays empty, id 1
    // is still stored, and every getString returns its key.
    if (!readFile(std::string(kFolder) + kPrefix + languageFile(id)) && id != 1) {
        id = 1;
        readFile(std::string(kFolder) + kPrefix + languageFile(1));
    }
    settingsStore().setIntegerForKey("language", id);
    // These are the ids whose files are strings_jp, strings_zh and strings_ko.
    bold_ = id == 3 || id == 4 || id == 11;
    // The switch is called on every load, even when the flag has not changed.
    if (boldSwitch_) boldSwitch_(bold_);
    language_ = id;
}

bool StringsLoader::readFile(const std::string& path) {
    // Cleared first, so a failed read leaves an empty table rather than the previous language's
    // table.
    table_.clear();
    BriskoFileUtilsWin32* files =
        files_ != nullptr ? files_ : BriskoFileUtilsWin32::sharedFileUtils();
    std::optional<std::vector<uint8_t>> bytes = files->getFileData(path);
    if (!bytes) {
        std::fprintf(stderr, "String table %s: cannot be read\n", path.c_str());
        return false;
    }

    // Each text goes under the name of the "string" element it sits in.
    std::map<std::string, std::string> table;
    std::vector<std::string> open;  // element names from the root down
    // Only the outermost named "string" opens an entry. Text inside nested elements, even named
    // "string" ones, is appended to that outer entry.
    int namedDepth = -1;            // depth of the open named "string", or -1
    std::string name;
    XMLParser parser;
    parser.setBeginCallback([&](const XMLParserBeginEvent& event) {
        open.push_back(event.name);
        auto attribute = event.attributes.find("name");
        if (namedDepth < 0 && event.name == "string" && attribute != event.attributes.end()) {
            namedDepth = static_cast<int>(open.size());
            name = attribute->second;
            // A second element with the same name reuses the entry, so its text is appended to the
            // first one's.
            table[name];  // an element without text still has its (empty) entry
        }
    });
    parser.setValueCallback([&](const XMLParserValueEvent& event) {
        if (namedDepth >= 0) table[name] += event.text;
    });
    parser.setCloseCallback([&](const XMLParserCloseEvent&) {
        // Compared before the pop, so the entry ends exactly when the element recorded at that
        // depth closes.
        if (namedDepth == static_cast<int>(open.size())) namedDepth = -1;
        if (!open.empty()) open.pop_back();
    });
    bool failed = false;
    parser.setErrorCallback([&](const XMLParserErrorEvent& event) {
        failed = true;
        std::fprintf(stderr, "String table %s:%d: %s\n", path.c_str(), event.line,
                     event.message.c_str());
    });
    const char* text = reinterpret_cast<const char*>(bytes->data());
    // A parse error anywhere discards every entry read so far; the table stays as cleared above.
    if (!parser.parse(text, bytes->size()) || failed) return false;
    table_ = std::move(table);
    return true;
}

bool StringsLoader::lookUp(const std::string& key, std::string& text) {
    auto found = table_.find(key);
    if (found == table_.end()) {
        std::fputs("Key not in map.\n", stdout);
        return false;
    }
    text = found->second;
    return true;
}

std::string StringsLoader::getString(const std::string& key) {
    std::string text;
    // A missing key gives back the key itself, so the missing text shows up on screen by its name.
    return lookUp(key, text) ? text : key;
}

// Takes the first of LC_ALL, LC_MESSAGES and LANG that is set and non-empty, and stops there even
// if it matches no code. For example, LC_ALL=C with LANG=fr_FR gives 0 (English). Prefixes are
// compared case-sensitively, so "pt_BR.UTF-8" gives 10.
int systemLanguageFromEnvironment() {
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string_view value;
    for (const char* name : names) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') {
            value = v;
            break;
        }
    }
    struct Code {
        const char* prefix;
        int engine;
    };
    static const Code kCodes[] = {{"zh", 1}, {"fr", 2}, {"it", 3}, {"de", 4}, {"es", 5},
                                  {"ru", 6}, {"ko", 7}, {"ja", 8}, {"pt", 10}};
    for (const Code& code : kCodes) {
        if (value.starts_with(code.prefix)) return code.engine;
    }
    return 0;
}

}  // namespace shell
