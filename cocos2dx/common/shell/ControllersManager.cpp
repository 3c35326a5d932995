/*
 * Keeps the chosen controller type and reads that type's mapping file into a table from each
 * "keycode" element's "value" attribute to its text. ControllersManager::setCurrentController
 * picks the file name (custom or per type) and hands it to a ControllersLoader, which clears its
 * previous contents, finds the bytes and runs the XML parser over them. The parser callbacks share
 * the local inKeycode flag and current value, so text is only taken while directly inside a
 * keycode element that has a value.
 */
#include "cocos2dx/common/shell/ControllersManager.h"

#include <cstdio>
#include <optional>

#include "cocos2dx/common/shell/BriskoFileUtilsWin32.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "cocos2dx/common/shell/XMLParser.h"
#include "platform/files/WholeFile.h"

namespace shell {

ControllersLoader& ControllersLoader::instance() {
    static ControllersLoader loader;
    return loader;
}

// Types 1, 4, 10 and any unlisted number all fall through to the default file.
const char* ControllersLoader::gameMappingFile(int type) {
    switch (type) {
        case 2:
            return "controller_xperia_game.xml";
        case 3:
            return "controller_moga_game.xml";
        case 5:
            return "controller_samsung_game.xml";
        case 6:
            return "controller_mojo_game.xml";
        case 7:
            return "controller_ios_game.xml";
        case 8:
            return "controller_gamestick_game.xml";
        case 9:
            return "controller_ouya_game.xml";
        case 11:
            return "controller_ASB_game.xml";
        case 12:
            return "controller_ANDROID_TV_game.xml";
        default:
            return "controller_google_game.xml";
    }
}

// Clearing everything first means a failed load always leaves an empty table and value list, never
// the previous file's contents.
bool ControllersLoader::load(const std::string& fileName) {
    values_.clear();
    element_.clear();
    table_.clear();
    valuesRead_ = 0;
    textsRead_ = 0;

    // An injected file utility takes precedence; the shared one is used only when none was given.
    BriskoFileUtilsWin32* fileUtils =
        files_ != nullptr ? files_ : BriskoFileUtilsWin32::sharedFileUtils();
    std::string path = "translations/" + fileName;
    std::optional<std::vector<uint8_t>> bytes = fileUtils->getFileData(path);
    if (!bytes) {
        // Only reached when the bundled translations copy is absent; emplace gives readWholeFile
        // an empty vector to fill, so bytes is set on every path below.
        path = fileUtils->getWritablePath() + fileName;
        std::string why;
        switch (files::readWholeFile(path, bytes.emplace(), &why)) {
            case files::ReadStatus::kMissing:
                return false;
            case files::ReadStatus::kUnreadable:
                std::fprintf(stderr, "Controller mapping %s cannot be read (%s)\n", path.c_str(),
                             why.c_str());
                return false;
            case files::ReadStatus::kRead:
                break;
        }
    }

    std::map<std::string, std::string> table;
    std::string currentValue;
    bool inKeycode = false;
    XMLParser parser;
    parser.setBeginCallback([&](const XMLParserBeginEvent& event) {
        element_ = event.name;
        auto value = event.attributes.find("value");
        // Any element that begins, including one nested inside a keycode, resets the flag, so text
        // is only mapped while the keycode element itself is open.
        inKeycode = event.name == "keycode" && value != event.attributes.end();
        if (inKeycode) {
            currentValue = value->second;
            values_.push_back(currentValue);
            ++valuesRead_;
        }
    });
    parser.setValueCallback([&](const XMLParserValueEvent& event) {
        if (!inKeycode) return;
        // A repeated value keeps the later text in the table, while values_ keeps every occurrence
        // in document order.
        table[currentValue] = event.text;
        ++textsRead_;
    });
    parser.setCloseCallback([&](const XMLParserCloseEvent&) { inKeycode = false; });
    bool failed = false;
    parser.setErrorCallback([&](const XMLParserErrorEvent& event) {
        failed = true;
        std::fprintf(stderr, "Controller mapping %s:%d: %s\n", path.c_str(), event.line,
                     event.message.c_str());
    });
    bool parsed = parser.parse(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // An error reported through the callback fails the load even if parse itself returns true;
    // values_ is cleared so it does not list keys that the table lacks.
    if (!parsed || failed) {
        values_.clear();
        return false;
    }
    // The table is built locally and moved in only after a clean parse, so table_ never holds a
    // partial file.
    table_ = std::move(table);
    return true;
}

ControllersManager& ControllersManager::instance() {
    static ControllersManager manager;
    return manager;
}

void ControllersManager::setCurrentController(int type) {
    current_ = type;
    menus_ = false;
    settingsStore().setIntegerForKey("currentController", type);
    // The load result is not checked, so a failed load leaves the type stored with an empty
    // mapping table.
    ControllersLoader& loader = loader_ != nullptr ? *loader_ : ControllersLoader::instance();
    if (settingsStore().getBoolForKey("useCustomXML", false)) {
        loader.load("controller_custom_game.xml");
    } else {
        loader.load(ControllersLoader::gameMappingFile(type));
    }
}

}  // namespace shell
