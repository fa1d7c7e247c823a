// The PM-timer waits. Exact tick counts are checked against a timer that
// moves one tick per access (claimed by the test on a board without ACPI);
// the board's own timer then shows the waits in virtual time.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/pm_timer.hpp"
#include "sim/acpi_registers.hpp"
#include "tests/support/board_fixture.hpp"

namespace {

using vsim::Json;

constexpr vq::u16 eventBlock = 0x1800;

// PM1 status at eventBlock (TMR_STS set by each flip of the timer's top bit,
// as ACPI has it, cleared by writing 1) and the timer at eventBlock + 8.
// Every access is one tick.
struct SteppingTimer {
    // A wait still going this far past its start has run away (a 32-bit
    // timer's status comes only every 2^31 ticks): from then on the status
    // reads set, so that a wrong wait ends and fails instead of spinning.
    static constexpr vq::u64 runaway = vq::u64{1} << 25;

    vq::u64 start;
    vq::u64 ticks;
    vq::u64 mask;
    unsigned topBit;
    vq::u64 flipsAtClear;
    std::vector<vq::u32> reads;  // the timer values answered, in order

    SteppingTimer(vq::u64 from, unsigned bits)
        : start(from), ticks(from), mask(bits == 32 ? 0xFFFFFFFFull : 0xFFFFFFull), topBit(bits - 1),
          flipsAtClear(from >> topBit) {}

