#include "platform/files/WholeFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Closes the descriptor however the read ends.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

template <typename Bytes>
ReadStatus readInto(const std::string& path, Bytes& bytes, std::string* why, std::size_t maxBytes) {
    bytes.clear();
    const auto refuse = [&](std::string reason) {
        bytes.clear();
        if (why != nullptr) *why = std::move(reason);
        return ReadStatus::kUnreadable;
    };
    // Non-blocking so that a pipe at the path does not hold the open until a
    // writer comes; a regular file reads the same either way.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (file.fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return ReadStatus::kMissing;
        return refuse(std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return refuse(std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return refuse("it is a folder");
    if (!S_ISREG(info.st_mode)) return refuse("it is not a regular file");
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        return refuse("it is larger than " + std::to_string(maxBytes) + " bytes");
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    // Read to the end rather than to the size seen: the file may grow or
    // shrink meanwhile, and the limit holds for what is really read.
    for (;;) {
        const std::size_t room = maxBytes - bytes.size();
        const std::size_t want = room < kChunk ? room + 1 : kChunk;
        const std::size_t at = bytes.size();
        bytes.resize(at + want);
        const ssize_t got = ::read(file.fd, bytes.data() + at, want);
        if (got < 0) {
            if (errno == EINTR) {
                bytes.resize(at);
                continue;
            }
            return refuse(std::strerror(errno));
        }
        bytes.resize(at + static_cast<std::size_t>(got));
        if (got == 0) return ReadStatus::kRead;
        if (bytes.size() > maxBytes)
            return refuse("it is larger than " + std::to_string(maxBytes) + " bytes");
    }
}

}  // namespace

ReadStatus readWholeFile(const std::string& path, std::string& bytes, std::string* why,
                         std::size_t maxBytes) {
    return readInto(path, bytes, why, maxBytes);
}

ReadStatus readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* why,
                         std::size_t maxBytes) {
    return readInto(path, bytes, why, maxBytes);
}

}  // namespace files
