// A board runs one program at a time, as a real machine does: whatever
// changes a board (a run, vboard init) holds the lock on its directory for
// as long as it works on it.
#pragma once

#include <string>

namespace vsim {

// The lock file inside every board directory; it holds nothing.
inline constexpr const char* boardLockFile = "board.lock";

// An advisory lock (flock) on the board directory's lock file, made if it is
// missing. The system drops it when the process ends, however it ends, so a
// run that crashed never blocks the next one. A board that another process
// holds is refused at once with ConfigError naming the directory; a
// directory that does not exist takes no lock (opening the board says why).
class BoardLock {
public:
    explicit BoardLock(const std::string& directory);
    ~BoardLock();
    BoardLock(const BoardLock&) = delete;
    BoardLock& operator=(const BoardLock&) = delete;

private:
    int descriptor_ = -1;
};

}  // namespace vsim
