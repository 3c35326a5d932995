// Result codes, mode bits and flag values of the FMOD stand-in, with the
// vendor's names and numbers where the game relies on them.
#pragma once

enum FMOD_RESULT : int {
    FMOD_OK = 0,
    FMOD_ERR_CHANNEL_STOLEN = 3,
    FMOD_ERR_FILE_BAD = 13,
    FMOD_ERR_FILE_NOTFOUND = 18,
    FMOD_ERR_FORMAT = 19,
    FMOD_ERR_HEADER_MISMATCH = 20,
    FMOD_ERR_INITIALIZATION = 26,
    FMOD_ERR_INITIALIZED = 27,
    FMOD_ERR_INVALID_HANDLE = 30,
    FMOD_ERR_INVALID_PARAM = 31,
    FMOD_ERR_MEMORY = 38,
    FMOD_ERR_OUTPUT_INIT = 51,
    FMOD_ERR_UNINITIALIZED = 66,
};

// Header version the Studio system is created with and that the low-level
// system reports.
inline constexpr unsigned int FMOD_VERSION = 0x00010508;

using FMOD_MODE = unsigned int;
inline constexpr FMOD_MODE FMOD_DEFAULT = 0x0;
inline constexpr FMOD_MODE FMOD_LOOP_OFF = 0x1;
inline constexpr FMOD_MODE FMOD_LOOP_NORMAL = 0x2;
inline constexpr FMOD_MODE FMOD_2D = 0x8;
inline constexpr FMOD_MODE FMOD_CREATESTREAM = 0x80;

using FMOD_INITFLAGS = unsigned int;
inline constexpr FMOD_INITFLAGS FMOD_INIT_NORMAL = 0x0;
// Streams are decoded ahead by System::update instead of a stream thread.
inline constexpr FMOD_INITFLAGS FMOD_INIT_STREAM_FROM_UPDATE = 0x1;

using FMOD_STUDIO_INITFLAGS = unsigned int;
inline constexpr FMOD_STUDIO_INITFLAGS FMOD_STUDIO_INIT_NORMAL = 0x0;

using FMOD_DEBUG_FLAGS = unsigned int;
inline constexpr FMOD_DEBUG_FLAGS FMOD_DEBUG_LEVEL_NONE = 0x0;

// Only the fields the stand-in reads; passing none is the common case.
struct FMOD_CREATESOUNDEXINFO {
    int cbsize = sizeof(FMOD_CREATESOUNDEXINFO);
};

// Short text of a result, for failure reports.
const char* FMOD_ErrorString(FMOD_RESULT result);
