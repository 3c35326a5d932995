// The settings of one library RakNet peer, and their reader from a section of
// a configuration file. The library's own peers are configured in code; the
// reader serves tools and tests that keep peers in configuration files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/records/ConfigParser.h"

namespace zentra::peer {

struct RakPeerConfiguration {
    enum ThreadPriority : std::int32_t { kNormal = 0, kHigh = 1 };

    // Local address of the peer's one UDP socket ("0.0.0.0" for every interface).
    std::string host;
    // Local UDP port; 0 lets the system choose.
    std::uint16_t port = 0;
    // Maximum number of connections, also of incoming connections.
    std::uint16_t connectionMaxCount = 0;
    // Keep-alive time-out in milliseconds; RakNet's own time-out is twice it.
    std::uint32_t timeout = 0;
    // The GUID the started peer carries (for a lobby peer the member id).
    std::uint64_t guid = ~std::uint64_t{0};
    std::int32_t threadPriority = kNormal;

    // Fills the record from one section: "host", "port", "connectionMaxCount",
    // "timeout" (milliseconds) are required, each read only after the one
    // before succeeded; "threadPriority" ("high" or "normal") is optional, an
    // unknown text fails. Keys are looked up as keyPrefix + name.
    bool Read(vyx::ConfigParser& parser, const std::string& section, const std::string& keyPrefix,
              vyx::ContextLogger& logger);
};

// Reads typed keys of one section through a prefix.
class ConfigReader {
public:
    ConfigReader(vyx::ConfigParser& parser, std::string section, std::string keyPrefix,
                 vyx::ContextLogger& logger)
        : parser_(parser),
          section_(std::move(section)),
          keyPrefix_(std::move(keyPrefix)),
          logger_(logger) {}

    // Looks prefix + key up; a missing key fails, and a missing required key
    // is logged at ERROR "Failed to read key: %s".
    bool ReadKey(const std::string& key, std::string& target, bool required);
    // A missing optional key succeeds and leaves the target alone; a text that
    // does not convert (or does not fit the target) fails.
    template <class T>
    bool ReadInt(const std::string& key, T& target, bool required);
    bool ReadString(const std::string& key, std::string& target, bool required);

private:
    vyx::ConfigParser& parser_;
    std::string section_;
    std::string keyPrefix_;
    vyx::ContextLogger& logger_;
};

}  // namespace zentra::peer
