#include "platform/files/AtomicFile.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace atomicfile {
namespace {

// A temporary file this much older than now is stale even when the process id
// in its name is alive again (ids are reused).
constexpr time_t kStaleAfterSeconds = 60;
constexpr std::size_t kRandomLength = 6;

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool writeAll(int fd, std::span<const uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            if (wrote == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// The rename is durable only once the folder's entry reaches the disk. Some
// file systems refuse fsync on a folder; the file itself is already safe then.
void flushFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool isAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The writer's process id from a temporary file's name; 0 when it has none.
pid_t writerOf(std::string_view fileName) {
    if (!isTemporaryName(fileName)) return 0;
    const std::size_t marker = fileName.rfind(kTemporaryMarker);
    const std::string_view digits =
        fileName.substr(marker + kTemporaryMarker.size(),
                        fileName.size() - kRandomLength - 1 - marker - kTemporaryMarker.size());
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    return ec == std::errc() && end == digits.data() + digits.size() ? pid : 0;
}

bool processAlive(pid_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// Removes `path` when it is a stale temporary file (see the header).
bool removeIfStale(const std::string& path, std::string_view fileName) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const bool old = std::time(nullptr) - info.st_mtime > kStaleAfterSeconds;
    if (!old && processAlive(writerOf(fileName))) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool removed = false;
    // A writer holds the lock until its rename: a free lock means nobody will
    // rename this file any more.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) removed = ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

// Writes `bytes` to a new temporary file beside `path` (see the header),
// flushed to the disk with permission bits `mode`, and holds its lock. Returns
// the open file, or -1 with errno and `error` set and nothing left behind.
int writeTemporary(const std::string& path, std::span<const uint8_t> bytes, mode_t mode,
                   std::string& temp, std::string* error) {
    temp = path + std::string(kTemporaryMarker) + std::to_string(::getpid()) + "-" +
           std::string(kRandomLength, 'X');
    int fd = -1;
    auto fail = [&](const std::string& what) {
        if (error != nullptr) *error = what + ": " + std::strerror(errno);
        const int saved = errno;
        if (fd >= 0) {
            ::unlink(temp.c_str());
            ::close(fd);
        }
        errno = saved;
        return -1;
    };
    if (path.empty() || path.back() == '/') {
        errno = EISDIR;
        return fail("cannot write \"" + path + "\"");
    }
    fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return fail("cannot create a temporary file for " + path);
    // Held until the rename is done (closing the file releases it).
    if (::flock(fd, LOCK_EX) != 0) return fail("cannot lock " + temp);
    if (!writeAll(fd, bytes)) return fail("cannot write " + temp);
    // The data reaches the disk before a name points at it.
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return fail("cannot flush " + temp);
    return fd;
}

// Drops the temporary file after a failed last step, keeping errno.
bool dropTemporary(int fd, const std::string& temp, const std::string& what, std::string* error) {
    const int saved = errno;
    if (error != nullptr) *error = what + ": " + std::strerror(saved);
    ::unlink(temp.c_str());
    ::close(fd);
    errno = saved;
    return false;
}

}  // namespace

bool writeFile(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
    struct stat existing {};
    const mode_t mode = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
                            ? existing.st_mode & 07777
                            : 0644;
    std::string temp;
    const int fd = writeTemporary(path, bytes, mode, temp, error);
    if (fd < 0) return false;
    if (::rename(temp.c_str(), path.c_str()) != 0)
        return dropTemporary(fd, temp, "cannot replace " + path, error);
    ::close(fd);
    flushFolder(folderOf(path));
    return true;
}

std::string writeNewFile(const std::string& path, std::string_view bytes, std::string* error) {
    std::string temp;
    const int fd = writeTemporary(
        path,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
        0644, temp, error);
    if (fd < 0) return {};
    // A hard link never replaces a file: a name taken meanwhile (another
    // process keeping its own copy) moves on to the next number.
    for (int number = 1; number <= kMaxNumberedName; ++number) {
        std::string name = number == 1 ? path : path + "." + std::to_string(number);
        if (::link(temp.c_str(), name.c_str()) == 0) {
            ::unlink(temp.c_str());
            ::close(fd);
            flushFolder(folderOf(path));
            return name;
        }
        if (errno != EEXIST) {
            dropTemporary(fd, temp, "cannot create " + name, error);
            return {};
        }
    }
    dropTemporary(fd, temp,
                  "every name from " + path + " to " + path + "." +
                      std::to_string(kMaxNumberedName) + " is taken",
                  error);
    return {};
}

bool writeFile(const std::string& path, std::string_view text, std::string* error) {
    return writeFile(
        path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
        error);
}

std::string systemReason(const std::string& error) {
    const std::size_t colon = error.rfind(": ");
    return colon == std::string::npos ? error : error.substr(colon + 2);
}

bool isTemporaryName(std::string_view fileName) {
    const std::size_t marker = fileName.rfind(kTemporaryMarker);
    if (marker == std::string_view::npos || marker == 0) return false;
    std::string_view rest = fileName.substr(marker + kTemporaryMarker.size());
    // <pid>-<six letters or digits>
    if (rest.size() < kRandomLength + 2 || rest[rest.size() - kRandomLength - 1] != '-')
        return false;
    for (char c : rest.substr(rest.size() - kRandomLength))
        if (!isAlnum(c)) return false;
    const std::string_view digits = rest.substr(0, rest.size() - kRandomLength - 1);
    if (digits.size() > 10) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    return true;
}

int removeStaleTemporaries(const std::string& folder, int depth) {
    if (folder.empty() || depth < 0) return 0;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return 0;
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = prefix + std::string(name);
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            if (depth > 0) removed += removeStaleTemporaries(path, depth - 1);
        } else if (S_ISREG(info.st_mode) && isTemporaryName(name)) {
            if (removeIfStale(path, name)) ++removed;
        }
    }
    ::closedir(dir);
    return removed;
}

}  // namespace atomicfile
