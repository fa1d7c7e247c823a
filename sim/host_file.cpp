#include "sim/host_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vsim {

std::FILE* openRegularFileForReading(const char* name, const char** refusal) {
    // O_NONBLOCK so that opening a FIFO does not wait for a writer; the type
    // is then judged on what was opened, not on a name that may change.
    const int descriptor = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    struct stat info {};
    const char* why = nullptr;
    if (fstat(descriptor, &info) != 0)
        why = "cannot be examined";
    else if (S_ISDIR(info.st_mode))
        why = "a directory, not a file";
    else if (!S_ISREG(info.st_mode))
        why = "not a regular file (a FIFO, socket or device)";
    else if (static_cast<unsigned long long>(info.st_size) > largestReadableFile)
        why = "4 GiB or more, larger than a DOS file can be";
    const int flags = why == nullptr ? fcntl(descriptor, F_GETFL) : -1;
    if (why == nullptr && (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)) why = "cannot be read";
    if (why != nullptr) {
        close(descriptor);
        if (refusal != nullptr) *refusal = why;
        return nullptr;
    }
    std::FILE* stream = fdopen(descriptor, "rb");
    if (stream == nullptr) close(descriptor);
    return stream;
}

}  // namespace vsim
