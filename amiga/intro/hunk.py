#!/usr/bin/env python3
"""Writes an AmigaOS executable of one code hunk from a flat 68000 image linked at address 0.

    hunk.py CODE.bin RELOCS.txt OUT

CODE.bin is the image (objcopy -O binary); RELOCS.txt the relocation listing of the linked ELF
(readelf -r): every R_68K_32 entry is an absolute reference into the hunk, which the loader
fixes through a RELOC32 block. The file is HEADER, CODE, RELOC32 (only when needed), END.
"""
import struct
import sys

HUNK_HEADER, HUNK_CODE, HUNK_RELOC32, HUNK_END = 0x3F3, 0x3E9, 0x3EC, 0x3F2


def longs(*values):
    return b"".join(struct.pack(">I", v) for v in values)


def relocations(listing):
    offsets = []
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[2] == "R_68K_32":
            offsets.append(int(parts[0], 16))
        elif len(parts) >= 3 and parts[2].startswith("R_68K_") and parts[2] != "R_68K_NONE":
            # PC-relative references need no fixing; anything else is not a hunk's.
            if not parts[2].startswith("R_68K_PC"):
                sys.exit("relocation non gérée : " + line)
    return sorted(offsets)


def main():
    code_path, relocs_path, out_path = sys.argv[1:4]
    code = open(code_path, "rb").read()
    code += b"\0" * (-len(code) % 4)
    size = len(code) // 4
    out = longs(HUNK_HEADER, 0, 1, 0, 0, size) + longs(HUNK_CODE, size) + code
    offsets = relocations(open(relocs_path).read())
    if offsets:
        out += longs(HUNK_RELOC32, len(offsets), 0, *offsets) + longs(0)
    out += longs(HUNK_END)
    open(out_path, "wb").write(out)


if __name__ == "__main__":
    main()
