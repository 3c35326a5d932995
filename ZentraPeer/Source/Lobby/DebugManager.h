// Watches the pings to the other members of every lobby connected with its
// multiplayer server. Once a second it asks each lobby's networking client
// for the ping to each member, keeps the samples for the log and, when the
// table of pings per user changed, hands the new table to the caller's side
// (where INetworking::GetPingWith answers from it). Every log interval it
// writes the collected samples and forgets them. Internal thread only.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/processing/FacadeContext.h"
#include "VyxUtils/Source/processing/Scheduler.h"
#include "VyxUtils/Source/records/Identifiers.h"
#include "ZentraPeer/Source/Context/PeerContext.h"

namespace zentra::peer {

class DebugManager : public vyx::ContextLogger {
public:
    using PingTable = FacadeContext::PingTable;
    using PingHistory =
        std::map<vyx::LobbyID, std::map<vyx::LobbyMemberID, std::list<std::int32_t>>>;

    // Schedules the gather task (every second) and the log task (every log
    // interval) on the peer context's scheduler; both first run in its next
    // pass.
    DebugManager(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, PeerContext* peerContext,
                 const vyx::TimeInterval& logInterval);
    // Cancels both tasks, so that the scheduler drops them.
    ~DebugManager() override;

    DebugManager(const DebugManager&) = delete;
    DebugManager& operator=(const DebugManager&) = delete;

    void GatherPings();
    void LogPings();

    const PingHistory& GetPingHistory() const { return history_; }

    class PingsGatherTask : public vyx::DeferredTaskBase {
    public:
        explicit PingsGatherTask(DebugManager* manager)
            : DeferredTaskBase(vyx::TimeInterval::FromSeconds(1), true, true), manager_(manager) {}
        void Run() override { manager_->GatherPings(); }

    private:
        DebugManager* manager_;
    };

    class PingsLogTask : public vyx::DeferredTaskBase {
    public:
        PingsLogTask(DebugManager* manager, const vyx::TimeInterval& interval)
            : DeferredTaskBase(interval, true, true), manager_(manager) {}
        void Run() override { manager_->LogPings(); }

    private:
        DebugManager* manager_;
    };

private:
    PeerContext* peerContext_;
    vyx::TimeInterval logInterval_;
    PingHistory history_;
    std::shared_ptr<PingTable> lastPings_;
    std::shared_ptr<PingsGatherTask> gatherTask_;
    std::shared_ptr<PingsLogTask> logTask_;
};

}  // namespace zentra::peer
