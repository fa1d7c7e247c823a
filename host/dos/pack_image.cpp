// Turns the linked 32-bit part (an ELF file linked at 0 with its relocations
// kept) into the image the start-up loads: a header, the bytes, and the list
// of 32-bit words that hold absolute addresses. docs/dos-host.md describes
// the layout; another host loads the same file.
#include <elf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Reads a T at the offset with memcpy, so no alignment is needed; the two-part bounds test cannot
// overflow the way offset + sizeof(T) could, and any read past the end throws, which main reports
// against the input file.
template <class T>
T at(const std::vector<char>& file, std::size_t offset) {
    if (offset > file.size() || file.size() - offset < sizeof(T)) throw std::runtime_error("the ELF file is cut short");
    T value;
    std::memcpy(&value, file.data() + offset, sizeof value);
    return value;
}

// Appends the value little-endian, lowest byte first: 0x12345678 goes out as 78 56 34 12.
void put32(std::vector<char>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// The stack size recorded in the image header, 64 KiB.
constexpr std::uint32_t stackBytes = 64 * 1024;

}  // namespace

// Exit codes: 2 for wrong usage, 1 for an unreadable, malformed or unwritable file, 0 once the
// image is written.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: pack_image LINKED.elf OUT.bin\n";
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) throw std::runtime_error("cannot be read");
        const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto header = at<Elf32_Ehdr>(file, 0);
        if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS32 ||
            header.e_machine != EM_386)
            throw std::runtime_error("not a 32-bit x86 ELF file");
        std::vector<Elf32_Shdr> sections;
        for (unsigned i = 0; i < header.e_shnum; ++i)
            sections.push_back(at<Elf32_Shdr>(file, header.e_shoff + i * std::size_t{header.e_shentsize}));

        // imageBytes ends where the last section with file contents ends; memoryBytes also covers
        // NOBITS sections such as .bss, which the image leaves out: .text at 0 of size 0x1000 and
        // .bss at 0x1000 of size 0x200 give 0x1000 and 0x1200.
        std::uint32_t imageBytes = 0, memoryBytes = 0;
        for (const Elf32_Shdr& s : sections) {
            if (!(s.sh_flags & SHF_ALLOC)) continue;
            // Tested before adding, so sh_addr + sh_size cannot wrap in the maxima below.
            if (s.sh_size > 0xFFFFFFFFu - s.sh_addr) throw std::runtime_error("a section runs past 4 GiB");
            memoryBytes = std::max(memoryBytes, s.sh_addr + s.sh_size);
            if (s.sh_type != SHT_NOBITS) imageBytes = std::max(imageBytes, s.sh_addr + s.sh_size);
        }
        // Linked at 0, so a section's address is its offset in the image; gaps between sections
        // stay zero.
        std::vector<char> image(imageBytes, 0);
        for (const Elf32_Shdr& s : sections) {
            if (!(s.sh_flags & SHF_ALLOC) || s.sh_type == SHT_NOBITS || s.sh_size == 0) continue;
            if (s.sh_offset + std::size_t{s.sh_size} > file.size()) throw std::runtime_error("a section runs past the file");
            std::memcpy(image.data() + s.sh_addr, file.data() + s.sh_offset, s.sh_size);
        }
        // Absolute words need the load address added; relative ones (calls,
        // jumps) do not. Anything else means code built for another model.
        std::vector<std::uint32_t> fixups;
        for (const Elf32_Shdr& s : sections) {
            if (s.sh_type == SHT_RELA) throw std::runtime_error("RELA relocations are not expected on i386");
            // sh_info names the section a REL table applies to; tables for sections that are not
            // allocated never touch the image and are skipped.
            if (s.sh_type != SHT_REL || s.sh_info >= sections.size()) continue;
            if (!(sections[s.sh_info].sh_flags & SHF_ALLOC)) continue;
            for (std::uint32_t i = 0; i + sizeof(Elf32_Rel) <= s.sh_size; i += sizeof(Elf32_Rel)) {
                const auto rel = at<Elf32_Rel>(file, s.sh_offset + i);
                switch (ELF32_R_TYPE(rel.r_info)) {
                    case R_386_32:
                        // Each R_386_32 word must lie wholly in the image, and its offset goes in
                        // the fixup list: r_offset 0x2F0 names image bytes 0x2F0 to 0x2F3.
                        if (rel.r_offset + 4 > imageBytes) throw std::runtime_error("a relocation lies outside the image");
                        fixups.push_back(rel.r_offset);
                        break;
                    case R_386_PC32:
                    case R_386_PLT32:
                    case R_386_NONE:
                        break;
                    default:
                        throw std::runtime_error("relocation type " + std::to_string(ELF32_R_TYPE(rel.r_info)) +
                                                 " cannot be moved");
                }
            }
        }
        // Rounds up to a 4 KiB multiple: 0x1200 becomes 0x2000.
        memoryBytes = (memoryBytes + 4095) & ~4095u;
        std::vector<char> out;
        // The header is the magic and seven 32-bit words, 32 bytes in all: its own size, image
        // bytes, memory bytes, entry offset, fixup count, stack bytes and a zero word.
        out.insert(out.end(), {'V', 'Q', '3', '2'});
        put32(out, 32);
        put32(out, imageBytes);
        put32(out, memoryBytes);
        put32(out, header.e_entry);
        put32(out, static_cast<std::uint32_t>(fixups.size()));
        put32(out, stackBytes);
        put32(out, 0);
        out.insert(out.end(), image.begin(), image.end());
        // The fixup offsets follow the image bytes, each four bytes little-endian.
        for (const std::uint32_t f : fixups) put32(out, f);
        std::ofstream written(argv[2], std::ios::binary);
        written.write(out.data(), static_cast<std::streamsize>(out.size()));
        written.close();
        // close flushes, so testing the stream after it catches a failed open, write or flush
        // alike.
        if (!written) {
            std::cerr << "pack_image: " << argv[2] << ": cannot be written\n";
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "pack_image: " << argv[1] << ": " << e.what() << '\n';
        return 1;
    }
}
