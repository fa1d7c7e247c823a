#include "sim/pci.hpp"

#include <algorithm>

namespace vsim {

namespace {

// PCI BIOS function codes (in AX) and the answers the board gives.
constexpr u16 findDevice = 0xB102;
constexpr u16 readConfigDword = 0xB10A;
constexpr u16 writeConfigDword = 0xB10D;

PciFunction parseFunction(const Section& s) {
    PciFunction f;
    const u64 bus = s.numberOr("bus", 0, 0xFF);
    const u64 device = s.number("device", 31);
    const u64 function = s.numberOr("function", 0, 7);
    f.bus = static_cast<u8>(bus);
    f.deviceFunction = static_cast<u8>(device * 8 + function);
    const u64 vendorId = s.number("vendorId", 0xFFFE);  // 0xFFFF is "no device"
    const u64 deviceId = s.number("deviceId", 0xFFFF);
    f.dwords[0] = static_cast<u32>(vendorId | (deviceId << 16));
    f.readsFail = s.flagOr("readsFail", false);

    const Json& dwords = s.raw("dwords");
    if (dwords.is_null()) return f;
    if (!dwords.is_object()) s.fail("dwords", "expected an object of register: value");
    for (const auto& [name, value] : dwords.items()) {
        const std::string key = "dwords." + name;
        u64 reg = 0;
        if (!parseNumber(Json(name), reg) || reg > 0xFC || reg % 4 != 0)
            s.fail(key, "expected a register number that is a multiple of 4, from 0x04 to 0xFC");
        if (reg == 0) s.fail(key, "dword 0 holds the IDs; set vendorId and deviceId");
        u64 v = 0;
        if (!parseNumber(value, v) || v > 0xFFFFFFFFull) s.fail(key, "expected a 32-bit unsigned number");
        f.dwords[reg / 4] = static_cast<u32>(v);
    }
    return f;
}

// The power-management controller's dword 0xAC holds the board's settings
// beside the global-reset enable; a program may change that bit only, so it
// must read the dword and write back what it read. A write that changes any
// other bit would change the machine's power behaviour on a real board.
void checkResetControlWrite(VirtualBoard& board, const PciFunction& f, u8 reg, u32 before, u32 after) {
    if (f.vendorId() != pmcVendorId || f.deviceId() != pmcDeviceId || reg != pmcResetControl) return;
    const u32 changed = (before ^ after) & ~pmcGlobalResetEnable;
    if (changed == 0) return;
    board.recordFault("the power-management controller's dword 0xAC was written " + hex(after, 8) + " over " +
                      hex(before, 8) + ": bits " + hex(changed, 8) +
                      " besides the global-reset enable changed (write back what was read)");
}

vq::PciResult serve(VirtualBoard& board, PciBus& bus, const vq::PciCall& call) {
    vq::PciResult result;  // carry set unless a function succeeds
    result.bx = call.bx;
    switch (call.ax) {
        case findDevice: {
            if (call.dx == 0xFFFF) return result;  // no vendor has that ID
            const PciFunction* f = bus.find(call.dx, static_cast<u16>(call.ecx), call.si);
            if (f == nullptr) return result;
            result.carry = false;
            result.bx = f->location();
            return result;
        }
        case readConfigDword:
        case writeConfigDword: {
            if (call.di > 0xFC || call.di % 4 != 0) return result;  // bad register number
            PciFunction* f = bus.at(call.bx);
            result.carry = false;
            if (call.ax == readConfigDword) {
                if (f != nullptr && f->readsFail) {
                    result.carry = true;
                    return result;
                }
                // Nothing answers at an empty location: the bus reads all ones.
                result.ecx = f == nullptr ? 0xFFFFFFFFu : f->dwords[call.di / 4];
            } else if (f != nullptr && call.di != 0) {
                checkResetControlWrite(board, *f, static_cast<u8>(call.di), f->dwords[call.di / 4], call.ecx);
                f->dwords[call.di / 4] = call.ecx;
            }
            return result;
        }
        default:
            return result;  // a function this PCI BIOS does not offer
    }
}

}  // namespace

PciFunction* PciBus::at(u16 location) {
    for (PciFunction& f : functions)
        if (f.location() == location) return &f;
    return nullptr;
}

const PciFunction* PciBus::find(u16 vendorId, u16 deviceId, u16 index) const {
    for (const PciFunction& f : functions) {
        if (f.vendorId() != vendorId || f.deviceId() != deviceId) continue;
        if (index == 0) return &f;
        --index;
    }
    return nullptr;
}

std::shared_ptr<PciBus> installPci(VirtualBoard& board) {
    const Section section = board.config().section("pci");
    auto bus = std::make_shared<PciBus>();
    const std::vector<Section> devices = section.objects("devices");
    for (const Section& device : devices) {
        PciFunction f = parseFunction(device);
        if (bus->at(f.location()) != nullptr)
            device.fail("device", "two devices at bus " + std::to_string(f.bus) + ", device and function " +
                                      hex(f.deviceFunction, 2));
        bus->functions.push_back(f);
    }
    std::sort(bus->functions.begin(), bus->functions.end(),
              [](const PciFunction& a, const PciFunction& b) { return a.location() < b.location(); });
    if (section.flagOr("bios", true))
        board.setPciBios([&board, bus](const vq::PciCall& call) { return serve(board, *bus, call); });
    return bus;
}

}  // namespace vsim
