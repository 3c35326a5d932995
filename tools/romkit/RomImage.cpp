/*
 * Places program bytes into a caller's ROM image at CPU addresses, records labels and unresolved
 * references, and patches those references in finish. It also writes finished images to disk and
 * fills tile-graphics images from a pixel function. An Assembler is used in this order: db, dw,
 * dwLabel, rel8, label and org in any mix, then one finish once every label exists.
 */
#include "tools/romkit/RomImage.h"

#include <fstream>
#include <stdexcept>

namespace romkit {

// The image is held by reference, so each put writes straight into the caller's vector, which must
// outlive the assembler; base is the CPU address of index 0, origin the first address written.
Assembler::Assembler(std::vector<uint8_t>& image, uint32_t base, uint32_t origin)
    : image_(image), base_(base), pc_(origin) {}

void Assembler::put(uint8_t byte) {
    // The subtraction runs only once pc_ >= base_ holds, so it cannot wrap. Example: base 0x8000
    // with a 0x8000-byte image accepts 0x8000 to 0xFFFF, and 0x10000 throws.
    if (pc_ < base_ || pc_ - base_ >= image_.size()) {
        throw std::runtime_error("romkit: program byte outside its image at address " +
                                 std::to_string(pc_));
    }
    image_[pc_ - base_] = byte;
    ++pc_;
}

Assembler& Assembler::db(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) put(b);
    return *this;
}

Assembler& Assembler::dw(uint16_t word) {
    put(static_cast<uint8_t>(word >> 8));
    put(static_cast<uint8_t>(word));
    return *this;
}

Assembler& Assembler::dwLabel(const std::string& label) {
    // The fixup records where the placeholder starts, before dw writes its two zero bytes, which
    // finish later overwrites.
    fixups_.push_back({label, pc_, false});
    return dw(0);
}

Assembler& Assembler::rel8(const std::string& label) {
    // The fixup points at the offset byte itself; finish counts the branch from the byte after it.
    fixups_.push_back({label, pc_, true});
    put(0);
    return *this;
}

void Assembler::label(const std::string& name) {
    // Duplicates are not rejected; address returns the first match, so the first definition of a
    // name wins.
    labels_.emplace_back(name, pc_);
}

uint32_t Assembler::address(const std::string& name) const {
    for (const auto& [label, at] : labels_) {
        if (label == name) return at;
    }
    throw std::runtime_error("romkit: unknown label " + name);
}

void Assembler::finish() {
    // Forward references resolve here, so every label must have been placed before this call.
    for (const Fixup& f : fixups_) {
        const uint32_t target = address(f.label);
        if (f.relative) {
            // Example: offset byte at 0x8010 and target 0x8005 give 0x8005 - 0x8011 = -12, stored
            // as 0xF4.
            const long offset = static_cast<long>(target) - static_cast<long>(f.at + 1);
            if (offset < -128 || offset > 127) {
                throw std::runtime_error("romkit: branch to " + f.label + " out of range");
            }
            image_[f.at - base_] = static_cast<uint8_t>(offset);
        } else {
            image_[f.at - base_] = static_cast<uint8_t>(target >> 8);
            image_[f.at - base_ + 1] = static_cast<uint8_t>(target);
        }
    }
    // Clearing makes a second finish call patch nothing again.
    fixups_.clear();
}

bool writeRomSet(const std::filesystem::path& folder, const std::vector<RomImage>& images,
                 std::string& error) {
    const std::filesystem::path dir = folder / "resources" / "game";
    std::error_code ec;
    // An existing folder is not an error.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = "cannot create " + dir.string() + ": " + ec.message();
        return false;
    }
    // Stops at the first failed file; files written before it stay on disk.
    for (const RomImage& image : images) {
        const std::filesystem::path path = dir / image.name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.bytes.data()),
                  static_cast<std::streamsize>(image.bytes.size()));
        out.close();
        // Checked after close, since the stream's failure state is sticky; this one test covers a
        // failed open, write or flush.
        if (!out) {
            error = "cannot write " + path.string();
            return false;
        }
    }
    return true;
}

RomImage tileGraphics(const char* name, std::size_t size, int tileBytes, int width,
                      uint8_t (*pixel)(int, int, int)) {
    RomImage rom{name, std::vector<uint8_t>(size, 0)};
    // A remainder shorter than tileBytes stays 0, as do bytes of a tile beyond width * width.
    // Example: 0x8000 bytes of 256-byte 16-wide tiles give 128 fully filled tiles.
    const std::size_t tiles = size / static_cast<std::size_t>(tileBytes);
    for (std::size_t t = 0; t < tiles; ++t) {
        for (int y = 0; y < width; ++y) {
            for (int x = 0; x < width; ++x) {
                rom.bytes[t * static_cast<std::size_t>(tileBytes) +
                          static_cast<std::size_t>(y * width + x)] =
                    pixel(static_cast<int>(t), y, x);
            }
        }
    }
    return rom;
}

}  // namespace romkit
