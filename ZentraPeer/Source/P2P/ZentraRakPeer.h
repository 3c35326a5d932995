// The library's wrapper around one RakNet peer: starts it from a
// RakPeerConfiguration with the configured GUID, attaches the connections
// manager as its first plug-in, drains its packet queue once per processing
// pass of the internal thread, and watches RakNet's network thread for update
// cycles slower than 100 ms. Subclasses attach and detach their own plug-ins.
//
// The constructor, ProcessData and the destructor run on the internal thread;
// only the update-cycle callback runs on RakNet's network thread, and it
// touches nothing but the watchdog and the (locked) scheduler queue.
#pragma once

#include <memory>
#include <string>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/base/Errors.h"
#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/processing/DataProcessor.h"
#include "VyxUtils/Source/processing/Scheduler.h"
#include "ZentraPeer/Source/P2P/RakNetConnectionsManager.h"
#include "ZentraPeer/Source/P2P/RakPeerConfiguration.h"
#include "platform/raknet/RakPeerInterface.h"

namespace zentra::peer {

// Thrown when RakNet refuses to start ("Startup returned %d").
using vyx::RakPeerError;

class ZentraRakPeer : public vyx::SelfRegisteringDataProcessor {
public:
    static constexpr std::uint64_t kUpdateCycleThresholdUs = 100000;

    // Starts the peer; throws RakPeerError when RakNet refuses, leaving no
    // registered processor and no RakNet peer behind.
    ZentraRakPeer(const std::string& loggerName,
                  const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                  vyx::IDataProcessorManager* manager, vyx::Scheduler* scheduler,
                  const RakPeerConfiguration& configuration);
    ~ZentraRakPeer() override;

    // Receives until the queue is empty; packets no plug-in took are freed.
    void ProcessData() override;
    // The network thread wakes the processing thread for whatever it queues;
    // plug-ins with attempts under way want every pass.
    vyx::TimeInterval GetQuietTime(vyx::TimePoint now) const override;

    virtual void AttachPlugins() = 0;
    virtual void DetachPlugins() = 0;

    RakNet::RakPeerInterface* GetRakPeer() const { return rakPeer_; }
    IRakNetConnectionManager* GetConnectionManager() const { return connectionsManager_.get(); }
    RakNetConnectionsManager* GetConnectionsManagerPlugin() const {
        return connectionsManager_.get();
    }

protected:
    vyx::ContextLogger& GetLogger() { return logger_; }

private:
    // RakNet's network thread, once per update cycle.
    static void UpdateCycleCallback(RakNet::RakPeerInterface* peer, void* data);
    void OnUpdateCycle();
    void StartPeer(const RakPeerConfiguration& configuration);

    vyx::ContextLogger logger_;
    vyx::Scheduler* scheduler_;
    RakNet::RakPeerInterface* rakPeer_ = nullptr;
    std::unique_ptr<RakNetConnectionsManager> connectionsManager_;
    vyx::IntervalWatchdog updateCycleWatchdog_;
    // Queued warning tasks hold a weak reference: a task that runs after the
    // peer is gone drops its warning.
    std::shared_ptr<ZentraRakPeer*> self_;
    bool winsockReferenced_ = false;
};

}  // namespace zentra::peer
