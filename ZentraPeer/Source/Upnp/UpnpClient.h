// Asks the local Internet gateway, through UPnP, to forward a port to this
// machine, so that a lobby peer can be reached without punch-through or
// proxy. Discovery and the port-mapping requests go through miniupnpc; what
// the network answers (the device list, the gateway's description, the SOAP
// replies) is checked before use: a device with a malformed or non-HTTP
// description address is skipped, a gateway whose control address points at
// another host than its description is refused, and reply texts are read
// only within their buffers.
//
// Callers run on the internal thread; every miniupnpc call blocks until the
// gateway answers (discovery alone waits 500 ms).
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/records/Identifiers.h"

struct UPNPUrls;
struct IGDdatas;

namespace zentra::peer {

class IUpnpClient {
public:
    virtual ~IUpnpClient() = default;
    // True when a gateway was found and chosen.
    virtual bool Initialize() = 0;
    // True when the gateway answered; free then holds whether the external
    // port can be mapped to this machine.
    virtual bool CheckFreePort(const std::string& externalPort, bool& free) = 0;
    virtual bool AddPortMapping(const std::string& externalPort, const std::string& internalPort,
                                const vyx::LobbyMemberID& member) = 0;
    virtual bool RemovePortMapping(const std::string& externalPort) = 0;
};

// One answer to the discovery: where the device's description is and the
// search type it answered to.
struct UpnpDevice {
    std::string descriptionUrl;
    std::string searchType;
};

// Finds the UPnP devices of the local network, waiting at most delayMs.
using UpnpDiscovery = std::function<std::vector<UpnpDevice>(int delayMs)>;

// Multicast discovery with miniupnpc (IPv4, any source port).
std::vector<UpnpDevice> DiscoverUpnpDevices(int delayMs);

class UpnpClient : public IUpnpClient {
public:
    static constexpr int kDiscoveryDelayMs = 500;
    static constexpr std::size_t kLanAddressSize = 128;
    // Devices beyond this many in one discovery are not looked at.
    static constexpr std::size_t kMaxDevices = 16;

    UpnpClient(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, const std::string& protocol,
               UpnpDiscovery discovery = DiscoverUpnpDevices);
    ~UpnpClient() override;
    UpnpClient(const UpnpClient&) = delete;
    UpnpClient& operator=(const UpnpClient&) = delete;

    // Throws InvalidStateError when already initialized.
    bool Initialize() override;
    // These three throw InvalidStateError when not initialized.
    bool CheckFreePort(const std::string& externalPort, bool& free) override;
    bool AddPortMapping(const std::string& externalPort, const std::string& internalPort,
                        const vyx::LobbyMemberID& member) override;
    bool RemovePortMapping(const std::string& externalPort) override;

    const std::set<std::string>& GetMappedPorts() const { return mappedPorts_; }
    const char* GetLanAddress() const { return lanAddress_; }

private:
    // Whether a discovered device can be looked at: an http:// description
    // address of sane length.
    bool IsUsableDevice(const UpnpDevice& device);
    // Whether the description just fetched names a usable gateway service.
    bool IsUsableGateway(const std::string& descriptionUrl);
    void ReleaseGateway();

    vyx::ContextLogger logger_;
    UPNPUrls* urls_ = nullptr;
    IGDdatas* data_ = nullptr;
    char lanAddress_[kLanAddressSize] = {};
    bool initialized_ = false;
    std::set<std::string> mappedPorts_;
    std::string protocol_;
    UpnpDiscovery discovery_;
};

}  // namespace zentra::peer
