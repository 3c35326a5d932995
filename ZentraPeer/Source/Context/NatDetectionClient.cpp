/*
 * Runs one NAT-type test at a time on a RakNet peer of its own. DetectNatType starts that peer and
 * attaches the plug-in, whose Start connects to the detection server. Once that connection stands,
 * the plug-in asks RakNet's detection client to run the test. The result packet, a failed connect
 * or the server's connection closing each becomes a success or failure task. ProcessData drains
 * the peer's Receive, where every plug-in callback runs, and the tasks carry the outcome to the
 * listeners in a later scheduler pass.
 */
#include "ZentraPeer/Source/Context/NatDetectionClient.h"

#include <string>

#include "platform/raknet/MessageIdentifiers.h"
#include "platform/raknet/NatTypeDetectionCommon.h"
#include "platform/raknet/RakPeerInterface.h"

namespace zentra::common {

// The type is copied into a local so the lambda captures a plain value rather than this.
void NatDetectingSuccessTask::Run() {
    const std::uint32_t natType = natType_;
    registry_->NotifyListeners<INatDetectionListener>(
        [natType](INatDetectionListener* listener) { listener->OnNatDetectionSuccess(natType); });
}

void NatDetectingFailureTask::Run() {
    registry_->NotifyListeners<INatDetectionListener>(
        [](INatDetectionListener* listener) { listener->OnNatDetectionFailure(); });
}

}  // namespace zentra::common

