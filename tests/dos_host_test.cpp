// The DOS host's pieces that do not need DOS: splitting the command tail,
// finding the program's path in the environment, moving file data through
// the transfer buffer in chunks, and the heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/dos/command_tail.hpp"
#include "host/dos/file_transfer.hpp"
#include "host/dos/heap.hpp"

namespace {

// The PSP's tail for a command line: length byte, characters, carriage return.
std::vector<unsigned char> tail(const std::string& line) {
    std::vector<unsigned char> bytes(128, 0);
    bytes[0] = static_cast<unsigned char>(line.size());
    std::memcpy(bytes.data() + 1, line.data(), line.size());
    bytes[1 + line.size()] = '\r';
    return bytes;
}

std::vector<std::string> split(const std::vector<unsigned char>& bytes, std::size_t storageBytes = 256,
                               std::size_t wordSlots = 64) {
    std::vector<char> storage(storageBytes);
    std::vector<const char*> words(wordSlots);
    const std::size_t count = vqdos::splitCommandTail(bytes, storage, words);
    return {words.begin(), words.begin() + static_cast<std::ptrdiff_t>(count)};
}

using Words = std::vector<std::string>;

TEST(DosCommandTail, SplitsAsADosCRuntime) {
    struct Case {
        std::string line;
        Words words;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {" NEW.ROM /S", {"NEW.ROM", "/S"}},
        {"\tNEW.ROM\t\t/R  /NR ", {"NEW.ROM", "/R", "/NR"}},
        // Backslash options are the utility's own: a backslash before
        // anything but a quote is kept as it is.
        {" A.ROM \\NoId \\NoOemId", {"A.ROM", "\\NoId", "\\NoOemId"}},
        {" C:\\BIOS\\NEW.ROM", {"C:\\BIOS\\NEW.ROM"}},
        // Quotes group and are dropped; an empty pair is an empty word.
        {" \"MY FILE.ROM\" /S", {"MY FILE.ROM", "/S"}},
        {" A\"B C\"D", {"AB CD"}},
        {" \"\" /S", {"", "/S"}},
        {" \"open to the end", {"open to the end"}},
        // Before a quote, backslashes pair up: an odd one makes the quote literal.
        {" a\\\"b", {"a\"b"}},
        {" a\\\\\"b c\"", {"a\\b c"}},
        {" a\\\\\\\"b", {"a\\\"b"}},
        {" trailing\\", {"trailing\\"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split(tail(c.line)), c.words) << "tail: [" << c.line << "]";
}

TEST(DosCommandTail, StopsAtTheCarriageReturnAndTheLengthByte) {
    // What lies past the carriage return is not the command line, even
    // when the length byte claims more.
    std::vector<unsigned char> bytes = tail(" A.ROM /S");
    bytes[0] = 40;
    bytes[11] = 'X';
    bytes[12] = 'Y';
    EXPECT_EQ(split(bytes), (Words{"A.ROM", "/S"}));
    // And a length byte shorter than the text ends it there.
    bytes = tail(" A.ROM /S");
    bytes[0] = 6;
    EXPECT_EQ(split(bytes), (Words{"A.ROM"}));
    // A full tail of 127 characters without a carriage return.
    std::vector<unsigned char> full(128, 'x');
    full[0] = 127;
    EXPECT_EQ(split(full), (Words{std::string(127, 'x')}));
    EXPECT_TRUE(split({}).empty());
}

TEST(DosCommandTail, DropsWhatDoesNotFit) {
    EXPECT_EQ(split(tail(" one two three"), 256, 2), (Words{"one", "two"}));
    // "one\0two\0" needs 8 bytes: with 7 the second word is dropped whole.
    EXPECT_EQ(split(tail(" one two"), 7), (Words{"one"}));
    EXPECT_EQ(split(tail(" one two"), 8), (Words{"one", "two"}));
}

std::vector<unsigned char> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(DosEnvironment, ProgramPathFollowsTheStrings) {
    using namespace std::string_literals;
    struct Case {
        std::string block;
        std::string path;
    } cases[] = {
        {"PATH=C:\\DOS\0COMSPEC=C:\\COMMAND.COM\0\0\x01\0C:\\VELQUARD.EXE\0"s, "C:\\VELQUARD.EXE"},
        {"\0\x01\0A:\\VELQ62.EXE\0"s, "A:\\VELQ62.EXE"},
        {"PATH=C:\\DOS\0\0"s, ""},                           // DOS 2: no count, no path
        {"PATH=C:\\DOS\0\0\0\0C:\\X.EXE\0"s, ""},            // a count of 0
        {"PATH=C:\\DOS\0\0\x01\0C:\\CUT"s, ""},             // no zero before the block ends
        {"PATH=C:\\DOS"s, ""},                               // the strings never end
    };
    for (const Case& c : cases) {
        const std::vector<unsigned char> block = bytesOf(c.block);
        EXPECT_EQ(std::string(vqdos::programPathFromEnvironment(block)), c.path);
    }
}

TEST(DosEnvironment, ItsMemoryControlBlockBoundsTheScan) {
    struct Case {
        std::vector<unsigned char> controlBlock;
        std::size_t bytes;
    } cases[] = {
        {{'M', 0x34, 0x12, 0x10, 0x00}, 0x100},
        {{'Z', 0x34, 0x12, 0x00, 0x08, 0, 0, 0}, 0x8000},
        {{'M', 0x34, 0x12, 0x01, 0x08}, 0x8000},  // more than DOS makes: its 32 KiB at most
        {{'M', 0x34, 0x12, 0x00, 0x00}, 0},
        {{'X', 0x34, 0x12, 0x10, 0x00}, 0},        // not a memory control block
        {{'M', 0x34, 0x12, 0x10}, 0},              // cut short
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(vqdos::environmentBytes(cases[i].controlBlock), cases[i].bytes) << "case " << i;
}

// A DOS file of its own for the chunked transfer: it moves at most `limit`
// bytes in all, fails the call numbered `failAt`, and records the calls.
struct FakeDos {
    std::uint32_t limit = 0xFFFFFFFF;
    int failAt = -1;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
    std::uint32_t done = 0;

    vqdos::ChunkResult operator()(std::uint32_t offset, std::uint32_t bytes) {
        calls.emplace_back(offset, bytes);
        if (static_cast<int>(calls.size()) - 1 == failAt) return {true, 0};
        const std::uint32_t moved = std::min(bytes, limit - done);
        done += moved;
        return {false, moved};
    }
};

TEST(DosFileTransfer, MovesInChunksInOrder) {
    FakeDos dos;
    const vqdos::TransferResult result = vqdos::transferInChunks(70000, 32768, std::ref(dos));
    EXPECT_EQ(result.moved, 70000u);
    EXPECT_FALSE(result.failed);
    using Calls = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    EXPECT_EQ(dos.calls, (Calls{{0, 32768}, {32768, 32768}, {65536, 4464}}));

    FakeDos exact;
    EXPECT_EQ(vqdos::transferInChunks(65536, 32768, std::ref(exact)).moved, 65536u);
    EXPECT_EQ(exact.calls.size(), 2u);
    FakeDos none;
    EXPECT_EQ(vqdos::transferInChunks(0, 32768, std::ref(none)).moved, 0u);
    EXPECT_TRUE(none.calls.empty());
}

TEST(DosFileTransfer, AShortOrFailedChunkEndsTheTransfer) {
    // End of file (or a full disk) or a DOS error: nothing more is asked, and
    // what moved before stays counted.
    struct Case {
        const char* what;
        std::uint32_t limit;
        int failAt;
        std::uint32_t moved;
        bool failed;
        std::size_t calls;
    } cases[] = {
        {"short in the second chunk", 40000, -1, 40000, false, 2},
        {"nothing in the second chunk", 32768, -1, 32768, false, 2},
        {"nothing at all", 0, -1, 0, false, 1},
        {"the second call fails", 0xFFFFFFFF, 1, 32768, true, 2},
        {"the first call fails", 0xFFFFFFFF, 0, 0, true, 1},
    };
    for (const Case& c : cases) {
        FakeDos dos;
        dos.limit = c.limit;
        dos.failAt = c.failAt;
        const vqdos::TransferResult result = vqdos::transferInChunks(100000, 32768, std::ref(dos));
        EXPECT_EQ(result.moved, c.moved) << c.what;
        EXPECT_EQ(result.failed, c.failed) << c.what;
        EXPECT_EQ(dos.calls.size(), c.calls) << c.what;
    }
}

TEST(DosFileTransfer, AnAnswerLargerThanAskedCountsAsAsked) {
    auto boastful = [](std::uint32_t, std::uint32_t bytes) { return vqdos::ChunkResult{false, bytes + 100}; };
    EXPECT_EQ(vqdos::transferInChunks(1000, 300, boastful).moved, 1000u);
}

TEST(DosFileTransfer, ItemBytesRefusesAnOverflowingProduct) {
    std::uint32_t bytes = 7;
    EXPECT_TRUE(vqdos::itemBytes(4096, 4096, bytes));
    EXPECT_EQ(bytes, 16u * 1024 * 1024);
    EXPECT_FALSE(vqdos::itemBytes(65536, 65536, bytes));
}

TEST(DosHeap, BlocksAreAlignedDisjointAndReused) {
    std::vector<unsigned char> memory(4096 + 8);
    vqdos::Heap heap(memory.data() + 3, 4096);  // an unaligned start
    unsigned char* a = heap.allocate(100);
    unsigned char* b = heap.allocate(1);
    unsigned char* c = heap.allocate(200);
    ASSERT_TRUE(a && b && c);
    for (unsigned char* p : {a, b, c}) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
    EXPECT_GE(b, a + 100);
    EXPECT_GE(c, b + 1);
    EXPECT_TRUE(heap.holds(a) && heap.holds(a + 99) && heap.holds(c + 199));
    EXPECT_FALSE(heap.holds(a - 1));
    EXPECT_LT(c + 200, memory.data() + memory.size());

    heap.deallocate(b);
    EXPECT_FALSE(heap.holds(b));
    EXPECT_EQ(heap.allocate(16), b);  // the freed block is the first fit again
    EXPECT_EQ(heap.allocate(0), nullptr);
    heap.deallocate(nullptr);
}

TEST(DosHeap, FreedNeighboursJoinForALargeBlock) {
    std::vector<unsigned char> memory(4096);
    vqdos::Heap heap(memory.data(), memory.size());
    std::vector<unsigned char*> blocks;
    while (unsigned char* p = heap.allocate(480)) blocks.push_back(p);
    ASSERT_GE(blocks.size(), 4u);
    EXPECT_EQ(heap.allocate(1500), nullptr);
    for (unsigned char* p : blocks) heap.deallocate(p);
    // All of it is one free block again: one allocation nearly as large as the heap fits.
    EXPECT_NE(heap.allocate(4096 - 64), nullptr);
    EXPECT_EQ(heap.allocate(4096), nullptr);
}

TEST(DosHeap, AHeapTooSmallForABlockAnswersNothing) {
    std::vector<unsigned char> memory(24);
    vqdos::Heap heap(memory.data(), memory.size());
    EXPECT_EQ(heap.allocate(1), nullptr);
    EXPECT_FALSE(heap.holds(memory.data() + 20));
    // Two headers' worth is the least that holds a block.
    std::vector<unsigned char> least(32);
    vqdos::Heap small(least.data(), least.size());
    EXPECT_NE(small.allocate(16), nullptr);
}

}  // namespace
