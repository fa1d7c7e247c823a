// The requests of the flash service client, seen from the firmware side: the
// raw bytes of the request block and the registers at each SMI call, taken by
// a stand-in firmware handler on a command byte of its own.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/bytes.hpp"
#include "service/dual_bios_query.hpp"
#include "service/flash_request.hpp"
#include "service/flash_requests.hpp"
#include "service/handshake.hpp"
#include "tests/support/board_fixture.hpp"
#include "tests/support/program_body.hpp"

namespace {

using vq::u32;
using vq::u8;

// The firmware handler below is registered on this byte, and prepare puts it and smiPort into the
// program state, so each recorded call must carry them in AL and DX.
constexpr u8 testCommand = 0x5A;
constexpr vq::u16 smiPort = 0xB2;

// One SMI call as the firmware saw it.
struct Call {
    vq::SmiRegisters registers;
    std::array<u8, 112> block;
};

// A stand-in firmware that records every call and may answer through `answer`.
struct Firmware {
    std::vector<Call> calls;
    // When empty, the handler only records the call and leaves the block untouched, which the
    // tests use as firmware that does not react.
    std::function<void(vsim::VirtualBoard&, std::span<u8> block)> answer;

    void install(vsim::VirtualBoard& board) {
        board.onSmi(testCommand, "test firmware", [this, &board](const vq::SmiRegisters& r) {
            // EBX carries the physical address of the request block; the ASSERT ends the handler
            // before recording if that address does not map a whole 112-byte block.
            std::span<u8> block = board.firmwareMemory(r.ebx, 112, "test firmware");
            ASSERT_EQ(block.size(), 112u);
            Call call{r, {}};
            std::copy(block.begin(), block.end(), call.block.begin());
            calls.push_back(call);
            if (answer) answer(board, block);
        });
    }
};

// A program whose request block is allocated, filled with `fill`, and sent on the test command byte.
void prepare(vq::Program& p, u8 fill) {
    p.state.smiPort = smiPort;
    p.state.smiCommand = testCommand;
    p.state.request = p.machine.allocate(vq::FlashRequest::size);
    // Filling with a known byte shows which bytes a request writes: every byte it leaves alone
    // keeps `fill`, which is what the expected blocks built by filled() assume.
    std::fill_n(p.state.request, vq::FlashRequest::size, fill);
}

std::array<u8, 112> filled(u8 value) {
    std::array<u8, 112> block;
    block.fill(value);
    return block;
}

// Copies only the four tag characters, not the terminating zero, into bytes 0 to 3.
void setTag(std::array<u8, 112>& block, const char (&tag)[5]) { std::copy_n(tag, 4, block.begin()); }

// ---------------------------------------------------------------- probe

struct ProbeCase {
    const char* name;
    bool answers;
    u32 status;
    u32 error;
    bool accepted;
    // Written as a string and padded to four zero bytes by the test, so "" means the tag was never
    // set.
    const char* serviceTag;  // afterwards; "" while none was chosen
};

class Probe : public testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, SendsBdrWithSubcode0AndAcceptsOnlyAHandshakeWithoutError) {
    const ProbeCase& c = GetParam();
    auto board = vtest::presetBoard();
    Firmware firmware;
    if (c.answers)
        firmware.answer = [&c](vsim::VirtualBoard&, std::span<u8> block) {
            // Status goes at offset 8 and error at offset 12; the probe reads both after the call
            // returns.
            vq::put32(block, 8, c.status);
            vq::put32(block, 12, c.error);
        };
    firmware.install(*board);
    bool accepted = false;
    // Zero-initialized, so a rejected probe must leave p.state.serviceTag as its four zero bytes.
    vq::Tag tag{};
    u32 blockAddress = 0;
    vtest::runBody(*board, [&](vq::Program& p) {
        prepare(p, 0);
        // The address the firmware must find in EBX: the physical address of the request block,
        // not its pointer in the program.
        blockAddress = p.machine.physicalAddress(p.state.request);
        accepted = vq::serviceProbe(p);
        tag = p.state.serviceTag;
    });
    EXPECT_EQ(accepted, c.accepted);
    std::string expectedTag = c.serviceTag;
    expectedTag.resize(4, '\0');  // no tag chosen: still the zero bytes of the start
    EXPECT_EQ(std::string(tag.begin(), tag.end()), expectedTag);
    ASSERT_EQ(firmware.calls.size(), 1u);
    // The block was prepared as zeros, so apart from "$BDR" at offset 0 every byte, including
    // subcode 0 at offset 4, must still be zero.
    std::array<u8, 112> expected = filled(0);
    setTag(expected, "$BDR");
    EXPECT_EQ(firmware.calls[0].block, expected);
    EXPECT_EQ(firmware.calls[0].registers.al, testCommand);
    EXPECT_EQ(firmware.calls[0].registers.dx, smiPort);
    EXPECT_EQ(firmware.calls[0].registers.ebx, blockAddress);
    // ECX stays 0 on the probe and, as Request checks, on every flash request.
    EXPECT_EQ(firmware.calls[0].registers.ecx, 0u);
}

