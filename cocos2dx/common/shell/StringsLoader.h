// The string table of the current language: chooses the language (the stored
// choice, else the system's), loads "translations/tarvek_strings_<xx>.xml"
// through the file utilities and answers lookups by key.
//
// Each "string" element with a "name" attribute gives one entry whose value
// is that element's text; an element without text gives an empty value and
// never shifts the entries after it. Translated texts are never used as
// printf formats: getFormattedString substitutes the caller's values into
// their "%s" and "%d" places (TextUtils.h).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cocos2dx/common/shell/TextUtils.h"

namespace shell {

class BriskoFileUtilsWin32;

class StringsLoader {
public:
    // The engine's language numbering (1 Chinese, 2 French, 3 Italian,
    // 4 German, 5 Spanish, 6 Russian, 7 Korean, 8 Japanese, 10 Portuguese,
    // anything else English).
    using SystemLanguageSource = std::function<int()>;
    // Switches the engine's bold text rendering.
    using BoldTextSwitch = std::function<void(bool)>;

    static StringsLoader& instance();

    // `files` defaults to the shared file utilities.
    explicit StringsLoader(BriskoFileUtilsWin32* files = nullptr);

    void setSystemLanguageSource(SystemLanguageSource source) {
        systemLanguage_ = std::move(source);
    }
    void setBoldTextSwitch(BoldTextSwitch boldSwitch) { boldSwitch_ = std::move(boldSwitch); }

    // Chooses the language ("language", else the system's) and loads it.
    void init();
    // Loads language `id` (1 to 11; anything else is English); a file that
    // cannot be read or parsed gives English. Stores "language".
    void loadLanguage(int id);

    // The key's text; a missing key prints "Key not in map.\n" and gives the
    // key itself.
    std::string getString(const std::string& key);
    template <typename... Args>
    std::string getFormattedString(const std::string& key, const Args&... args) {
        std::string text;
        if (!lookUp(key, text)) return key;
        const FormatArg values[] = {FormatArg(args)..., FormatArg(0)};
        return substituteValues(text, std::span(values, sizeof...(Args)));
    }

    int currentLanguage() const { return language_; }
    bool boldText() const { return bold_; }
    size_t size() const { return table_.size(); }
    // The file name of a language id, without the folder and prefix.
    static const char* languageFile(int id);
    // The stored language for an engine language number.
    static int languageForSystem(int engineLanguage);

private:
    bool lookUp(const std::string& key, std::string& text);
    bool readFile(const std::string& path);

    BriskoFileUtilsWin32* files_;
    SystemLanguageSource systemLanguage_;
    BoldTextSwitch boldSwitch_;
    std::map<std::string, std::string> table_;
    int language_ = 1;
    bool bold_ = false;
};

// The engine's number for the system language, from LANG / LC_ALL / LC_MESSAGES.
int systemLanguageFromEnvironment();

}  // namespace shell
