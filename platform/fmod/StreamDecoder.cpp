/*
 * Opens an audio file for streaming. It sniffs the first bytes to choose an Ogg Vorbis decoder,
 * built on vorbisfile, or an MPEG decoder, built on mpg123, falling back to a .mp3 extension. Both
 * decoders deliver interleaved stereo float frames at the file's own rate through read, doubling a
 * mono channel to both sides, and can rewind to the first frame. On any failure openStreamDecoder
 * leaves the decoder empty and returns an FMOD error code, and FmodSystem resamples what read
 * produces.
 */
#include "platform/fmod/StreamDecoder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include <mpg123.h>
#include <vorbis/vorbisfile.h>

namespace FMOD::standin {
namespace {

class OggDecoder final : public StreamDecoder {
public:
    ~OggDecoder() override {
        if (open_) ov_clear(&file_);
    }

    FMOD_RESULT open(const char* path) {
        if (ov_fopen(path, &file_) != 0) return FMOD_ERR_FORMAT;
        // Set right after ov_fopen succeeds, so the destructor clears the file even when the
        // format check below fails.
        open_ = true;
        vorbis_info* info = ov_info(&file_, -1);
        if (info == nullptr || info->rate <= 0 || info->channels <= 0) return FMOD_ERR_FORMAT;
        rate_ = static_cast<int>(info->rate);
        return FMOD_OK;
    }

    long read(float* out, long frames) override {
        // A hole in the data is reported once and reading goes on; any other
        // error ends the stream.
        for (int attempt = 0; attempt < 8; ++attempt) {
            float** pcm = nullptr;
            int section = 0;
            // Returns frames per channel, with pcm holding one array per channel. Only the first
            // two channels are used.
            long got = ov_read_float(&file_, &pcm, static_cast<int>(frames), &section);
            // At most eight holes in a row are skipped; after that the stream reads as ended.
            if (got == OV_HOLE) continue;
            if (got <= 0) return 0;
            vorbis_info* info = ov_info(&file_, section);
            int channels = info != nullptr ? info->channels : 1;
            const float* left = pcm[0];
            const float* right = channels > 1 ? pcm[1] : pcm[0];
            for (long i = 0; i < got; ++i) {
                out[2 * i] = left[i];
                out[2 * i + 1] = right[i];
            }
            return got;
        }
        return 0;
    }

    bool rewind() override { return ov_pcm_seek(&file_, 0) == 0; }

private:
    OggVorbis_File file_{};
    bool open_ = false;
};

class Mp3Decoder final : public StreamDecoder {
public:
    ~Mp3Decoder() override {
        if (handle_ != nullptr) {
            mpg123_close(handle_);
            mpg123_delete(handle_);
        }
    }

    FMOD_RESULT open(const char* path) {
        int error = MPG123_OK;
        handle_ = mpg123_new(nullptr, &error);
        if (handle_ == nullptr) return FMOD_ERR_MEMORY;
        mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        // Every rate, 16-bit output, so that the file's own rate is kept
        // and the resampler does the rest.
        mpg123_format_none(handle_);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i) {
            mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        }
        if (mpg123_open(handle_, path) != MPG123_OK) return FMOD_ERR_FORMAT;
        return readFormat() ? FMOD_OK : FMOD_ERR_FORMAT;
    }

    long read(float* out, long frames) override {
        long written = 0;
        while (written < frames) {
            // Requested in bytes. done is turned back into whole frames, and a trailing partial
            // frame is ignored.
            size_t wanted = static_cast<size_t>(frames - written) * channels_ * sizeof(int16_t);
            buffer_.resize(wanted / sizeof(int16_t));
            size_t done = 0;
            int result = mpg123_read(handle_, buffer_.data(), wanted, &done);
            long got = static_cast<long>(done / (channels_ * sizeof(int16_t)));
            for (long i = 0; i < got; ++i) {
                float left = buffer_[i * channels_] / 32768.0f;
                float right = channels_ > 1 ? buffer_[i * channels_ + 1] / 32768.0f : left;
                out[2 * (written + i)] = left;
                out[2 * (written + i) + 1] = right;
            }
            written += got;
            // The channel count may change here. Samples already copied used the old count, and
            // the loop reads on with the new one.
            if (result == MPG123_NEW_FORMAT) {
                if (!readFormat()) break;
                continue;
            }
            // MPG123_DONE, an error or an empty read ends this call with whatever frames were
            // gathered.
            if (result != MPG123_OK || got == 0) break;
        }
        return written;
    }

    // mpg123_seek returns the new offset, or a negative error code.
    bool rewind() override { return mpg123_seek(handle_, 0, SEEK_SET) >= 0; }

private:
    // Rate changes inside a file keep the first rate: such files do not
    // occur among the game's sounds, and a wrong pitch is the only effect.
    bool readFormat() {
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK) return false;
        if (rate <= 0 || channels < 1 || channels > 2) return false;
        if (rate_ == 0) rate_ = static_cast<int>(rate);
        channels_ = channels;
        return true;
    }

    mpg123_handle* handle_ = nullptr;
    int channels_ = 2;
    std::vector<int16_t> buffer_;
};

// Only the path is folded to lower case, so the extension must be given in lower case; e.g.
// "SONG.MP3" matches ".mp3".
bool hasExtension(std::string_view path, std::string_view extension) {
    if (path.size() < extension.size()) return false;
    std::string_view tail = path.substr(path.size() - extension.size());
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != extension[i]) return false;
    }
    return true;
}

}  // namespace

FMOD_RESULT openStreamDecoder(const char* path, std::unique_ptr<StreamDecoder>& decoder) {
    // Cleared first, so every failure return leaves no decoder.
    decoder.reset();
    if (path == nullptr || *path == '\0') return FMOD_ERR_FILE_NOTFOUND;
    // This open is only for sniffing; the chosen decoder opens the path again by itself.
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return errno == ENOENT ? FMOD_ERR_FILE_NOTFOUND : FMOD_ERR_FILE_BAD;
    unsigned char head[4] = {};
    size_t got = std::fread(head, 1, sizeof head, file);
    bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (readError) return FMOD_ERR_FILE_BAD;

    bool ogg = got == 4 && std::memcmp(head, "OggS", 4) == 0;
    // An ID3 tag, or an MPEG frame sync of eleven set bits: e.g. FF FB passes, since 0xFB & 0xE0
    // is 0xE0.
    bool mpeg = got >= 3 &&
                (std::memcmp(head, "ID3", 3) == 0 || (head[0] == 0xFF && (head[1] & 0xE0) == 0xE0));
    if (ogg) {
        auto ogg = std::make_unique<OggDecoder>();
        FMOD_RESULT result = ogg->open(path);
        if (result != FMOD_OK) return result;
        decoder = std::move(ogg);
        return FMOD_OK;
    }
    // The extension catches MPEG files that start with neither a tag nor a frame sync.
    if (mpeg || hasExtension(path, ".mp3")) {
        auto mp3 = std::make_unique<Mp3Decoder>();
        FMOD_RESULT result = mp3->open(path);
        if (result != FMOD_OK) return result;
        decoder = std::move(mp3);
        return FMOD_OK;
    }
    return FMOD_ERR_FORMAT;
}

}  // namespace FMOD::standin
