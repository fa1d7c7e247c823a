/*
 * Finds the flash service's anchor and keeps its address and SMI port, sets up the zeroed request
 * block, probes the service, and keeps the sizes its answer carries. Every failure ends the run
 * with a message.
 */
#include "driver/service_start.hpp"

#include <algorithm>
#include <optional>

#include "core/console.hpp"
#include "core/exits.hpp"
#include "service/flash_request.hpp"
#include "service/flash_requests.hpp"
#include "service/service_anchor.hpp"

namespace vq {

namespace {

[[noreturn]] void initiateFailure(Program& program) {
    putLine(program, "!!! SPI Flash initiate failure !!!");
    finish(program, exitFailure);
}

}  // namespace

void startFlashService(Program& program) {
    FlashState& state = program.state;
    const std::optional<ServiceAnchor> anchor = findServiceAnchor(program.machine);
    if (!anchor) initiateFailure(program);
    state.anchor = anchor->address;
    state.smiPort = anchor->smiPort;

    u8* const block = program.machine.allocate(FlashRequest::size);
    if (block == nullptr) {
        putLine(program, "!!! Not enough memory !!!");
        finish(program, exitFailure);
    }
    // Zeroed once, here: the probe relies on it, and no later request clears it.
    std::fill_n(block, FlashRequest::size, u8{0});
    state.request = block;
    state.smiCommand = probeCommand;

    if (!serviceProbe(program)) initiateFailure(program);
    const FlashRequest answer(block);
    // The probe's answer reuses the request fields: buffer holds the flash size, address the BIOS
    // part's size, and length the block size.
    state.romSize = answer.buffer();
    state.romBiosSize = answer.address();
    state.blockSize = answer.length();
}

}  // namespace vq
