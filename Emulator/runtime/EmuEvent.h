// Events from the emulator to the main thread and their receivers.
//
// An event is made by its poster as a std::unique_ptr, owned by the event
// queue once posted, and destroyed by the main thread after it has been
// handled. The main
// thread drains the queue once per engine frame and hands each event to the
// scene registered as currentEmulatorHandler, through a double dispatch:
// the event knows its own type (HandledBy) and calls the matching Handler<T>
// part of the receiver.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace emu {

template <typename T>
class Handler {
public:
    virtual ~Handler() = default;
    virtual void handle(T& event) = 0;
};

template <typename Receiver>
class HandledBy {
public:
    virtual ~HandledBy() = default;
    virtual void dispatchTo(Receiver& receiver) = 0;
};

class EmuEvent {
public:
    virtual ~EmuEvent() = default;
};

class EmulatorEventHandler;

// Base of the concrete events: EmuEvent first, the dispatch side second.
template <typename Derived>
class EmulatorEvent : public EmuEvent, public HandledBy<EmulatorEventHandler> {
public:
    void dispatchTo(EmulatorEventHandler& receiver) override;
};

class EmulatorStartEvent final : public EmulatorEvent<EmulatorStartEvent> {};

class EmulatorEndIntroEvent final : public EmulatorEvent<EmulatorEndIntroEvent> {
public:
    explicit EmulatorEndIntroEvent(int userEnded) : userEnded(userEnded) {}
    int userEnded;
};

class EmulatorEndHowToPlayEvent final : public EmulatorEvent<EmulatorEndHowToPlayEvent> {
public:
    explicit EmulatorEndHowToPlayEvent(int userEnded) : userEnded(userEnded) {}
    int userEnded;
};

class EmulatorExitEvent final : public EmulatorEvent<EmulatorExitEvent> {};

class EmulatorGameOverEvent final : public EmulatorEvent<EmulatorGameOverEvent> {};

class EmulatorHighScoreEvent final : public EmulatorEvent<EmulatorHighScoreEvent> {
public:
    EmulatorHighScoreEvent(int kind, int64_t score) : kind(kind), score(score) {}
    int kind;
    int64_t score;
};

class EmulatorPauseEvent final : public EmulatorEvent<EmulatorPauseEvent> {};

class EmulatorConnectEvent final : public EmulatorEvent<EmulatorConnectEvent> {
public:
    EmulatorConnectEvent(std::string text, int localPlayerNumber)
        : text(std::move(text)), localPlayerNumber(localPlayerNumber) {}
    std::string text;
    int localPlayerNumber;
};

class EmulatorLobbyErrorEvent final : public EmulatorEvent<EmulatorLobbyErrorEvent> {};

class EmulatorAchievementEvent final : public EmulatorEvent<EmulatorAchievementEvent> {
public:
    explicit EmulatorAchievementEvent(int achievementId) : achievementId(achievementId) {}
    int achievementId;
};

class EmulatorCloseP2PEvent final : public EmulatorEvent<EmulatorCloseP2PEvent> {
public:
    explicit EmulatorCloseP2PEvent(uint64_t peerId) : peerId(peerId) {}
    uint64_t peerId;
};

class EmulatorShowWaitEvent final : public EmulatorEvent<EmulatorShowWaitEvent> {
public:
    EmulatorShowWaitEvent(int kind, bool visible) : kind(kind), visible(visible) {}
    int kind;
    bool visible;
};

// One Handler<T> per event type, in this order; its own handlers do nothing.
class EmulatorEventHandler : public Handler<EmulatorStartEvent>,
                             public Handler<EmulatorEndIntroEvent>,
                             public Handler<EmulatorEndHowToPlayEvent>,
                             public Handler<EmulatorExitEvent>,
                             public Handler<EmulatorGameOverEvent>,
                             public Handler<EmulatorHighScoreEvent>,
                             public Handler<EmulatorPauseEvent>,
                             public Handler<EmulatorConnectEvent>,
                             public Handler<EmulatorLobbyErrorEvent>,
                             public Handler<EmulatorAchievementEvent>,
                             public Handler<EmulatorCloseP2PEvent>,
                             public Handler<EmulatorShowWaitEvent> {
public:
    void handle(EmulatorStartEvent&) override {}
    void handle(EmulatorEndIntroEvent&) override {}
    void handle(EmulatorEndHowToPlayEvent&) override {}
    void handle(EmulatorExitEvent&) override {}
    void handle(EmulatorGameOverEvent&) override {}
    void handle(EmulatorHighScoreEvent&) override {}
    void handle(EmulatorPauseEvent&) override {}
    void handle(EmulatorConnectEvent&) override {}
    void handle(EmulatorLobbyErrorEvent&) override {}
    void handle(EmulatorAchievementEvent&) override {}
    void handle(EmulatorCloseP2PEvent&) override {}
    void handle(EmulatorShowWaitEvent&) override {}
};

