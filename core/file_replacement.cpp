#include "core/file_replacement.hpp"

namespace vq {

namespace {

// "VQSAVE0.TMP" to "VQSAVE9.TMP": 8.3 names, tried in turn, so that a new
// file left by a power cut does not stop the next save.
constexpr char stem[] = "VQSAVE0.TMP";
constexpr u32 stemLength = sizeof stem - 1;
constexpr u32 digitAt = 6;
constexpr u32 tries = 10;

// Length of the target's drive and directory part, separator included.
u32 directoryLength(const char* target) {
    u32 end = 0;
    for (u32 i = 0; target[i] != '\0'; ++i)
        if (target[i] == '/' || target[i] == '\\' || target[i] == ':') end = i + 1;
    return end;
}

}  // namespace

FileReplacement::FileReplacement(Machine& machine, const char* target)
    : machine_(machine), target_(target), name_(machine, directoryLength(target) + stemLength + 1) {}

bool FileReplacement::create() {
    if (!name_) return false;
    char* const name = reinterpret_cast<char*>(name_.data());
    const u32 directory = directoryLength(target_);
    for (u32 i = 0; i < directory; ++i) name[i] = target_[i];
    for (u32 i = 0; i <= stemLength; ++i) name[directory + i] = stem[i];
    for (u32 attempt = 0; attempt < tries; ++attempt) {
        name[directory + digitAt] = static_cast<char>('0' + attempt);
        file_ = machine_.openFile(name, FileMode::createNew);
        if (file_ != nullptr) {
            exists_ = true;
            return true;
        }
    }
    return false;
}

bool FileReplacement::replace(std::span<const u8> bytes) {
    const char* const name = reinterpret_cast<const char*>(name_.data());
    const u32 size = static_cast<u32>(bytes.size());
    const bool written = machine_.writeFile(bytes.data(), 1, size, file_) == size;
    const bool closed = machine_.closeFile(file_);
    file_ = nullptr;
    if (!written || !closed) {
        abandon();
        return false;
    }
    // The delete fails when there is no target yet (nothing to keep) and when
    // the target is no ordinary file; the rename then fails too, as the name
    // is still taken, and the target stays.
    const bool deleted = machine_.removeFile(target_);
    if (machine_.renameFile(name, target_)) {
        exists_ = false;
        return true;
    }
    if (!deleted) abandon();
    return false;
}

void FileReplacement::abandon() {
    if (file_ != nullptr) machine_.closeFile(file_);
    file_ = nullptr;
    if (exists_) machine_.removeFile(reinterpret_cast<const char*>(name_.data()));
    exists_ = false;
}

}  // namespace vq
