// Edition 0.62's search of the flash for its descriptor record: after a valid
// volume without a record, the next candidate lies one volume length lower.
#include <gtest/gtest.h>

#include "image/bdr_search.hpp"
#include "tests/image_fixtures.hpp"
#include "tests/support/board_fixture.hpp"
#include "tests/support/program_body.hpp"

namespace {

vkit::Bdr record() {
    vkit::Bdr bdr;
    bdr.romSize = 0x1000000;
    bdr.biosSize = 0xC00000;
    bdr.blockSize = 0x1000;
    bdr.smiCommand = 0xA7;
    return bdr;
}

// The wrong record 96 KiB below the top lies inside the top volume's length
// below it and is never examined; the right one 128 KiB below the top is found.
TEST(Edition62RecordSearch, StepsOneVolumeLengthBelowAVolumeWithoutARecord) {
    vsim::BoardImage image = vtest::presetImage();
    image.chips.at(0) = vtest::steppingFlash(record());
    auto board = vtest::boardFrom(std::move(image));
    vq::FlashState state;
    const vsim::RunResult result = vtest::runBody(*board, [&](vq::Program& program) {
        program.state.romSize = 0x1000000;
        program.state.smiCommand = 0x90;
        vq::findRomBdr(program);
        state = program.state;
    });
    EXPECT_EQ(result.exitCode, 0) << vtest::screenOf(*board);
    ASSERT_EQ(state.romBdrFound, 1);
    EXPECT_EQ(state.romBdrVolume, 0xFFFE0000u);
    EXPECT_EQ(state.romBiosSize, 0xC00000u);
    EXPECT_EQ(state.smiCommand, 0xA7);
}

// A volume stating a length past the top of the address space is searched
// only up to 4 GiB, as in edition 0.65.
TEST(Edition62RecordSearch, AVolumeNearTheTopIsSearchedOnlyUpTo4GiB) {
    vtest::Bytes flash(0x1000000, 0xFF);
    vtest::Bytes volume = vtest::volumeOf({vkit::bdrFile(record())}, 0x10000).bytes;
    volume.resize(0x2000);  // the file sits in the first 8 KiB
    vtest::setVolumeLength(volume, 0x10000);
    vtest::place(flash, 0x1000000 - 0x2000, volume);
    vsim::BoardImage image = vtest::presetImage();
    image.chips.at(0) = flash;
    auto board = vtest::boardFrom(std::move(image));
    vq::FlashState state;
    const vsim::RunResult result = vtest::runBody(*board, [&](vq::Program& program) {
        program.state.romSize = 0x1000000;
        vq::findRomBdr(program);
        state = program.state;
    });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(state.romBdrFound, 1);
    EXPECT_EQ(state.romBdrVolume, 0xFFFFE000u);
    EXPECT_TRUE(board->faults().empty());
}

}  // namespace
