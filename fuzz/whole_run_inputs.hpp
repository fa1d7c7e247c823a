// The whole-run fuzz target: the update program runs from start to end on a
// small board whose flash, image and firmware answers the input bends, and
// every run is held to what a user is promised:
//
// - the completion line: exit code 0, and every chip the run changed holds
//   the image with each item the flash held in readable form carried, byte
//   for byte, as this target's own reader (fuzz/carried_reader.hpp) finds
//   them; the variable store shows the image's variables, the setup
//   variable either the user's or the image's;
// - a failure before any erase or write: a non-zero exit code and every
//   chip, the variable store in it included, byte for byte as before;
// - a failure after programming began: a non-zero exit code;
// - never an exit code 0 without the completion line, a board fault, or
//   another ending.
//
// The input: a header of options and faults, then edits of 4 bytes each on
// the flash or the image (the board's 128 KiB flash and its next release,
// built once by the kit). A broken promise calls std::abort() after saying
// on standard error what the judge saw; the corpus replay test calls
// `wholeRunVerdict` and fails on anything but a kept promise.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

#include "driver/velquard.hpp"
#include "fuzz/carried_reader.hpp"
#include "kit/default_board.hpp"
#include "kit/update_images.hpp"
#include "kit/variable_store_writer.hpp"
#include "sim/board_directory.hpp"
#include "sim/presets.hpp"
#include "sim/variable_store.hpp"

