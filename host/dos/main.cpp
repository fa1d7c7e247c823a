// VELQUARD.EXE and VELQ62.EXE: the 32-bit part's entry. The start-up has
// loaded this image into extended memory and switched to flat protected
// mode; here the runtime gets its heap, the command line is split as a DOS C
// runtime splits it, and the program runs on the DOS machine.
#include <cstring>

#include "driver/velquard.hpp"
#include "host/dos/command_tail.hpp"
#include "host/dos/dos_machine.hpp"
#include "host/dos/runtime.hpp"

extern "C" [[noreturn]] void velquardDosStart(const vqdos::BootInfo* boot) {
    vqdos::DosMachine& machine = vqdos::startHost(*boot);

    const std::string_view path = vqdos::programPath(*boot);
    static char programName[128];
    const std::size_t nameBytes = path.size() < sizeof programName - 1 ? path.size() : sizeof programName - 1;
    std::memcpy(programName, path.data(), nameBytes);

    // The tail at PSP offset 80h holds at most 127 characters, so at most 64 words.
    const std::span<const unsigned char> tail(reinterpret_cast<const unsigned char*>(boot->psp + 0x80), 0x80);
    static char storage[256];
    static const char* arguments[65];
    arguments[0] = programName;
    const std::size_t words =
        vqdos::splitCommandTail(tail, storage, std::span<const char*>(arguments + 1, 64));
    vq::velquardMain(machine, static_cast<int>(words + 1), arguments);
}
