// td-signin-services: the loopback services for the sign-in tests of the
// game's client, in a process of their own (the peer library and the
// services each carry the wire schemas, which one process cannot register
// twice), steered by the test through standard input.
//
//   td-signin-services ENV_FILE
//
// Starts the services, writes the settings a client needs to ENV_FILE
// ("NAME=value" lines) and prints "ready". Lines on standard input, each
// answered with "ok <line>" once done (anything else: "unknown <line>"):
//   "tokens normal"    the token service answers as it does by default
//   "tokens refuse"    every token request is refused (401)
//   "tokens stranger"  the next token request gets an access token that no
//                      other service knows, every later one is refused
//   "ticket HEX"       the store's tickets signed with this secret sign the
//                      host's account in ("ticket -": the default ticket)
//   "stop"             stops every service (the process stays until the end
//                      of its standard input)
// The end of standard input ends the process.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/services/LoopbackServices.h"

namespace {

// Two hex digits per byte; false for anything else.
bool ParseHex(const std::string& text, std::vector<uint8_t>& out) {
    if (text.empty() || text.size() % 2 != 0 || text.size() > 256) return false;
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(text.substr(i, 2).c_str(), "%2x", &value) != 1) return false;
        out.push_back(static_cast<uint8_t>(value));
    }
    return true;
}

bool Command(const std::string& line, std::unique_ptr<tdtest::LoopbackServices>& services) {
    if (line == "stop") {
        services.reset();
        return true;
    }
    if (services == nullptr) return false;
    tdtest::FakeWebServices& web = services->Web();
    const auto refused = tdtest::ScriptedResponse::Json(401, R"({"error":"invalid_grant"})");
    if (line == "tokens normal") {
        web.ScriptToken({});
    } else if (line == "tokens refuse") {
        web.ScriptToken({refused});
    } else if (line == "tokens stranger") {
        web.ScriptToken({tdtest::ScriptedResponse::Json(
                             200, R"({"access_token":"STRANGER-ACCESS-SECRET",)"
                                  R"("refresh_token":"STRANGER-REFRESH-SECRET",)"
                                  R"("expires_in":3600,"user_id":")" +
                                      std::to_string(tdtest::kGuestUserRealId) + "\"}"),
                         refused});
    } else if (line == "ticket -") {
        web.SetSteamTicketSecret({});
    } else if (line.rfind("ticket ", 0) == 0) {
        std::vector<uint8_t> secret;
        if (!ParseHex(line.substr(7), secret)) return false;
        web.SetSteamTicketSecret(std::move(secret));
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: td-signin-services ENV_FILE\n");
        return 2;
    }
    std::unique_ptr<tdtest::LoopbackServices> services;
    try {
        services = std::make_unique<tdtest::LoopbackServices>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "td-signin-services: %s\n", e.what());
        return 1;
    }
    if (!services->WriteEnvironmentFile(argv[1])) {
        std::fprintf(stderr, "td-signin-services: %s cannot be written\n", argv[1]);
        return 1;
    }
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::cout << (Command(line, services) ? "ok " : "unknown ") << line << std::endl;
    }
    return 0;
}
