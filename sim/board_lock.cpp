#include "sim/board_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/config.hpp"

namespace vsim {

BoardLock::BoardLock(const std::string& directory) {
    const std::string path = directory + "/" + boardLockFile;
    descriptor_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    // A board in a folder the user may not write to can still be locked
    // through the file made when the board was.
    if (descriptor_ < 0 && (errno == EACCES || errno == EROFS)) descriptor_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor_ < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return;
        throw ConfigError(path + ": the board cannot be locked: " + std::strerror(errno));
    }
    int result;
    do {
        result = flock(descriptor_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        close(descriptor_);
        descriptor_ = -1;
        if (error == EWOULDBLOCK)
            throw ConfigError(directory + ": the board is in use by another run; try again when it has ended");
        throw ConfigError(path + ": the board cannot be locked: " + std::strerror(error));
    }
}

BoardLock::~BoardLock() {
    if (descriptor_ >= 0) close(descriptor_);
}

}  // namespace vsim
