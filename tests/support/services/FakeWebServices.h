// The web services of one environment on a loopback HTTPS server, as the peer
// library's clients expect them: the token service (password, refresh token
// and Steam ticket grants), the users service (user name, Steam sign-up) and
// each account's user data of one client. Accounts are a small table: the
// default one (kLogin / kPassword / kDesktopRefreshToken, user 123) and any
// that AddAccount adds. Answers can be replaced per route; the user-name
// route can be held until released.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/https/HttpsTestServer.h"
#include "tests/support/services/PersonaNames.h"

namespace tdtest {

// The client the services know, and the default account's texts. They are
// made-up secrets: tests check that none of them reaches a log line.
inline const char* const kServicesClientId = "game-id";
inline const char* const kServicesClientSecret = "CLIENT-SECRET-7731";
inline const char* const kDefaultLogin = "login-ann-7731";
inline const char* const kDefaultPassword = "PASSWORD-7731";
inline const char* const kDefaultSteamTicket = "STEAM-TICKET-7731";
inline const char* const kDefaultRegistrationToken = "REGISTRATION-TOKEN-7731";
inline const char* const kDefaultDesktopRefreshToken = "DESKTOP-REFRESH-7731";
inline constexpr uint64_t kDefaultUserRealId = 123;

struct ServiceAccount {
    std::string login;
    std::string password;
    // The refresh token the desktop service hands out for this account.
    std::string refreshToken;
    uint64_t userRealId = 0;
    std::string userName;
};

class FakeWebServices {
public:
    // `name` marks the tokens it issues ("PROD-ACCESS-1-SECRET").
    FakeWebServices(const std::string& name, const TestCertificates& certificates);
    virtual ~FakeWebServices();
    FakeWebServices(const FakeWebServices&) = delete;
    FakeWebServices& operator=(const FakeWebServices&) = delete;

    HttpsTestServer& Server() { return *server_; }
    // "127.0.0.1:<port>".
    std::string Address() const;
    // Paths as the server records them.
    static std::string UserPath(uint64_t userRealId = kDefaultUserRealId);
    static std::string UserDataPath(uint64_t userRealId = kDefaultUserRealId);

    // A further account with its own user routes; its login, refresh token
    // and user id must differ from every other account's.
    void AddAccount(const ServiceAccount& account);

    // Token answers: the next answers to every token request, in turn (the
    // last repeats); empty: the normal behaviour below.
    void ScriptToken(std::vector<ScriptedResponse> responses);
    // The Steam ticket (of the default account) is unknown (404 with a
    // registration token) until the sign-up has been made, when
    // accountExists is false.
    bool accountExists = true;
    // When set, the Steam tickets accepted are the Steam stand-in's tickets
    // signed with this secret (its store's ticket secret), not the default
    // ticket.
    std::vector<uint8_t> steamTicketSecret;
    // The same, set while the server answers (under the routes' lock).
    void SetSteamTicketSecret(std::vector<uint8_t> secret);
    // Sign-up answer status; a 2xx or 409 answer leaves the account existing
    // unless signUpCreatesAccount is false.
    int signUpStatus = 201;
    bool signUpCreatesAccount = true;
    int userNameStatus = 200;
    int userDataGetStatus = 200;
    int userDataSetStatus = 200;
    // The default account's stored user data (name to value). An accepted
    // upload changes it.
    std::map<std::string, std::string> userData;
    // Any account's stored user data (a copy).
    std::map<std::string, std::string> UserDataOf(uint64_t userRealId) const;
    // While set, the user-name route waits for Release before answering.
    void HoldUserName();
    // User-name requests that have reached the route (held ones included).
    std::atomic<int> userNameArrivals{0};
    void Release();

    size_t Count(const std::string& method, const std::string& path) const;
    // The recorded requests in arrival order as "METHOD path".
    std::vector<std::string> RequestLines() const;
    // Every access and refresh token issued so far.
    std::vector<std::string> Issued() const;
    // Called (on the server's thread) with each access token issued and the
    // user's real id, so that other services on this server know the bearer;
    // it runs under the services' lock and must not call back into them.
    using TokenObserver = std::function<void(const std::string& accessToken, uint64_t userRealId)>;
    void SetTokenObserver(TokenObserver observer);

private:
    struct Account {
        ServiceAccount identity;
        // The default account's is userData; the others' are ownData.
        std::map<std::string, std::string>* data = nullptr;
        std::map<std::string, std::string> ownData;
    };

    void AddRoutes(Account& account);
    ScriptedResponse Token(const RecordedRequest& r);
    ScriptedResponse SignUp(const RecordedRequest& r);
    ScriptedResponse UserName(const Account& account);
    ScriptedResponse UserDataGet(const Account& account);
    ScriptedResponse UserDataSet(Account& account, const RecordedRequest& r);
    ScriptedResponse Issue(const Account& account);

    std::string name_;
    std::unique_ptr<HttpsTestServer> server_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool hold_ = false;
    // A list: the routes keep references to its elements.
    std::list<Account> accounts_;
    std::vector<ScriptedResponse> tokenScript_;
    size_t tokenScriptNext_ = 0;
    int serial_ = 0;
    std::vector<std::string> issued_;
    TokenObserver tokenObserver_;
};

}  // namespace tdtest
