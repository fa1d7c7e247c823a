// Writing a file that takes the place of one that may exist, so that a
// failure never costs the file that was there.
//
// The bytes go into a new file beside the target; only once that file was
// written and closed whole is the target deleted and the new file renamed to
// its name. DOS offers no rename over an existing file, hence the delete
// between the two. On any failure before the delete, the new file is removed
// and the target is as it was. The operations are the five DOS has (create
// new, write, close, delete, rename), so the same code serves there.
#pragma once

#include <span>

#include "core/heap_block.hpp"

namespace vq {

class FileReplacement {
public:
    FileReplacement(Machine& machine, const char* target);

    // Creates the new file; false when none could be created.
    bool create();
    // Writes `bytes` into the new file, closes it and puts it in the target's
    // place. False when any step failed; the new file is then removed, unless
    // the target was already deleted (the new file is then the only whole
    // copy and keeps its own name).
    bool replace(std::span<const u8> bytes);
    // Closes and removes the new file; the target stays as it was.
    void abandon();

private:
    Machine& machine_;
    const char* target_;
    HeapBlock name_;
    File* file_ = nullptr;
    bool exists_ = false;
};

}  // namespace vq
