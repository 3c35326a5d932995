// The text resources: the HUD layout, the on-screen control layout, the
// string tables and the controller mappings, built from the resource table.
#pragma once

#include <string>
#include <string_view>

namespace reskit {

// Root "hud" with "layout", "position", "portraits" and "healths".
std::string hudLayoutXml();

// Items of the default layout, each an "element" holding its "item" (name),
// "dstRect" and "maxRect", and a "texture" holding its "state", "srcFile" and
// "srcRect"; the reader takes the current item from "item" and ends it at
// "</element>", and the current state likewise with "state" and "</texture>".
std::string controlsLayoutXml();

// One "string" element (attribute "name") per key, each with a non-empty
// text and no text outside them, so that pairing the n-th text with the n-th
// name gives the same table as pairing each text with its element. Every
// language carries the English texts.
std::string stringTableXml(std::string_view language);

// A controller mapping without key codes.
std::string controllerMappingXml();

// `text` with &, <, > and " escaped for XML.
std::string escapeXml(std::string_view text);

}  // namespace reskit
