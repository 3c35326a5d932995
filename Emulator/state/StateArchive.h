// The save-state archive: one bounded reader or writer over a flat byte
// buffer, used for a whole machine and for each block inside it.
//
// Values are little-endian, each in its own width, one after the other.
// Each CPU and sound-chip block ends on a multiple of 4 bytes counted from
// its own first byte; the padding is skipped, not written, so it keeps what
// the buffer held.
//
// Every access is checked against the buffer's length. The first access
// that would pass the end writes or reads nothing and sets a sticky error
// flag; later accesses do nothing either, and reads yield zero. A block
// therefore describes its fields once, with field(), and the same list
// saves it (saving()) or loads it (loading()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace emu {

// Length of a block of `length` bytes once it is padded to a multiple of 4.
constexpr std::size_t paddedBlockLength(std::size_t length) {
    return (length + 3) & ~std::size_t{3};
}

class StateArchive {
    template <typename T, bool = std::is_enum_v<T>>
    struct Underlying {
        using type = T;
    };
    template <typename T>
    struct Underlying<T, true> {
        using type = std::underlying_type_t<T>;
    };

public:
    // An archive that writes into buffer[0, capacity).
    static StateArchive forSave(uint8_t* buffer, std::size_t capacity) {
        return StateArchive(buffer, buffer, capacity);
    }
    // An archive that reads data[0, size).
    static StateArchive forLoad(const uint8_t* data, std::size_t size) {
        return StateArchive(nullptr, data, data != nullptr ? size : 0);
    }

    bool saving() const { return out_ != nullptr; }
    bool loading() const { return out_ == nullptr; }

    // One field of a block: written when saving, read when loading. Integers
    // take their own width; enums the width of their underlying type.
    template <typename T>
    requires std::is_integral_v<T> || std::is_enum_v<T>
    void field(T& value) {
        using U = std::make_unsigned_t<typename Underlying<T>::type>;
        static_assert(!std::is_same_v<std::remove_cv_t<T>, bool>, "store a bool as a byte");
        if (saving()) {
            putLe(static_cast<uint64_t>(static_cast<U>(value)), sizeof(U));
        } else {
            value = static_cast<T>(static_cast<U>(getLe(sizeof(U))));
        }
    }
    template <typename T, std::size_t N>
    void field(T (&values)[N]) {
        // An index loop: GCC 12 at -O3 takes the range-for's end for a write
        // past the array (a false -Wstringop-overflow).
        for (std::size_t i = 0; i < N; ++i) field(values[i]);
    }
    // A field stored in another width than the member that holds it.
    template <typename Stored, typename T>
    void fieldAs(T& value) {
        Stored v = static_cast<Stored>(value);
        field(v);
        if (loading()) value = static_cast<T>(v);
    }
    // A run of raw bytes (RAM, tables).
    void bytes(void* data, std::size_t n);

    // Direct writes and reads, for code that does not describe fields.
    void putU8(uint8_t v) { putLe(v, 1); }
    void putU16(uint16_t v) { putLe(v, 2); }
    void putU32(uint32_t v) { putLe(v, 4); }
    uint8_t getU8() { return static_cast<uint8_t>(getLe(1)); }
    uint16_t getU16() { return static_cast<uint16_t>(getLe(2)); }
    uint32_t getU32() { return static_cast<uint32_t>(getLe(4)); }

    // True when n more bytes fit or remain; otherwise the archive fails.
    bool room(std::size_t n) {
        const std::size_t pos = position();
        if (ok_ && pos <= size_ && n <= size_ - pos) return true;
        ok_ = false;
        return false;
    }
    // Skips to the next multiple of 4 counted from blockStart (a position()
    // taken at the block's first byte) and returns the block's padded length.
    int32_t endBlock(std::size_t blockStart);

    // Bytes written or read so far; the buffer's capacity or length.
    std::size_t position() const { return static_cast<std::size_t>(cursorByte() - begin_); }
    std::size_t size() const { return size_; }
    std::size_t remaining() const { return position() <= size_ ? size_ - position() : 0; }
    // False once anything was refused, or once a raw cursor (below) was moved
    // past the end.
    bool ok() const { return ok_ && position() <= size_; }
    // Marks the archive failed (a block found its content invalid).
    void fail() { ok_ = false; }

    // The raw position for code that takes the cursor form of a block (the
    // address of a byte pointer it moves past itself). Whoever moves it must
    // have checked room() first; ok() notices a move past the end.
    uint8_t** saveCursor() { return &out_; }
    const uint8_t** loadCursor() { return &in_; }
    const uint8_t* begin() const { return begin_; }

private:
    StateArchive(uint8_t* out, const uint8_t* begin, std::size_t size)
        : out_(out), in_(begin), begin_(begin), size_(size) {}
    const uint8_t* cursorByte() const { return out_ != nullptr ? out_ : in_; }
    // Inline: every field of every block passes through these, and with the
    // width known at the call they compile to one bounds check and one store
    // or load.
    void putLe(uint64_t v, std::size_t width) {
        if (!saving()) {
            ok_ = false;
            return;
        }
        if (!room(width)) return;
        for (std::size_t i = 0; i < width; ++i) *out_++ = static_cast<uint8_t>(v >> (8 * i));
    }
    uint64_t getLe(std::size_t width) {
        if (saving()) {
            ok_ = false;
            return 0;
        }
        if (!room(width)) return 0;
        uint64_t v = 0;
        for (std::size_t i = 0; i < width; ++i) v |= static_cast<uint64_t>(*in_++) << (8 * i);
        return v;
    }

    uint8_t* out_;       // write position; null for a reading archive
    const uint8_t* in_;  // read position (unused when writing)
    const uint8_t* begin_;
    std::size_t size_;
    bool ok_ = true;
};

}  // namespace emu
