// Sound files made at test time: an Ogg Vorbis sine tone (libvorbisenc) and
// an MPEG audio file of silent frames, for the audio stand-in's tests and
// benchmarks.
#pragma once

#include <string>

namespace testsupport {

struct ToneSpec {
    int rate = 48000;
    int channels = 2;
    double seconds = 0.5;
    double frequency = 440.0;
    // Peak of the sine, as a share of full scale.
    double amplitude = 0.5;
};

// Writes `spec` as an Ogg Vorbis file; false when the file cannot be written.
bool writeToneOgg(const std::string& path, const ToneSpec& spec);

// Writes `frames` MPEG-1 layer III frames (44,100 Hz, mono, 1,152 samples
// each) that decode to silence.
bool writeSilentMp3(const std::string& path, int frames);

// A fresh folder under the system's temporary folder.
std::string makeTempFolder(const std::string& prefix);

}  // namespace testsupport
