#!/bin/sh
# Instructions the intro player spends: its frame routine per frame, and its module replay per
# tick, counted one by one under qemu-m68k (-singlestep -d exec,nochain logs every instruction's
# address) in the Linux harness of the same sources. The intro is a floppy written by intro_disk
# through MCP with the tallest scene (200 lines, the most colour slots) and a song composed with
# the music tools; both are read back from the floppy with unadf.
# Usage: bench/intro_instructions.sh BUILD_DIR [FRAMES]   (a build with the 68000 toolchain)
set -eu
build="${1:?usage : intro_instructions.sh DOSSIER_DE_BUILD [IMAGES]}"
frames="${2:-200}"
exe="$build/pixoria"
harness="$build/orvintro/harness.elf"
for f in "$exe" "$harness"; do
  [ -x "$f" ] || { echo "introuvable : $f" >&2; exit 1; }
done
for c in qemu-m68k m68k-linux-gnu-nm unadf python3; do
  command -v "$c" >/dev/null || { echo "introuvable : $c" >&2; exit 1; }
done

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/amiga/hd/mcp" "$tmp/home"

# The floppy, through the MCP server.
python3 - "$exe" "$tmp" <<'EOF'
import json, os, subprocess, sys
exe, tmp = sys.argv[1:3]
calls = [
    ("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                    "clientInfo": {"name": "bench", "version": "1"}}),
    ("tools/call", {"name": "mod_sample", "arguments": {"slot": 1, "kind": "square"}}),
    ("tools/call", {"name": "mod_sample", "arguments": {"slot": 2, "kind": "noise"}}),
    ("tools/call", {"name": "mod_pattern", "arguments": {"index": 0, "rows": "\n".join([
        "00 | C-2 01 ... | C-1 02 ... | G-2 01 C20 | E-2 01 401 |",
        "04 | E-2 01 037 | --- .. ... | --- .. A02 | --- .. ... |",
        "08 | G-2 01 103 | C-1 02 ... | E-2 01 305 | C-3 01 ... |",
        "12 | C-3 01 EC3 | --- .. ... | --- .. ... | --- .. 604 |"])}}),
    ("tools/call", {"name": "intro_disk", "arguments": {
        "path": os.path.join(tmp, "intro.adf"), "text": "Orvanel Studio " * 20,
        "height": 200, "colors": 32}}),
]
lines = "".join(json.dumps({"jsonrpc": "2.0", "id": i, "method": m, "params": p}) + "\n"
                for i, (m, p) in enumerate(calls, 1))
env = dict(os.environ, HOME=os.path.join(tmp, "home"),
           PIXORIA_AMIGA_DIR=os.path.join(tmp, "amiga", "hd", "mcp"))
out = subprocess.run([exe, "--mcp-stdio", "--headless"], input=lines.encode(), env=env,
                     capture_output=True, timeout=300).stdout.decode()
for line in out.splitlines():
    answer = json.loads(line)
    if answer.get("id") == len(calls):
        text = answer["result"]["content"][0]["text"]
        if answer["result"].get("isError") or "musique oui" not in text:
            sys.exit("intro_disk : " + text)
        print(text)
EOF
unadf -p "$tmp/intro.adf" intro.dat >"$tmp/intro.dat" 2>/dev/null

address() { m68k-linux-gnu-nm "$harness" | awk -v s="$1" '$3 == s { print $1 }'; }

# run WHAT COUNT DATA: the harness under single-stepping, its log of executed addresses.
run() {
  python3 -c 'import struct, sys; sys.stdout.buffer.write(struct.pack(">II", int(sys.argv[1]), int(sys.argv[2])) + open(sys.argv[3], "rb").read())' \
    "$1" "$2" "$3" >"$tmp/in"
  qemu-m68k -cpu m68000 -singlestep -d exec,nochain -D "$tmp/log" "$harness" <"$tmp/in" >/dev/null
}

# count FROM TO ENTRY: instructions between FROM and TO, split into calls at ENTRY.
count() {
  awk -v lo="$1" -v hi="$2" -v entry="$3" -v what="$4" '
    function hex(s,   i, n, c) { n = 0; s = tolower(s)
      for (i = 1; i <= length(s); i++) { c = index("0123456789abcdef", substr(s, i, 1)) - 1
        n = n * 16 + c } return n }
    BEGIN { lo = hex(lo); hi = hex(hi); entry = hex(entry) }
    /^Trace/ { split($0, f, "/"); pc = hex(f[2])
      if (pc == entry) { if (calls) { sum += n; if (n > max) max = n; if (!min || n < min) min = n }
                         calls++; n = 0 }
      if (pc >= lo && pc < hi) n++ }
    END { if (calls) { sum += n; if (n > max) max = n; if (!min || n < min) min = n }
          printf "%s : %d appels, %d instructions au plus, %d au moins, %.0f en moyenne\n",
                 what, calls, max, min, sum / calls }' "$tmp/log"
}

slots=$(python3 -c 'import struct, sys; d = open(sys.argv[1], "rb").read(); print(struct.unpack(">I", d[36:40])[0])' "$tmp/intro.dat")
echo "intro.dat : $(wc -c <"$tmp/intro.dat") octets, $slots cases de couleur"
run 0 "$frames" "$tmp/intro.dat"
count "$(address intro_frame)" "$(address replay_init)" "$(address intro_frame)" \
  "image (intro_frame, $frames images)"

# The same data with 240 colour slots (its own repeated, in a table appended to the file).
python3 - "$tmp/intro.dat" "$tmp/wide.dat" <<'EOF'
import struct, sys
d = bytearray(open(sys.argv[1], "rb").read())
n, table = struct.unpack(">II", d[36:44])
own = [struct.unpack(">I", d[table + 4 * i:table + 4 * i + 4])[0] for i in range(n)]
d[36:44] = struct.pack(">II", 240, len(d))
d += b"".join(struct.pack(">I", own[i % n]) for i in range(240))
open(sys.argv[2], "wb").write(d)
EOF
run 0 "$frames" "$tmp/wide.dat"
count "$(address intro_frame)" "$(address replay_init)" "$(address intro_frame)" \
  "image à 240 cases (intro_frame, $frames images)"

python3 -c 'import struct, sys; d = open(sys.argv[1], "rb").read(); sys.stdout.buffer.write(d[struct.unpack(">I", d[8:12])[0]:])' \
  "$tmp/intro.dat" >"$tmp/song.mod"
run 1 1000 "$tmp/song.mod"
count "$(address replay_tick)" "$(address replay_dma_on)" "$(address replay_tick)" \
  "tic (replay_tick, 1000 tics)"
