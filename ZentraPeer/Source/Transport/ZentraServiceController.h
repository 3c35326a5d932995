// Makes sure the local desktop service runs before its client asks it
// anything. On this system there is no service manager to ask: the service
// counts as running (or started) when its address accepts a connection
// within a short wait. Nothing here runs a program or a shell.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "ZentraPeer/Source/Transport/SocketAddress.h"

namespace zentra::peer {

// The two services that can serve as the desktop service, in the order they
// are tried. Only the name is used here; the two paths belong to the launch
// manager of another platform.
struct ServiceDescriptor {
    std::string serviceName;
    std::string jobDefinitionPath;
    std::string communicationFilePath;
};

const ServiceDescriptor& GetCommunicationServiceDescriptor();
const ServiceDescriptor& GetMainServiceDescriptor();

class ZentraServiceController {
public:
    // `startWait` bounds how long Start waits for the address to accept.
    ZentraServiceController(const std::shared_ptr<vyx::ILoggerRoot>& root,
                            const vyx::SocketAddress& serviceAddress,
                            std::chrono::milliseconds startWait = std::chrono::seconds(3));

    // True when the service accepts connections (it runs or was started by
    // the system); false when nothing accepted within the wait.
    bool Start();
    // Nothing can be stopped from here: true when the service does not run,
    // false (with an error) when it does.
    bool Stop();

    // One connection attempt to the service address, given up after
    // `timeout`: a listener whose queue is full drops the attempt silently,
    // and an unbounded connect would then wait for minutes.
    bool IsServiceAccepting(std::chrono::milliseconds timeout) const;

private:
    vyx::ContextLogger logger_;
    vyx::SocketAddress address_;
    std::chrono::milliseconds startWait_;
};

}  // namespace zentra::peer
