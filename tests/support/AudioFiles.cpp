/*
 * Builds sound files for tests: an Ogg Vorbis sine tone encoded with libvorbisenc, a file of
 * repeated silent MPEG audio frames, and a fresh temporary folder. writeToneOgg emits the three
 * Vorbis header packets, then feeds samples chunk by chunk, and after each chunk drain moves the
 * finished packets into the Ogg stream and writePages writes the completed pages. An end-of-stream
 * mark and a final flush close the file. Each writer returns false when the file cannot be opened,
 * the encoder cannot be set up or a write comes up short.
 */
#include "tests/support/AudioFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

namespace testsupport {
namespace {

// With `flush` set, ogg_stream_flush forces out any buffered packets as a page even if it is not
// full; otherwise ogg_stream_pageout emits only full pages. Returns false on the first short write
// of a header or body.
bool writePages(std::FILE* file, ogg_stream_state& stream, bool flush) {
    ogg_page page;
    while ((flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) != 0) {
        if (std::fwrite(page.header, 1, page.header_len, file) !=
                static_cast<size_t>(page.header_len) ||
            std::fwrite(page.body, 1, page.body_len, file) != static_cast<size_t>(page.body_len)) {
            return false;
        }
    }
    return true;
}

// Takes each block the analyser has ready, encodes it, passes it through the bitrate manager and
// writes every packet that comes out as full pages, leaving partial pages buffered.
bool drain(std::FILE* file, vorbis_dsp_state& dsp, vorbis_block& block, ogg_stream_state& stream) {
    ogg_packet packet;
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
            ogg_stream_packetin(&stream, &packet);
            if (!writePages(file, stream, false)) return false;
        }
    }
    return true;
}

}  // namespace

bool writeToneOgg(const std::string& path, const ToneSpec& spec) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    vorbis_info info;
    vorbis_info_init(&info);
    // Quality 0.6 VBR; when setup fails, encoding is skipped, but the info and comment are still
    // cleared and the file is closed, so the call returns false.
    bool ok = vorbis_encode_init_vbr(&info, spec.channels, spec.rate, 0.6f) == 0;
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
    if (ok) {
        vorbis_analysis_init(&dsp, &info);
        vorbis_block_init(&dsp, &block);
        ogg_stream_init(&stream, 0x7D0);
        ogg_packet header, commentHeader, codeHeader;
        vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
        ogg_stream_packetin(&stream, &header);
        ogg_stream_packetin(&stream, &commentHeader);
        ogg_stream_packetin(&stream, &codeHeader);
        // Flushing puts the header packets on their own pages, so the audio starts on a fresh
        // page.
        ok = writePages(file, stream, true);

        // At 48,000 Hz, 0.5 seconds gives 24,000 samples: 23 chunks of 1,024, then one of 448.
        long total = std::lround(spec.seconds * spec.rate);
        long done = 0;
        const long chunk = 1024;
        while (ok && done < total) {
            long n = std::min(chunk, total - done);
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            for (long i = 0; i < n; ++i) {
                // Time comes from the absolute sample index, so the phase runs on across chunk
                // boundaries.
                double t = static_cast<double>(done + i) / spec.rate;
                float value = static_cast<float>(
                    spec.amplitude * std::sin(2.0 * std::numbers::pi * spec.frequency * t));
                for (int c = 0; c < spec.channels; ++c) buffer[c][i] = value;
            }
            vorbis_analysis_wrote(&dsp, static_cast<int>(n));
            done += n;
            ok = drain(file, dsp, block, stream);
        }
        // Writing zero samples marks the end of the stream, so the encoder releases its last
        // blocks for the final drain and flush.
        vorbis_analysis_wrote(&dsp, 0);
        ok = ok && drain(file, dsp, block, stream) && writePages(file, stream, true);
        ogg_stream_clear(&stream);
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    // The file is closed even after a failure; success needs both a clean close and a clean
    // encode.
    return std::fclose(file) == 0 && ok;
}

// With `frames` zero or negative, the file stays empty and the call still returns true if closing
// succeeds; 10 frames give 4,170 bytes.
bool writeSilentMp3(const std::string& path, int frames) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    // MPEG-1 layer III, no CRC, 128 kbit/s, 44,100 Hz, no padding, mono:
    // 144 x 128000 / 44100 = 417 bytes a frame. All-zero side information
    // and main data decode to silence.
    std::vector<unsigned char> frame(417, 0);
    frame[0] = 0xFF;
    frame[1] = 0xFB;
    frame[2] = 0x90;
    frame[3] = 0xC0;
    bool ok = true;
    // Stops at the first short write.
    for (int i = 0; i < frames && ok; ++i) {
        ok = std::fwrite(frame.data(), 1, frame.size(), file) == frame.size();
    }
    return std::fclose(file) == 0 && ok;
}

// mkdtemp replaces the trailing XXXXXX in a writable, NUL-terminated copy of the pattern. The base
// is TMPDIR, or /tmp when that is unset. Returns an empty string when the folder cannot be made.
std::string makeTempFolder(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/" + prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) return {};
    return buffer.data();
}

}  // namespace testsupport
