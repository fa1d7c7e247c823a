#include "service/dual_bios_query.hpp"

#include "service/flash_request.hpp"
#include "service/smi_call.hpp"

namespace vq {

namespace {
constexpr u32 unanswered = 0xFFFFFFFF;  // the firmware clears it to 0 when it answers
}

u8 queryDualBios(Program& program) {
    FlashState& state = program.state;
    state.dualBiosAnswered = 0;
    if (state.request == nullptr || state.smiPort == 0) return noDualBiosAnswer;
    // The firmware writes its answer into memory of ours, so the byte lives on the heap.
    u8* const answer = program.machine.allocate(1);
    if (answer == nullptr) return noDualBiosAnswer;
    *answer = noDualBiosAnswer;

    FlashRequest request(state.request);
    request.setTag(dualBiosTag);
    request.setStatus(unanswered);
    request.setError(0);
    request.setBuffer(program.machine.physicalAddress(answer));
    request.setSubcode(RequestCode::queryDualBios);
    smiCall(program, state.smiCommand, 0, state.request);

    const bool answered = request.status() == 0;
    const u8 method = answered ? *answer : noDualBiosAnswer;
    state.dualBiosAnswered = answered ? 1 : 0;
    program.machine.deallocate(answer);
    return method;
}

}  // namespace vq