namespace vfuzz {

inline constexpr vq::u32 wholeRunChip = 0x20000;
inline constexpr vq::u32 wholeRunBios = 0x10000;
inline constexpr vq::u32 wholeRunBlock = 0x1000;

// The default board's parts on 128 KiB: descriptor, GbE (0x1000) and ME
// regions below a 64 KiB BIOS part of a variable store volume (0x10000), a
// main volume (0x18000) and a boot volume (0x1C000) with the records, the
// two carried areas and the identity record.
inline vkit::Flash wholeRunFlashLayout() {
    vkit::BoardParts parts = vkit::defaultBoardParts();
    parts.variables.length = 0x3000;
    vkit::Flash flash{.size = wholeRunChip, .biosSize = wholeRunBios};
    flash.descriptor = vkit::Descriptor{.bios = {wholeRunChip - wholeRunBios, wholeRunChip - 1},
                                        .me = {0x2000, 0xFFFF},
                                        .gbe = {0x1000, 0x1FFF},
                                        .mac = parts.mac};
    vkit::Bdr bdr = parts.bdr;
    bdr.romSize = flash.size;
    bdr.biosSize = flash.biosSize;
    bdr.blockSize = wholeRunBlock;
    bdr.regions = {{.address = vkit::biosAddress(flash, 0x8000), .unitSize = 0x1000, .unitCount = 4},
                   {.address = vkit::biosAddress(flash, 0xC000), .unitSize = 0x1000, .unitCount = 4}};
    flash.volumes = {
        {0x0000, vkit::variableVolume(parts.variables)},
        {0x8000,
         {.length = 0x4000,
          .files = {{.name = vkit::mainCodeFileName, .type = vkit::fileTypeRaw, .checksummed = true,
                     .body = vkit::filler(0x2800, 2)}}}},
        {0xC000,
         {.length = 0x4000,
          .files = {vkit::sectionFile(vkit::dmiFileName, parts.dmi),
                    {.name = vkit::oa3FileName, .type = vkit::fileTypeFreeform, .checksummed = true,
                     .body = vkit::rawSection(parts.oa3)},
                    vkit::fidFile(parts.fid),
                    vkit::bdrFile(bdr),
                    {.name = vkit::bootCodeFileName, .type = vkit::fileTypeRaw, .checksummed = true,
                     .body = vkit::filler(0x800, 4)}},
          .topFile = vkit::rawFile(vkit::volumeTopFileName, vkit::filler(0x28, 5))}},
    };
    return flash;
}

struct WholeRunBase {
    std::vector<vq::u8> flash;
    std::vector<vq::u8> image;  // the next release: a higher revision, two blocks of code changed, new variable defaults
};

inline const WholeRunBase& wholeRunBase() {
    static const WholeRunBase base = [] {
        WholeRunBase b;
        const vkit::Bytes flash = vkit::buildFlash(wholeRunFlashLayout());
        b.flash.assign(flash.begin(), flash.end());
        vkit::UpdateChanges changes;
        changes.changedBlocks = 2;
        changes.blockSize = wholeRunBlock;
        const vkit::Bytes image = vkit::updateImage(flash, changes);
        b.image.assign(image.begin(), image.end());
        return b;
    }();
    return base;
}

// Bits of the options byte.
inline constexpr vq::u8 wholeRunDual = 0x01;     // two chips, the EC's dual BIOS
inline constexpr vq::u8 wholeRunNoId = 0x02;     // \NoId
inline constexpr vq::u8 wholeRunClearDmi = 0x04;  // /C
inline constexpr vq::u8 wholeRunNoVolumeCheck = 0x08;  // /X

// Bits of the faults byte.
inline constexpr vq::u8 faultProgram = 0x01;   // a block fails to program
inline constexpr vq::u8 faultErase = 0x02;     // a block fails to erase
inline constexpr vq::u8 faultSilent = 0x04;    // the flash service falls silent from a request on
inline constexpr vq::u8 faultBadRead = 0x08;   // one read of a range answered wrongly
inline constexpr vq::u8 faultGet = 0x10;       // the variable service's gets fail from a call on
inline constexpr vq::u8 faultSet = 0x20;       // its sets fail from a call on
inline constexpr vq::u8 faultNextName = 0x40;  // its enumeration fails from a call on
inline constexpr vq::u8 faultStoreFull = 0x80;

inline constexpr std::size_t wholeRunHeader = 10;
inline constexpr std::size_t wholeRunEdits = 64;

struct WholeRunInput {
    vq::u8 options = 0;
    vsim::Json faults = vsim::Json::object();  // merged into board.json
    std::vector<vq::u8> flash;
    std::vector<vq::u8> image;
};

// Header: options, faults, the failing block (4 KiB units), its failures
// (low two bits 0: every attempt), the request the service falls silent
// at, the bad read's offset (16-bit, in 16-byte units) and length, its XOR
// mask, the variable service call its faults start at. Each edit: byte 0
// bit 7 the image (else the flash), bit 6 set (else XOR), bit 0 the
// offset's bit 16; bytes 1-2 the offset's bits 15-0 (high first); byte 3
// the value.
inline WholeRunInput decodeWholeRun(std::span<const vq::u8> data) {
    WholeRunInput in;
    const WholeRunBase& base = wholeRunBase();
    in.flash = base.flash;
    in.image = base.image;
    std::array<vq::u8, wholeRunHeader> h{};
    std::copy_n(data.begin(), std::min(data.size(), h.size()), h.begin());
    in.options = h[0];
    const vq::u8 faults = h[1];
    vsim::Json flashFaults = vsim::Json::object();
    const vq::u32 block = (h[2] % (wholeRunChip / wholeRunBlock)) * wholeRunBlock;
    vsim::Json failing = {{"chip", 0}, {"offset", block}};
    if ((h[3] & 3) != 0) failing["failures"] = h[3] & 3;
    if (faults & faultProgram) flashFaults["programFails"] = vsim::Json::array({failing});
    if (faults & faultErase) flashFaults["eraseFails"] = vsim::Json::array({failing});
    if (faults & faultSilent) flashFaults["silentFrom"] = std::max<int>(1, h[4]);
    if (faults & faultBadRead) {
        const vq::u32 offset = ((h[5] << 8 | h[6]) * 16u) % wholeRunChip;
        const vq::u32 length = std::min<vq::u32>(h[7] + 1u, wholeRunChip - offset);
        // Once: a flash that answers a range wrongly every time cannot be
        // told from one that holds those bytes.
        flashFaults["badReads"] = vsim::Json::array(
            {{{"chip", 0}, {"offset", offset}, {"length", length}, {"xor", h[8] == 0 ? 0xFF : h[8]}, {"reads", 1}}});
    }
    if (!flashFaults.empty()) in.faults["flashService"]["faults"] = flashFaults;
    vsim::Json variableFaults = vsim::Json::object();
    const int from = std::max<int>(1, h[9] % 16);
    if (faults & faultGet) variableFaults["getFailsFrom"] = from;
    if (faults & faultSet) variableFaults["setFailsFrom"] = from;
    if (faults & faultNextName) variableFaults["nextNameFailsFrom"] = from;
    if (faults & faultStoreFull) variableFaults["storeFull"] = true;
    if (!variableFaults.empty()) in.faults["variableService"]["faults"] = variableFaults;

    const std::span<const vq::u8> edits = data.size() > wholeRunHeader ? data.subspan(wholeRunHeader) : std::span<const vq::u8>();
    for (std::size_t i = 0; i + 4 <= edits.size() && i / 4 < wholeRunEdits; i += 4) {
        std::vector<vq::u8>& target = (edits[i] & 0x80) != 0 ? in.image : in.flash;
        const std::size_t at = ((edits[i] & 1u) << 16 | edits[i + 1] << 8 | edits[i + 2]) % target.size();
        if ((edits[i] & 0x40) != 0)
            target[at] = edits[i + 3];
        else
            target[at] ^= edits[i + 3];
    }
    return in;
}

inline std::unique_ptr<vsim::VirtualBoard> wholeRunBoard(const WholeRunInput& in) {
    const bool dual = (in.options & wholeRunDual) != 0;
    // The presets' settings, taken once: building a preset builds its 16 MiB flash.
    static const vsim::Json single = vsim::findPreset("default")->build().config;
    static const vsim::Json twoChips = vsim::findPreset("dual-bios-ec")->build().config;
    vsim::BoardImage image{dual ? twoChips : single, {}};
    image.config["chips"] = vsim::Json::array();
    for (int chip = 0; chip < (dual ? 2 : 1); ++chip) image.config["chips"].push_back({{"size", wholeRunChip}});
    image.config["flashService"]["romSize"] = wholeRunChip;
    image.config["flashService"]["romBiosSize"] = wholeRunBios;
    image.config["flashService"]["blockSize"] = wholeRunBlock;
    image.config["flashService"]["eraseBlockSize"] = wholeRunBlock;
    image.config.merge_patch(in.faults);
    image.chips.assign(dual ? 2 : 1, in.flash);
    return vsim::boardFromImage(image);
}

// The image file a run loads, in the system's temporary directory.
class WholeRunFile {
public:
    explicit WholeRunFile(std::span<const vq::u8> bytes) {
        static std::atomic<unsigned> count{0};
        path_ = (std::filesystem::temp_directory_path() /
                 ("velquard-whole-run-" + std::to_string(::getpid()) + "-" + std::to_string(count++) + ".rom"))
                    .string();
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~WholeRunFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    WholeRunFile(const WholeRunFile&) = delete;
    WholeRunFile& operator=(const WholeRunFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline std::string screenRow(vsim::VirtualBoard& board, int row) {
    std::string line;
    for (int c = 0; c < 80; ++c) line += static_cast<char>(board.screen()[static_cast<std::size_t>(row * 80 + c) * 2]);
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

inline bool screenShows(vsim::VirtualBoard& board, const std::string& text) {
    for (int row = 0; row < 25; ++row)
        if (screenRow(board, row).find(text) != std::string::npos) return true;
    return false;
}

inline std::string wholeScreen(vsim::VirtualBoard& board) {
    std::string text;
    for (int row = 0; row < 25; ++row)
        if (const std::string line = screenRow(board, row); !line.empty()) text += line + "\n";
    return text;
}

// The variables a store shows, by name and vendor.
inline std::map<std::pair<std::u16string, vsim::VariableGuid>, std::pair<vq::u32, std::vector<vq::u8>>> shownVariables(
    const std::vector<vq::u8>& chip) {
    std::map<std::pair<std::u16string, vsim::VariableGuid>, std::pair<vq::u32, std::vector<vq::u8>>> shown;
    const auto store = vsim::findVariableStore(chip);
    if (!store) return shown;
    for (const vsim::StoredVariable* v : vsim::visibleVariables(*store)) {
        const auto data = chip.begin() + static_cast<long>(v->dataOffset);
        shown[{v->name, v->vendor}] = {v->attributes, std::vector<vq::u8>(data, data + v->dataSize)};
    }
    return shown;
}

// Whether a chip the run changed holds the update: every judged byte as
// expected, outside the store volume; below the BIOS part each block as
// expected or as it was; the store showing the image's variables, the setup
// variable the user's or the image's.
inline std::string chipHoldsUpdate(const std::vector<vq::u8>& after, const std::vector<vq::u8>& before,
                                   const carried::Expectation& e) {
    const auto store = vsim::findVariableStore(e.bytes);
    std::size_t storeBegin = 0, storeEnd = 0;
    if (store) {
        storeBegin = store->volume;
        storeEnd = std::min<std::size_t>(store->end, after.size());
    }
    const auto differs = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (e.judged[i] && (i < storeBegin || i >= storeEnd) && after[i] != e.bytes[i]) return i;
        return to;
    };
    const std::size_t biosStart = after.size() - wholeRunBios;
    for (std::size_t block = 0; block < after.size(); block += wholeRunBlock) {
        const std::size_t end = block + wholeRunBlock;
        const bool asBefore = std::equal(after.begin() + static_cast<long>(block), after.begin() + static_cast<long>(end),
                                         before.begin() + static_cast<long>(block));
        const bool gbeMustStay = e.keepInPlace && block < e.keepInPlace->offset + e.keepInPlace->length &&
                                 e.keepInPlace->offset < end;
        if (gbeMustStay) {
            if (!asBefore) return "the GbE region could not be carried, yet the block at " + std::to_string(block) + " changed";
            continue;
        }
        if (block < biosStart && asBefore) continue;
        if (const std::size_t at = differs(block, end); at != end) {
            char text[96];
            std::snprintf(text, sizeof text, "the chip differs from the image with the carried items at 0x%zx", at);
            return text;
        }
    }
    if (!store) return "";
    auto want = shownVariables(e.bytes);
    const auto got = shownVariables(after);
    const auto kept = shownVariables(before);
    for (const auto& [key, value] : got) {
        const auto w = want.find(key);
        if (w == want.end()) return "the store shows a variable the image does not hold";
        if (w->second == value) continue;
        const auto k = kept.find(key);
        // The setup variable may be the user's, carried whole at an equal
        // size or its first 80 bytes otherwise.
        if (key.first == u"AMITSESetup" && k != kept.end() && value.first == w->second.first) {
            std::vector<vq::u8> carried = w->second.second;
            const std::size_t n = k->second.second.size() == carried.size() ? carried.size()
                                                                            : std::min<std::size_t>({80, carried.size(), k->second.second.size()});
            std::copy_n(k->second.second.begin(), n, carried.begin());
            if (carried == value.second) continue;
        }
        return "the store's variables differ from the image's";
    }
    if (got.size() != want.size()) return "the store shows other variables than the image";
    return "";
}

// How a run kept the promise ("updated", "refused": a failure before any
// erase or write, "reported": a failure after programming began), or what
// broke it.
inline bool promiseKept(const std::string& verdict) {
    return verdict == "updated" || verdict == "refused" || verdict == "reported";
}

inline std::string wholeRunVerdict(std::span<const vq::u8> data) {
    const WholeRunInput in = decodeWholeRun(data);
    const std::unique_ptr<vsim::VirtualBoard> board = wholeRunBoard(in);
    std::vector<std::vector<vq::u8>> before;
    for (const vsim::Chip& chip : board->chips()) before.push_back(chip.bytes);
    const WholeRunFile file(in.image);
    std::vector<std::string> arguments{"velquard", file.path(), "/NR"};
    if (in.options & wholeRunNoId) arguments.push_back("\\NoId");
    if (in.options & wholeRunClearDmi) arguments.push_back("/C");
    if (in.options & wholeRunNoVolumeCheck) arguments.push_back("/X");
    const vsim::RunResult result = vsim::runOnBoard(*board, vq::velquardMain, arguments);

    if (!board->faults().empty()) return "board fault: " + board->faults().front();
    const bool completed = screenShows(*board, "*** SPI Flash BIOS Update is Completed ***");
    const bool exitZero = result.outcome == vsim::Outcome::exit && result.exitCode == 0;
    if (result.outcome != vsim::Outcome::exit) return std::string("the run ended ") + vsim::outcomeName(result.outcome);
    if (exitZero != completed)
        return completed ? "the completion line with exit code " + std::to_string(result.exitCode)
                         : std::string("exit code 0 without the completion line");
    if (!completed) {
        bool programmed = false;
        for (const vsim::Json* e : board->log().ofKind("flash-request"))
            programmed |= e->value("request", "") == "erase" || e->value("request", "") == "write";
        for (const vsim::Json* e : board->log().ofKind("block-command"))
            programmed |= e->value("operation", "") == "erase" || e->value("operation", "") == "write";
        if (programmed) return "reported";
        for (std::size_t chip = 0; chip < before.size(); ++chip)
            if (board->chips()[chip].bytes != before[chip])
                return "refused before any erase or write, yet chip " + std::to_string(chip) + " changed";
        return "refused";
    }
    const carried::Expectation e = carried::expectedUpdate(
        in.flash, in.image, {.noId = (in.options & wholeRunNoId) != 0, .clearDmi = (in.options & wholeRunClearDmi) != 0});
    if (!e.mayComplete) return std::string("completed, but no update may: ") + e.why;
    for (std::size_t chip = 0; chip < before.size(); ++chip) {
        const std::vector<vq::u8>& after = board->chips()[chip].bytes;
        // The MAIN chip must hold the update; a BACKUP chip holds it or is left as it was.
        if (chip != 0 && after == before[chip]) continue;
        if (const std::string why = chipHoldsUpdate(after, before[chip], e); !why.empty())
            return "completed, but chip " + std::to_string(chip) + ": " + why;
    }
    return "updated";
}

inline void wholeRun(std::span<const vq::u8> data) {
    const std::string verdict = wholeRunVerdict(data);
    if (promiseKept(verdict)) return;
    std::fprintf(stderr, "whole run: the promise is broken: %s\n", verdict.c_str());
    std::abort();
}

}  // namespace vfuzz
