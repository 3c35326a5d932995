/*
 * Settings kept in one XML file of "userDefaultRoot" child elements. The constructor reads the
 * file into a key-to-text map, typed getters parse those texts, and setters mark the map dirty.
 * flush and the destructor rewrite the whole file atomically. A file that does not parse is copied
 * aside under a ".bad" name before anything replaces it. A path that cannot be read as a file is
 * never written. One mutex guards the map and every flag after construction.
 */
#include "cocos2dx/common/shell/UserDefaultFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <tinyxml2.h>
#include <unistd.h>

#include "cocos2dx/common/shell/GameLog.h"
#include "cocos2dx/common/shell/WritableFolder.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/PrintableText.h"
#include "platform/files/WholeFile.h"

namespace shell {
namespace {

constexpr const char* kRoot = "userDefaultRoot";

// Keys become element names: letters, digits, "_", "-" and ".", not starting
// with a digit, "-" or ".".
bool validKey(const char* key) {
    // For example, "p2_joystickID" is accepted, while "2p" and ".x" are refused.
    if (key == nullptr || *key == '\0') return false;
    for (const char* p = key; *p != '\0'; ++p) {
        char c = *p;
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
        // A digit, "-" or "." passes only when it is not the first character.
        if (!letter && !(other && p != key)) return false;
    }
    return true;
}

}  // namespace

UserDefaultFile::UserDefaultFile(std::string path) : path_(std::move(path)) {
    // Runs in the constructor, where no other thread can reach the object yet, so load takes the
    // lock only for the helper that requires it.
    load();
}

UserDefaultFile::~UserDefaultFile() {
    std::lock_guard lock(mutex_);
    // Pending changes are written on destruction, and a failure there is reported the same way as
    // in flush.
    if (dirty_) writeLocked();
}

bool UserDefaultFile::parse(const std::string& text, std::map<std::string, std::string>& values,
                            std::string& error) {
    tinyxml2::XMLDocument document;
    tinyxml2::XMLError result = document.Parse(text.data(), text.size());
    const tinyxml2::XMLElement* root =
        result == tinyxml2::XML_SUCCESS ? document.FirstChildElement(kRoot) : nullptr;
    if (root == nullptr) {
        if (result == tinyxml2::XML_SUCCESS) {
            error = std::string("no ") + kRoot + " element";
        } else {
            error = "line " + std::to_string(document.ErrorLineNum()) + ": ";
            // The error's name, then what the parser's message adds after its
            // "Error=... Line number=N" part, which quotes the damaged text:
            // only its printable form goes on.
            error += document.ErrorName();
            const std::string message = document.ErrorStr() != nullptr ? document.ErrorStr() : "";
            // Only the part after the first ": " goes through printableText; if the message has
            // none, only the error name is reported.
            const std::size_t detail = message.find(": ");
            if (detail != std::string::npos)
                error += ", " + files::printableText(message.substr(detail + 2));
        }
        return false;
    }
    // Cleared only on success, so a failed parse leaves the caller's map as it was.
    values.clear();
    for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        const char* value = e->GetText();
        // With repeated element names the last one wins. An element whose first child is not text
        // gets an empty value.
        values[e->Name()] = value != nullptr ? value : "";
    }
    return true;
}

void UserDefaultFile::load() {
    std::string text;
    std::string why;
    switch (files::readWholeFile(path_, text, &why)) {
        case files::ReadStatus::kMissing:
            // A missing file leaves the map empty with no error, and the first write creates the
            // file.
            return;
        case files::ReadStatus::kUnreadable:
            // Something stands at the path that cannot be read as a file (a
            // folder, an entry the game may not open, a disk error): it may
            // be the player's settings, so it is left as it is.
            notReadableAsFile_ = why;
            lastError_ = path_ + " cannot be read (" + why + ")";
            logWarning("Settings: " + lastError_ +
                       "; the defaults are used for this session and nothing is written over it");
            return;
        case files::ReadStatus::kRead:
            break;
    }
    std::string error;
    // values_ stays empty, and the damaged file is copied aside at once so that it exists before
    // any write can replace it.
    if (!parse(text, values_, error)) {
        lastError_ = path_ + ": " + error;
        unreadableReason_ = error;
        keepBadCopy_ = true;
        unreadable_ = true;
        unreadableNotReplaced_ = true;
        std::lock_guard lock(mutex_);
        keepBadCopyLocked();
    }
}

