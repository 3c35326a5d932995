// An event-style XML reader over tinyxml2: element begin with its
// attributes, text, CDATA text, element close and error are delivered to
// callables its user sets. A document that does not parse gives one error
// event (with tinyxml2's line and message) and no other event.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tinyxml2 {
class XMLDocument;
}

namespace shell {

class XMLParser;

struct XMLParserBeginEvent {
    XMLParser* parser = nullptr;
    std::string name;
    std::map<std::string, std::string> attributes;
};

struct XMLParserValueEvent {
    XMLParser* parser = nullptr;
    std::string text;
};

struct XMLParserCloseEvent {
    XMLParser* parser = nullptr;
    std::string name;
};

struct XMLParserErrorEvent {
    XMLParser* parser = nullptr;
    // Line of the error (0 when unknown) and tinyxml2's description.
    int line = 0;
    std::string message;
};

class IXMLParser {
public:
    virtual ~IXMLParser() = default;
    virtual void onBegin(const std::string& name,
                         const std::map<std::string, std::string>& attributes) = 0;
    virtual void onValue(const std::string& text) = 0;
    virtual void onCDataValue(const std::string& text) = 0;
    virtual void onClose(const std::string& name) = 0;
    virtual void onError(int line, const std::string& message) = 0;
};

class XMLParser : public IXMLParser {
public:
    using BeginCallback = std::function<void(const XMLParserBeginEvent&)>;
    using ValueCallback = std::function<void(const XMLParserValueEvent&)>;
    using CloseCallback = std::function<void(const XMLParserCloseEvent&)>;
    using ErrorCallback = std::function<void(const XMLParserErrorEvent&)>;

    XMLParser();
    ~XMLParser() override;
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;

    void setBeginCallback(BeginCallback callback) { begin_ = std::move(callback); }
    void setValueCallback(ValueCallback callback) { value_ = std::move(callback); }
    void setCDataValueCallback(ValueCallback callback) { cdata_ = std::move(callback); }
    void setCloseCallback(CloseCallback callback) { close_ = std::move(callback); }
    void setErrorCallback(ErrorCallback callback) { error_ = std::move(callback); }

    // A member operation of `user`, bound to it.
    template <typename User, typename Event>
    static std::function<void(const Event&)> bind(User* user, void (User::*fn)(const Event&)) {
        return [user, fn](const Event& event) { (user->*fn)(event); };
    }

    // Parses the `length` bytes at `text` (no terminator needed); true when
    // they parsed and the walk completed.
    bool parse(const char* text, size_t length);

    void onBegin(const std::string& name,
                 const std::map<std::string, std::string>& attributes) override;
    void onValue(const std::string& text) override;
    void onCDataValue(const std::string& text) override;
    void onClose(const std::string& name) override;
    void onError(int line, const std::string& message) override;

private:
    std::unique_ptr<tinyxml2::XMLDocument> document_;
    BeginCallback begin_;
    ValueCallback value_;
    ValueCallback cdata_;
    CloseCallback close_;
    ErrorCallback error_;
};

}  // namespace shell
