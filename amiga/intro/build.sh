#!/bin/sh
# Assembles the intro player into an AmigaOS executable: build.sh OUT [WORK_DIR]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=$1
work=${2:-$(mktemp -d)}
mkdir -p "$work"
m68k-linux-gnu-as -m68000 --register-prefix-optional -I "$here" "$here/main.s" -o "$work/main.o"
m68k-linux-gnu-ld -Ttext=0 -e start -q "$work/main.o" -o "$work/main.elf"
m68k-linux-gnu-objcopy -O binary "$work/main.elf" "$work/main.bin"
m68k-linux-gnu-readelf -r "$work/main.elf" > "$work/main.relocs"
python3 "$here/hunk.py" "$work/main.bin" "$work/main.relocs" "$out"