std::string UserDefaultFile::unreadableReport() {
    std::lock_guard lock(mutex_);
    // The reason is set only when the parse fails, so an unreadable path or a clean start gives an
    // empty report.
    if (unreadableReason_.empty()) return {};
    std::string report = "Settings: " + path_ + " could not be read (" + unreadableReason_ + "); ";
    if (keepBadCopy_)
        report += "it could not be kept aside (" + keepError_ + "), so nothing is written over it";
    else if (!keptAs_.empty())
        report += "it is kept as " + keptAs_;
    else
        report += "it was removed before a copy could be kept";
    return report;
}

bool UserDefaultFile::unreadable() {
    std::lock_guard lock(mutex_);
    return unreadable_;
}

bool UserDefaultFile::unreadableNotReplaced() {
    std::lock_guard lock(mutex_);
    return unreadableNotReplaced_;
}

bool UserDefaultFile::readable(const std::string& text, std::string& error) {
    std::map<std::string, std::string> values;
    return parse(text, values, error);
}

// Replaces every value and marks them for writing, but keeps the pending ".bad" copy, so the next
// write still tries to set the damaged file aside first.
bool UserDefaultFile::adopt(const std::string& text, std::string& error) {
    std::map<std::string, std::string> values;
    if (!parse(text, values, error)) return false;
    std::lock_guard lock(mutex_);
    values_ = std::move(values);
    dirty_ = true;
    unreadable_ = false;
    return true;
}

bool UserDefaultFile::find(const char* key, std::string& value) {
    if (key == nullptr) return false;
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end()) return false;
    value = found->second;
    return true;
}

void UserDefaultFile::store(const char* key, std::string value) {
    // A refused key is logged and its value dropped, so the map only ever holds names that can be
    // written back as elements.
    if (!validKey(key)) {
        logWarning("Settings: refused key \"" + files::printableText(key != nullptr ? key : "") +
                   "\"");
        return;
    }
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
    dirty_ = true;
}

bool UserDefaultFile::getBoolForKey(const char* key, bool defaultValue) {
    std::string value;
    if (!find(key, value)) return defaultValue;
    // Only the exact texts "true" and "false" count; "1" or "TRUE" give the default.
    if (value == "true") return true;
    if (value == "false") return false;
    return defaultValue;
}

int UserDefaultFile::getIntegerForKey(const char* key, int defaultValue) {
    std::string value;
    if (!find(key, value) || value.empty()) return defaultValue;
    errno = 0;
    char* end = nullptr;
    long number = std::strtol(value.c_str(), &end, 10);
    // strtol skips leading spaces, so " 12" gives 12, while "12abc", an out-of-range value or an
    // empty text give the default. The INT32 bounds matter where long is 64 bits: "3000000000"
    // parses without errno but does not fit an int.
    if (errno != 0 || *end != '\0' || number < INT32_MIN || number > INT32_MAX) {
        return defaultValue;
    }
    return static_cast<int>(number);
}

float UserDefaultFile::getFloatForKey(const char* key, float defaultValue) {
    std::string value;
    if (!find(key, value) || value.empty()) return defaultValue;
    char* end = nullptr;
    float number = std::strtof(value.c_str(), &end);
    // Trailing characters, as in "1.5x", give the default.
    return *end == '\0' ? number : defaultValue;
}

std::string UserDefaultFile::getStringForKey(const char* key, const std::string& defaultValue) {
    std::string value;
    return find(key, value) ? value : defaultValue;
}

