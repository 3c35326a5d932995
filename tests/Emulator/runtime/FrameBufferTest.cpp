// The triple frame buffer: single-threaded protocol cases and a two-thread
// stress run (meant for the ThreadSanitizer build too).
#include <atomic>
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

#include "Emulator/runtime/FrameBuffer.h"

namespace emu::test {
namespace {

// Writes the value into every element of the buffer the writer currently holds, through the
// buffer's write callback.
void fill(FrameBuffer<uint16_t>& fb, uint16_t value) {
    fb.write([&](uint16_t* p) { std::fill(p, p + fb.elementCount(), value); });
}

// Two frames written before any read: the reader gets only the newer one, and a second read
// returns false without calling its callback because nothing new was published.
TEST(FrameBuffer, ReaderGetsTheNewestOfTwoFrames) {
    FrameBuffer<uint16_t> fb(1);
    ASSERT_TRUE(fb.allocate(256, 240));
    fill(fb, 1);
    fill(fb, 2);
    uint16_t seen = 0;
    EXPECT_TRUE(fb.read([&](const uint16_t* p) { seen = p[0]; }));
    EXPECT_EQ(seen, 2);
    EXPECT_FALSE(fb.read([&](const uint16_t*) { FAIL() << "nothing new to read"; }));
}

// read returns false both before allocation and before the first frame; reset after a frame clears
// the ready flag and sets the last index back to 0.
TEST(FrameBuffer, NothingToReadBeforeTheFirstFrameOrAfterReset) {
    FrameBuffer<uint16_t> fb(1);
    EXPECT_FALSE(fb.read([](const uint16_t*) {}));
    ASSERT_TRUE(fb.allocate(4, 4));
    EXPECT_FALSE(fb.read([](const uint16_t*) {}));
    fill(fb, 3);
    fb.reset();
    EXPECT_FALSE(fb.isReady());
    EXPECT_EQ(fb.lastIndex(), 0);
}

// Writes cycle through indices 0, 1, 2 and back again, and after each write lastIndex names the
// buffer just written: the fourth write (i = 3) uses index 3 % 3 = 0.
TEST(FrameBuffer, WriterCyclesThroughThreeBuffers) {
    FrameBuffer<uint16_t> fb(1);
    ASSERT_TRUE(fb.allocate(2, 2));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(fb.writeIndex(), i % 3);
        fill(fb, static_cast<uint16_t>(i));
        EXPECT_EQ(fb.lastIndex(), i % 3);
    }
}

// release drops the size and any ready frame; after reallocating at 320 wide, the first new frame
// must fill all 320 * 240 = 76800 elements.
TEST(FrameBuffer, ReleaseThenAllocateAnotherSize) {
    FrameBuffer<uint16_t> fb(1);
    ASSERT_TRUE(fb.allocate(256, 240));
    fill(fb, 7);
    fb.release();
    EXPECT_FALSE(fb.isAllocated());
    EXPECT_FALSE(fb.isReady());
    EXPECT_EQ(fb.width(), 0);
    ASSERT_TRUE(fb.allocate(320, 240));
    EXPECT_FALSE(fb.read([](const uint16_t*) {}));  // the old frame is gone
    fill(fb, 9);
    std::size_t count = 0;
    EXPECT_TRUE(fb.read([&](const uint16_t* p) {
        for (std::size_t i = 0; i < fb.elementCount(); ++i) count += p[i] == 9;
    }));
    EXPECT_EQ(count, 320u * 240u);
}

// Zero and negative widths are refused, as is 65536 by 65536, and a refused allocation leaves
// nothing allocated.
TEST(FrameBuffer, ImpossibleSizesAreRefused) {
    FrameBuffer<uint16_t> fb(1);
    EXPECT_FALSE(fb.allocate(0, 240));
    EXPECT_FALSE(fb.allocate(-1, 240));
    EXPECT_FALSE(fb.allocate(65536, 65536));
    EXPECT_FALSE(fb.isAllocated());
}

// The writer thread publishes 20000 frames, each filled with its own number; the reader polls
// until the writer is done, then reads once more.
TEST(FrameBufferStress, ReaderNeverSeesATornFrame) {
    FrameBuffer<uint16_t> fb(1);
    ASSERT_TRUE(fb.allocate(64, 48));
    constexpr int kFrames = 20000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int f = 1; f <= kFrames; ++f) fill(fb, static_cast<uint16_t>(f));
        done = true;
    });
    int torn = 0, outOfRange = 0, reads = 0;
    // A frame whose elements do not all match its first element counts as torn; a first value
    // outside 1..20000 was never written by any frame.
    auto check = [&](const uint16_t* p) {
        const uint16_t v = p[0];
        for (std::size_t i = 1; i < fb.elementCount(); ++i)
            if (p[i] != v) {
                ++torn;
                break;
            }
        if (v < 1 || v > kFrames) ++outOfRange;
        ++reads;
    };
    while (!done) fb.read(check);
    writer.join();
    fb.read(check);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(outOfRange, 0);
    EXPECT_GT(reads, 0);
}

}  // namespace
}  // namespace emu::test
