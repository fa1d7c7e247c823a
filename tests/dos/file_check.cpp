// FILECHK.EXE: the DOS backend's files on a real DOS, behind the real
// start-up. Writes a new file larger than the transfer buffer through
// writeFile, renames it, reads it back in items that straddle the chunks,
// and checks the size, the contents, the end of the file, that a taken name
// is neither created anew nor renamed onto, deleting, the heap's physical
// addresses, and the program's path found after the environment. Exits 0 when all hold, else the number of the first
// check that failed, so the batch's errorlevel names it.
#include <cstring>
#include <string_view>

#include "host/dos/dos_machine.hpp"
#include "host/dos/runtime.hpp"

namespace {

using vq::u32;
using vq::u8;

u8 patternByte(u32 i) { return static_cast<u8>(i * 7 + (i >> 9)); }

}  // namespace

extern "C" [[noreturn]] void velquardDosStart(const vqdos::BootInfo* boot) {
    vq::Machine& m = vqdos::startHost(*boot);

    constexpr u32 bytes = 100000;  // three full chunks of 32 KiB and a part
    u8* const data = m.allocate(bytes);
    u8* const back = m.allocate(bytes + 16);
    if (data == nullptr || back == nullptr) m.exitProgram(10);
    for (u32 i = 0; i < bytes; ++i) data[i] = patternByte(i);

    vq::File* file = m.openFile("NEW.BIN", vq::FileMode::createNew);
    if (file == nullptr) m.exitProgram(11);
    if (m.writeFile(data, 1000, 100, file) != 100) m.exitProgram(12);
    if (!m.closeFile(file)) m.exitProgram(13);
    // A name that is taken is never created anew, nor renamed onto.
    if (m.openFile("NEW.BIN", vq::FileMode::createNew) != nullptr) m.exitProgram(27);
    if (!m.renameFile("NEW.BIN", "CHUNK.BIN")) m.exitProgram(28);
    if (m.openFile("NEW.BIN", vq::FileMode::read) != nullptr) m.exitProgram(29);
    file = m.openFile("OTHER.BIN", vq::FileMode::createNew);
    if (file == nullptr || !m.closeFile(file)) m.exitProgram(30);
    if (m.renameFile("OTHER.BIN", "CHUNK.BIN")) m.exitProgram(31);
    if (!m.removeFile("OTHER.BIN")) m.exitProgram(32);

    file = m.openFile("CHUNK.BIN", vq::FileMode::read);
    if (file == nullptr) m.exitProgram(14);
    m.seekFile(file, vq::SeekOrigin::end);
    if (m.tellFile(file) != bytes) m.exitProgram(15);
    m.seekFile(file, vq::SeekOrigin::start);
    if (m.tellFile(file) != 0) m.exitProgram(16);
    // Items of 30000 bytes: the fourth is cut short by the end of the file,
    // so three whole items are answered.
    std::memset(back, 0, bytes + 16);
    if (m.readFile(back, 30000, 4, file) != 3) m.exitProgram(17);
    if (std::memcmp(back, data, bytes) != 0) m.exitProgram(18);
    if (m.readFile(back, 1, 16, file) != 0) m.exitProgram(19);
    if (!m.closeFile(file)) m.exitProgram(20);

    if (!m.removeFile("CHUNK.BIN")) m.exitProgram(21);
    if (m.openFile("CHUNK.BIN", vq::FileMode::read) != nullptr) m.exitProgram(22);
    if (m.removeFile("CHUNK.BIN")) m.exitProgram(23);

    // Linear is physical: a heap block's address is its pointer; a byte
    // outside every live block has none.
    if (m.physicalAddress(data + 5) != reinterpret_cast<std::uintptr_t>(data) + 5) m.exitProgram(24);
    static u8 notOnTheHeap;
    if (m.physicalAddress(&notOnTheHeap) != 0) m.exitProgram(25);
    m.deallocate(back);
    if (m.physicalAddress(back) != 0) m.exitProgram(26);

    // DOS puts the path it started the program from after the environment.
    const std::string_view path = vqdos::programPath(*boot);
    if (!path.ends_with("\\FILECHK.EXE")) m.exitProgram(33);
    m.exitProgram(0);
}
