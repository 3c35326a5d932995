// Every service a peer-library client reaches, started on 127.0.0.1 with free
// ports for one test or one local session: the web services (token, users,
// user data, gameplay) on one HTTPS server whose certificate is signed by a CA
// made for the run, the lobby web service (sharing its lobbies with the
// multiplayer server, knowing the bearer of every access token the token
// service issues), the fake desktop service, the scripted multiplayer server
// (also the punch-through facilitator and UDP-proxy coordinator) with one
// proxy server (the forwarder), and the NAT-type detection server. Two
// accounts exist: the host's (password sign-in) and the guest's (its refresh
// token is the one the desktop service hands out).
//
// Environment() gives the settings a client process needs to reach them: the
// endpoint overrides, the extra CA file and the accounts' texts.
//
// Options (the defaults give all of the above unchanged): the impairments of
// the forwarder's links, a facilitator that refuses every punch-through (so
// that every member connection goes through the forwarder), and the Steam
// stand-in's ticket secret, with which the host's account signs in by ticket.
//
// Started by the constructor, stopped by the destructor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/desktop/FakeDesktopService.h"
#include "tests/support/https/TestCertificates.h"
#include "tests/support/lobby/LobbyWebService.h"
#include "tests/support/multiplayer/ScriptedMultiplayerServer.h"
#include "tests/support/raknet/NatTypeDetectionServer.h"
#include "tests/support/raknet/UdpForwarder.h"
#include "tests/support/relay/ImpairmentQueue.h"
#include "tests/support/services/FakeWebServices.h"

namespace tdtest {

// The guest's account (the host's is the web services' default account).
inline const char* const kGuestLogin = "login-bo-7731";
inline const char* const kGuestPassword = "PASSWORD-BO-7731";
inline const char* const kGuestRefreshToken = "DESKTOP-REFRESH-BO-7731";
inline constexpr uint64_t kGuestUserRealId = 124;

using EnvironmentList = std::vector<std::pair<std::string, std::string>>;

struct LoopbackServicesOptions {
    // The impairments of each direction of every forwarding (their seed seeds
    // the forwarder).
    relay::Impairments peerImpairments;
    // The facilitator refuses every punch-through request, so that every
    // member connection goes through the forwarder.
    bool proxyOnly = false;
    // When not empty: the file holding the Steam stand-in store's ticket
    // secret ("ticket_secret": hex text). The token service then accepts the
    // stand-in's tickets signed with it, for the host's account, instead of
    // the fixed default ticket.
    std::string steamTicketSecretFile;
};

// Reads a ticket secret file as the Steam stand-in writes it: hex digits (an
// even, bounded number of them) and an optional line end. Throws
// std::runtime_error naming the file (never its contents) when it cannot be
// read or is not such a secret.
std::vector<uint8_t> ReadTicketSecretFile(const std::string& path);

class LoopbackServices {
public:
    // Throws std::runtime_error when a service cannot start or the ticket
    // secret file cannot be read.
    explicit LoopbackServices(const LoopbackServicesOptions& options = {});
    ~LoopbackServices();
    LoopbackServices(const LoopbackServices&) = delete;
    LoopbackServices& operator=(const LoopbackServices&) = delete;

    FakeWebServices& Web() { return *web_; }
    FakeDesktopService& Desktop() { return *desktop_; }
    mp_test::ScriptedMultiplayerServer& Multiplayer() { return *multiplayer_; }
    raknet_test::NatTypeDetectionServer& NatDetection() { return *natDetection_; }
    raknet_test::UdpForwarder& Forwarder() { return *forwarder_; }
    LobbyWebService& Lobbies() { return *lobbies_; }
    const std::string& CaFile() const { return caFile_->GetPath(); }

    // NAME=value settings for a client process, in a fixed order:
    // ZENTRA_ENDPOINT_{AUTH,USERS,GAMEPLAY,MULTIPLAYER,NAT_DETECTION,
    // DESKTOP_SERVICE}, ZENTRA_EXTRA_CA_FILE, and TD_LOOPBACK_* (the client id
    // and secret, both accounts' logins, passwords, ids and names, and the
    // multiplayer server's address).
    EnvironmentList Environment() const;
    // Writes Environment() as "NAME=value" lines (readable by `set -a; .
    // file`) to `path`, only readable by its owner, through a temporary file
    // and a rename so that a reader never sees half of it. False on failure.
    bool WriteEnvironmentFile(const std::string& path) const;

private:
    TestCertificates certificates_;
    std::unique_ptr<TemporaryFile> caFile_;
    std::unique_ptr<FakeWebServices> web_;
    std::unique_ptr<FakeDesktopService> desktop_;
    std::unique_ptr<raknet_test::UdpForwarder> forwarder_;
    std::unique_ptr<mp_test::ScriptedMultiplayerServer> multiplayer_;
    std::unique_ptr<LobbyWebService> lobbies_;
    std::unique_ptr<raknet_test::NatTypeDetectionServer> natDetection_;
};

}  // namespace tdtest
