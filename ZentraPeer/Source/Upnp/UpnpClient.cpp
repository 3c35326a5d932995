/*
 * Finds one Internet gateway among the devices a discovery returns and sends it port-mapping
 * requests through miniupnpc, keeping the set of external ports it mapped. Initialize must succeed
 * first: it fills the gateway's control address, its service type and the LAN address that the
 * other three requests all use, and the mapping calls throw until it has set the initialized flag.
 * Port texts and addresses, whether from the caller or from the network, pass small checking
 * helpers before any request is built. The destructor removes every mapping still recorded and
 * then frees the gateway data.
 */
#include "ZentraPeer/Source/Upnp/UpnpClient.h"

#include <cstring>
#include <new>
#include <utility>

#include <arpa/inet.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>

#include "VyxUtils/Source/base/Errors.h"

namespace zentra::peer {

namespace {

// Matched as a substring of a device's search type; a device whose type lacks it is skipped before
// any of its addresses is looked at.
constexpr const char* kGatewayType = "InternetGatewayDevice";
// Result of the entry lookup that is read as "no mapping on that port", so the port counts as
// free.
constexpr int kUpnpNoSuchEntry = 714;

// The host of an "http://host[:port]/..." address, lower-cased; empty when
// the address is not of that form.
std::string HttpHostOf(const char* url) {
    if (url == nullptr || std::strncmp(url, "http://", 7) != 0) {
        return {};
    }
    std::string rest(url + 7);
    const std::size_t end = rest.find_first_of(":/?#");
    std::string host = rest.substr(0, end);
    // An '@' means user information before the host, so the text is refused rather than having a
    // wrong part taken as the host.
    if (host.empty() || host.find('@') != std::string::npos) {
        return {};
    }
    for (char& c : host) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return host;
}

// A decimal port text from 1 to 65535.
bool IsPortText(const std::string& text) {
    // More than five digits can never be at most 65535, and the limit also keeps value from
    // overflowing: "08080" passes as 8080, while "0" and "65536" fail.
    if (text.empty() || text.size() > 5) {
        return false;
    }
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

// A reply text read within its buffer, whatever the gateway sent.
std::string Bounded(const char* buffer, std::size_t size) {
    // strnlen stops at size when there is no terminator, so an unterminated reply is cut at the
    // buffer's end.
    return std::string(buffer, strnlen(buffer, size));
}

}  // namespace

std::vector<UpnpDevice> DiscoverUpnpDevices(int delayMs) {
    std::vector<UpnpDevice> devices;
    int error = 0;
    UPNPDev* list = upnpDiscover(delayMs, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error);
    // Stops after kMaxDevices entries; each text is copied with a length cap, so an unterminated
    // field ends at the cap.
    for (UPNPDev* device = list; device != nullptr && devices.size() < UpnpClient::kMaxDevices;
         device = device->pNext) {
        UpnpDevice entry;
        if (device->descURL != nullptr) {
            entry.descriptionUrl.assign(device->descURL, strnlen(device->descURL, 2048));
        }
        if (device->st != nullptr) {
            entry.searchType.assign(device->st, strnlen(device->st, 512));
        }
        devices.push_back(std::move(entry));
    }
    // Freed only after every text has been copied out into devices.
    freeUPNPDevlist(list);
    return devices;
}

UpnpClient::UpnpClient(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                       const std::string& protocol, UpnpDiscovery discovery)
    : logger_("UpnpClient", loggerRoot), protocol_(protocol), discovery_(std::move(discovery)) {}

UpnpClient::~UpnpClient() {
    logger_.Debug("destructor");
    // RemovePortMapping changes the set: take the first entry each time, and
    // forget one the gateway would not remove so that the walk ends.
    while (initialized_ && !mappedPorts_.empty()) {
        // Copied before the call, because a successful removal erases this very entry from the
        // set.
        const std::string port = *mappedPorts_.begin();
        if (!RemovePortMapping(port)) {
            mappedPorts_.erase(port);
        }
    }
    // Runs whether or not Initialize succeeded; with both pointers already null it changes
    // nothing.
    ReleaseGateway();
}

void UpnpClient::ReleaseGateway() {
    // FreeUPNPUrls releases the texts miniupnpc put inside the struct, while the struct itself
    // came from new here and is deleted separately.
    if (urls_ != nullptr) {
        FreeUPNPUrls(urls_);
        delete urls_;
        urls_ = nullptr;
    }
    delete data_;
    data_ = nullptr;
}

bool UpnpClient::IsUsableDevice(const UpnpDevice& device) {
    // An address too long for miniupnpc's URL buffer, or one that is not plain http with a host,
    // is skipped before any request goes to it.
    if (device.descriptionUrl.size() >= MINIUPNPC_URL_MAXSIZE ||
        HttpHostOf(device.descriptionUrl.c_str()).empty()) {
        logger_.Warning("Skipping UPNP device with an unusable description address");
        return false;
    }
    return true;
}

bool UpnpClient::IsUsableGateway(const std::string& descriptionUrl) {
    // Forces a terminator onto the address text miniupnpc wrote, before it is parsed.
    lanAddress_[kLanAddressSize - 1] = '\0';
    in_addr lan{};
    // The LAN address must parse as dotted IPv4; anything else rejects the gateway.
    if (inet_pton(AF_INET, lanAddress_, &lan) != 1) {
        return false;
    }
    // Requests need a non-empty control address and a service type that ends within its buffer.
    if (urls_->controlURL == nullptr || urls_->controlURL[0] == '\0' ||
        strnlen(data_->first.servicetype, MINIUPNPC_URL_MAXSIZE) == 0 ||
        strnlen(data_->first.servicetype, MINIUPNPC_URL_MAXSIZE) == MINIUPNPC_URL_MAXSIZE) {
        return false;
    }
    // Requests go only to the host that described the gateway.
    return HttpHostOf(urls_->controlURL) == HttpHostOf(descriptionUrl.c_str());
}

bool UpnpClient::Initialize() {
    if (initialized_) {
        throw vyx::InvalidStateError("UPnP client is already initialized");
    }
    logger_.Info("Attempting UPNP device discovery");
    // Cleared so that no address from an earlier attempt remains if no gateway is chosen.
    std::memset(lanAddress_, 0, sizeof lanAddress_);

    // Without a discovery function, no device is found and initialization fails.
    std::vector<UpnpDevice> devices =
        discovery_ ? discovery_(kDiscoveryDelayMs) : std::vector<UpnpDevice>{};
    if (devices.empty()) {
        logger_.Info("No UPNP devices were discovered");
        return false;
    }
    if (devices.size() > kMaxDevices) {
        devices.resize(kMaxDevices);
    }

    // Frees anything an earlier call left before fresh, zeroed structs are made for the
    // description fetch.
    ReleaseGateway();
    urls_ = new UPNPUrls{};
    data_ = new IGDdatas{};
    bool chosen = false;
    for (const UpnpDevice& device : devices) {
        logger_.Info("Found a potential candidate for IGD: %s", device.descriptionUrl.c_str());
        if (device.searchType.find(kGatewayType) == std::string::npos) {
            logger_.Debug("Skipping non-IGD device: %s", device.descriptionUrl.c_str());
            continue;
        }
        if (!IsUsableDevice(device)) {
            continue;
        }
        // Only the first usable gateway is fetched; later ones are only warned about and never
        // replace it.
        if (chosen) {
            logger_.Warning(
                "We've found another IGD besides the primary gateway in the multicast groupThis is "
                "a very unusual occurence and might negatively impact peer to peer connectivity");
            continue;
        }
        // Fills urls_, data_ and lanAddress_ from the description; a zero result counts as
        // failure.
        const int fetched = UPNP_GetIGDFromUrl(device.descriptionUrl.c_str(), urls_, data_,
                                               lanAddress_, static_cast<int>(kLanAddressSize));
        if (fetched == 0 || !IsUsableGateway(device.descriptionUrl)) {
            logger_.Warning("Found an IGD device, but failed to retrieve service description");
            // Frees what the failed fetch allocated and zeroes the structs and the address, so the
            // next device starts from the same empty state as the first.
            FreeUPNPUrls(urls_);
            *urls_ = UPNPUrls{};
            *data_ = IGDdatas{};
            std::memset(lanAddress_, 0, sizeof lanAddress_);
            continue;
        }
        chosen = true;
    }
    if (!chosen) {
        logger_.Warning("Found UPNP devices, but neither one of them was an IGD");
        ReleaseGateway();
        return false;
    }
    // Set only here, so the mapping requests and the destructor's cleanup run only once a gateway
    // has been chosen.
    initialized_ = true;
    logger_.Info("UPNP initalization successful");
    return true;
}

bool UpnpClient::AddPortMapping(const std::string& externalPort, const std::string& internalPort,
                                const vyx::LobbyMemberID& member) {
    const std::string memberText = member.ToString();
    logger_.Info("AddPortMapping(%s, %s, %s)", externalPort.c_str(), internalPort.c_str(),
                 memberText.c_str());
    if (!initialized_) {
        throw vyx::InvalidStateError("AddPortMapping(%s, %s, %s): UPnP client is not initialized",
                                     externalPort.c_str(), internalPort.c_str(),
                                     memberText.c_str());
    }
    // The mapping description carries the member's numeric id, e.g. "zentra: 42" for id 42.
    const std::string description = "zentra: " + std::to_string(member.ToUint64());
    // A malformed port text never reaches the gateway: it takes the invalid-arguments result and
    // fails like a refused request.
    const int result =
        IsPortText(externalPort) && IsPortText(internalPort)
            ? UPNP_AddPortMapping(urls_->controlURL, data_->first.servicetype, externalPort.c_str(),
                                  internalPort.c_str(), lanAddress_, description.c_str(),
                                  protocol_.c_str(), nullptr, "0")
            : UPNPCOMMAND_INVALID_ARGS;
    if (result == UPNPCOMMAND_SUCCESS) {
        logger_.Info("AddPortMapping(%s, %s, %s): success", externalPort.c_str(),
                     internalPort.c_str(), memberText.c_str());
        // Recorded only on success, so the destructor removes only mappings this client made.
        mappedPorts_.insert(externalPort);
        return true;
    }
    logger_.Warning("AddPortMapping(%s, %s, %s): failed", externalPort.c_str(),
                    internalPort.c_str(), memberText.c_str());
    return false;
}

bool UpnpClient::CheckFreePort(const std::string& externalPort, bool& free) {
    logger_.Info("CheckFreePort(%s)", externalPort.c_str());
    if (!initialized_) {
        throw vyx::InvalidStateError("CheckFreePort(%s): UPnP client is not initialized",
                                     externalPort.c_str());
    }
    // A malformed port returns false without a request and leaves free unchanged.
    if (!IsPortText(externalPort)) {
        return false;
    }
    // Larger than miniupnpc writes, and zeroed: every text stays terminated.
    char client[40] = {};
    char internalPort[16] = {};
    char description[96] = {};
    char enabled[16] = {};
    char lease[32] = {};
    const int result = UPNP_GetSpecificPortMappingEntry(
        urls_->controlURL, data_->first.servicetype, externalPort.c_str(), protocol_.c_str(), "*",
        client, internalPort, description, enabled, lease);
    // A missing entry counts as free; any other non-success result returns false with free left as
    // it was.
    if (result == kUpnpNoSuchEntry) {
        free = true;
        return true;
    }
    if (result != UPNPCOMMAND_SUCCESS) {
        return false;
    }
    const std::string enabledText = Bounded(enabled, sizeof enabled);
    // An enabled flag of "1" or "true" counts as enabled; any other text counts as disabled.
    const bool isEnabled = enabledText == "1" || enabledText == "true";
    // Free only when the entry is disabled and names another client: an enabled entry, or a
    // disabled one whose client equals this machine's LAN address, is not free.
    free = !isEnabled && std::strncmp(client, lanAddress_, 16) != 0;
    return true;
}

bool UpnpClient::RemovePortMapping(const std::string& externalPort) {
    logger_.Info("RemovePortMapping(%s)", externalPort.c_str());
    if (!initialized_) {
        throw vyx::InvalidStateError("RemovePortMapping(%s): UPnP client is not initialized",
                                     externalPort.c_str());
    }
    // As with adding, a malformed port text is failed without a request.
    const int result =
        IsPortText(externalPort)
            ? UPNP_DeletePortMapping(urls_->controlURL, data_->first.servicetype,
                                     externalPort.c_str(), protocol_.c_str(), nullptr)
            : UPNPCOMMAND_INVALID_ARGS;
    if (result == UPNPCOMMAND_SUCCESS) {
        // Only a removal the gateway accepted drops the port from the set; after a failure the
        // port stays recorded.
        mappedPorts_.erase(externalPort);
        logger_.Info("RemovePortMapping(%s): success", externalPort.c_str());
        return true;
    }
    logger_.Warning("RemovePortMapping(%s): failed", externalPort.c_str());
    return false;
}

}  // namespace zentra::peer
