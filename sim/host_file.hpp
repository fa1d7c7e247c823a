// The board's files are host files; this opens one for the program to read
// the way DOS could: only an ordinary file, and only one whose size a DOS
// file can have.
#pragma once

#include <cstdio>

namespace vsim {

// Below 4 GiB: DOS keeps a file's size and position in 32 bits.
inline constexpr unsigned long long largestReadableFile = 0xFFFFFFFFull;

// The file opened for reading, or nullptr (a failed open) when it is missing,
// not a regular file (a directory, FIFO, socket or device) or 4 GiB or more.
// It never blocks: a FIFO without a writer is refused, not waited for. For a
// file that exists but is refused, `refusal` is set to why, in words.
std::FILE* openRegularFileForReading(const char* name, const char** refusal = nullptr);

}  // namespace vsim
