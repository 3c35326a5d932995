// The selected controller type ("currentController") and the controller
// mapping file of that type: "keycode" elements whose "value" attribute keys
// the element's text. No part of the game reads the table; it is kept until
// the next load.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace shell {

class BriskoFileUtilsWin32;

class ControllersLoader {
public:
    static ControllersLoader& instance();

    // `files` defaults to the shared file utilities.
    explicit ControllersLoader(BriskoFileUtilsWin32* files = nullptr) : files_(files) {}

    // Reads "translations/" + name, else the same name in the writable
    // folder; false when neither can be read or the text does not parse
    // (reported with its path and line; the table then stays empty).
    bool load(const std::string& fileName);

    const std::map<std::string, std::string>& table() const { return table_; }
    const std::vector<std::string>& values() const { return values_; }

    // The game mapping file of a controller type.
    static const char* gameMappingFile(int type);

private:
    BriskoFileUtilsWin32* files_;
    std::vector<std::string> values_;
    std::string element_;
    std::map<std::string, std::string> table_;
    int valuesRead_ = 0;
    int textsRead_ = 0;
};

class ControllersManager {
public:
    static ControllersManager& instance();

    explicit ControllersManager(ControllersLoader* loader = nullptr) : loader_(loader) {}

    // Stores the type (also as "currentController"), clears the menus flag
    // and loads that type's mapping ("controller_custom_game.xml" instead
    // when "useCustomXML" is set).
    void setCurrentController(int type);

    int currentController() const { return current_; }
    bool menusFlag() const { return menus_; }

private:
    ControllersLoader* loader_;
    int current_ = 0;
    bool menus_ = false;
};

}  // namespace shell
