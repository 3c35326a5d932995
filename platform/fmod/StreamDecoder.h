// Decoders of the streamed sound files: Ogg Vorbis through libvorbisfile and
// MPEG audio through libmpg123, both giving interleaved stereo floats at the
// file's own rate.
#pragma once

#include <memory>

#include "platform/fmod/fmod_common.h"

namespace FMOD::standin {

class StreamDecoder {
public:
    virtual ~StreamDecoder() = default;

    int rate() const { return rate_; }

    // Decodes up to `frames` stereo frames into `out` (2 x frames floats).
    // Returns the frames written; 0 at the end of the file or on a decoding
    // error the file cannot be read past.
    virtual long read(float* out, long frames) = 0;

    // Goes back to the first frame; false when the file cannot seek.
    virtual bool rewind() = 0;

protected:
    int rate_ = 0;
};

// Opens `path` and picks the decoder from the file's first bytes (the
// extension decides only for MPEG audio without a recognisable start).
// FMOD_ERR_FILE_NOTFOUND when there is no such file, FMOD_ERR_FORMAT when it
// is neither format or its header is broken.
FMOD_RESULT openStreamDecoder(const char* path, std::unique_ptr<StreamDecoder>& decoder);

}  // namespace FMOD::standin
