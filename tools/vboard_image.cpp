// vboard image BOARD OUT: the next BIOS release for a board, made from the
// flash the board shows now, as its vendor would ship it. Options change
// what the acceptance rules look at, so that each of them can be tried.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>

#include "image/bdr_record.hpp"
#include "kit/update_images.hpp"
#include "sim/board_directory.hpp"
#include "sim/variable_store.hpp"
#include "tools/vboard_commands.hpp"

namespace vboard {

namespace {

// Every value is kept as text so that an empty string means "not given". Each one is parsed and
// range-checked only in changes().
struct Options {
    std::string board;
    std::string out;
    std::string id;
    std::string revision;
    std::string date;
    std::string size;
    std::string romSize;
    std::string recordVersion;
    std::string utilityVersion;
    std::string changedBlocks;
    bool biosOnly = false;
};

// A number as board.json takes it: decimal or 0x-hexadecimal, at most `max`.
vq::u64 number(const std::string& text, const char* option, vq::u64 max) {
    // Text that is not a number, or a number above max, throws invalid_argument naming the option.
    // main reports that on one line.
    vq::u64 value = 0;
    if (!vsim::parseNumber(vsim::Json(text), value) || value > max)
        throw std::invalid_argument(std::string(option) + ": expected a number from 0 to " + std::to_string(max) +
                                    ", not '" + text + "'");
    return value;
}

vkit::Date date(const std::string& text) {
    std::smatch parts;
    // Checks only the YYYY-MM-DD shape here. Whether the day exists is checked below.
    if (!std::regex_match(text, parts, std::regex(R"((\d{4})-(\d{2})-(\d{2}))")))
        throw std::invalid_argument("--date: expected YYYY-MM-DD, not '" + text + "'");
    // The calendar check rejects days such as 2023-02-30 and accepts 2024-02-29.
    const std::chrono::year_month_day day{std::chrono::year{std::stoi(parts[1])},
                                          std::chrono::month{static_cast<unsigned>(std::stoi(parts[2]))},
                                          std::chrono::day{static_cast<unsigned>(std::stoi(parts[3]))}};
    if (!day.ok()) throw std::invalid_argument("--date: there is no day " + text);
    return {static_cast<vq::u16>(std::stoi(parts[1])), static_cast<vq::u8>(std::stoi(parts[2])),
            static_cast<vq::u8>(std::stoi(parts[3]))};
}

// Each option left empty keeps the default of UpdateChanges, so only what was typed changes the
// release.
vkit::UpdateChanges changes(const Options& o) {
    vkit::UpdateChanges c;
    if (!o.id.empty()) {
        // The identifier must be exactly eight characters. Shorter or longer text is refused, not
        // padded or cut.
        if (o.id.size() != 8) throw std::invalid_argument("--id: a BIOS identifier has eight characters");
        c.biosId = o.id;
    }
    if (!o.revision.empty()) c.biosRevision = static_cast<vq::u16>(number(o.revision, "--revision", 0xFFFF));
    if (!o.date.empty()) c.date = date(o.date);
    if (!o.size.empty()) c.fileSize = static_cast<vq::u32>(number(o.size, "--size", 0xFFFFFFFF));
    if (!o.romSize.empty()) c.statedRomSize = static_cast<vq::u32>(number(o.romSize, "--rom-size", 0xFFFFFFFF));
    if (!o.recordVersion.empty())
        c.recordVersion = static_cast<vq::u16>(number(o.recordVersion, "--record-version", 0xFFFF));
    if (!o.utilityVersion.empty())
        c.utilityVersion = static_cast<vq::u16>(number(o.utilityVersion, "--utility-version", 0xFFFF));
    if (!o.changedBlocks.empty()) c.changedBlocks = static_cast<unsigned>(number(o.changedBlocks, "--changed-blocks", 0xFFFF));
    c.biosOnly = o.biosOnly;
    return c;
}

// Replaces every byte outside printable ASCII with '.', so a fixed-width field prints safely.
std::string characters(std::span<const vq::u8> bytes) {
    std::string text;
    for (const vq::u8 c : bytes) text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
    return text;
}

// Builds the image from the selected chip's flash, refuses it if the descriptor record is gone,
// writes the file, and prints a summary read back from the record in the written image.
void make(const Options& o) {
    const std::unique_ptr<vsim::VirtualBoard> board = vsim::openBoard(o.board);
    // The chip the board has selected is the one used, so on a board with several chips the choice
    // made there decides the release.
    const std::vector<vq::u8>& flash = board->chips()[board->selectedChip()].bytes;
    // The record must exist in the flash first, since the release is built from it. Its offset is
    // also used below to say how far below the top it lies.
    if (!vkit::findRecord(flash))
        throw std::invalid_argument(o.board + ": the flash holds no descriptor record (\"$BDR\"), so there is no release "
                                    "to follow; make the image from a board whose flash has one");
    const vkit::UpdateChanges wanted = changes(o);
    // With --size, the image may be cut or padded at the front, which can move or remove the
    // record.
    vkit::Bytes image = vkit::updateImage(flash, wanted);
    // A file cut so short that its descriptor record is gone is no release of
    // this board; nothing is written for it.
    const auto record = vkit::findRecord(image);
    // The message gives the distance from the record to the top of the flash. For example, a
    // 0x1000000-byte flash with its record at 0xFF0000 gives 65536 bytes, so a shorter file cannot
    // hold it.
    if (!record)
        throw std::invalid_argument("--size: a file of " + std::to_string(image.size()) +
                                    " bytes would not hold the board's descriptor record (\"$BDR\"), which lies " +
                                    std::to_string(flash.size() - *vkit::findRecord(flash)) +
                                    " bytes below the top of the flash; nothing written");
    // Variables are only mentioned when the changes asked for new ones and the written image holds
    // a variable store.
    const bool variables = wanted.newVariables && vsim::findVariableStore(image).has_value();
    std::ofstream out(o.out, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    // The stream state is checked after close(), so a failed open, write or flush all end in the
    // same error.
    if (!out) throw std::runtime_error(o.out + ": cannot be written");

    // The summary is taken from the image actually written, not from the options, so it shows the
    // defaults the update filled in.
    const vq::BdrRecord r = *vq::BdrRecord::at(std::span<const vq::u8>(image).subspan(*record));
    char line[160];
    std::snprintf(line, sizeof line, "BIOS id \"%s\", revision %u, date %04u-%02u-%02u, %u blocks changed",
                  characters(r.biosId()).c_str(), unsigned{r.biosRevision()}, unsigned{r.year()}, unsigned{r.month()},
                  unsigned{r.day()}, wanted.changedBlocks);
    std::cout << "wrote " << o.out << ": " << image.size() << " bytes" << (o.biosOnly ? " (BIOS part only)" : "")
              << ", " << line << (variables ? ", the new BIOS's variables" : "") << '\n';
}

}  // namespace

// Exceptions thrown by make() leave the callback and reach main's handler, which prints them and
// sets the error status. status is only set to 0 on success.
void addImageCommand(CLI::App& app, int& status) {
    auto* command = app.add_subcommand("image", "Write the next BIOS release for a board, made from its flash");
    // The options live in a shared_ptr held by the callback, because the parse and the callback
    // run after this function has returned.
    auto o = std::make_shared<Options>();
    command->add_option("BOARD", o->board, "Board directory whose flash the image is made from")->required();
    command->add_option("OUT", o->out, "Image file to write")->required();
    command->add_option("--id", o->id, "BIOS identifier (eight characters; default: the board's)");
    command->add_option("--revision", o->revision, "BIOS revision (default: the flash's + 1)");
    command->add_option("--date", o->date, "BIOS date YYYY-MM-DD (default: the day after the flash's)");
    command->add_option("--size", o->size, "File size in bytes: cut or padded with 0xFF in front");
    command->add_option("--rom-size", o->romSize, "Flash size the record states");
    command->add_option("--record-version", o->recordVersion, "Record format number (the utility reads up to 0x0100)");
    command->add_option("--utility-version", o->utilityVersion, "Utility format number (the utility reads up to 0x0200)");
    command->add_option("--changed-blocks", o->changedBlocks, "64 KiB blocks of code to change (default 3)");
    command->add_flag("--bios-only", o->biosOnly, "Write only the BIOS part at the top of the flash");
    command->callback([o, &status] {
        make(*o);
        status = 0;
    });
}

}  // namespace vboard
