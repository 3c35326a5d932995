// Building blocks of the synthetic ROM sets: an image of fixed size, a tiny
// assembler for the 8-bit Motorola/Hitachi processors (bytes with labels and
// forward references, no mnemonics) and the writer that puts a set under
// <folder>/resources/game/.
//
// The programs are written as byte tables with the mnemonic in a comment;
// the assembler only places bytes, resolves 16-bit absolute references and
// 8-bit relative branches, and fails loudly on an out-of-range branch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace romkit {

struct RomImage {
    std::string name;            // file name under resources/game/
    std::vector<uint8_t> bytes;  // exactly the image size
};

// A program placed into an image whose first byte sits at CPU address base.
class Assembler {
public:
    Assembler(std::vector<uint8_t>& image, uint32_t base, uint32_t origin);

    uint32_t here() const { return pc_; }
    // Moves the output to another CPU address.
    void org(uint32_t address) { pc_ = address; }
    // Raw bytes at the current address.
    Assembler& db(std::initializer_list<uint8_t> bytes);
    // A big-endian 16-bit word.
    Assembler& dw(uint16_t word);
    // A big-endian 16-bit word holding a label's address (resolved by finish).
    Assembler& dwLabel(const std::string& label);
    // An 8-bit relative offset to a label, counted from the next byte.
    Assembler& rel8(const std::string& label);
    void label(const std::string& name);
    uint32_t address(const std::string& name) const;
    // Resolves every reference; throws std::runtime_error for an unknown label
    // or a branch out of range.
    void finish();

private:
    void put(uint8_t byte);

    std::vector<uint8_t>& image_;
    uint32_t base_;
    uint32_t pc_;
    std::vector<std::pair<std::string, uint32_t>> labels_;
    struct Fixup {
        std::string label;
        uint32_t at;
        bool relative;
    };
    std::vector<Fixup> fixups_;
};

// An image of size bytes of square tiles, tileBytes bytes each, whose rows of
// width pixels hold pixel(tile, y, x), one byte a pixel.
RomImage tileGraphics(const char* name, std::size_t size, int tileBytes, int width,
                      uint8_t (*pixel)(int, int, int));

// Writes every image to <folder>/resources/game/<name>, creating the folders.
// Returns false and sets error when a file cannot be written completely.
bool writeRomSet(const std::filesystem::path& folder, const std::vector<RomImage>& images,
                 std::string& error);

}  // namespace romkit
