/*
 * Reads one peer's settings from a configuration section. ConfigReader prefixes each key, fetches
 * its text from the parser and converts it to a string or an unsigned integer.
 * RakPeerConfiguration::Read chains those reads over the required keys, then maps the thread
 * priority text to its enum. A target is written only after its value is found and, for integers,
 * fully converted.
 */
#include "ZentraPeer/Source/P2P/RakPeerConfiguration.h"

#include <charconv>
#include <limits>

namespace zentra::peer {

bool ConfigReader::ReadKey(const std::string& key, std::string& target, bool required) {
    const std::string fullKey = keyPrefix_ + key;
    std::string value;
    bool found = false;
    try {
        // A parser error is logged and fails the read whatever `required` says; a plain missing
        // key is logged only when required.
        found = parser_.GetEntry(section_, fullKey, value);
    } catch (const vyx::IError& error) {
        logger_.Error(error, "Failed to read key: %s", fullKey.c_str());
        return false;
    }
    if (!found) {
        if (required) {
            logger_.Error("Failed to read key: %s", fullKey.c_str());
        }
        return false;
    }
    target = value;
    return true;
}

template <class T>
bool ConfigReader::ReadInt(const std::string& key, T& target, bool required) {
    std::string text;
    // A missing optional key counts as success and leaves the target untouched.
    if (!ReadKey(key, text, required)) {
        return !required;
    }
    T value{};
    const char* first = text.data();
    const char* last = text.data() + text.size();
    auto [end, ec] = std::from_chars(first, last, value);
    // The whole text must convert and fit T: "70000" into uint16_t is out of range, "12a" leaves
    // end short of last, and "-1" is rejected for an unsigned type; each returns false with the
    // target unchanged.
    if (ec != std::errc() || end != last || text.empty()) {
        return false;
    }
    target = value;
    return true;
}

bool ConfigReader::ReadString(const std::string& key, std::string& target, bool required) {
    std::string text;
    if (!ReadKey(key, text, required)) {
        return !required;
    }
    target = text;
    return true;
}

template bool ConfigReader::ReadInt<std::uint16_t>(const std::string&, std::uint16_t&, bool);
template bool ConfigReader::ReadInt<std::uint32_t>(const std::string&, std::uint32_t&, bool);

bool RakPeerConfiguration::Read(vyx::ConfigParser& parser, const std::string& section,
                                const std::string& keyPrefix, vyx::ContextLogger& logger) {
    ConfigReader reader(parser, section, keyPrefix, logger);
    // The || chain stops at the first failure, so later keys are not read while fields filled
    // before it keep their new values.
    if (!reader.ReadString("host", host, true) || !reader.ReadInt("port", port, true) ||
        !reader.ReadInt("connectionMaxCount", connectionMaxCount, true) ||
        !reader.ReadInt("timeout", timeout, true)) {
        return false;
    }
    std::string priority;
    if (!reader.ReadKey("threadPriority", priority, true)) {
        // Logged by the reader; the priority stays as it was.
        return true;
    }
    // Only these exact texts match; any other text makes Read return false after the four required
    // fields were already set.
    if (priority == "high") {
        threadPriority = kHigh;
    } else if (priority == "normal") {
        threadPriority = kNormal;
    } else {
        return false;
    }
    return true;
}

}  // namespace zentra::peer
