// The client of the local desktop service: asks it for the refresh token of
// the user signed in to the desktop client and the environment that sign-in
// belongs to, as one framed request over a self-managing connection to the
// service's loopback address. The answer is accepted only from 127.0.0.1.
// Every outcome goes first to the listener given to GetAuthInfo, then to the
// internal listeners of type 27. Runs on the library's internal thread, which
// it never holds: making sure the service runs is checked on the thread's
// later passes, and a service that cannot be reached is an outcome too.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/processing/InternalListener.h"
#include "VyxUtils/Source/processing/Scheduler.h"
#include "ZentraPeer/Source/Transport/SocketAddress.h"
#include "ZentraPeer/Source/Transport/ZentraServiceController.h"

// Declared only: the connection's header brings Asio and the wire schemas,
// which the users of this client need not parse.
namespace vyx {
class SelfManagingVyxPbConnection;
}  // namespace vyx

namespace zentra::peer {

enum EnvironmentType : std::uint32_t {
    ENVIRONMENT_TYPE_PRODUCTION = 0,
    ENVIRONMENT_TYPE_TEST = 1,
};

class IDesktopServiceGetAuthInfoListener : public common::TypeAwareListener<27> {
public:
    enum FailureReason : std::uint32_t {
        FAILURE_REASON_UNDEFINED = 0,
        // The service answered 404: nobody is signed in to the desktop client.
        FAILURE_REASON_CLIENT_NOT_AUTHENTICATED = 1,
        // No desktop service accepted a connection within the start wait;
        // nothing was sent.
        FAILURE_REASON_SERVICE_UNAVAILABLE = 2,
    };

    virtual void OnGetAuthInfoSuccess(const std::string& refreshToken,
                                      EnvironmentType environmentType) = 0;
    virtual void OnGetAuthInfoFailure(FailureReason reason) = 0;
};

class IDesktopServiceClient {
public:
    virtual ~IDesktopServiceClient() = default;
    // False, with nothing sent and no listener called, when the service's
    // address is refused (it must be 127.0.0.1); otherwise it returns at once
    // and exactly one outcome follows on a later pass while the client lives.
    virtual bool GetAuthInfo(const std::shared_ptr<IDesktopServiceGetAuthInfoListener>& l) = 0;
};

class DesktopServiceClient : public IDesktopServiceClient {
public:
    // The desktop service's sort and its two message types of this exchange.
    static constexpr std::uint32_t kDesktopServiceSort = 1;
    static constexpr std::uint32_t kAuthInfoRequestType = 3;
    static constexpr std::uint32_t kAuthInfoResponseType = 4;

    DesktopServiceClient(const std::shared_ptr<vyx::ILoggerRoot>& root,
                         vyx::IDataProcessorManager* processors, vyx::Scheduler* scheduler,
                         const vyx::SocketAddress& serviceAddress,
                         const std::shared_ptr<common::InternalListenerRegistry>& registry,
                         std::chrono::milliseconds serviceStartWait = std::chrono::seconds(3));

    bool GetAuthInfo(const std::shared_ptr<IDesktopServiceGetAuthInfoListener>& l) override;

    const std::shared_ptr<vyx::SelfManagingVyxPbConnection>& GetConnection() const {
        return connection_;
    }

private:
    class GetRefreshTokenListener;

    vyx::ContextLogger logger_;
    std::shared_ptr<vyx::SelfManagingVyxPbConnection> connection_;
    std::shared_ptr<common::InternalListenerRegistry> registry_;
    ZentraServiceController controller_;
    bool loopbackAddress_;
};

}  // namespace zentra::peer