// A probe is accepted only when status equals one of the two handshake values and error is 0. The
// first handshake selects "$QXT" and the second "$QX1". A value one bit away (^ 0x100) is refused,
// and so is a silent firmware, which leaves status at the 0 that prepare wrote.
INSTANTIATE_TEST_SUITE_P(
    Answers, Probe,
    testing::Values(ProbeCase{"FirstHandshakeSelectsQXT", true, vq::firstHandshake, 0, true, "$QXT"},
                    ProbeCase{"SecondHandshakeSelectsQX1", true, vq::secondHandshake, 0, true, "$QX1"},
                    ProbeCase{"FirstHandshakeWithAnErrorFails", true, vq::firstHandshake, 1, false, ""},
                    ProbeCase{"SecondHandshakeWithAnErrorFails", true, vq::secondHandshake, 0x80000000u, false, ""},
                    ProbeCase{"AnotherStatusFails", true, vq::firstHandshake ^ 0x100, 0, false, ""},
                    ProbeCase{"NoReactionFails", false, 0, 0, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- read, erase, write, begin, end, notify

struct RequestCase {
    const char* name;
    // send receives a pointer 0x20 bytes into a 64 KiB allocation, so the address written into the
    // block cannot match the allocation start by chance.
    std::function<void(vq::Program&, u8* buffer)> send;
    u32 subcode;
    bool hasRange;   // address and length set
    bool hasBuffer;  // buffer set
    u32 address;
    u32 length;
};

class Request : public testing::TestWithParam<RequestCase> {};

TEST_P(Request, WritesOnlyItsOwnFieldsUnderTheServiceTag) {
    const RequestCase& c = GetParam();
    auto board = vtest::presetBoard();
    Firmware firmware;
    firmware.install(*board);
    u32 bufferAddress = 0;
    vtest::runBody(*board, [&](vq::Program& p) {
        prepare(p, 0xA5);  // what earlier requests and answers left in the block
        p.state.serviceTag = vq::secondServiceTag;
        u8* buffer = p.machine.allocate(0x10000);
        // Taken from buffer + 0x20, the same pointer handed to send, because that is the address
        // that must appear at offset 24.
        bufferAddress = p.machine.physicalAddress(buffer + 0x20);
        c.send(p, buffer + 0x20);
    });
    ASSERT_EQ(firmware.calls.size(), 1u);
    std::array<u8, 112> expected = filled(0xA5);
    // Each request writes the tag, the subcode at 4, the address at 16 and the length at 20 when
    // it has a range, and the buffer address at 24 when it has one. Status and error at 8 and 12
    // must keep 0xA5, so no request may clear them.
    setTag(expected, "$QX1");
    vq::put32(expected, 4, c.subcode);
    if (c.hasRange) {
        vq::put32(expected, 16, c.address);
        vq::put32(expected, 20, c.length);
    }
    if (c.hasBuffer) vq::put32(expected, 24, bufferAddress);
    EXPECT_EQ(firmware.calls[0].block, expected);
    EXPECT_EQ(firmware.calls[0].registers.al, testCommand);
    EXPECT_EQ(firmware.calls[0].registers.ecx, 0u);
}

// Subcodes: read 4, erase 5, write 6, begin 7, end 8, notify 10. Erase carries a range but no
// buffer; begin, end and notify carry neither, so bytes 16 to 27 keep the fill.
INSTANTIATE_TEST_SUITE_P(
    Requests, Request,
    testing::Values(
        // 64 KiB from the bottom of a 16 MiB flash.
        RequestCase{"Read", [](vq::Program& p, u8* b) { vq::serviceRead(p, 0xFF000000, b, 0x10000); }, 4, true, true,
                    0xFF000000, 0x10000},
        RequestCase{"Erase", [](vq::Program& p, u8*) { vq::serviceErase(p, 0xFFFF0000, 0x10000); }, 5, true, false,
                    0xFFFF0000, 0x10000},
        RequestCase{"Write", [](vq::Program& p, u8* b) { vq::serviceWrite(p, b, 0xFF800000, 0x1000); }, 6, true, true,
                    0xFF800000, 0x1000},
        RequestCase{"Begin", [](vq::Program& p, u8*) { vq::serviceBegin(p); }, 7, false, false, 0, 0},
        RequestCase{"End", [](vq::Program& p, u8*) { vq::serviceEnd(p); }, 8, false, false, 0, 0},
        RequestCase{"Notify", [](vq::Program& p, u8*) { vq::serviceNotify(p); }, 10, false, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- dual-BIOS query

TEST(QueryDualBios, WithoutAnSmiPortSendsNothingAndAnswers0xFF) {
    auto board = vtest::presetBoard();
    u8 answer = 0;
    u8 answered = 0;
    vtest::runBody(*board, [&](vq::Program& p) {
        prepare(p, 0);
        // With the port cleared, queryDualBios must answer 0xFF without any call, and
        // dualBiosAnswered must keep its 0.
        p.state.smiPort = 0;
        answer = vq::queryDualBios(p);
        answered = p.state.dualBiosAnswered;
    });
    EXPECT_EQ(answer, 0xFF);
    EXPECT_EQ(answered, 0);
    EXPECT_TRUE(board->log().ofKind("smi").empty());
}

TEST(QueryDualBios, WithoutARequestBlockSendsNothingAndAnswers0xFF) {
    auto board = vtest::presetBoard();
    u8 answer = 0;
    u8 answered = 0;
    vtest::runBody(*board, [&](vq::Program& p) {
        // prepare is not called, so no request block is allocated, even though the port and
        // command are set.
        p.state.smiPort = smiPort;
        p.state.smiCommand = testCommand;
        answer = vq::queryDualBios(p);
        answered = p.state.dualBiosAnswered;
    });
    EXPECT_EQ(answer, 0xFF);
    EXPECT_EQ(answered, 0);
    EXPECT_TRUE(board->log().ofKind("smi").empty());
}

struct DualBiosCase {
    const char* name;
    bool answers;
    u8 method;
    u8 expectedAnswer;
    u8 expectedAnswered;
};

class QueryDualBiosAnswer : public testing::TestWithParam<DualBiosCase> {};

TEST_P(QueryDualBiosAnswer, SendsRchWithAHeapAnswerByteAndReadsItOnlyWhenStatusIsCleared) {
    const DualBiosCase& c = GetParam();
    auto board = vtest::presetBoard();
    Firmware firmware;
    if (c.answers)
        firmware.answer = [&c](vsim::VirtualBoard& b, std::span<u8> block) {
            // The firmware follows the address at offset 24 to the one-byte answer and checks that
            // it maps exactly one byte.
            std::span<u8> answer = b.firmwareMemory(vq::le32(block, 24), 1, "test firmware");
            ASSERT_EQ(answer.size(), 1u);
            answer[0] = c.method;
            // Clearing status from the 0xFFFFFFFF the query preset is what marks the answer as
            // given.
            vq::put32(block, 8, 0);
        };
    firmware.install(*board);
    u8 answer = 0;
    u8 answered = 0;
    vtest::runBody(*board, [&](vq::Program& p) {
        prepare(p, 0x3C);
        // Set to a service tag on purpose: the expected block below still carries "$RCH", so the
        // query does not send under p.state.serviceTag.
        p.state.serviceTag = vq::firstServiceTag;
        answer = vq::queryDualBios(p);
        answered = p.state.dualBiosAnswered;
    });
    EXPECT_EQ(answer, c.expectedAnswer);
    EXPECT_EQ(answered, c.expectedAnswered);
    ASSERT_EQ(firmware.calls.size(), 1u);
    const std::array<u8, 112>& sent = firmware.calls[0].block;
    std::array<u8, 112> expected = filled(0x3C);
    setTag(expected, "$RCH");
    vq::put32(expected, 4, 1);
    vq::put32(expected, 8, 0xFFFFFFFF);
    vq::put32(expected, 12, 0);
    // The heap address cannot be known in advance, so it is copied from what was sent and then
    // matched against the allocate and free log entries.
    vq::put32(expected, 24, vq::le32(sent, 24));  // the answer byte's heap address, checked below
    EXPECT_EQ(sent, expected);
    // The answer byte is a heap block of its own, set to 0xFF before the call and freed after it.
    const auto allocations = board->log().ofKind("allocate");
    ASSERT_EQ(allocations.size(), 2u);  // the request block, then the answer byte
    EXPECT_EQ((*allocations[1])["bytes"], 1);
    EXPECT_EQ((*allocations[1])["address"], vsim::hex(vq::le32(sent, 24), 8));
    // Exactly one free, of the answer byte; the request block from prepare stays allocated.
    ASSERT_EQ(board->log().ofKind("free").size(), 1u);
    EXPECT_EQ((*board->log().ofKind("free")[0])["address"], vsim::hex(vq::le32(sent, 24), 8));
    EXPECT_TRUE(board->faults().empty());
}

// "AnsweringWith0xFF" gives the same answer as silence but sets dualBiosAnswered to 1, so only
// that flag tells the two apart.
INSTANTIATE_TEST_SUITE_P(Firmware, QueryDualBiosAnswer,
                         testing::Values(DualBiosCase{"Answering", true, 0x02, 0x02, 1},
                                         DualBiosCase{"AnsweringWith0xFF", true, 0xFF, 0xFF, 1},
                                         DualBiosCase{"Silent", false, 0, 0xFF, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the part name

TEST(PartName, EndsAtItsZeroByteOrAtTheEndOfTheBlock) {
    std::array<u8, 112> block{};
    vq::FlashRequest request(block.data());
    // Ten characters, so the terminating zero is copied too, and it ends the name read from offset
    // 40.
    std::copy_n("W25Q128JV", 10, block.begin() + 40);
    EXPECT_EQ(request.partName(), "W25Q128JV");
    std::fill(block.begin() + 40, block.end(), 'N');
    // From offset 40 to the end of the 112-byte block there is room for at most 72 characters.
    EXPECT_EQ(request.partName(), std::string(72, 'N'));  // no zero byte: the name stops with the block
    // A zero in the last byte cuts the name to 71 characters.
    block[111] = 0;
    EXPECT_EQ(request.partName(), std::string(71, 'N'));
}

}  // namespace
