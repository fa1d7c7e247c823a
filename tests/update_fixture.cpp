/*
 * Builds one Update per preset and runs it again under board.json patches. makeUpdate takes the
 * preset's chips, makes the kit's next release from chip 0, lets `shape` alter it, writes it to a
 * file, merges the board's carried data into the expected chip, and lists the blocks that differ.
 * It then runs the update once without patches and keeps the chips and board that run leaves.
 * runWith, runUpdate and changedCodeBlock all read an Update that makeUpdate has filled.
 */
#include "tests/update_fixture.hpp"

#include <algorithm>
#include <stdexcept>

#include "kit/update_images.hpp"
#include "sim/variable_store.hpp"
#include "tests/support/carried_items.hpp"
#include "tests/support/update_run.hpp"

namespace vtest {

std::unique_ptr<Update> makeUpdate(const std::string& preset, const std::function<void(std::vector<u8>&)>& shape) {
    auto u = std::make_unique<Update>();
    u->board = presetImage(preset);
    u->before = u->board.chips;
    const vkit::Bytes image = vkit::updateImage(u->before[0], {});
    u->image.assign(image.begin(), image.end());
    if (shape) shape(u->image);
    u->file = std::make_unique<ImageFile>(u->image);
    u->expected = withBoardData(u->image, u->before[0]);
    // Any differing byte marks its whole block: with 0x10000-byte blocks, a difference at 0x10005
    // records 0x10000.
    for (u32 at = 0; at < flashBytes; at += blockBytes)
        if (!std::equal(u->expected.begin() + at, u->expected.begin() + at + blockBytes, u->before[0].begin() + at))
            u->changed.push_back(at);

    // An empty patch leaves board.json as the preset has it, so this run is the reference that
    // `after` and `clean` record.
    UpdateRun clean = runUpdate(*u, vsim::Json::object());
    if (clean.result.outcome != vsim::Outcome::exit || clean.result.exitCode != 0 || !clean.board->faults().empty())
        throw std::runtime_error("the update without faults did not complete on " + preset + ":\n" + screenOf(*clean.board));
    u->after = chipBytes(*clean.board);
    u->clean = std::move(clean.board);
    return u;
}

UpdateRun runWith(const Update& u, const vsim::Json& patch, const std::vector<std::string>& arguments) {
    vsim::BoardImage image = u.board;
    image.config.merge_patch(patch);
    UpdateRun run{boardFrom(image), {}};
    run.result = runProgram(*run.board, arguments);
    return run;
}

UpdateRun runUpdate(const Update& u, const vsim::Json& patch) { return runWith(u, patch, {u.file->name(), "/NR"}); }

u32 changedCodeBlock(const Update& u) {
    const auto store = vsim::findVariableStore(u.before[0]);
    for (const u32 at : u.changed) {
        // The block counts as the store's when [at, at + blockBytes) overlaps the store's range
        // from volume to end; with no store found nothing is excluded.
        const bool inStore = store && at < store->end && store->volume < at + blockBytes;
        // The topmost block fails the second test, since there at + blockBytes equals flashBytes.
        if (at >= biosBytes && at + blockBytes < flashBytes && !inStore) return at;
    }
    throw std::runtime_error("the update changes no block of code in the BIOS part");
}

}  // namespace vtest
