#include "driver/image_load.hpp"

#include <algorithm>

#include "core/console.hpp"
#include "core/exits.hpp"
#include "edition/edition.hpp"
#include "service/flash_request.hpp"

namespace vq {

namespace {

// Edition 0.62 writes the values right behind their labels.
constexpr u8 partNameColumn = edition::is62 ? 18 : 33;
constexpr u8 fileNameColumn = edition::is62 ? 24 : 33;

[[noreturn]] void cannotRead(Program& program) {
    putLine(program, "!!! Not able to Read BIOS File Successfully !!!");
    finish(program, exitFailure);
}

}  // namespace

void showFlashType(Program& program) {
    const FlashRequest answer(program.state.request);
    if (answer.namesPart()) {
        putLine(program, "Flash Type   : ");
        putText(program, answer.partName(), program.state.row, partNameColumn, textAttribute);
    } else {
        putLine(program, "!!! Unknown Flash Type !!!");
        finish(program, exitFailure);
    }
}

void loadImage(Program& program) {
    FlashState& state = program.state;
    const char* const name = program.arguments[0];
    File* const file = program.machine.openFile(name, FileMode::read);
    if (file == nullptr) cannotRead(program);
    program.machine.seekFile(file, SeekOrigin::end);
    state.imageSize = program.machine.tellFile(file);
    program.machine.seekFile(file, SeekOrigin::start);
    putLine(program, "Loading BIOS image : ");
    putText(program, name, state.row, fileNameColumn, textAttribute);

    // An empty file has nothing to read; the acceptance rules refuse it for
    // want of a descriptor record.
    if (state.imageSize == 0) {
        program.machine.closeFile(file);
        return;
    }
    state.image = program.machine.allocate(state.imageSize);
    if (state.image == nullptr) {
        program.machine.closeFile(file);
        putLine(program, "!!! Not enough memory !!!");
        finish(program, exitFailure);
    }
    std::fill_n(state.image, state.imageSize, u8{0xFF});
    // A read that stops short would leave 0xFF where the file's end should
    // be, and those bytes would be programmed: the image is refused instead.
    const u32 items = program.machine.readFile(state.image, state.imageSize, 1, file);
    program.machine.closeFile(file);
    if (items != 1) cannotRead(program);
}

}  // namespace vq
