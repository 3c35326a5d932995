/*
 * Wraps one RakNet peer as a data processor. The constructor takes a Winsock reference, starts the
 * peer and attaches a connections manager plug-in. ProcessData drains the receive queue, and the
 * destructor detaches the plug-in, shuts the peer down and drops the reference. A user
 * update-thread callback times each network update cycle with a watchdog. When a cycle runs over
 * the threshold, the callback queues a warning on the scheduler, and that task logs only while
 * self_ still exists.
 */
#include "ZentraPeer/Source/P2P/ZentraRakPeer.h"

#include <memory>

namespace zentra::peer {

ZentraRakPeer::ZentraRakPeer(const std::string& loggerName,
                             const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                             vyx::IDataProcessorManager* manager, vyx::Scheduler* scheduler,
                             const RakPeerConfiguration& configuration)
    : vyx::SelfRegisteringDataProcessor(manager),
      logger_(loggerName, loggerRoot),
      scheduler_(scheduler),
      updateCycleWatchdog_(vyx::TimeInterval::FromMicroseconds(kUpdateCycleThresholdUs),
                           vyx::TimeProvider::GetInstance()),
      self_(std::make_shared<ZentraRakPeer*>(this)) {
    // The reference is taken before StartPeer opens sockets. The catch below releases it again,
    // because a throwing constructor never reaches the destructor.
    RakNet::WSAStartupSingleton::AddRef();
    winsockReferenced_ = true;
    try {
        StartPeer(configuration);
    } catch (...) {
        // StartPeer may throw after GetInstance has created the peer, so a half-started peer is
        // destroyed here before rethrowing.
        if (rakPeer_ != nullptr) {
            RakNet::RakPeerInterface::DestroyInstance(rakPeer_);
            rakPeer_ = nullptr;
        }
        RakNet::WSAStartupSingleton::Deref();
        throw;
    }
}

void ZentraRakPeer::StartPeer(const RakPeerConfiguration& configuration) {
    RakNet::SocketDescriptor descriptor(configuration.port, configuration.host.c_str());
    rakPeer_ = RakNet::RakPeerInterface::GetInstance();
    // The callback is registered before Startup, with this as the data pointer that
    // UpdateCycleCallback casts back.
    rakPeer_->SetUserUpdateThread(&ZentraRakPeer::UpdateCycleCallback, this);
    const RakNet::RakNetGUID guid(configuration.guid);
    // Only kHigh maps to thread priority 1; any other setting gives 0.
    const RakNet::StartupResult result =
        rakPeer_->Startup(configuration.connectionMaxCount, &descriptor, 1, guid,
                          configuration.threadPriority == RakPeerConfiguration::kHigh ? 1 : 0);
    if (result != RakNet::RAKNET_STARTED) {
        throw RakPeerError("Startup returned %d", static_cast<int>(result));
    }
    logger_.Debug("RakPeer started on %s",
                  rakPeer_->GetMyBoundAddress(0).ToString(true, ':').c_str());
    rakPeer_->SetMaximumIncomingConnections(configuration.connectionMaxCount);
    // RakNet's connection time-out is twice configuration.timeout, while the connections manager
    // gets configuration.timeout itself in milliseconds. For example, 5000 gives 10000 here and 5
    // s to the manager.
    rakPeer_->SetTimeoutTime(2 * configuration.timeout, RakNet::UNASSIGNED_SYSTEM_ADDRESS);
    rakPeer_->SetOccasionalPing(true);
    rakPeer_->SetUnreliableTimeout(1000);
    connectionsManager_ = std::make_unique<RakNetConnectionsManager>(
        logger_.GetLoggerRoot(), GetDataProcessorManager(),
        vyx::TimeInterval::FromMilliseconds(configuration.timeout));
    logger_.Debug("Attaching RakNetConnectionsManager plugin");
    rakPeer_->AttachPlugin(connectionsManager_.get());
}

ZentraRakPeer::~ZentraRakPeer() {
    if (connectionsManager_) {
        // The plug-in is detached before it is freed, so the peer keeps no pointer to it.
        rakPeer_->DetachPlugin(connectionsManager_.get());
        connectionsManager_.reset();
    }
    logger_.Debug("Quitting.");
    // Stops the network thread, so no update-cycle callback runs after this.
    rakPeer_->Shutdown(200, 0, RakNet::HIGH_PRIORITY);
    RakNet::RakPeerInterface::DestroyInstance(rakPeer_);
    rakPeer_ = nullptr;
    // Resetting self_ expires the weak pointers held by queued warning tasks, so those tasks
    // return without logging.
    self_.reset();
    RakNet::WSAStartupSingleton::Deref();
}

void ZentraRakPeer::ProcessData() {
    // Receive returns null once the queue is empty; each packet it returns is only freed here.
    while (RakNet::Packet* packet = rakPeer_->Receive()) {
        rakPeer_->DeallocatePacket(packet);
    }
}

vyx::TimeInterval ZentraRakPeer::GetQuietTime(vyx::TimePoint) const {
    // An empty interval asks for an immediate pass while a plug-in has timed work; otherwise
    // nothing is pending.
    return rakPeer_->HasTimedPluginWork() ? vyx::TimeInterval() : vyx::NothingPending();
}

void ZentraRakPeer::UpdateCycleCallback(RakNet::RakPeerInterface* /*peer*/, void* data) {
    static_cast<ZentraRakPeer*>(data)->OnUpdateCycle();
}

void ZentraRakPeer::OnUpdateCycle() {
    // Nothing is reported when Check returns true. Otherwise the interval and threshold are copied
    // by value into the task, so the task reads no watchdog state later.
    if (updateCycleWatchdog_.Check()) {
        return;
    }
    const vyx::TimeInterval interval = updateCycleWatchdog_.GetLastInterval();
    const vyx::TimeInterval threshold = updateCycleWatchdog_.GetThreshold();
    std::weak_ptr<ZentraRakPeer*> weak = self_;
    // The warning is logged on the scheduler's side rather than on the network thread. The task
    // holds only a weak pointer, so it does nothing after the destructor has reset self_.
    scheduler_->Schedule(std::make_shared<vyx::UnsafeCallbackTask>([weak, interval, threshold] {
        std::shared_ptr<ZentraRakPeer*> self = weak.lock();
        if (!self) {
            return;
        }
        (*self)->logger_.Warning("Recent network update cycle lasted %g s, thereshold %g s",
                                 interval.ToSeconds(), threshold.ToSeconds());
    }));
}

}  // namespace zentra::peer
