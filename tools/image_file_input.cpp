/*
 * Reads a whole image file into memory, or returns a one-line refusal instead. stat first checks
 * that the file exists, is regular, and has a size between one byte and the 32-bit limit, all
 * before the file is opened. A read loop then fills a buffer of the size stat gave.
 */
#include "tools/image_file_input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vboard {

namespace {

std::string typeOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "not a regular file";
}

// ENOENT and the permission errors get fixed wording; any other error falls back to the system's
// message.
std::string reason(int error) {
    switch (error) {
        case ENOENT: return "no such file";
        case EACCES:
        case EPERM: return "cannot be read: permission denied";
        default: return std::string("cannot be read: ") + std::strerror(error);
    }
}

ImageFileRead refused(const std::string& name, const std::string& why) { return {{}, name + ": " + why}; }

}  // namespace

ImageFileRead readImageFile(const std::string& name) {
    // The type is looked at before anything is opened: opening a FIFO would
    // wait for a writer that may never come.
    struct stat info {};
    if (stat(name.c_str(), &info) != 0) return refused(name, reason(errno));
    if (S_ISDIR(info.st_mode)) return refused(name, "is a directory, not an image file");
    if (!S_ISREG(info.st_mode)) return refused(name, "is " + typeOf(info.st_mode) + ", not an image file");
    const auto size = static_cast<unsigned long long>(info.st_size);
    if (size == 0) return refused(name, "is empty: an image holds at least one firmware volume");
    if (size > largestImageBytes)
        return refused(name, "holds " + std::to_string(size) +
                                 " bytes: an image holds less than 4 GiB (the flash is mapped below 4 GiB); not read");

    // O_NONBLOCK as well, in case the name was swapped for a FIFO since.
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return refused(name, reason(errno));
    ImageFileRead read;
    // The buffer is sized once from stat, and the loop must fill it exactly.
    read.bytes.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < read.bytes.size()) {
        const ssize_t got = ::read(fd, read.bytes.data() + done, read.bytes.size() - done);
        // A read cut short by a signal is retried rather than taken as an error.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            const int error = got < 0 ? errno : 0;
            close(fd);
            // Zero from read means the file ended before the size stat reported, as when it was
            // shortened while being read; the message says how many bytes arrived.
            if (error == 0) return refused(name, "ended after " + std::to_string(done) + " bytes while being read");
            return refused(name, reason(error));
        }
        done += static_cast<std::size_t>(got);
    }
    close(fd);
    return read;
}

}  // namespace vboard
