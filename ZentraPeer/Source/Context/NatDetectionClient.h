// The NAT-type detection client: on DetectNatType it starts a RakNet peer of
// its own, connects it to the NAT-detection server and lets RakNet's
// detection client run the tests with that server. The detected type, or a
// failure, reaches the internal listeners of type 28 through the internal
// scheduler, in a later processing pass, never inside RakNet's callbacks.
//
// Internal thread only: the plug-in's callbacks run inside the detection
// peer's Receive, which only the client's processing pass calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/Logging/ILoggerRoot.h"
#include "VyxUtils/Source/processing/DataProcessor.h"
#include "VyxUtils/Source/processing/InternalListener.h"
#include "VyxUtils/Source/processing/Scheduler.h"
#include "ZentraPeer/Source/Backend/Http/HttpMessages.h"
#include "platform/raknet/NatTypeDetectionClient.h"
#include "platform/raknet/PluginInterface2.h"
#include "platform/raknet/RakNetTypes.h"

namespace RakNet {
class RakPeerInterface;
}

namespace zentra::common {

// Outcomes of a NAT-type detection. The type is RakNet's numbering, passed
// on as the server sent it.
class INatDetectionListener : public TypeAwareListener<28> {
public:
    virtual void OnNatDetectionSuccess(std::uint32_t natType) = 0;
    virtual void OnNatDetectionFailure() = 0;
};

// Calls OnNatDetectionSuccess on every listener of type 28.
class NatDetectingSuccessTask : public vyx::DeferredTaskBase {
public:
    NatDetectingSuccessTask(const std::shared_ptr<InternalListenerRegistry>& registry,
                            std::uint32_t natType)
        : registry_(registry), natType_(natType) {}
    void Run() override;

private:
    std::shared_ptr<InternalListenerRegistry> registry_;
    std::uint32_t natType_;
};

// Calls OnNatDetectionFailure on every listener of type 28.
class NatDetectingFailureTask : public vyx::DeferredTaskBase {
public:
    explicit NatDetectingFailureTask(const std::shared_ptr<InternalListenerRegistry>& registry)
        : registry_(registry) {}
    void Run() override;

private:
    std::shared_ptr<InternalListenerRegistry> registry_;
};

}  // namespace zentra::common

namespace zentra::peer {

class INatDetectionClient {
public:
    virtual ~INatDetectionClient() = default;
    virtual void DetectNatType() = 0;
};

// Builds the NAT-detection client of one environment from the logger root,
// the data-processor manager, the scheduler, the internal listener registry
// and the environment's NAT-detection endpoint.
using NatDetectionClientFactory = std::function<std::shared_ptr<INatDetectionClient>(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, vyx::IDataProcessorManager* manager,
    vyx::Scheduler* scheduler, const std::shared_ptr<common::InternalListenerRegistry>& registry,
    const vyx::ServiceEndpoint& endpoint)>;

class NatDetectionClient;

// Connects the detection peer to the server and starts the test once the
// connection stands; turns every ending into one scheduled task.
class NatDetectionPlugin : public RakNet::PluginInterface2 {
public:
    NatDetectionPlugin(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                       NatDetectionClient* client, const vyx::ServiceEndpoint& endpoint);

    // Starts the connection to the server.
    void Start();
    bool IsDetectInProgress() const { return detectInProgress_; }
    const RakNet::SystemAddress& GetServerAddress() const { return serverAddress_; }

    void OnAttach() override;
    void OnDetach() override;
    RakNet::PluginReceiveResult OnReceive(RakNet::Packet* packet) override;
    void OnClosedConnection(const RakNet::SystemAddress& systemAddress,
                            RakNet::RakNetGUID rakNetGUID,
                            RakNet::PI2_LostConnectionReason lostConnectionReason) override;
    void OnNewConnection(const RakNet::SystemAddress& systemAddress, RakNet::RakNetGUID rakNetGUID,
                         bool isIncoming) override;
    void OnFailedConnectionAttempt(
        RakNet::Packet* packet,
        RakNet::PI2_FailedConnectionAttemptReason failedConnectionAttemptReason) override;

private:
    vyx::ContextLogger logger_;
    NatDetectionClient* client_;
    RakNet::NatTypeDetectionClient natTypeDetectionClient_;
    bool detectInProgress_ = false;
    RakNet::SystemAddress serverAddress_;
};

class NatDetectionClient : public INatDetectionClient, public vyx::SelfRegisteringDataProcessor {
public:
    NatDetectionClient(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                       vyx::IDataProcessorManager* manager, vyx::Scheduler* scheduler,
                       const std::shared_ptr<common::InternalListenerRegistry>& registry,
                       const vyx::ServiceEndpoint& endpoint);
    ~NatDetectionClient() override;

    // The factory that PeerContext::SetNatDetectionClientFactory takes.
    static NatDetectionClientFactory Factory();

    void DetectNatType() override;
    // Takes and frees every waiting packet of the detection peer.
    void ProcessData() override;
    // The peer wakes the processing thread for whatever it queues.
    vyx::TimeInterval GetQuietTime(vyx::TimePoint now) const override;

    void ScheduleSuccess(std::uint32_t natType);
    void ScheduleFailure();

private:
    void DestroyPeer();

    vyx::ContextLogger logger_;
    RakNet::RakPeerInterface* rakPeer_ = nullptr;
    NatDetectionPlugin plugin_;
    vyx::Scheduler* scheduler_;
    std::shared_ptr<common::InternalListenerRegistry> listenerRegistry_;
};

}  // namespace zentra::peer
