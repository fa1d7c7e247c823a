#!/usr/bin/env bash
# Takes the ACPI tables that QEMU's SeaBIOS builds for one machine type and
# writes them as `acpidump -b` does, one binary file per table (facp.dat,
# dsdt.dat, ssdt1.dat, ...), for `vboard init DIR --acpi-from FOLDER`.
# QEMU runs headless for a few seconds without a disk; its guest memory is
# saved and the tables are followed from the RSDP in the BIOS area.
# Usage: scripts/qemu-acpi-tables.sh pc|q35 OUTDIR   (needs qemu-system-x86)
set -euo pipefail
machine=${1:?machine type: pc or q35}
out=${2:?output folder}
mkdir -p "$out"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(sleep 4; echo "pmemsave 0 0x8000000 \"$scratch/memory\""; sleep 4; echo quit) |
  timeout 60 qemu-system-x86_64 -machine "$machine" -m 128 -display none -nodefaults -monitor stdio -no-reboot \
  >"$scratch/monitor.log" 2>&1
python3 - "$scratch/memory" "$out" <<'PY'
import struct, sys, os
memory = open(sys.argv[1], 'rb').read()
out = sys.argv[2]
rsdp = next(a for a in range(0xE0000, 0x100000, 16) if memory[a:a + 8] == b'RSD PTR ')
def table(address):
    length = struct.unpack_from('<I', memory, address + 4)[0]
    return memory[address:address + length]
rsdt = table(struct.unpack_from('<I', memory, rsdp + 16)[0])
tables = [table(a) for a in struct.unpack_from('<%dI' % ((len(rsdt) - 36) // 4), rsdt, 36)]
facp = next(t for t in tables if t[:4] == b'FACP')
facs, dsdt = struct.unpack_from('<II', facp, 36)
if facs: tables.append(memory[facs:facs + struct.unpack_from('<I', memory, facs + 4)[0]])
if dsdt: tables.append(table(dsdt))
counts = {}
for t in tables:
    name = t[:4].decode().lower()
    counts[name] = counts.get(name, 0) + 1
    numbered = name in ('ssdt',)
    file = name + (str(counts[name]) if numbered else '') + '.dat'
    open(os.path.join(out, file), 'wb').write(t)
    print(file, len(t))
PY
