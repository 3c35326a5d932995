// Placeholder sounds: a tone (or a short rising arpeggio for music) at
// kSoundRate with kSoundChannels channels, written as Ogg Vorbis
// (libvorbisenc) or MPEG-1 layer III (LAME).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/reskit/ResourceTable.h"

namespace reskit {

// Interleaved 16-bit samples of the entry's tone: round(seconds x rate)
// frames, each note faded in and out over 5 ms so that it does not click.
std::vector<int16_t> toneSamples(const ResourceEntry& entry);

// Both return false and say why in `error` when the file cannot be written.
bool writeOgg(const std::string& path, const std::vector<int16_t>& samples, std::string* error);
bool writeMp3(const std::string& path, const std::vector<int16_t>& samples, std::string* error);

}  // namespace reskit
