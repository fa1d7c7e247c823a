// Reading SLP_TYPa from the "_S5_" package in each AML encoding, and the
// bytes around it that must not be mistaken for one.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/sleep_type.hpp"

namespace {

using Bytes = std::vector<vq::u8>;

// Name (_S5, <package>)
Bytes named(const Bytes& package) {
    // Emits the NameOp byte and the name _S5_, then appends the package unchanged, so each case
    // spells out only its package encoding.
    Bytes aml = {0x08, '_', 'S', '5', '_'};
    for (vq::u8 byte : package) aml.push_back(byte);
    return aml;
}

struct Case {
    const char* name;
    Bytes aml;
    // The expected first element, or nullopt where no sleep type may be read from the bytes.
    std::optional<vq::u8> type;
};

TEST(PlatformSleepType, FirstElementOfTheS5PackageInEachEncoding) {
    // In the two-byte PkgLength case, lead byte 0x48 has top bits 01, so one more byte follows;
    // the length is 8 from the low nibble plus 0x00 shifted left 4. The element count 4 and the
    // value 5 come after those two bytes.
    const std::vector<Case> cases = {
        {"BytePrefix", named({0x12, 0x08, 0x04, 0x0A, 0x07, 0x0A, 0x03, 0x00, 0x00}), 7},
        {"ZeroOp", named({0x12, 0x07, 0x04, 0x00, 0x0A, 0x05, 0x00, 0x00}), 0},
        {"OneOp", named({0x12, 0x07, 0x04, 0x01, 0x0A, 0x05, 0x00, 0x00}), 1},
        {"two-byte PkgLength", named({0x12, 0x48, 0x00, 0x04, 0x0A, 0x05, 0x0A, 0x05, 0x00, 0x00}), 5},
        {"root-prefixed name", {0x08, 0x5C, '_', 'S', '5', '_', 0x12, 0x06, 0x04, 0x01, 0x00, 0x00, 0x00}, 1},
        {"a reference before the definition is passed over",
         {'_', 'S', '5', '_', 0x70, 0x00, '_', 'S', '5', '_', 0x12, 0x05, 0x02, 0x0A, 0x06, 0x00}, 6},
        {"no _S5_", {0x08, '_', 'S', '4', '_', 0x12, 0x05, 0x02, 0x0A, 0x06, 0x00}, std::nullopt},
        {"first element of another encoding", named({0x12, 0x09, 0x02, 0x0B, 0x07, 0x00, 0x00}), std::nullopt},
        {"empty package", named({0x12, 0x02, 0x00}), std::nullopt},
        {"PkgLength shorter than the element", named({0x12, 0x03, 0x04, 0x0A, 0x07}), std::nullopt},
        {"package cut off by the end of memory", named({0x12, 0x08, 0x04, 0x0A}), std::nullopt},
        {"PkgLength bytes cut off", named({0x12, 0xC0, 0x00}), std::nullopt},
        {"name at the very end", {0x00, '_', 'S', '5', '_'}, std::nullopt},
        {"half a name at the end", {0x00, '_', 'S', '5'}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Every case runs in one test, so the trace tags any failure with the case's name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vq::findS5SleepType(c.aml, static_cast<vq::u32>(c.aml.size())), c.type);
    }
}

TEST(PlatformSleepType, OnlyNamesStartingBelowTheSearchLengthCount) {
    const Bytes aml = {0x00, 0x00, '_', 'S', '5', '_', 0x12, 0x05, 0x01, 0x0A, 0x07};
    // With length 2, the name at offset 2 is not searched. With length 3 it is, and the package
    // bytes beyond offset 3 are still read.
    EXPECT_EQ(vq::findS5SleepType(aml, 2), std::nullopt);
    EXPECT_EQ(vq::findS5SleepType(aml, 3), std::optional<vq::u8>(7));
}

}  // namespace
