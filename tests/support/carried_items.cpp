#include "tests/support/carried_items.hpp"

#include <algorithm>
#include <span>
#include <stdexcept>

#include "image/bdr_locate.hpp"
#include "image/bdr_record.hpp"
#include "image/fid_record.hpp"
#include "image/firmware_volume.hpp"
#include "image/gbe_region.hpp"
#include "kit/guid.hpp"

namespace vtest {

std::vector<ByteRange> carriedRanges(const std::vector<vq::u8>& flash, bool identity) {
    std::vector<ByteRange> ranges;
    if (!identity) {
        if (const auto gbe = vq::findGbeRegion(flash))
            ranges.push_back({static_cast<std::size_t>(gbe->offset), static_cast<std::size_t>(gbe->length)});
        return ranges;
    }
    const vq::FileBdrPlace place = vq::locateFileBdr(flash);
    if (place.found != vq::BdrFound::inBdrFile) return ranges;
    ranges.push_back({place.record + vq::BdrRecord::boardDataOffset, vq::BdrRecord::boardDataSize});
    const std::span<const vq::u8> volume = std::span<const vq::u8>(flash).subspan(place.volume);
    const auto file = [&](const vkit::Guid& name) {
        return vq::findFileByGuid(volume, std::span<const vq::u8, 16>(name.bytes));
    };
    if (const auto dmi = file(vkit::dmiFileName)) ranges.push_back({place.volume + *dmi + 28, 0x100});
    if (const auto oa3 = file(vkit::oa3FileName)) {
        ranges.push_back({place.volume + *oa3 + 28, 0x40});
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

}  // namespace vtest
