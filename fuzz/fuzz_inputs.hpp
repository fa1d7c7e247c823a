// What each fuzz target does with one input. The libFuzzer targets call these,
// and so does the test that replays the committed corpus in ordinary builds.
// Answers are thrown away: a target proves only that no input makes the
// parsers read or write outside their buffers or misbehave.
#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "core/flash_state.hpp"
#include "image/bdr_record.hpp"
#include "image/bdr_search.hpp"
#include "image/ffs_file.hpp"
#include "image/firmware_volume.hpp"
#include "image/region_checksums.hpp"
#include "service/find_tag.hpp"
#include "sim/board_directory.hpp"

namespace vfuzz {

using vq::u8;

// Reads every field of a record and of its tables, so that a view that
// promised more bytes than it holds shows up under the sanitizers.
inline unsigned touchRecord(const vq::BdrRecord& record) {
    unsigned sum = record.marker() + record.recordVersion() + record.utilityVersion() + record.romSize() +
                   record.biosSize() + record.blockSize() + record.recordFlags() + record.year() + record.month() +
                   record.day() + record.smiCommand() + record.regionTableValid() + record.policy() +
                   record.dualBiosMethod() + record.biosRevision() + record.biosId()[7] + record.versionTag()[3] +
                   record.boardData()[31];
    if (const auto table = record.regionTable())
        for (std::size_t i = 0; i < record.regionCount(); ++i) {
            const vq::RegionEntry entry = vq::RegionEntry::in(*table, i);
            sum += entry.regionAddress() + entry.unitSize() + entry.unitCount() + entry.storedChecksum();
        }
    if (const auto table = record.carryTable())
        for (std::size_t i = 0; i < record.carryCount(); ++i) {
            const vq::CarryEntry entry = vq::CarryEntry::in(*table, i);
            sum += entry.areaTag()[3] + entry.areaLength() + entry.areaGuid()[15] + entry.areaFormat()[1];
        }
    return sum;
}

// One volume: its checks, a lookup by a name taken from the input, and the
// checksum repair of the file the lookup found.
inline void volumeWalk(std::span<const u8> data) {
    (void)vq::volumeValid(data);
    std::array<u8, 16> name{};
    std::copy_n(data.begin(), std::min<std::size_t>(data.size(), name.size()), name.begin());
    if (const auto file = vq::findFileByGuid(data, name)) {
        std::vector<u8> copy(data.begin(), data.end());
        vq::fixFileChecksum(std::span<u8>(copy).subspan(*file));
    }
}

inline void imageScan(std::span<const u8> data) { (void)vq::imageVolumesValid(data); }

// A board with a small blank flash: cheap enough to make for every input,
// so that no state (the heap's addresses, the log) piles up across inputs.
inline std::unique_ptr<vsim::VirtualBoard> smallBoard() {
    const vsim::Json config = {{"chips", {{{"size", 0x10000}}}}};
    return vsim::boardFromImage({config, {std::vector<u8>(0x10000, 0xFF)}});
}

// The image record search of a run, on a board, with the image in a heap
// block as the run holds it. A record in a foreign file ends the run.
inline void fileBdr(std::span<const u8> data) {
    const std::unique_ptr<vsim::VirtualBoard> board = smallBoard();
    vsim::runOnBoard(
        *board,
        [&](vq::Machine& machine, int, const char* const*) {
            vq::Program program{machine};
            program.state.image = machine.allocate(static_cast<vq::u32>(data.size()));
            program.state.imageSize = static_cast<vq::u32>(data.size());
            std::copy(data.begin(), data.end(), program.state.image);
            vq::findFileBdr(program);
            if (program.state.fileBdrFound) {
                const std::span<const u8> image(program.state.image, program.state.imageSize);
                (void)touchRecord(*vq::BdrRecord::at(image.subspan(static_cast<std::size_t>(program.state.fileBdr - program.state.image))));
            }
            machine.deallocate(program.state.image);
            machine.exitProgram(0);
        },
        {"fuzz"});
}

// The input is the top of the flash; the record is the input's first "$BDR".
inline void regionChecksums(std::span<const u8> data) {
    std::vector<u8> buffer(data.begin(), data.end());
    const auto tag = vq::findTag(buffer, static_cast<vq::u32>(buffer.size()), "$BDR");
    const std::span<u8> record = std::span<u8>(buffer).subspan(tag.value_or(0));
    if (vq::regionChecksums(buffer, record)) {
        if (const auto view = vq::BdrRecord::at(record)) (void)touchRecord(*view);
    }
}

}  // namespace vfuzz
