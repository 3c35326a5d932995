#include "platform/cocos2d/CCUserDefault.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <strings.h>
#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>

#include "platform/cocos2d/CCFileUtils.h"
#include "platform/cocos2d/CCObject.h"
#include "platform/files/AtomicFile.h"

namespace cocos2d {

namespace {
CCUserDefault* sharedInstance = nullptr;
std::string xmlFilePath;
constexpr const char* kRootName = "userDefaultRoot";

bool isValidKey(const char* key) {
    if (!key || !*key) return false;
    const auto first = static_cast<unsigned char>(key[0]);
    if (!(std::isalpha(first) || first == '_')) return false;
    for (const char* p = key; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.')) return false;
    }
    // Names starting with "xml" are reserved in XML.
    return !(std::strlen(key) >= 3 && strncasecmp(key, "xml", 3) == 0);
}

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        static const std::pair<const char*, char> entities[] = {
            {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
        bool matched = false;
        for (const auto& [name, ch] : entities) {
            const std::size_t len = std::strlen(name);
            if (text.compare(i, len, name) == 0) {
                out += ch;
                i += len - 1;
                matched = true;
                break;
            }
        }
        if (!matched) out += '&';
    }
    return out;
}

// Control characters cannot appear in an XML 1.0 document, even escaped; a carriage return
// would come back as a line feed.
bool hasUnstorableCharacter(const std::string& value) {
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) return true;
    return false;
}

// Whether the file gives `value` back exactly: written as an element's text and parsed again,
// the same bytes come out (the parser drops text made only of white space, for one).
bool fileKeeps(const std::string& value) {
    if (hasUnstorableCharacter(value)) return false;
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* element = document.NewElement("v");
    document.InsertEndChild(element);
    element->SetText(value.c_str());
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    tinyxml2::XMLDocument back;
    if (back.Parse(printer.CStr()) != tinyxml2::XML_SUCCESS || !back.RootElement()) return false;
    const char* text = back.RootElement()->GetText();
    return value == (text ? text : "");
}

// Reads what still can be read from a damaged file: every <name>text</name> element whose name
// is a valid key and whose text holds no markup.
std::map<std::string, std::string> salvage(const std::string& text) {
    std::map<std::string, std::string> values;
    std::size_t pos = 0;
    while ((pos = text.find('<', pos)) != std::string::npos) {
        std::size_t nameEnd = pos + 1;
        while (nameEnd < text.size() &&
               (std::isalnum(static_cast<unsigned char>(text[nameEnd])) || text[nameEnd] == '_' ||
                text[nameEnd] == '-' || text[nameEnd] == '.'))
            ++nameEnd;
        const std::string name = text.substr(pos + 1, nameEnd - pos - 1);
        if (nameEnd >= text.size() || name.empty() || name == kRootName ||
            !isValidKey(name.c_str())) {
            ++pos;
            continue;
        }
        if (text.compare(nameEnd, 2, "/>") == 0) {
            values[name] = "";
            pos = nameEnd + 2;
            continue;
        }
        if (text[nameEnd] != '>') {
            ++pos;
            continue;
        }
        // A value holds no markup, so its closing tag can only be the next '<'. Looking
        // no further than that keeps the salvage linear in the file's size (a search to
        // the end for every opening tag took minutes on a damaged file of 300 KB).
        const std::size_t valueStart = nameEnd + 1;
        const std::string closing = "</" + name + ">";
        const std::size_t close = text.find('<', valueStart);
        if (close == std::string::npos || text.compare(close, closing.size(), closing) != 0) {
            pos = valueStart;
            continue;
        }
        values[name] = unescape(text.substr(valueStart, close - valueStart));
        pos = close + closing.size();
    }
    return values;
}
}  // namespace

CCUserDefault* CCUserDefault::sharedUserDefault() {
    if (!sharedInstance) sharedInstance = new CCUserDefault();
    return sharedInstance;
}

void CCUserDefault::purgeSharedUserDefault() {
    delete sharedInstance;
    sharedInstance = nullptr;
    xmlFilePath.clear();
}

const std::string& CCUserDefault::getXMLFilePath() {
    if (xmlFilePath.empty())
        xmlFilePath = CCFileUtils::sharedFileUtils()->getWritablePath() + "UserDefault.xml";
    return xmlFilePath;
}

bool CCUserDefault::isXMLFileExist() {
    return access(getXMLFilePath().c_str(), F_OK) == 0;
}

CCUserDefault::CCUserDefault() : path_(getXMLFilePath()) {
    load();
}