template <typename Derived>
void EmulatorEvent<Derived>::dispatchTo(EmulatorEventHandler& receiver) {
    static_cast<Handler<Derived>&>(receiver).handle(static_cast<Derived&>(*this));
}

// Abstract receiver of emulator events. The event is lent for the call; the
// queue keeps ownership.
class EventHandler {
public:
    virtual ~EventHandler() = default;
    virtual void handle(EmuEvent* event) = 0;
};

// The receiver that scenes derive from: each Handler<T> part forwards to the
// named operation below, which a scene overrides as it needs.
class EmulatorHandler : public EventHandler, public EmulatorEventHandler {
public:
    // Hands an event of the emulator's own kind to the matching operation;
    // any other event is ignored.
    void handle(EmuEvent* event) override;
    virtual const char* handlerName() = 0;
    // Every receiver that can see a game start must override this one.
    virtual void onEmulatorStart();
    virtual void onEndIntro(bool userEnded);
    virtual void onEndHowToPlay(bool userEnded);
    virtual void onEmulatorExit();
    virtual void onGameOver();
    virtual void onHighScore(int score, int kind);
    virtual void onEmulatorPause();
    virtual void onConnect(const char* text, int localPlayerNumber);
    virtual void onLobbyError();
    virtual void onAchievement(int achievementId);
    virtual void reserved12(int);
    virtual void onCloseP2P(const uint64_t* peerId);
    virtual void onShowWait(bool visible, int kind);

    void handle(EmulatorStartEvent&) override;
    void handle(EmulatorEndIntroEvent& e) override;
    void handle(EmulatorEndHowToPlayEvent& e) override;
    void handle(EmulatorExitEvent&) override;
    void handle(EmulatorGameOverEvent&) override;
    void handle(EmulatorHighScoreEvent& e) override;
    void handle(EmulatorPauseEvent&) override;
    void handle(EmulatorConnectEvent& e) override;
    void handle(EmulatorLobbyErrorEvent&) override;
    void handle(EmulatorAchievementEvent& e) override;
    void handle(EmulatorCloseP2PEvent& e) override;
    void handle(EmulatorShowWaitEvent& e) override;
};

// The receiver of all events, or null. A scene sets it when it becomes
// active and clears it on exit only while it still points to that scene.
using EmulatorHandlerSlot = std::atomic<EmulatorHandler*>;
EmulatorHandlerSlot& currentEmulatorHandler();
void setCurrentEmulatorHandler(EmulatorHandler* handler);
void clearCurrentEmulatorHandler(EmulatorHandler* handler);

// First-in-first-out queue of events guarded by its own mutex; no limit.
class EmuEventQueue {
public:
    EmuEventQueue() = default;
    EmuEventQueue(const EmuEventQueue&) = delete;
    EmuEventQueue& operator=(const EmuEventQueue&) = delete;

    static EmuEventQueue& instance();

    void post(std::unique_ptr<EmuEvent> event);
    // The first event (the caller owns it) or null.
    std::unique_ptr<EmuEvent> pop();
    std::size_t size() const;
    // Main thread, once per engine frame. Without a receiver the events stay
    // queued. Otherwise each event goes to the receiver read anew for it, and
    // is then destroyed; events posted while draining are handled in the same
    // pass; the drain stops, leaving the rest queued, once the receiver is null.
    void dispatch(EmulatorHandlerSlot& receiver = currentEmulatorHandler());

private:
    mutable std::mutex mutex_;
    std::deque<std::unique_ptr<EmuEvent>> events_;
};

// The process-wide event queue.
void postEmulatorEvent(std::unique_ptr<EmuEvent> event);
std::unique_ptr<EmuEvent> popEmulatorEvent();
void dispatchEmulatorEvents();

}  // namespace emu
