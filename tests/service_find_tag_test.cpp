// findTag: the byte-wise search for a "$" tag, never outside its range.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "service/find_tag.hpp"

namespace {

using vq::u32;
using vq::u8;

// One row of the table: the bytes the span covers, the length handed to findTag, and the offset
// where the tag should be found, or nullopt when it should not be found.
struct FindCase {
    const char* name;
    std::string bytes;
    u32 length;
    std::optional<u32> found;
};

class FindTag : public testing::TestWithParam<FindCase> {};

TEST_P(FindTag, AnswersTheFirstWholeOccurrenceInsideTheRange) {
    const FindCase& c = GetParam();
    // Bytes the range does not own follow it and would complete a tag if they were read.
    const std::string memory = c.bytes + "ASF$ASF";
    // The span ends at c.bytes.size(), so a tag split across that end must not be reported. With
    // ".........$" and length 10, the tag at 9 could only be finished by the "ASF" that follows in
    // memory, and the expected answer is nullopt.
    const std::span<const u8> range(reinterpret_cast<const u8*>(memory.data()), c.bytes.size());
    // The length limits start positions, not bytes read: with length 5 the tag at 4 is found even
    // though it reads bytes 4 to 7. The span size limits the four bytes, so length 100 over
    // "..$ASF" still answers 2.
    EXPECT_EQ(vq::findTag(range, c.length, "$ASF"), c.found);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindTag,
    testing::Values(FindCase{"AtTheStart", "$ASF........", 12, 0u},
                    FindCase{"TwoOccurrencesTheLowerWins", "..$ASF..$ASF", 12, 2u},
                    FindCase{"DollarFollowedByOtherCharactersIsPassedOver", "$ASX$AS$ASF.", 12, 7u},
                    FindCase{"AsfWithoutDollarIsPassedOver", "ASF.ASF.....", 12, std::nullopt},
                    FindCase{"AtTheLastPositionWhoseFourBytesFit", "........$ASF", 12, 8u},
                    FindCase{"ACandidateInTheLastThreeBytesIsNotTried", ".........$", 10, std::nullopt},
                    FindCase{"OnlyPositionsBelowTheLengthAreTried", "....$ASF....", 4, std::nullopt},
                    FindCase{"TheLastPositionBelowTheLength", "....$ASF....", 5, 4u},
                    FindCase{"ALengthPastTheRangeIsCut", "..$ASF", 100, 2u},
                    FindCase{"ARangeShorterThanATag", "$AS", 3, std::nullopt},
                    FindCase{"LengthZero", "$ASF", 0, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// "XASF" does occur at offset 2 here, yet the answer is nullopt, because findTag only reports a
// tag whose first byte is '$'.
TEST(FindTagFirstByte, ATagThatDoesNotBeginWithDollarIsNeverFound) {
    const std::string memory = "..XASF..";
    const std::span<const u8> range(reinterpret_cast<const u8*>(memory.data()), memory.size());
    EXPECT_EQ(vq::findTag(range, 8, "XASF"), std::nullopt);
}

}  // namespace
