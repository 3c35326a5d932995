/*
 * Routes emulator events to the current scene and keeps the process-wide event queue. handle uses
 * dynamic_cast to reach the event's HandledBy side, and dispatchTo then calls the matching
 * Handler<T> part, which on EmulatorHandler forwards to an on... method. The receiver is an atomic
 * slot that scenes set and clear. dispatch, run on the main thread, pops events under the mutex
 * but handles them without it.
 */
#include "Emulator/runtime/EmuEvent.h"

#include "Emulator/runtime/RuntimeLog.h"

namespace emu {

void EmulatorHandler::handle(EmuEvent* event) {
    // For an EmuEvent that does not derive from EmulatorEvent the cast yields null, and the event
    // is ignored.
    auto* dispatchable = dynamic_cast<HandledBy<EmulatorEventHandler>*>(event);
    if (dispatchable != nullptr) dispatchable->dispatchTo(*this);
}

void EmulatorHandler::onEmulatorStart() {
    // The default reports a failed assertion, so any scene that can receive a start event must
    // override it.
    runtimeAssertFailed("Emulator", 264, "false");
}
void EmulatorHandler::onEndIntro(bool) {}
void EmulatorHandler::onEndHowToPlay(bool) {}
void EmulatorHandler::onEmulatorExit() {}
void EmulatorHandler::onGameOver() {}
void EmulatorHandler::onHighScore(int, int) {}
void EmulatorHandler::onEmulatorPause() {}
void EmulatorHandler::onConnect(const char*, int) {}
void EmulatorHandler::onLobbyError() {}
void EmulatorHandler::onAchievement(int) {}
void EmulatorHandler::reserved12(int) {}
void EmulatorHandler::onCloseP2P(const uint64_t*) {}
void EmulatorHandler::onShowWait(bool, int) {}

void EmulatorHandler::handle(EmulatorStartEvent&) {
    onEmulatorStart();
}
void EmulatorHandler::handle(EmulatorEndIntroEvent& e) {
    onEndIntro(e.userEnded != 0);
}
void EmulatorHandler::handle(EmulatorEndHowToPlayEvent& e) {
    onEndHowToPlay(e.userEnded != 0);
}
void EmulatorHandler::handle(EmulatorExitEvent&) {
    onEmulatorExit();
}
void EmulatorHandler::handle(EmulatorGameOverEvent&) {
    onGameOver();
}
void EmulatorHandler::handle(EmulatorHighScoreEvent& e) {
    // Only the low 32 bits of the score survive: 4294967301 arrives as 5. The order of kind and
    // score is also swapped relative to the event's constructor.
    onHighScore(static_cast<int>(static_cast<uint32_t>(e.score)), e.kind);
}
void EmulatorHandler::handle(EmulatorPauseEvent&) {
    onEmulatorPause();
}
void EmulatorHandler::handle(EmulatorConnectEvent& e) {
    onConnect(e.text.c_str(), e.localPlayerNumber);
}
void EmulatorHandler::handle(EmulatorLobbyErrorEvent&) {
    onLobbyError();
}
void EmulatorHandler::handle(EmulatorAchievementEvent& e) {
    onAchievement(e.achievementId);
}
void EmulatorHandler::handle(EmulatorCloseP2PEvent& e) {
    // The pointer refers to the event's own field and is valid only during the call, because
    // dispatch destroys the event right after.
    onCloseP2P(&e.peerId);
}
void EmulatorHandler::handle(EmulatorShowWaitEvent& e) {
    onShowWait(e.visible, e.kind);
}

EmulatorHandlerSlot& currentEmulatorHandler() {
    static EmulatorHandlerSlot slot{nullptr};
    return slot;
}

void setCurrentEmulatorHandler(EmulatorHandler* handler) {
    currentEmulatorHandler().store(handler);
}

void clearCurrentEmulatorHandler(EmulatorHandler* handler) {
    EmulatorHandler* expected = handler;
    // The slot is cleared only if it still holds this handler, so a leaving scene cannot clear a
    // newer scene that has already registered.
    currentEmulatorHandler().compare_exchange_strong(expected, nullptr);
}

EmuEventQueue& EmuEventQueue::instance() {
    // Lives for the whole process; never destroyed so that late posters at
    // exit still find it.
    static EmuEventQueue* queue = new EmuEventQueue();
    return *queue;
}

void EmuEventQueue::post(std::unique_ptr<EmuEvent> event) {
    // Posting wakes no one; the main thread finds the event at its next dispatch.
    if (event == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
}

std::unique_ptr<EmuEvent> EmuEventQueue::pop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (events_.empty()) return nullptr;
    std::unique_ptr<EmuEvent> e = std::move(events_.front());
    events_.pop_front();
    return e;
}

std::size_t EmuEventQueue::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
}

void EmuEventQueue::dispatch(EmulatorHandlerSlot& receiver) {
    // Without a receiver nothing is popped, so every event stays queued.
    if (receiver.load() == nullptr) return;
    std::unique_ptr<EmuEvent> event = pop();
    while (event != nullptr) {
        // The slot is read again for each event, because a handler may replace or clear it.
        EmulatorHandler* handler = receiver.load();
        if (handler == nullptr) {
            // The previous event's handler left the scene: keep this one first in line.
            std::lock_guard<std::mutex> lock(mutex_);
            // Putting the event back at the front keeps the queue in its original order for the
            // next receiver.
            events_.push_front(std::move(event));
            return;
        }
        // No lock is held here, so a handler may post events. They join the back of the queue and
        // are handled in this same pass.
        handler->handle(event.get());
        event.reset();
        if (receiver.load() == nullptr) return;
        event = pop();
    }
}

void postEmulatorEvent(std::unique_ptr<EmuEvent> event) {
    EmuEventQueue::instance().post(std::move(event));
}
std::unique_ptr<EmuEvent> popEmulatorEvent() {
    return EmuEventQueue::instance().pop();
}
void dispatchEmulatorEvents() {
    EmuEventQueue::instance().dispatch();
}

}  // namespace emu
