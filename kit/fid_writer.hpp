// The firmware identity record ("$FID"), 44 bytes into its file: behind the
// file header and a freeform section named by a subtype GUID.
#pragma once

#include <string>

#include "kit/ffs_writer.hpp"

namespace vkit {

struct Fid {
    u8 version = 4;
    std::string oemId = "VELQRD";        // six characters
    std::string oemTableId = "VQBOARD1"; // eight characters
    Bytes oemData = Bytes(16, 0x5A);
};

inline constexpr std::size_t fidOffsetInFile = 44;

Bytes fidRecord(const Fid& fid);
File fidFile(const Fid& fid);

}  // namespace vkit