void UserDefaultFile::setBoolForKey(const char* key, bool value) {
    store(key, value ? "true" : "false");
}

void UserDefaultFile::setIntegerForKey(const char* key, int value) {
    store(key, std::to_string(value));
}

void UserDefaultFile::setFloatForKey(const char* key, float value) {
    char text[64];
    // "%f" writes six decimals: 0.1f becomes "0.100000", and a value below 0.0000005 is written as
    // "0.000000".
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    store(key, text);
}

void UserDefaultFile::setStringForKey(const char* key, const std::string& value) {
    store(key, value);
}

void UserDefaultFile::flush() {
    std::lock_guard lock(mutex_);
    // Without changes nothing is written.
    if (dirty_) writeLocked();
}

void UserDefaultFile::deleteSettingsFile() {
    std::lock_guard lock(mutex_);
    // The damaged copy is attempted first. The file is removed only if nothing is still waiting to
    // be set aside and the path was readable as a file.
    keepBadCopyLocked();
    if (!keepBadCopy_ && notReadableAsFile_.empty()) {
        ::unlink(path_.c_str());
        unreadableNotReplaced_ = false;
    }
    values_.clear();
    // With dirty_ cleared, the next flush writes nothing until a value is set again.
    dirty_ = false;
}

std::string UserDefaultFile::lastError() {
    std::lock_guard lock(mutex_);
    return lastError_;
}

// The damaged file is kept whole beside the one that will replace it, under a
// name of its own: an earlier damaged copy is never replaced.
void UserDefaultFile::keepBadCopyLocked() {
    if (!keepBadCopy_) return;
    std::string damaged;
    switch (files::readWholeFile(path_, damaged, &keepError_)) {
        case files::ReadStatus::kMissing:
            // Gone meanwhile: nothing is left to lose.
            keepBadCopy_ = false;
            return;
        case files::ReadStatus::kUnreadable:
            // Not copied, so not written over either.
            return;
        case files::ReadStatus::kRead:
            break;
    }
    // writeNewFile gives the name it used, or an empty string with keepError_ filled when it
    // fails.
    std::string kept = atomicfile::writeNewFile(path_ + ".bad", damaged, &keepError_);
    if (kept.empty()) return;
    keptAs_ = std::move(kept);
    // Cleared so that later writes may replace the original file.
    keepBadCopy_ = false;
}

void UserDefaultFile::writeLocked() {
    // Said once when it was read; the values live on for the session.
    if (!notReadableAsFile_.empty()) return;
    keepBadCopyLocked();
    // A damaged file that could not be kept aside is not written over.
    if (keepBadCopy_) {
        lastError_ = "the unreadable " + path_ + " could not be kept aside: " + keepError_;
        reportWriteFailure(lastError_);
        return;
    }
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    tinyxml2::XMLElement* root = document.NewElement(kRoot);
    document.InsertEndChild(root);
    // The map is ordered, so the elements are written in key order.
    for (const auto& [key, value] : values_) {
        tinyxml2::XMLElement* element = document.NewElement(key.c_str());
        element->SetText(value.c_str());
        root->InsertEndChild(element);
    }
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    std::string error;
    if (atomicfile::writeFile(
            path_, std::string_view(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1)),
            &error)) {
        // Only success clears dirty_; after a failure the next flush or the destructor tries
        // again.
        dirty_ = false;
        unreadableNotReplaced_ = false;
        // Emptying the set lets a later failure with the same reason be logged again after a
        // successful write.
        reportedFailures_.clear();
    } else {
        lastError_ = error;
        reportWriteFailure(error);
    }
}

void UserDefaultFile::reportWriteFailure(const std::string& error) {
    // The start has said once why the writable folder takes no files.
    if (!writableFolderUsable()) return;
    // Each distinct system reason is logged once between successful writes.
    if (reportedFailures_.insert(atomicfile::systemReason(error)).second)
        logWarning("Settings not saved: " + error);
}

}  // namespace shell
