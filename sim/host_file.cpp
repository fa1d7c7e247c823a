#include "sim/host_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vsim {

std::FILE* openRegularFileForReading(const char* name) {
    // O_NONBLOCK so that opening a FIFO does not wait for a writer; the type
    // is then judged on what was opened, not on a name that may change.
    const int descriptor = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    struct stat info {};
    const bool usable = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
                        static_cast<unsigned long long>(info.st_size) <= largestReadableFile;
    const int flags = usable ? fcntl(descriptor, F_GETFL) : -1;
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        // The reason the file events record: what kind of thing was refused.
        const int reason = !S_ISREG(info.st_mode) ? (S_ISDIR(info.st_mode) ? EISDIR : ENODEV)
                                                  : usable ? errno : EFBIG;
        close(descriptor);
        errno = reason;
        return nullptr;
    }
    std::FILE* stream = fdopen(descriptor, "rb");
    if (stream == nullptr) close(descriptor);
    return stream;
}

}  // namespace vsim
