// The rollback session's clock on the emulator's clock: the session's
// milliseconds are the runtime clock's seconds since this adapter was built,
// offset so that the clock never reads 0, and its sleeps are the runtime's
// (so a test's manual runtime clock drives the session as well).
#pragma once

#include <cstdint>

#include "online/rollback/RollbackEnvironment.h"

namespace online {

class RuntimeRollbackClock final : public RollbackClock {
public:
    RuntimeRollbackClock();
    uint32_t nowMs() override;
    void sleepMs(uint32_t ms) override;
    static RuntimeRollbackClock& instance();

private:
    double originSeconds_;
};

}  // namespace online
