/*
 * Builds, as strings, the XML of the HUD layout, the on-screen control layout, the string tables
 * and the controller mapping. Every attribute passes through attr, which escapes its value; point,
 * rect and textItem compose attributes into elements. The HUD and control layouts take their
 * numbers from hudGeometry and controlItems, so the files match the cut-outs drawn from the same
 * data. Each document is appended in order to one string and returned for the caller to write.
 */
#include "tools/reskit/TextResources.h"

#include <cstdio>

#include "tools/reskit/ResourceTable.h"

namespace reskit {
namespace {

// Attribute text: name="value".
// Built by appending: GCC 12 warns falsely (-Wrestrict) on a literal added in
// front of a temporary string.
std::string attr(std::string_view name, std::string_view value) {
    // The leading space lets attributes be chained directly after an element name or after another
    // attribute.
    std::string out = " ";
    out += name;
    out += "=\"";
    out += escapeXml(value);
    out += '"';
    return out;
}
// Numbers take the same path as text, written in decimal, e.g. -5 becomes x="-5".
std::string attr(std::string_view name, int value) {
    return attr(name, std::to_string(value));
}

std::string point(std::string_view element, Point p) {
    std::string out = "<";
    out += element;
    out += attr("x", p.x);
    out += attr("y", p.y);
    out += "/>";
    return out;
}

// Used both for the screen rectangles and for the sheet cut-outs.
std::string rect(int x, int y, int w, int h) {
    return attr("x", x) + attr("y", y) + attr("w", w) + attr("h", h);
}

std::string textItem(std::string_view element, Point p, float size) {
    char sizeText[32];
    // Always one decimal place, e.g. 24 becomes "24.0".
    std::snprintf(sizeText, sizeof sizeText, "%.1f", static_cast<double>(size));
    std::string out = "<";
    out += element;
    out += attr("x", p.x);
    out += attr("y", p.y);
    // Every HUD text item carries the same font name from hudGeometry.
    out += attr("fontName", hudGeometry().fontName);
    out += attr("fontSize", sizeText);
    out += "/>";
    return out;
}

}  // namespace

// Apostrophes pass through unescaped, which works because attr always quotes values with double
// quotes. Other bytes, including UTF-8 sequences, are copied as they are, e.g. a<b becomes a&lt;b;
// empty input gives an empty string.
std::string escapeXml(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

std::string hudLayoutXml() {
    const HudGeometry& hud = hudGeometry();
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<hud>\n  <layout>\n";
    xml += "    " + point("portrait", hud.portraitOffset) + "\n";
    xml += "    " + point("health", hud.healthOffset) + "\n";
    xml += "    " + textItem("textTimer", hud.timerOffset, hud.timerFontSize) + "\n";
    xml += "    " + textItem("textScore", hud.scoreOffset, hud.scoreFontSize) + "\n";
    xml += "    " + textItem("textHiScore", hud.hiScoreOffset, hud.hiScoreFontSize) + "\n";
    xml += "    " + textItem("textLife", hud.lifeOffset, hud.lifeFontSize) + "\n";
    xml += "    " + textItem("textContinue", hud.continueOffset, hud.continueFontSize) + "\n";
    xml += "  </layout>\n  <position>\n";
    // Array indexes 0 and 1 become ids 1 and 2.
    for (int p = 0; p < 2; ++p) {
        xml += "    <player" + attr("id", p + 1) + attr("x", hud.player[p].x) +
               attr("y", hud.player[p].y) + "/>\n";
    }
    xml += "  </position>\n  <portraits" + attr("w", hud.portraitWidth) +
           attr("h", hud.portraitHeight) + ">\n";
    for (int p = 0; p < 2; ++p) {
        xml += "    <character" + attr("id", p + 1) + attr("x", hud.portrait[p].x) +
               attr("y", hud.portrait[p].y) + "/>\n";
    }
    xml += "  </portraits>\n  <healths" + attr("w", hud.healthWidth) + attr("h", hud.healthHeight) +
           ">\n";
    xml += "    " + point("empty", hud.emptyHealth) + "\n";
    for (int p = 0; p < 2; ++p) {
        xml += "    <health" + attr("id", p + 1) + ">\n";
        // Step n is written as element "hn" from health[p][n-1].
        for (int step = 1; step <= 5; ++step) {
            std::string name = "h";
            name += std::to_string(step);
            xml += "      " + point(name, hud.health[p][step - 1]) + "\n";
        }
        xml += "    </health>\n";
    }
    xml += "  </healths>\n</hud>\n";
    return xml;
}

std::string controlsLayoutXml() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<layout>\n";
    // dstRect and maxRect get the same screen rectangle, and srcRect reuses its width and height
    // because each cut-out has the size shown on screen.
    for (const ControlItem& item : controlItems()) {
        std::string place = rect(item.x, item.y, item.width, item.height);
        xml += "  <element>\n";
        xml += "    <item" + attr("name", item.name) + "/>\n";
        xml += "    <dstRect" + place + "/>\n    <maxRect" + place + "/>\n";
        xml += "    <texture>\n      <state name=\"normal\"/>\n";
        xml += "      <srcFile>" + escapeXml(kControlsSheetPath) + "</srcFile>\n";
        xml += "      <srcRect" + rect(item.srcX, item.srcY, item.width, item.height) + "/>\n";
        xml += "    </texture>\n  </element>\n";
    }
    xml += "</layout>\n";
    return xml;
}

// The language appears only in the root attribute. Every table holds the English texts in
// stringTable's order.
std::string stringTableXml(std::string_view language) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources" +
                      attr("language", language) + ">\n";
    for (const StringEntry& entry : stringTable()) {
        xml +=
            "  <string" + attr("name", entry.key) + ">" + escapeXml(entry.english) + "</string>\n";
    }
    xml += "</resources>\n";
    return xml;
}

// An empty root element.
std::string controllerMappingXml() {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<controller/>\n";
}

}  // namespace reskit
