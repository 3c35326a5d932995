// Time sync of one protocol endpoint: the frame advantages of the last 40
// frames on both sides, from which it recommends how many frames the side
// running ahead should wait.
#pragma once

#include <array>
#include <cstdint>

#include "online/rollback/FrameInput.h"

namespace online {

class TimeSync {
public:
    static constexpr int kFrameWindow = 40;
    static constexpr int kInputWindow = 10;
    static constexpr int kMinFrameAdvantage = 3;
    static constexpr int kMaxFrameAdvantage = 9;

    // Records an input sent while running, with this side's and the peer's
    // frame advantage at that moment.
    void recordFrame(const FrameInput& input, int localAdvantage, int remoteAdvantage);
    // Frames this side should wait (0 to 9).
    int framesToWait();

private:
    std::array<int32_t, kFrameWindow> local_{};
    std::array<int32_t, kFrameWindow> remote_{};
    std::array<FrameInput, kInputWindow> lastInputs_{};
};

}  // namespace online
