/*
 * Default bodies of the session interface: plain operations succeed without doing anything, while
 * the three tuning setters answer kUnsupported, so a backend overrides only what it supports.
 */
#include "online/rollback/RollbackSession.h"

#include "online/rollback/RollbackLog.h"

namespace online {

SessionResult RollbackSession::idle(int32_t) {
    return SessionResult::kOk;
}
SessionResult RollbackSession::advanceFrame() {
    return SessionResult::kOk;
}
SessionResult RollbackSession::chat(const char*) {
    return SessionResult::kOk;
}
SessionResult RollbackSession::disconnectPlayer(PlayerHandle) {
    return SessionResult::kOk;
}
SessionResult RollbackSession::getNetworkStats(NetworkStats*, PlayerHandle) {
    return SessionResult::kOk;
}
// Forwards to the process-wide log and answers kOk even when logging is off.
SessionResult RollbackSession::logv(const char* format, va_list args) {
    RollbackLog& log = RollbackLog::instance();
    if (log.enabled()) log.writev(format, args);
    return SessionResult::kOk;
}
SessionResult RollbackSession::setFrameDelay(PlayerHandle, int32_t) {
    return SessionResult::kUnsupported;
}
SessionResult RollbackSession::setDisconnectTimeout(int32_t) {
    return SessionResult::kUnsupported;
}
SessionResult RollbackSession::setDisconnectNotifyStart(int32_t) {
    return SessionResult::kUnsupported;
}

}  // namespace online
