#include "tests/support/services/LoopbackServices.h"

#include <cstdio>
#include <fstream>

#include <sys/stat.h>

namespace tdtest {

namespace {

// The desktop service's answers name environment 1.
constexpr uint32_t kDesktopEnvironment = 1;

std::string LoopbackAddress(const RakNet::SystemAddress& address) {
    return "127.0.0.1:" + std::to_string(address.GetPort());
}

}  // namespace

LoopbackServices::LoopbackServices() : certificates_(TestCertificates::Create()) {
    caFile_ = std::make_unique<TemporaryFile>("td_loopback_ca_", certificates_.caCertificatePem);
    web_ = std::make_unique<FakeWebServices>("LOOP", certificates_);
    web_->AddAccount(ServiceAccount{kGuestLogin, kGuestPassword, kGuestRefreshToken,
                                    kGuestUserRealId, kGuestUserName});

    FakeDesktopServiceOptions desktop;
    desktop.refreshToken = kGuestRefreshToken;
    desktop.environment = kDesktopEnvironment;
    desktop_ = std::make_unique<FakeDesktopService>(desktop);

    forwarder_ = std::make_unique<raknet_test::UdpForwarder>();
    multiplayer_ = std::make_unique<mp_test::ScriptedMultiplayerServer>();
    multiplayer_->AddProxyServer(forwarder_.get());
    lobbies_ = std::make_unique<LobbyWebService>(web_->Server());
    lobbies_->AttachServer(*multiplayer_);
    web_->SetTokenObserver([this](const std::string& accessToken, uint64_t userRealId) {
        lobbies_->BindToken(accessToken, userRealId);
    });

    raknet_test::DetectionServerOptions detection;
    detection.port = 0;
    natDetection_ = std::make_unique<raknet_test::NatTypeDetectionServer>(detection);
}

LoopbackServices::~LoopbackServices() {
    // Nothing may reach a service that is gone: the HTTPS server (whose routes
    // reach the lobby service) stops first; the lobby service goes before the
    // multiplayer server it is attached to, which goes before its forwarder.
    natDetection_.reset();
    web_->Server().Stop();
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
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace tdtest
