// The layout file's reader (kept apart from the textures and the screen
// fitting, so that it builds with the XML reader alone).
#include <exception>
#include <string>

#include "cocos2dx/common/shell/ControlsLayout.h"
#include "cocos2dx/common/shell/XMLParser.h"

namespace shell {

namespace {

// A missing or unconvertible attribute keeps the old value; std::stoi reads a leading number, so
// "12px" gives 12, and an out-of-range number throws and also keeps the old value.
int16_t attributeInt(const std::map<std::string, std::string>& a, const char* name, int16_t old) {
    auto it = a.find(name);
    if (it == a.end()) return old;
    try {
        return static_cast<int16_t>(std::stoi(it->second));
    } catch (const std::exception&) {
        return old;
    }
}

// Only attributes present overwrite, so a rectangle with just "w" keeps its previous x, y and h.
void readRect(const std::map<std::string, std::string>& a, ControlsRect& r) {
    r.x = attributeInt(a, "x", r.x);
    r.y = attributeInt(a, "y", r.y);
    r.width = attributeInt(a, "w", r.width);
    r.height = attributeInt(a, "h", r.height);
}

}  // namespace

bool ControlsLayout::parse(const char* text, size_t length) {
    XMLParser parser;
    currentItem_ = nullptr;
    currentState_ = nullptr;
    std::string element;
    // element holds the most recently opened element's name and is cleared on every close, so only
    // text directly inside srcFile is taken.
    parser.setBeginCallback([this, &element](const XMLParserBeginEvent& e) {
        element = e.name;
        const auto& a = e.attributes;
        if (e.name == "item") {
            auto name = a.find("name");
            if (name == a.end()) return;
            // A repeated item name replaces the earlier item's contents but is counted once;
            // itemCount_ is not reset between parse calls.
            auto [it, inserted] = items_.try_emplace(name->second);
            if (inserted) ++itemCount_;
            it->second = ControlsItem();
            it->second.name = name->second;
            auto locked = a.find("locked");
            it->second.locked = locked != a.end() && locked->second == "yes";
            // Pointers into the std::map stay valid while later items are inserted, because map
            // insertion does not move existing nodes.
            currentItem_ = &it->second;
            currentState_ = nullptr;
        } else if (e.name == "state" && currentItem_ != nullptr) {
            auto name = a.find("name");
            if (name == a.end()) return;
            ControlsState& state = currentItem_->states[name->second];
            state = ControlsState();
            currentState_ = &state;
        } else if (e.name == "srcRect" && currentState_ != nullptr) {
            readRect(a, currentState_->source);
        } else if (e.name == "dstRect" && currentItem_ != nullptr) {
            readRect(a, currentItem_->layout);
        } else if (e.name == "maxRect" && currentItem_ != nullptr) {
            readRect(a, currentItem_->fitted);
        }
    });
    parser.setValueCallback([this, &element](const XMLParserValueEvent& e) {
        if (element == "srcFile" && currentState_ != nullptr) currentState_->imageFile = e.text;
    });
    parser.setCloseCallback([this, &element](const XMLParserCloseEvent& e) {
        element.clear();
        // Closing "texture" ends only the state; closing "element" ends both the item and its
        // state.
        if (e.name == "texture") currentState_ = nullptr;
        if (e.name == "element") {
            currentItem_ = nullptr;
            currentState_ = nullptr;
        }
    });
    const bool ok = parser.parse(text, length);
    // Cleared after parsing so no pointer into items_ outlives the call.
    currentItem_ = nullptr;
    currentState_ = nullptr;
    return ok;
}

}  // namespace shell
