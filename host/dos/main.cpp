// VELQUARD.EXE and VELQ62.EXE: the 32-bit part's entry. The start-up has
// loaded this image into extended memory and switched to flat protected
// mode; here the runtime gets its heap, the command line is split as a DOS C
// runtime splits it, and the program runs on the DOS machine.
#include <cstring>

#include "driver/velquard.hpp"
#include "host/dos/command_tail.hpp"
#include "host/dos/dos_machine.hpp"
#include "host/dos/runtime.hpp"

namespace {

using vqdos::u32;

std::span<const unsigned char> linearBytes(u32 address, u32 bytes) {
    return {reinterpret_cast<const unsigned char*>(address), bytes};
}

}  // namespace

extern "C" [[noreturn]] void velquardDosStart(const vqdos::BootInfo* boot) {
    vqdos::DosMachine& machine = vqdos::startHost(*boot);

    // The environment's segment is at PSP offset 2Ch; the block is at most 32 KiB.
    const std::span<const unsigned char> psp = linearBytes(boot->psp, 256);
    const u32 environment = u32(psp[0x2C] | psp[0x2D] << 8) << 4;
    const std::string_view path =
        environment == 0 ? std::string_view{} : vqdos::programPathFromEnvironment(linearBytes(environment, 0x8000));

    static char programName[128];
    const std::size_t nameBytes = path.size() < sizeof programName - 1 ? path.size() : sizeof programName - 1;
    std::memcpy(programName, path.data(), nameBytes);

    // The tail holds at most 127 characters, so at most 64 words.
    static char storage[256];
    static const char* arguments[65];
    arguments[0] = programName;
    const std::size_t words =
        vqdos::splitCommandTail(psp.subspan(0x80, 0x80), storage, std::span<const char*>(arguments + 1, 64));
    vq::velquardMain(machine, static_cast<int>(words + 1), arguments);
}
