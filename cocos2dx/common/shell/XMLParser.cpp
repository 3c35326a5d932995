/*
 * Drives the parser's event callbacks from a tinyxml2 document. parse loads the whole text into
 * the owned document and checks it, then walks it with a visitor that turns each element entry,
 * text node, element exit and unknown node into the matching on* call. Each on* call goes on to
 * the user's callable when one is set. A null, unparsable or empty text gives one onError call and
 * false, before any other event.
 */
#include "cocos2dx/common/shell/XMLParser.h"

#include <tinyxml2.h>

namespace shell {
namespace {

// Node kinds not overridden here, such as comments and declarations, fall to XMLVisitor's defaults
// and give no event.
class Visitor : public tinyxml2::XMLVisitor {
public:
    explicit Visitor(XMLParser* parser) : parser_(parser) {}

    bool VisitEnter(const tinyxml2::XMLElement& element,
                    const tinyxml2::XMLAttribute* first) override {
        // Attributes reach the begin callback sorted by name in a map, not in document order.
        std::map<std::string, std::string> attributes;
        for (const tinyxml2::XMLAttribute* a = first; a != nullptr; a = a->Next()) {
            attributes[a->Name()] = a->Value();
        }
        parser_->onBegin(element.Name(), attributes);
        return true;
    }

    bool VisitExit(const tinyxml2::XMLElement& element) override {
        parser_->onClose(element.Name());
        return true;
    }

    bool Visit(const tinyxml2::XMLText& text) override {
        // Guards a null value so the string made for the callback is never built from a null
        // pointer.
        const char* value = text.Value() != nullptr ? text.Value() : "";
        if (text.CData()) {
            parser_->onCDataValue(value);
        } else {
            parser_->onValue(value);
        }
        return true;
    }

    bool Visit(const tinyxml2::XMLUnknown& unknown) override {
        // An unknown node is reported with its line but the walk goes on, so parse can still
        // return true after this error.
        parser_->onError(unknown.GetLineNum(), "unknown node");
        return true;
    }

private:
    XMLParser* parser_;
};

}  // namespace

XMLParser::XMLParser()
    : document_(std::make_unique<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE)) {}

XMLParser::~XMLParser() = default;

bool XMLParser::parse(const char* text, size_t length) {
    if (text == nullptr) {
        onError(0, "no text");
        return false;
    }
    // Each Parse replaces the document of any earlier call, so one parser can read several texts
    // in turn.
    if (document_->Parse(text, length) != tinyxml2::XML_SUCCESS) {
        onError(document_->ErrorLineNum(), document_->ErrorStr());
        return false;
    }
    // An empty text parses in tinyxml2 but is no document.
    if (document_->FirstChild() == nullptr) {
        onError(1, "empty document");
        return false;
    }
    Visitor visitor(this);
    // Every visit returns true, so a parsed, non-empty document walks to its end.
    return document_->Accept(&visitor);
}

void XMLParser::onBegin(const std::string& name,
                        const std::map<std::string, std::string>& attributes) {
    // Each on* method wraps its arguments in an event that names this parser; with no callable
    // set, the event is dropped.
    if (begin_) begin_(XMLParserBeginEvent{this, name, attributes});
}

void XMLParser::onValue(const std::string& text) {
    if (value_) value_(XMLParserValueEvent{this, text});
}

void XMLParser::onCDataValue(const std::string& text) {
    if (cdata_) cdata_(XMLParserValueEvent{this, text});
}

void XMLParser::onClose(const std::string& name) {
    if (close_) close_(XMLParserCloseEvent{this, name});
}

void XMLParser::onError(int line, const std::string& message) {
    if (error_) error_(XMLParserErrorEvent{this, line, message});
}

}  // namespace shell