    // Elapsed ticks between the first and the last value read, across a wrap.
    vq::u64 elapsed() const { return reads.empty() ? 0 : (reads.back() - vq::u64{reads.front()}) & mask; }
    bool ranAway() const { return ticks - start >= runaway; }
};

std::shared_ptr<SteppingTimer> installSteppingTimer(vsim::VirtualBoard& board, vq::u64 start, unsigned bits) {
    auto timer = std::make_shared<SteppingTimer>(start, bits);
    vsim::PortHandler status;
    status.quiet = true;
    status.read = [timer](vq::u16, unsigned) -> vq::u32 {
        ++timer->ticks;
        return (timer->ticks >> timer->topBit) != timer->flipsAtClear || timer->ranAway() ? 1 : 0;
    };
    status.write = [timer](vq::u16, vq::u32 value, unsigned) {
        if ((value & 1) != 0) timer->flipsAtClear = timer->ticks >> timer->topBit;
    };
    board.claimPorts(eventBlock, 2, "test PM1 status", status);
    vsim::PortHandler value;
    value.quiet = true;
    value.read = [timer](vq::u16, unsigned) -> vq::u32 {
        const auto answer = static_cast<vq::u32>(timer->ticks++ & timer->mask);
        timer->reads.push_back(answer);
        return answer;
    };
    board.claimPorts(eventBlock + 8, 4, "test PM timer", value);
    return timer;
}

vq::Program programWithTimer(vsim::VirtualBoard& board) {
    vq::Program program{board};
    program.state.pm1aEvtPort = eventBlock;
    return program;
}

struct DelayCase {
    const char* name;
    vq::u32 microseconds;
    vq::u64 start;
    unsigned bits;
    vq::u64 ticks;
};

TEST(PlatformDelayUs, WaitsTheTicksOfTheCountRoundedUpAtEitherWidth) {
    const std::vector<DelayCase> cases = {
        {"100 us", 100, 0x1000, 24, 358},
        {"1 us", 1, 0x1000, 24, 4},
        {"0 us", 0, 0x1000, 24, 0},
        {"exact thousandths", 1000, 0x1000, 24, 3579},
        {"across the 24-bit wrap", 100, 0xFFFFFF - 99, 24, 358},
        {"32-bit, across bit 24", 100, 0x00FFFF00, 32, 358},
        {"32-bit, across bit 31", 100, 0x7FFFFF00, 32, 358},
        {"32-bit, across the wrap", 100, 0xFFFFFFFF - 99, 32, 358},
    };
    for (const DelayCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto board = vtest::presetBoard("no-acpi");
        auto timer = installSteppingTimer(*board, c.start, c.bits);
        vq::Program program = programWithTimer(*board);
        vq::delayUs(program, c.microseconds);
        EXPECT_FALSE(timer->ranAway());
        EXPECT_EQ(timer->elapsed(), c.ticks);
    }
}

struct TenthCase {
    const char* name;
    vq::u64 start;
    unsigned bits;
};

TEST(PlatformWaitTenth, Waits357961TicksWhereverTheTimerStands) {
    const std::vector<TenthCase> cases = {
        {"24-bit, no wrap", 0x100, 24},
        {"24-bit, across the wrap", 0xFFFFF0, 24},
        {"32-bit, across the wrap", 0xFFFFFFF0, 32},
        {"32-bit, across bit 24 (no wrap)", 0x00FFFFF0, 32},
    };
    for (const TenthCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto board = vtest::presetBoard("no-acpi");
        auto timer = installSteppingTimer(*board, c.start, c.bits);
        vq::Program program = programWithTimer(*board);
        vq::waitTenth(program);
        EXPECT_EQ(timer->elapsed(), 357961u);
    }
}

TEST(PlatformWaitTenths, CallsWaitTenthThatManyTimes) {
    auto board = vtest::presetBoard("no-acpi");
    auto timer = installSteppingTimer(*board, 0, 24);
    vq::Program program = programWithTimer(*board);
    vq::waitTenths(program, 0);
    EXPECT_TRUE(timer->reads.empty());
    vq::waitTenths(program, 3);
    EXPECT_EQ(timer->reads.size(), 3u * (1 + 357961));  // a start, then one poll per tick
}

TEST(PlatformWaits, WithoutAPm1aEventPortReturnAtOnceAndTouchNoPort) {
    auto board = vtest::presetBoard("no-acpi");
    vq::Program program{*board};
    const vq::u64 before = board->now();
    vq::delayUs(program, 100);
    vq::waitTenth(program);
    vq::waitTenths(program, 10);
    EXPECT_EQ(board->now(), before);
    EXPECT_TRUE(board->log().ofKind("port-read").empty());
    EXPECT_TRUE(board->log().ofKind("port-write").empty());
}

TEST(PlatformWaits, TakeTheirTimeOnTheBoardsTimer) {
    struct Case {
        const char* name;
        Json acpi;
        std::function<void(vq::Program&)> wait;
        vq::u64 nanoseconds;
        unsigned waits;
    };
    const vq::u64 tenth = 357961ull * 1000000000 / vsim::pmTimerHz;  // 100.0018 ms
    const std::vector<Case> cases = {
        {"delayUs 100", Json::object(), [](vq::Program& p) { vq::delayUs(p, 100); }, 100000, 1},
        {"delayUs 100 across the wrap", {{"timerStart", 0xFFFFFF - 100}}, [](vq::Program& p) { vq::delayUs(p, 100); },
         100000, 1},
        {"delayUs 100, 32-bit across bit 24", {{"timerBits", 32}, {"timerStart", "0x00FFFF00"}},
         [](vq::Program& p) { vq::delayUs(p, 100); }, 100000, 1},
        {"delayUs 100, 32-bit across the wrap", {{"timerBits", 32}, {"timerStart", "0xFFFFFFA0"}},
         [](vq::Program& p) { vq::delayUs(p, 100); }, 100000, 1},
        {"waitTenth, 24-bit across the wrap", {{"timerStart", 0xFFFF00}}, [](vq::Program& p) { vq::waitTenth(p); },
         tenth, 1},
        {"waitTenth, 32-bit across the wrap", {{"timerBits", 32}, {"timerStart", "0xFFFFFF00"}},
         [](vq::Program& p) { vq::waitTenth(p); }, tenth, 1},
        {"waitTenths 10", Json::object(), [](vq::Program& p) { vq::waitTenths(p, 10); }, 10 * tenth, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vsim::BoardImage image = vtest::presetImage();
        image.config["acpi"].update(c.acpi);
        auto board = vtest::boardFrom(image);
        vq::Program program{*board};
        program.state.pm1aEvtPort = eventBlock;
        const vq::u64 before = board->now();
        c.wait(program);
        // A port access takes 1 us here, so each wait ends within a few
        // microseconds of its due time.
        const vq::u64 took = board->now() - before;
        EXPECT_GE(took, c.nanoseconds);
        EXPECT_LE(took, c.nanoseconds + 3000ull * c.waits);
    }
}

}  // namespace
