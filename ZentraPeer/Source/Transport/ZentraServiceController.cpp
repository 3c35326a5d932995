#include "ZentraPeer/Source/Transport/ZentraServiceController.h"

#include <algorithm>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "ZentraPeer/Source/Transport/TcpSocket.h"

namespace zentra::peer {

const ServiceDescriptor& GetCommunicationServiceDescriptor() {
    static const ServiceDescriptor descriptor{
        "ZentraCommunication", "/Library/LaunchAgents/com.zentra.communication.plist",
        "/Users/Shared/Zentra/ZentraCommunication.txt"};
    return descriptor;
}

const ServiceDescriptor& GetMainServiceDescriptor() {
    static const ServiceDescriptor descriptor{"ZentraService",
                                              "/Library/LaunchDaemons/com.zentra.service.plist",
                                              "/tmp/zentraservice.txt"};
    return descriptor;
}

ZentraServiceController::ZentraServiceController(const std::shared_ptr<vyx::ILoggerRoot>& root,
                                                 const vyx::SocketAddress& serviceAddress,
                                                 std::chrono::milliseconds startWait)
    : logger_("ZentraServiceController", root), address_(serviceAddress), startWait_(startWait) {}

bool ZentraServiceController::IsServiceAccepting(std::chrono::milliseconds timeout) const {
    namespace ip = boost::asio::ip;
    boost::asio::io_context io;
    boost::system::error_code error;
    // Numeric addresses only: the service is local, and no name lookup may
    // send anything off this machine.
    const auto address = ip::make_address(address_.GetHost(), error);
    if (error) return false;
    const ip::tcp::endpoint endpoint(address, address_.GetPort());
    ip::tcp::socket socket(io);
    socket.open(endpoint.protocol(), error);
    if (error) return false;
    error = vyx::ConnectWithin(socket, endpoint, timeout);
    if (error) return false;
    boost::system::error_code ignored;
    socket.shutdown(ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    return true;
}

bool ZentraServiceController::Start() {
    logger_.Debug("Starting Zentra service");
    const auto deadline = std::chrono::steady_clock::now() + startWait_;
    for (;;) {
        // Each attempt gets what is left of the wait (at least a moment).
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (IsServiceAccepting(std::max(left, std::chrono::milliseconds(10)))) {
            logger_.Info("Zentra service is running at %s", address_.ToString().c_str());
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    logger_.Error("Failed to start Zentra service: no service detected");
    return false;
}

bool ZentraServiceController::Stop() {
    logger_.Debug("Stopping Zentra service");
    if (!IsServiceAccepting(startWait_)) {
        logger_.Info("Successfully stopped service %s",
                     GetCommunicationServiceDescriptor().serviceName.c_str());
        return true;
    }
    logger_.Error("Failed to stop Zentra service: the service is not controlled from here");
    return false;
}

}  // namespace zentra::peer
