/*
 * Turns a sound row into interleaved 16-bit tone samples and encodes those samples as an Ogg
 * Vorbis or an MP3 file. toneSamples runs first, and its vector goes unchanged to writeOgg or
 * writeMp3. writeOgg feeds libvorbis in chunks: drainBlocks turns each finished analysis block
 * into packets, and writePages moves the pages those packets complete into the file. VorbisEncoder
 * owns the encoder states, so every early return releases them. writeMp3 encodes the whole vector
 * in one LAME call and flushes, then seeks back to write the tag frame over the start of the file.
 */
#include "tools/reskit/SoundWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

#include <lame/lame.h>
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

namespace reskit {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// With flush true, ogg_stream_flush also emits a page that is not full, which puts the header
// packets on pages of their own and ends the stream; otherwise only full pages go out. Returns
// false at the first short write.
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

// Called after every vorbis_analysis_wrote, including the final one with zero frames, so that each
// block the analyser has ready is encoded and its pages written before more input arrives.
bool drainBlocks(std::FILE* file, vorbis_dsp_state& dsp, vorbis_block& block,
                 ogg_stream_state& stream) {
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

// The encoder states of one Ogg Vorbis file, cleared in reverse order.
struct VorbisEncoder {
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
    // Set only after dsp, block and stream are initialised, so a failed vorbis_encode_init_vbr
    // leaves the destructor clearing just info and comment.
    bool started = false;

    VorbisEncoder() {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    // Runs in reverse order of initialisation because block depends on dsp and dsp depends on
    // info.
    ~VorbisEncoder() {
        if (started) {
            ogg_stream_clear(&stream);
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
};

struct LameCloser {
    void operator()(lame_global_flags* flags) const { lame_close(flags); }
};

}  // namespace

// Example: seconds 0.5 and notes 4 give frames 22050 and noteFrames 5512. Notes 0 to 2 have 5512
// frames at 1, 1.25 and 1.5 times the frequency. Note 3 takes the remaining 5514 frames at twice
// the frequency.
std::vector<int16_t> toneSamples(const ResourceEntry& entry) {
    const size_t frames = static_cast<size_t>(std::lround(entry.seconds * kSoundRate));
    const int notes = std::max(entry.notes, 1);
    // Keeps the division safe when there are fewer frames than notes. With zero frames the loop
    // never runs and the vector is empty.
    const size_t noteFrames = std::max<size_t>(frames / notes, 1);
    // 220.5 frames, which is 5 ms at 44100 Hz.
    const double fade = 0.005 * kSoundRate;
    // A major arpeggio climbing an octave every three notes.
    const double steps[3] = {1.0, 1.25, 1.5};
    std::vector<int16_t> samples(frames * kSoundChannels);
    for (size_t i = 0; i < frames; ++i) {
        // Clamping puts any leftover frames of the division into the last note, which is why
        // noteLength is the remainder for that note.
        size_t note = std::min(i / noteFrames, static_cast<size_t>(notes - 1));
        size_t inNote = i - note * noteFrames;
        size_t noteLength =
            note == static_cast<size_t>(notes - 1) ? frames - note * noteFrames : noteFrames;
        double frequency =
            entry.frequency * steps[note % 3] * std::pow(2.0, static_cast<double>(note / 3));
        // Rises linearly over the first 220.5 frames of a note and falls over its last 220.5
        // frames. A note shorter than 441 frames never reaches full level.
        double envelope = std::min({1.0, inNote / fade, (noteLength - inNote) / fade});
        // Peaks at 0.3 of full scale, about 9830. The phase restarts at each note because it
        // follows inNote.
        double value =
            0.3 * envelope * std::sin(2.0 * std::numbers::pi * frequency * inNote / kSoundRate);
        auto sample = static_cast<int16_t>(std::lround(value * 32767.0));
        for (int c = 0; c < kSoundChannels; ++c) samples[i * kSoundChannels + c] = sample;
    }
    return samples;
}

bool writeOgg(const std::string& path, const std::vector<int16_t>& samples, std::string* error) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        *error = "cannot be created";
        return false;
    }
    VorbisEncoder enc;
    // 0.2 is a quality on libvorbis' VBR scale of -0.1 to 1.0.
    if (vorbis_encode_init_vbr(&enc.info, kSoundChannels, kSoundRate, 0.2f) != 0) {
        *error = "the Vorbis encoder refused the format";
        return false;
    }
    vorbis_analysis_init(&enc.dsp, &enc.info);
    vorbis_block_init(&enc.dsp, &enc.block);
    ogg_stream_init(&enc.stream, 0x7E5);
    enc.started = true;
    ogg_packet header, commentHeader, codeHeader;
    // The three headers must enter the stream in this order and before any audio packet.
    vorbis_analysis_headerout(&enc.dsp, &enc.comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&enc.stream, &header);
    ogg_stream_packetin(&enc.stream, &commentHeader);
    ogg_stream_packetin(&enc.stream, &codeHeader);
    bool ok = writePages(file.get(), enc.stream, true);

    // Integer division ignores a trailing sample that does not fill a whole frame.
    const size_t frames = samples.size() / kSoundChannels;
    constexpr size_t kChunk = 4096;
    for (size_t done = 0; ok && done < frames; done += kChunk) {
        size_t count = std::min(kChunk, frames - done);
        float** buffer = vorbis_analysis_buffer(&enc.dsp, static_cast<int>(count));
        for (size_t i = 0; i < count; ++i) {
            for (int c = 0; c < kSoundChannels; ++c) {
                // Dividing by 32768 maps the int16 range into [-1, 1).
                buffer[c][i] = samples[(done + i) * kSoundChannels + c] / 32768.0f;
            }
        }
        vorbis_analysis_wrote(&enc.dsp, static_cast<int>(count));
        ok = drainBlocks(file.get(), enc.dsp, enc.block, enc.stream);
    }
    if (ok) {
        // Writing zero frames marks the end of the stream, so the analyser releases its last
        // blocks; the flush then writes the final partial page.
        vorbis_analysis_wrote(&enc.dsp, 0);
        ok = drainBlocks(file.get(), enc.dsp, enc.block, enc.stream) &&
             writePages(file.get(), enc.stream, true);
    }
    // release() hands the pointer to fclose, so the unique_ptr cannot close the file a second
    // time; fclose also reports buffered writes that failed.
    if (std::fclose(file.release()) != 0) ok = false;
    if (!ok) *error = "write failed";
    return ok;
}

// The encoder is set up before the file is opened, so a refused format creates no file.
bool writeMp3(const std::string& path, const std::vector<int16_t>& samples, std::string* error) {
    std::unique_ptr<lame_global_flags, LameCloser> lame(lame_init());
    if (!lame) {
        *error = "the MP3 encoder could not be started";
        return false;
    }
    lame_set_in_samplerate(lame.get(), kSoundRate);
    lame_set_out_samplerate(lame.get(), kSoundRate);
    lame_set_num_channels(lame.get(), kSoundChannels);
    // 96 kbit/s is a constant bitrate; 5 is mid-range on LAME's scale, where 0 is best and 9
    // fastest.
    lame_set_brate(lame.get(), 96);
    lame_set_quality(lame.get(), 5);
    // The "Info" tag at the start carries the encoder delay and padding, so
    // that decoders play exactly the samples given.
    lame_set_bWriteVbrTag(lame.get(), 1);
    if (lame_init_params(lame.get()) < 0) {
        *error = "the MP3 encoder refused the format";
        return false;
    }
    File file(std::fopen(path.c_str(), "wb+"));
    if (!file) {
        *error = "cannot be created";
        return false;
    }
    const int frames = static_cast<int>(samples.size() / kSoundChannels);
    // Sized to LAME's worst case for one encode call, e.g. 1 s (44100 frames) gives 62325 bytes.
    // The same buffer serves the flush and the tag frame.
    std::vector<unsigned char> buffer(static_cast<size_t>(1.25 * frames + 7200));
    // lame_encode_buffer_interleaved takes a non-const pointer but does not write through it.
    int bytes =
        lame_encode_buffer_interleaved(lame.get(), const_cast<short*>(samples.data()), frames,
                                       buffer.data(), static_cast<int>(buffer.size()));
    bool ok = bytes >= 0 &&
              std::fwrite(buffer.data(), 1, bytes, file.get()) == static_cast<size_t>(bytes);
    if (ok) {
        bytes = lame_encode_flush(lame.get(), buffer.data(), static_cast<int>(buffer.size()));
        ok = bytes >= 0 &&
             std::fwrite(buffer.data(), 1, bytes, file.get()) == static_cast<size_t>(bytes);
    }
    if (ok) {
        // LAME returns the size the tag frame needs even when that size exceeds the buffer, hence
        // the check. Seeking to 0 overwrites the frame LAME reserved at the start once the tag was
        // enabled.
        size_t tagSize = lame_get_lametag_frame(lame.get(), buffer.data(), buffer.size());
        ok = tagSize <= buffer.size() && std::fseek(file.get(), 0, SEEK_SET) == 0 &&
             std::fwrite(buffer.data(), 1, tagSize, file.get()) == tagSize;
    }
    if (std::fclose(file.release()) != 0) ok = false;
    if (!ok) *error = "write failed";
    return ok;
}

}  // namespace reskit
