/*
 * Gives the carry-over steps their views of the flash window and the ImageBuffer, bounds reads
 * inside an FFS file, and ends the run with a message when an item cannot be carried whole.
 */
#include "image/carry_sources.hpp"

#include "core/bytes.hpp"
#include "core/console.hpp"
#include "core/exits.hpp"
#include "image/ffs_file.hpp"

namespace vq {

std::span<const u8> romVolume(Program& program) {
    const u32 volume = program.state.romBdrVolume;
    if (!program.state.romBdrFound || volume == 0) return {};
    // The u32 subtraction gives the byte count up to 4 GiB: a volume at 0xFFF00000 maps 0x100000
    // bytes.
    return program.machine.map(volume, 0 - volume);
}

namespace {

std::span<u8> imageFrom(Program& program, u8* at) {
    const FlashState& state = program.state;
    if (!state.fileBdrFound || at == nullptr || state.image == nullptr) return {};
    const std::span<u8> image(state.image, state.imageSize);
    // The pointer's distance from the buffer start is its offset, and the span runs from there to
    // the buffer's end.
    return image.subspan(static_cast<std::size_t>(at - state.image));
}

}  // namespace

std::span<u8> imageRecordBytes(Program& program) { return imageFrom(program, program.state.fileBdr); }
std::span<u8> imageVolume(Program& program) { return imageFrom(program, program.state.fileBdrVolume); }

std::optional<std::span<const u8>> insideFile(std::span<const u8> file, std::size_t from, u64 length) {
    if (!fits(file, 0, FfsFile::headerSize) || !fits(file, 0, fileSize(file))) return std::nullopt;
    const std::span<const u8> whole = file.first(fileSize(file));
    // The u64 length is compared before the size_t cast, and the range is bounded by the file's
    // stated size: a 100-byte file refuses from 90 with length 20.
    if (length > whole.size() || !fits(whole, from, static_cast<std::size_t>(length))) return std::nullopt;
    return whole.subspan(from, static_cast<std::size_t>(length));
}

void refuseImageFile(Program& program) {
    putLine(program, "!!! Not able to Read BIOS File Successfully !!!");
    finish(program, exitFailure);
}

void refuseRomData(Program& program) {
    putLine(program, "!!! Not able to Read ROM Data Successfully !!!");
    finish(program, exitFailure);
}

}  // namespace vq