namespace zentra::peer {

namespace {

// Up to 12 connection attempts 500 ms apart give the server about 6 seconds (12 × 500 ms) to
// accept before the attempt fails.
constexpr unsigned kConnectionAttempts = 12;
constexpr unsigned kAttemptIntervalMs = 500;

std::string ColonText(const RakNet::SystemAddress& address) {
    return address.ToString(true, ':');
}

}  // namespace

// ---------------------------------------------------------------------------
// NatDetectionPlugin

NatDetectionPlugin::NatDetectionPlugin(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                       NatDetectionClient* client,
                                       const vyx::ServiceEndpoint& endpoint)
    : logger_("NatDetectionPlugin", loggerRoot),
      client_(client),
      serverAddress_(endpoint.host.c_str(), endpoint.port) {
    // A host that does not resolve leaves the unassigned address; the plug-in is still built and
    // only logs it.
    if (serverAddress_ == RakNet::UNASSIGNED_SYSTEM_ADDRESS) {
        logger_.Error("Failed to resolve %s to ip address", endpoint.host.c_str());
    }
}

void NatDetectionPlugin::OnAttach() {
    // RakNet's detection client is attached and detached together with this plug-in, so
    // DestroyPeer's single detach takes both off the peer.
    rakPeerInterface->AttachPlugin(&natTypeDetectionClient_);
}

void NatDetectionPlugin::OnDetach() {
    rakPeerInterface->DetachPlugin(&natTypeDetectionClient_);
}

void NatDetectionPlugin::Start() {
    logger_.Debug("Start()");
    // A second Start while the connection or test runs is ignored, so it schedules no second task.
    if (detectInProgress_) {
        logger_.Warning("NatDetection already in progress");
        return;
    }
    // RakNet sets rakPeerInterface only while the plug-in is attached; the failure still reaches
    // the listeners.
    if (rakPeerInterface == nullptr) {
        logger_.Error("Not attached to RakPeer");
        client_->ScheduleFailure();
        return;
    }
    const std::string host = serverAddress_.ToString(false);
    const RakNet::ConnectionAttemptResult result =
        rakPeerInterface->Connect(host.c_str(), serverAddress_.GetPort(), nullptr, 0, nullptr, 0,
                                  kConnectionAttempts, kAttemptIntervalMs, 0);
    // The flag is set only once the attempt has started; any other result leaves it false, so a
    // later DetectNatType can try again.
    if (result == RakNet::CONNECTION_ATTEMPT_STARTED) {
        detectInProgress_ = true;
        return;
    }
    logger_.Error("Failed to connect to Nat Detection Server %s. Result=%u",
                  serverAddress_.ToString(true, '|').c_str(), static_cast<unsigned>(result));
    client_->ScheduleFailure();
}

void NatDetectionPlugin::OnNewConnection(const RakNet::SystemAddress& systemAddress,
                                         RakNet::RakNetGUID rakNetGUID, bool isIncoming) {
    logger_.Debug("Established %s connection with %s: address=%s, detectInProgress=%u",
                  isIncoming ? "incoming" : "outgoing", rakNetGUID.ToString().c_str(),
                  ColonText(systemAddress).c_str(), detectInProgress_ ? 1u : 0u);
    // Only the connection to the detection server starts the test; any other connection on this
    // peer is just logged.
    if (systemAddress == serverAddress_) {
        natTypeDetectionClient_.DetectNATType(serverAddress_);
    }
}

void NatDetectionPlugin::OnFailedConnectionAttempt(
    RakNet::Packet*, RakNet::PI2_FailedConnectionAttemptReason failedConnectionAttemptReason) {
    logger_.Error("Failed to connect: reason=%u, detectInProgress=%u",
                  static_cast<unsigned>(failedConnectionAttemptReason),
                  detectInProgress_ ? 1u : 0u);
    // Any failed attempt ends the detection, because Start's connect is the only attempt this peer
    // makes.
    detectInProgress_ = false;
    client_->ScheduleFailure();
}

void NatDetectionPlugin::OnClosedConnection(const RakNet::SystemAddress& systemAddress,
                                            RakNet::RakNetGUID rakNetGUID,
                                            RakNet::PI2_LostConnectionReason lostConnectionReason) {
    const unsigned reason = static_cast<unsigned>(lostConnectionReason);
    if (lostConnectionReason == RakNet::LCR_CONNECTION_LOST) {
        logger_.Error("Lost connection with %s: address=%s, reason=%u, detectInProgress=%u",
                      rakNetGUID.ToString().c_str(), ColonText(systemAddress).c_str(), reason,
                      detectInProgress_ ? 1u : 0u);
    } else {
        logger_.Debug("Closed connection with %s: address=%s, reason=%u, detectInProgress=%u",
                      rakNetGUID.ToString().c_str(), ColonText(systemAddress).c_str(), reason,
                      detectInProgress_ ? 1u : 0u);
    }
    // Only the server's connection, and only while detection runs, ends it; the flag is cleared
    // first, so a second close schedules no second failure.
    if (detectInProgress_ && systemAddress == serverAddress_) {
        detectInProgress_ = false;
        client_->ScheduleFailure();
    }
}

RakNet::PluginReceiveResult NatDetectionPlugin::OnReceive(RakNet::Packet* packet) {
    // Only the server's answer counts; a result needs its type byte.
    if (packet->length >= 2 && packet->data[0] == RakNet::ID_NAT_TYPE_DETECTION_RESULT &&
        packet->systemAddress == serverAddress_) {
        // data[1] is RakNet's detection result, passed on unchanged; the length check above keeps
        // this read inside the packet.
        const std::uint32_t natType = packet->data[1];
        logger_.Info("Detected NAT type: \"%s\"",
                     RakNet::NATTypeDetectionResultToString(
                         static_cast<RakNet::NATTypeDetectionResult>(natType)));
        client_->ScheduleSuccess(natType);
    }
    // Continuing leaves the packet to the rest of Receive's processing, and ProcessData then frees
    // it.
    return RakNet::RR_CONTINUE_PROCESSING;
}

// ---------------------------------------------------------------------------
// NatDetectionClient

NatDetectionClient::NatDetectionClient(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, vyx::IDataProcessorManager* manager,
    vyx::Scheduler* scheduler, const std::shared_ptr<common::InternalListenerRegistry>& registry,
    const vyx::ServiceEndpoint& endpoint)
    : vyx::SelfRegisteringDataProcessor(manager),
      logger_("NatDetectionClient", loggerRoot),
      plugin_(loggerRoot, this, endpoint),
      scheduler_(scheduler),
      listenerRegistry_(registry) {
    // Paired with the Deref in the destructor, so RakNet's socket start-up holds a reference while
    // this client exists.
    RakNet::WSAStartupSingleton::AddRef();
}

NatDetectionClient::~NatDetectionClient() {
    DestroyPeer();
    RakNet::WSAStartupSingleton::Deref();
}

NatDetectionClientFactory NatDetectionClient::Factory() {
    return [](const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
              vyx::IDataProcessorManager* manager, vyx::Scheduler* scheduler,
              const std::shared_ptr<common::InternalListenerRegistry>& registry,
              const vyx::ServiceEndpoint& endpoint) -> std::shared_ptr<INatDetectionClient> {
        return std::make_shared<NatDetectionClient>(loggerRoot, manager, scheduler, registry,
                                                    endpoint);
    };
}

void NatDetectionClient::DestroyPeer() {
    // With no peer this does nothing, so the destructor can call it whether or not a detection was
    // ever started.
    if (rakPeer_ == nullptr) {
        return;
    }
    // Detaching first lets OnDetach take RakNet's detection client off the peer before the peer is
    // destroyed.
    rakPeer_->DetachPlugin(&plugin_);
    RakNet::RakPeerInterface::DestroyInstance(rakPeer_);
    rakPeer_ = nullptr;
}

void NatDetectionClient::DetectNatType() {
    logger_.Debug("DetectNatType()");
    // A running detection keeps its peer: a second request changes nothing.
    if (plugin_.IsDetectInProgress()) {
        logger_.Warning("NatDetection already in progress");
        return;
    }
    // An earlier peer whose detection ended is not left running.
    DestroyPeer();
    rakPeer_ = RakNet::RakPeerInterface::GetInstance();
    // Port 0 lets the system pick a free local port, bound on all interfaces.
    RakNet::SocketDescriptor descriptor(0, "0.0.0.0");
    const RakNet::StartupResult result =
        rakPeer_->Startup(1, &descriptor, 1, RakNet::UNASSIGNED_RAKNET_GUID, -99999);
    if (result != RakNet::RAKNET_STARTED) {
        logger_.Error("Failed to start Nat Detection RakPeer");
        // The plug-in is not attached yet, so the peer is destroyed without DestroyPeer's detach.
        RakNet::RakPeerInterface::DestroyInstance(rakPeer_);
        rakPeer_ = nullptr;
        ScheduleFailure();
        return;
    }
    // Attaching comes before Start because Start needs rakPeerInterface, which attaching sets.
    rakPeer_->AttachPlugin(&plugin_);
    plugin_.Start();
}

void NatDetectionClient::ProcessData() {
    if (rakPeer_ == nullptr) {
        return;
    }
    // Receive runs the plug-ins' callbacks, so every outcome is found there; the packets
    // themselves are only freed.
    while (RakNet::Packet* packet = rakPeer_->Receive()) {
        rakPeer_->DeallocatePacket(packet);
    }
}

vyx::TimeInterval NatDetectionClient::GetQuietTime(vyx::TimePoint) const {
    return rakPeer_ != nullptr && rakPeer_->HasTimedPluginWork() ? vyx::TimeInterval()
                                                                 : vyx::NothingPending();
}

void NatDetectionClient::ScheduleSuccess(std::uint32_t natType) {
    scheduler_->Schedule(
        std::make_shared<common::NatDetectingSuccessTask>(listenerRegistry_, natType));
}

void NatDetectionClient::ScheduleFailure() {
    scheduler_->Schedule(std::make_shared<common::NatDetectingFailureTask>(listenerRegistry_));
}

}  // namespace zentra::peer
