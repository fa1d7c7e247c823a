/*
 * Sends the flash service's requests through the one FlashRequest block held in the state, each
 * with the command byte `smiCommand`. serviceProbe heads its request with probeTag and, on a
 * handshake answer, picks the service tag that send then stamps on every read, erase, write,
 * begin, end and notify. Each of those writes only its own fields through a small filler before
 * the SMI call, and only the probe looks at an answer.
 */
#include "service/flash_requests.hpp"

#include "service/flash_request.hpp"
#include "service/handshake.hpp"
#include "service/smi_call.hpp"

namespace vq {

namespace {

// Heads a request with the service tag and its code, lets `fill` set its
// own fields, and sends it.
template <typename Fill>
void send(Program& program, RequestCode code, Fill fill) {
    // With no block allocated, the request is dropped without a sign; it shows only when the flash
    // is read back.
    if (program.state.request == nullptr) return;
    FlashRequest request(program.state.request);
    request.setTag(program.state.serviceTag);
    request.setSubcode(code);
    fill(request);
    smiCall(program, program.state.smiCommand, 0, program.state.request);
}

// Begin, end and notify set no field, so address, length and buffer keep what the last request or
// answer left there.
void sendBare(Program& program, RequestCode code) {
    send(program, code, [](FlashRequest&) {});
}

}  // namespace

bool serviceProbe(Program& program) {
    if (program.state.request == nullptr) return false;
    FlashRequest request(program.state.request);
    // Every other field is still zero from the allocation, as the service expects.
    request.setTag(probeTag);
    request.setSubcode(RequestCode::probe);
    smiCall(program, program.state.smiCommand, 0, program.state.request);
    // A non-zero error rejects the probe whatever the status holds, and serviceTag is then left as
    // it was.
    if (request.error() != 0) return false;
    if (request.status() == firstHandshake) {
        program.state.serviceTag = firstServiceTag;
        return true;
    }
    if (request.status() == secondHandshake) {
        program.state.serviceTag = secondServiceTag;
        return true;
    }
    return false;
}

void serviceRead(Program& program, u32 flashAddress, u8* buffer, u32 length) {
    // The firmware reaches the buffer by its physical address, not by the program's pointer.
    const u32 bufferAddress = program.machine.physicalAddress(buffer);
    send(program, RequestCode::read, [&](FlashRequest& r) {
        r.setAddress(flashAddress);
        r.setLength(length);
        r.setBuffer(bufferAddress);
    });
}

void serviceErase(Program& program, u32 flashAddress, u32 length) {
    send(program, RequestCode::erase, [&](FlashRequest& r) {
        r.setAddress(flashAddress);
        r.setLength(length);
    });
}

void serviceWrite(Program& program, const u8* buffer, u32 flashAddress, u32 length) {
    const u32 bufferAddress = program.machine.physicalAddress(buffer);
    send(program, RequestCode::write, [&](FlashRequest& r) {
        r.setAddress(flashAddress);
        r.setLength(length);
        r.setBuffer(bufferAddress);
    });
}

void serviceBegin(Program& program) { sendBare(program, RequestCode::begin); }
void serviceEnd(Program& program) { sendBare(program, RequestCode::end); }
void serviceNotify(Program& program) { sendBare(program, RequestCode::notify); }

}  // namespace vq
