// A bounded FIFO of signed 16-bit samples: pushing onto a full queue drops
// the oldest sample.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace emu {

template <std::size_t Capacity>
class SampleQueue {
public:
    void push(int16_t sample) {
        if (size_ == Capacity) {
            head_ = (head_ + 1) % Capacity;
            --size_;
        }
        data_[(head_ + size_) % Capacity] = sample;
        ++size_;
    }

    // Moves up to `count` samples into `out` and zero-fills the rest.
    void drain(int count, int16_t* out) {
        if (count <= 0 || out == nullptr) return;
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), size_);
        for (std::size_t i = 0; i < n; ++i) out[i] = data_[(head_ + i) % Capacity];
        head_ = (head_ + n) % Capacity;
        size_ -= n;
        std::fill(out + n, out + count, int16_t{0});
    }

    void clear() {
        head_ = 0;
        size_ = 0;
    }
    std::size_t size() const { return size_; }

private:
    std::array<int16_t, Capacity> data_{};
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace emu
