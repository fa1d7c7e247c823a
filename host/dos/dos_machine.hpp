// The machine on DOS: the program's second backend. Ports and the SMI are
// plain IN/OUT in flat protected mode; memory is the identity, linear being
// physical; everything DOS and the PC BIOS do goes through the start-up's
// real-mode gateway.
#pragma once

#include "core/machine.hpp"
#include "host/dos/gateway.hpp"
#include "host/dos/heap.hpp"

namespace vq {

// One open DOS file handle; `failed` remembers a write that did not all land.
struct File {
    u16 handle = 0;
    bool open = false;
    bool failed = false;
};

}  // namespace vq

namespace vqdos {

class DosMachine final : public vq::Machine {
public:
    DosMachine(const BootInfo& boot, Heap& heap) : boot_(boot), heap_(heap) {}

    vq::u8 inPort8(vq::u16 port) override;
    vq::u16 inPort16(vq::u16 port) override;
    vq::u32 inPort32(vq::u16 port) override;
    void outPort8(vq::u16 port, vq::u8 value) override;
    void outPort16(vq::u16 port, vq::u16 value) override;
    void smiOut(const vq::SmiRegisters& registers) override;

    std::span<vq::u8> map(vq::u32 address, vq::u32 length) override;

    vq::u8* allocate(vq::u32 bytes) override;
    void deallocate(vq::u8* block) override;
    vq::u32 physicalAddress(const vq::u8* pointer) override;

    void setVideoMode(vq::u8 mode) override;
    vq::u16 getCursorShape() override;
    void setCursorShape(vq::u16 shape) override;
    void setCursorPosition(vq::u8 row, vq::u8 column) override;

    vq::PciResult pciBios(const vq::PciCall& call) override;
    vq::u8 readKey() override;

    vq::File* openFile(const char* name, vq::FileMode mode) override;
    void seekFile(vq::File* file, vq::SeekOrigin origin) override;
    vq::u32 tellFile(vq::File* file) override;
    vq::u32 readFile(vq::u8* buffer, vq::u32 size, vq::u32 count, vq::File* file) override;
    vq::u32 writeFile(const vq::u8* buffer, vq::u32 size, vq::u32 count, vq::File* file) override;
    bool closeFile(vq::File* file) override;
    bool removeFile(const char* name) override;

protected:
    void endProcess(vq::u8 code) override;
    void spinForever() override;

private:
    RealModeCall call(vq::u8 interrupt, RealModeCall registers);
    RealModeCall dos(RealModeCall registers) { return call(0x21, registers); }
    // Copies a zero-ended name into the transfer buffer; false when it does not fit.
    bool putName(const char* name);

    const BootInfo& boot_;
    Heap& heap_;
    vq::File files_[8]{};
};

// Calls the real-mode interrupt through the start-up's gateway.
RealModeCall realModeCall(const BootInfo& boot, vq::u8 interrupt, RealModeCall registers);

}  // namespace vqdos
