/*
 * Starts the loopback services in dependency order and stops them in reverse, and turns their
 * addresses and the accounts' texts into settings for a client process. The constructor reads the
 * optional ticket secret before starting anything, then makes the CA file, the web services with
 * the guest account, the desktop service, the forwarder and the multiplayer server, the lobby
 * service tied to both, and the detection server. A token observer passes each issued access token
 * on to the lobby service. WriteEnvironmentFile writes Environment() owner-only through a
 * temporary file and a rename.
 */
#include "tests/support/services/LoopbackServices.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include <sys/stat.h>

#include "platform/raknet/MessageIdentifiers.h"

namespace tdtest {

namespace {

// The desktop service's answers name environment 1.
constexpr uint32_t kDesktopEnvironment = 1;

// A secret file larger than this is not one.
constexpr std::size_t kMaxSecretFileBytes = 1024;

// Only the port is taken from the address; the host is always written as 127.0.0.1.
std::string LoopbackAddress(const RakNet::SystemAddress& address) {
    return "127.0.0.1:" + std::to_string(address.GetPort());
}

// Returns -1 for any character that is not a hex digit, which stops the decoding below.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::vector<uint8_t> ReadTicketSecretFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads at most one byte past the limit, so an oversized file is detected without reading it
    // all.
    std::string text(kMaxSecretFileBytes + 1, '\0');
    if (in) in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A short file sets eof along with fail, which is fine; a file that could not be opened never
    // reads and has no eof, so it throws here.
    if (!in && !in.eof()) {
        throw std::runtime_error("cannot read the ticket secret file " + path);
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxSecretFileBytes) {
        throw std::runtime_error("the ticket secret file " + path + " is too large");
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::vector<uint8_t> secret;
    // Pairs decode high digit first: "0aFF" gives 0x0A, 0xFF; decoding stops at the first pair
    // with a non-hex character.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        if (high < 0 || low < 0) break;
        secret.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    // An odd length, a non-hex character or an empty file all end here; e.g. "abc" yields one
    // byte, and 1 * 2 differs from 3.
    if (secret.empty() || secret.size() * 2 != text.size()) {
        throw std::runtime_error("the ticket secret file " + path + " holds no hex secret");
    }
    return secret;
}

LoopbackServices::LoopbackServices(const LoopbackServicesOptions& options)
    : certificates_(TestCertificates::Create()) {
    // Read first: a bad file starts nothing.
    std::vector<uint8_t> ticketSecret;
    if (!options.steamTicketSecretFile.empty())
        ticketSecret = ReadTicketSecretFile(options.steamTicketSecretFile);
    caFile_ = std::make_unique<TemporaryFile>("td_loopback_ca_", certificates_.caCertificatePem);
    web_ = std::make_unique<FakeWebServices>("LOOP", certificates_);
    // A verified ticket signs in the default account: the host's.
    web_->steamTicketSecret = std::move(ticketSecret);
    web_->AddAccount(ServiceAccount{kGuestLogin, kGuestPassword, kGuestRefreshToken,
                                    kGuestUserRealId, kGuestUserName});

    FakeDesktopServiceOptions desktop;
    // The desktop service hands out the guest's refresh token, so a desktop sign-in is the
    // guest's.
    desktop.refreshToken = kGuestRefreshToken;
    desktop.environment = kDesktopEnvironment;
    desktop_ = std::make_unique<FakeDesktopService>(desktop);

    raknet_test::ForwarderOptions forwarding;
    forwarding.impairments = options.peerImpairments;
    forwarding.seed = options.peerImpairments.seed;
    forwarder_ = std::make_unique<raknet_test::UdpForwarder>(forwarding);
    multiplayer_ = std::make_unique<mp_test::ScriptedMultiplayerServer>();
    multiplayer_->AddProxyServer(forwarder_.get());
    if (options.proxyOnly) {
        // Every punch request is refused: the members fall back to the proxy.
        raknet_test::FacilitatorScript script;
        script.punchRefusal = RakNet::ID_NAT_TARGET_UNRESPONSIVE;
        multiplayer_->SetTraversalScript(script);
    }
    lobbies_ = std::make_unique<LobbyWebService>(web_->Server());
    lobbies_->AttachServer(*multiplayer_);
    // The observer runs on the server's thread under the web services' lock, binding each new
    // access token to its user at the lobby service.
    web_->SetTokenObserver([this](const std::string& accessToken, uint64_t userRealId) {
        lobbies_->BindToken(accessToken, userRealId);
    });

    raknet_test::DetectionServerOptions detection;
    // Port 0 lets the detection server take a free port, read back through GetAddress.
    detection.port = 0;
    natDetection_ = std::make_unique<raknet_test::NatTypeDetectionServer>(detection);
}

LoopbackServices::~LoopbackServices() {
    // Nothing may reach a service that is gone: the HTTPS server (whose routes
    // reach the lobby service) stops first; the lobby service goes before the
    // multiplayer server it is attached to, which goes before its forwarder.
    natDetection_.reset();
    web_->Server().Stop();
    // Cleared before lobbies_ goes, since the observer reaches lobbies_ through this.
    web_->SetTokenObserver(nullptr);
    lobbies_.reset();
    multiplayer_.reset();
    forwarder_.reset();
    desktop_.reset();
    web_.reset();
}

EnvironmentList LoopbackServices::Environment() const {
    const std::string web = web_->Address();
    return {
        {"ZENTRA_ENDPOINT_AUTH", web},
        {"ZENTRA_ENDPOINT_USERS", web},
        {"ZENTRA_ENDPOINT_GAMEPLAY", web},
        {"ZENTRA_ENDPOINT_MULTIPLAYER", web},
        {"ZENTRA_ENDPOINT_NAT_DETECTION", LoopbackAddress(natDetection_->GetAddress())},
        {"ZENTRA_ENDPOINT_DESKTOP_SERVICE", "127.0.0.1:" + std::to_string(desktop_->GetPort())},
        {"ZENTRA_EXTRA_CA_FILE", caFile_->GetPath()},
        {"TD_LOOPBACK_CLIENT_ID", kServicesClientId},
        {"TD_LOOPBACK_CLIENT_SECRET", kServicesClientSecret},
        {"TD_LOOPBACK_HOST_LOGIN", kDefaultLogin},
        {"TD_LOOPBACK_HOST_PASSWORD", kDefaultPassword},
        {"TD_LOOPBACK_HOST_USER_ID", std::to_string(kDefaultUserRealId)},
        {"TD_LOOPBACK_HOST_USER_NAME", kDefaultUserName},
        {"TD_LOOPBACK_GUEST_LOGIN", kGuestLogin},
        {"TD_LOOPBACK_GUEST_PASSWORD", kGuestPassword},
        {"TD_LOOPBACK_GUEST_USER_ID", std::to_string(kGuestUserRealId)},
        {"TD_LOOPBACK_GUEST_USER_NAME", kGuestUserName},
        {"TD_LOOPBACK_MULTIPLAYER_SERVER", LoopbackAddress(multiplayer_->GetAddress())},
    };
}

bool LoopbackServices::WriteEnvironmentFile(const std::string& path) const {
    const std::string temporary = path + ".part";
    {
        // Created owner-only before anything is written: the file names the
        // accounts' passwords.
        const mode_t old = ::umask(077);
        std::ofstream out(temporary, std::ios::trunc);
        ::umask(old);
        if (!out) return false;
        for (const auto& [name, value] : Environment()) out << name << '=' << value << '\n';
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    // The rename puts the whole file at path in one step; on failure the temporary is removed and
    // path is left untouched.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace tdtest
