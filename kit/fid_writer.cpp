/*
 * Serializes the firmware identity record and wraps it in a freeform file whose one section is
 * named by the file's own GUID. The record is 71 bytes plus the OEM data, whose length is stored
 * at offset 67.
 */
#include "kit/fid_writer.hpp"

#include <stdexcept>

#include "core/bytes.hpp"
#include "kit/text_field.hpp"

namespace vkit {

namespace {

constexpr std::size_t oemIdAt = 53;
constexpr std::size_t oemTableIdAt = 59;
constexpr std::size_t oemDataLengthAt = 67;
constexpr std::size_t oemDataAt = 71;

}  // namespace

Bytes fidRecord(const Fid& fid) {
    // Zero-filled, so bytes 5 to 52 and any unset field stay zero.
    Bytes record(oemDataAt + fid.oemData.size(), 0);
    record[0] = '$';
    record[1] = 'F';
    record[2] = 'I';
    record[3] = 'D';
    record[4] = fid.version;
    putText(record, oemIdAt, fid.oemId, 6, "OEM identifier");
    putText(record, oemTableIdAt, fid.oemTableId, 8, "OEM table identifier");
    vq::put32(record, oemDataLengthAt, static_cast<u32>(fid.oemData.size()));
    std::copy(fid.oemData.begin(), fid.oemData.end(), record.begin() + oemDataAt);
    return record;
}

// Built without the checksum attribute; carry_flash sets it afterwards where the parts ask for it.
File fidFile(const Fid& fid) {
    return {.name = fidFileName, .type = fileTypeFreeform, .checksummed = false,
            .body = subtypeGuidSection(fidFileName, fidRecord(fid))};
}

}  // namespace vkit
