#include "image/bdr_search.hpp"

#include "core/console.hpp"
#include "core/exits.hpp"
#include "image/bdr_locate.hpp"
#include "image/bdr_record.hpp"

namespace vq {

void findRomBdr(Program& program) {
    FlashState& state = program.state;
    state.romBdrFound = 0;
    const RomBdrPlace place = locateRomBdr(program.machine, state.romSize);
    if (place.found == BdrFound::none) return;
    if (place.found == BdrFound::inOtherFile) {
        putLine(program, "!!! ROM BDR FFS GUID Mismatch !!!");
        finish(program, exitFailure);
    }
    const BdrRecord record{place.bytes};  // locateRomBdr answers only records whose fixed part fits
    state.romBdrFound = 1;
    state.romBdr = place.record;
    state.romCarryTable = place.record + record.carryTableOffset();  // may wrap; readers map it with a length
    state.romBdrVolume = place.volume;
    state.romSize = record.romSize();
    state.romBiosSize = record.biosSize();
    state.blockSize = record.blockSize();
    state.smiCommand = record.smiCommand();
}

void findFileBdr(Program& program) {
    FlashState& state = program.state;
    state.fileBdrFound = 0;
    const std::span<u8> image(state.image, state.imageSize);
    const FileBdrPlace place = locateFileBdr(image);
    if (place.found == BdrFound::none) return;
    if (place.found == BdrFound::inOtherFile) {
        putLine(program, "!!! FILE BDR FFS GUID Mismatch !!!");
        finish(program, exitFailure);
    }
    const std::span<u8> from = image.subspan(place.record);
    const BdrRecord record{from};  // locateFileBdr answers only records whose fixed part fits
    state.fileBdrFound = 1;
    state.fileBdr = from.data();
    // The carry table's start is kept only where it lies inside the image.
    state.fileCarryTable = record.carryTableOffset() <= from.size() ? from.data() + record.carryTableOffset() : nullptr;
    state.fileBdrVolume = image.data() + place.volume;
    state.fileRomSize = record.romSize();
    state.fileBiosSize = record.biosSize();
}

}  // namespace vq
