// The two schedulers that carry work between the caller's thread and the
// internal thread: requests travel as internal events on the
// InternalScheduler, results and notifications come back as facade events on
// the FacadeScheduler. Each wraps an event in an immediate task (its Holder)
// on a Scheduler owned by the receiving side.
#pragma once

#include <memory>
#include <string>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/Logging/ILoggerRoot.h"
#include "VyxUtils/Source/processing/Scheduler.h"

namespace zentra::common {
class CommonContext;
}

namespace zentra::peer {

class FacadeContext;
class PeerContext;

// A result or notification for the caller's side; runs on the caller's thread
// inside its processing call.
class FacadeEvent {
public:
    FacadeEvent(const std::string& name, bool isLogged) : name_(name), isLogged_(isLogged) {}
    virtual ~FacadeEvent() = default;

    // The event's work: update the facade context's caches, notify listeners.
    virtual void Dispatch(vyx::ContextLogger& logger, FacadeContext* context) = 0;
    // One-line description for the trace lines.
    virtual std::string ToString() const = 0;

    const std::string& GetName() const { return name_; }
    bool IsLogged() const { return isLogged_; }

private:
    std::string name_;
    bool isLogged_;
};

// A request for the internal side; runs on the internal thread.
class InternalEvent {
public:
    InternalEvent(const std::string& name, bool isLogged) : name_(name), isLogged_(isLogged) {}
    virtual ~InternalEvent() = default;

    // The event's work, in practice creating an operation on the runner.
    virtual void Execute(vyx::ContextLogger& logger, PeerContext* context) = 0;
    virtual std::string ToString() const = 0;

    const std::string& GetName() const { return name_; }
    bool IsLogged() const { return isLogged_; }

private:
    std::string name_;
    bool isLogged_;
};

class FacadeScheduler {
public:
    FacadeScheduler(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, FacadeContext* context,
                    vyx::Scheduler* scheduler);
    virtual ~FacadeScheduler() = default;

    // Called on the internal thread; the event runs in the caller side's next
    // processing pass.
    void Schedule(const std::shared_ptr<FacadeEvent>& event);

    class Holder : public vyx::DeferredTaskBase {
    public:
        Holder(FacadeScheduler* scheduler, const std::shared_ptr<FacadeEvent>& event)
            : scheduler_(scheduler), event_(event) {}
        void Run() override;

    private:
        FacadeScheduler* scheduler_;
        std::shared_ptr<FacadeEvent> event_;
    };

private:
    vyx::ContextLogger logger_;
    FacadeContext* context_;
    vyx::Scheduler* scheduler_;
};

class InternalScheduler {
public:
    // `context` is the peer context that owns this scheduler; its common
    // context's scheduler carries the events.
    template <class Context>
    InternalScheduler(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, Context* context)
        : InternalScheduler(loggerRoot, static_cast<common::CommonContext*>(context),
                            static_cast<PeerContext*>(context)) {}
    InternalScheduler(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                      common::CommonContext* commonContext, PeerContext* peerContext);
    virtual ~InternalScheduler() = default;

    // Called on the caller's thread; the event runs in the internal thread's
    // next processing pass.
    void Schedule(const std::shared_ptr<InternalEvent>& event);

    class Holder : public vyx::DeferredTaskBase {
    public:
        Holder(InternalScheduler* scheduler, const std::shared_ptr<InternalEvent>& event)
            : scheduler_(scheduler), event_(event) {}
        void Run() override;

    private:
        InternalScheduler* scheduler_;
        std::shared_ptr<InternalEvent> event_;
    };

private:
    vyx::ContextLogger logger_;
    common::CommonContext* context_;
    PeerContext* peerContext_;
};

}  // namespace zentra::peer