void CCUserDefault::rememberFileState() {
    struct stat info;
    fileKnown_ = true;
    if (stat(path_.c_str(), &info) != 0) {
        fileExisted_ = false;
        return;
    }
    fileExisted_ = true;
    inode_ = info.st_ino;
    size_ = info.st_size;
    mtimeNs_ = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

void CCUserDefault::reloadIfChanged() {
    struct stat info;
    const bool exists = stat(path_.c_str(), &info) == 0;
    if (fileKnown_ && exists == fileExisted_) {
        if (!exists) return;
        const long long mtime =
            static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
        if (info.st_ino == inode_ && info.st_size == size_ && mtime == mtimeNs_) return;
    }
    load();
}

void CCUserDefault::load() {
    values_.clear();
    damageUnkept_ = false;
    damaged_.clear();
    keepCauses_.clear();
    std::FILE* file = std::fopen(path_.c_str(), "rb");
    if (!file) {
        rememberFileState();
        return;
    }
    std::string text;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fclose(file);

    tinyxml2::XMLDocument document;
    const tinyxml2::XMLElement* root = nullptr;
    if (document.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS)
        root = document.FirstChildElement(kRootName);
    if (root) {
        for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e;
             e = e->NextSiblingElement()) {
            const char* value = e->GetText();
            values_[e->Name()] = value ? value : "";
        }
        rememberFileState();
        return;
    }
    // Damaged: keep the damaged copy, keep what can be read, and write a sound file. Only values
    // that the new file gives back unchanged are kept, so what is read now is what is read
    // after the next start.
    std::size_t dropped = 0;
    for (auto& [key, value] : salvage(text)) {
        if (fileKeeps(value))
            values_[key] = std::move(value);
        else
            ++dropped;
    }
    // The parser's own message quotes the damaged bytes, so only its error name and line are
    // shown.
    const bool parsed = document.ErrorID() == tinyxml2::XML_SUCCESS;
    CCLog(
        "cocos2d: CCUserDefault: %s is corrupt (%s at line %d); %zu keys recovered, %zu values "
        "that the file cannot hold dropped",
        path_.c_str(), parsed ? "no root element" : document.ErrorName(),
        parsed ? 0 : document.ErrorLineNum(), values_.size(), dropped);
    damageUnkept_ = true;
    damaged_ = std::move(text);
    rememberFileState();
    save();
}

bool CCUserDefault::keepDamagedCopy() {
    if (!damageUnkept_) return true;
    // Each damaged file is kept under a name of its own (an earlier copy is never replaced).
    std::string error;
    const std::string backup = atomicfile::writeNewFile(path_ + ".corrupt", damaged_, &error);
    if (backup.empty()) {
        // Said once for each cause, not at every set.
        if (keepCauses_.insert(atomicfile::systemReason(error)).second)
            CCLog(
                "cocos2d: CCUserDefault: cannot keep the damaged copy: %s; %s is not written "
                "over until a copy is kept",
                error.c_str(), path_.c_str());
        return false;
    }
    CCLog("cocos2d: CCUserDefault: damaged copy kept as %s", backup.c_str());
    damageUnkept_ = false;
    damaged_.clear();
    keepCauses_.clear();
    return true;
}

bool CCUserDefault::save() {
    // A damaged file is written over only once a copy of it is kept.
    if (!keepDamagedCopy()) return false;
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration("xml version=\"1.0\" encoding=\"utf-8\""));
    tinyxml2::XMLElement* root = document.NewElement(kRootName);
    document.InsertEndChild(root);
    for (const auto& [key, value] : values_) {
        tinyxml2::XMLElement* element = document.NewElement(key.c_str());
        element->SetText(value.c_str());
        root->InsertEndChild(element);
    }
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    std::string error;
    const bool ok = atomicfile::writeFile(
        path_, std::string_view(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1)),
        &error);
    // A write that fails is said once for each cause until one succeeds.
    if (ok)
        writeCauses_.clear();
    else if (writeCauses_.insert(atomicfile::systemReason(error)).second)
        CCLog("cocos2d: CCUserDefault: %s", error.c_str());
    rememberFileState();
    return ok;
}

const std::string* CCUserDefault::find(const char* key) {
    if (!key) return nullptr;
    reloadIfChanged();
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
}

void CCUserDefault::set(const char* key, const std::string& value) {
    if (!isValidKey(key)) {
        CCLog("cocos2d: CCUserDefault: key \"%s\" cannot be stored", key ? key : "(null)");
        return;
    }
    // Control characters cannot appear in an XML 1.0 document, even escaped: storing one would
    // make the whole file unreadable.
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
            CCLog(
                "cocos2d: CCUserDefault: the value of \"%s\" holds a control character and "
                "cannot be stored",
                key);
            return;
        }
    }
    reloadIfChanged();
    values_[key] = value;
    save();
}

bool CCUserDefault::getBoolForKey(const char* key, bool defaultValue) {
    const std::string* value = find(key);
    if (!value) return defaultValue;
    if (*value == "true") return true;
    if (*value == "false") return false;
    return defaultValue;
}

int CCUserDefault::getIntegerForKey(const char* key, int defaultValue) {
    const std::string* value = find(key);
    if (!value || value->empty()) return defaultValue;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(value->c_str(), &end, 10);
    if (end == value->c_str() || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX)
        return defaultValue;
    return static_cast<int>(parsed);
}

float CCUserDefault::getFloatForKey(const char* key, float defaultValue) {
    return static_cast<float>(getDoubleForKey(key, defaultValue));
}

double CCUserDefault::getDoubleForKey(const char* key, double defaultValue) {
    const std::string* value = find(key);
    if (!value || value->empty()) return defaultValue;
    char* end = nullptr;
    const double parsed = std::strtod(value->c_str(), &end);
    return end == value->c_str() ? defaultValue : parsed;
}

std::string CCUserDefault::getStringForKey(const char* key, const std::string& defaultValue) {
    const std::string* value = find(key);
    return value ? *value : defaultValue;
}

void CCUserDefault::setBoolForKey(const char* key, bool value) {
    set(key, value ? "true" : "false");
}

void CCUserDefault::setIntegerForKey(const char* key, int value) {
    set(key, std::to_string(value));
}

void CCUserDefault::setFloatForKey(const char* key, float value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
    set(key, buffer);
}

void CCUserDefault::setDoubleForKey(const char* key, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    set(key, buffer);
}

void CCUserDefault::setStringForKey(const char* key, const std::string& value) {
    set(key, value);
}

void CCUserDefault::flush() {
    reloadIfChanged();
    save();
}

}  // namespace cocos2d
