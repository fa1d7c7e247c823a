/*
 * Works out what a board's flash should hold after an update and checks a flash against it.
 * carriedRanges finds the board's own items in the flash, and withBoardData copies them onto the
 * image. holdsWithSetupKept compares bytes outside the variable store's volume and, inside it, the
 * variables the store shows, with the setup variable taken from the flash before the update.
 */
#include "tests/support/carried_items.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <utility>
#include <span>
#include <stdexcept>

#include "image/bdr_locate.hpp"
#include "image/bdr_record.hpp"
#include "image/fid_record.hpp"
#include "image/firmware_volume.hpp"
#include "image/gbe_region.hpp"
#include "kit/guid.hpp"
#include "sim/variable_store.hpp"

namespace vtest {

std::vector<ByteRange> carriedRanges(const std::vector<vq::u8>& flash, bool identity) {
    std::vector<ByteRange> ranges;
    if (!identity) {
        if (const auto gbe = vq::findGbeRegion(flash))
            ranges.push_back({static_cast<std::size_t>(gbe->offset), static_cast<std::size_t>(gbe->length)});
        return ranges;
    }
    const vq::FileBdrPlace place = vq::locateFileBdr(flash);
    // When the board data is not in its own file nothing is carried, not even the GbE region.
    if (place.found != vq::BdrFound::inBdrFile) return ranges;
    ranges.push_back({place.record + vq::BdrRecord::boardDataOffset, vq::BdrRecord::boardDataSize});
    const std::span<const vq::u8> volume = std::span<const vq::u8>(flash).subspan(place.volume);
    const auto file = [&](const vkit::Guid& name) {
        return vq::findFileByGuid(volume, std::span<const vq::u8, 16>(name.bytes));
    };
    // The finder's offsets are relative to the volume, so place.volume is added back; each area is
    // taken from a fixed distance past its file's start.
    if (const auto dmi = file(vkit::dmiFileName)) ranges.push_back({place.volume + *dmi + 28, 0x100});
    if (const auto oa3 = file(vkit::oa3FileName)) {
        ranges.push_back({place.volume + *oa3 + 28, 0x40});
        // With the key area goes one byte at 17 past the key file's start, its checksum byte.
        ranges.push_back({place.volume + *oa3 + 17, 1});
    }
    if (const auto fid = vq::findFid(volume))
        ranges.push_back({place.volume + *fid + vq::FidRecord::oemDataOffset, vq::FidRecord::at(volume, *fid)->oemDataLength()});
    if (const auto gbe = vq::findGbeRegion(flash))
        ranges.push_back({static_cast<std::size_t>(gbe->offset), static_cast<std::size_t>(gbe->length)});
    return ranges;
}

std::vector<vq::u8> withBoardData(const std::vector<vq::u8>& image, const std::vector<vq::u8>& flash, bool identity) {
    std::vector<vq::u8> expected = image;
    if (image.size() != flash.size()) throw std::invalid_argument("image and flash of different sizes");
    for (const ByteRange& r : carriedRanges(flash, identity))
        std::copy_n(flash.begin() + static_cast<long>(r.offset), r.length, expected.begin() + static_cast<long>(r.offset));
    return expected;
}

namespace {

using VariableKey = std::pair<std::u16string, vsim::VariableGuid>;

struct ShownVariable {
    vq::u32 attributes = 0;
    std::vector<vq::u8> data;
};

// Keyed by name and vendor, so variables compare wherever their bytes lie; a key seen twice keeps
// the later entry.
std::map<VariableKey, ShownVariable> shownVariables(const std::vector<vq::u8>& flash, const vsim::VariableStore& store) {
    std::map<VariableKey, ShownVariable> shown;
    for (const vsim::StoredVariable* v : vsim::visibleVariables(store)) {
        const auto data = flash.begin() + static_cast<long>(v->dataOffset);
        shown[{v->name, v->vendor}] = {v->attributes, std::vector<vq::u8>(data, data + v->dataSize)};
    }
    return shown;
}

std::optional<std::vector<vq::u8>> setupContents(const std::map<VariableKey, ShownVariable>& shown) {
    // Only the name is matched: the first AMITSESetup in key order is taken whatever its vendor.
    for (const auto& [key, variable] : shown)
        if (key.first == u"AMITSESetup") return variable.data;
    return std::nullopt;
}

// The volume that holds the store: its header states its length at offset 32.
ByteRange storeVolume(const std::vector<vq::u8>& flash, const vsim::VariableStore& store) {
    std::size_t length = 0;
    // Eight bytes are read little-endian, highest byte first: bytes 00 10 00 00 00 00 00 00 give
    // 0x1000.
    for (int i = 7; i >= 0; --i) length = (length << 8) | flash[store.volume + 32 + static_cast<std::size_t>(i)];
    // A stated length past the flash's end is cut to what remains.
    return {store.volume, std::min(length, flash.size() - store.volume)};
}

}  // namespace

::testing::AssertionResult holdsUpdate(const std::vector<vq::u8>& after, const std::vector<vq::u8>& image,
                                       const std::vector<vq::u8>& before, bool identity) {
    if (after.size() != image.size()) return ::testing::AssertionFailure() << "the flash's size differs from the image's";
    // The expected bytes are the image with the board's items from the flash before the update.
    return holdsWithSetupKept(after, withBoardData(image, before, identity), before);
}

::testing::AssertionResult holdsWithSetupKept(const std::vector<vq::u8>& after, const std::vector<vq::u8>& expected,
                                              const std::vector<vq::u8>& before) {
    if (after.size() != expected.size()) return ::testing::AssertionFailure() << "the flash's size differs from the image's";
    const std::optional<vsim::VariableStore> imageStore = vsim::findVariableStore(expected);
    // Without a variable store the flash must equal the expected bytes exactly.
    if (!imageStore) {
        if (after == expected) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the flash is not the image with the board's data";
    }
    const ByteRange volume = storeVolume(expected, *imageStore);
    for (std::size_t i = 0; i < after.size(); ++i) {
        // The store's volume is skipped here because an appended copy moves its bytes; it is
        // judged by the variables shown below.
        if (i >= volume.offset && i < volume.offset + volume.length) continue;
        if (after[i] != expected[i])
            return ::testing::AssertionFailure() << "the flash differs from the image with the board's data at 0x"
                                                 << std::hex << i;
    }

    const std::optional<vsim::VariableStore> afterStore = vsim::findVariableStore(after);
    if (!afterStore || afterStore->volume != imageStore->volume)
        return ::testing::AssertionFailure() << "the variable store is gone from its place";
    std::map<VariableKey, ShownVariable> want = shownVariables(expected, *imageStore);
    const std::map<VariableKey, ShownVariable> got = shownVariables(after, *afterStore);

    // With no store before the update nothing is kept, and every variable is expected as the image
    // has it.
    std::optional<std::vector<vq::u8>> kept;
    if (const std::optional<vsim::VariableStore> beforeStore = vsim::findVariableStore(before))
        kept = setupContents(shownVariables(before, *beforeStore));
    for (auto& [key, variable] : want) {
        if (key.first != u"AMITSESetup" || !kept) continue;
        // Contents whose first 80 bytes, or all of them if shorter, are zero count as blank and
        // leave the image's value.
        const bool blank = std::all_of(kept->begin(), kept->begin() + static_cast<long>(std::min<std::size_t>(kept->size(), 80)),
                                       [](vq::u8 b) { return b == 0; });
        if (blank) continue;
        // Equal sizes carry the whole value; otherwise at most 80 bytes, capped by the image's
        // variable: 120 old bytes into a 100-byte variable carry 80, and 50 into 100 carry 50.
        const std::size_t carried = kept->size() == variable.data.size() ? kept->size() : std::min<std::size_t>(kept->size(), 80);
        std::copy_n(kept->begin(), std::min(carried, variable.data.size()), variable.data.begin());
    }
    // Counts are compared first so an extra variable in the flash fails even when every expected
    // one is found.
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << "the store shows " << got.size() << " variables, not " << want.size();
    for (const auto& [key, variable] : want) {
        const auto found = got.find(key);
        if (found == got.end())
            return ::testing::AssertionFailure() << "the store lacks " << vsim::narrowText(key.first);
        if (found->second.attributes != variable.attributes || found->second.data != variable.data)
            return ::testing::AssertionFailure() << "the store's " << vsim::narrowText(key.first)
                                                 << " holds other attributes or contents than expected";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace vtest
