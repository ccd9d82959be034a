"""The intro floppy booted for real: intro_disk with `winuae` through MCP starts the emulator
(fs-uae over its AROS ROM) on the floppy, under Xvfb, PAL and then NTSC, with the song composed
through the music tools playing from the timer interrupts. The logo's flat colours must show;
then, in shots about a second apart, the band and the bars keep moving (no still spell of
several seconds, the first change within a minute) while the logo stays where it was."""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from atelier_xvfb import save_shot, shots_folder  # noqa: E402
from xvfb_support import (check, end_process, parse_xwd, report, wait_for,  # noqa: E402
                          watch_motion)

STRIPES = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)]
# A looping square and a noise hit: notes, a slide, a vibrato, volume changes and a tempo.
SONG = [("mod_sample", {"slot": 1, "kind": "square"}),
        ("mod_sample", {"slot": 2, "kind": "noise"}),
        ("mod_pattern", {"index": 0, "rows": "\n".join([
            "00 | C-2 01 F90 | C-1 02 ... | --- .. ... | --- .. ... |",
            "08 | E-2 01 401 | --- .. ... | G-2 01 C20 | --- .. ... |",
            "16 | G-2 01 103 | C-1 02 ... | --- .. A02 | C-3 01 ... |",
            "24 | C-3 01 EC3 | --- .. ... | E-2 01 305 | --- .. ... |"])})]
FIXTURE = os.path.join(os.path.dirname(__file__), "..", "fixtures", "amiga",
                       "DPaint-AROS-son.uae")


def call(proc, buf, ident, method, params, timeout=120):
    proc.stdin.write((json.dumps({"jsonrpc": "2.0", "id": ident, "method": method,
                                  "params": params}) + "\n").encode())
    proc.stdin.flush()
    deadline = time.time() + timeout
    while time.time() < deadline:
        while b"\n" in buf[0]:
            line, buf[0] = buf[0].split(b"\n", 1)
            answer = json.loads(line)
            if answer.get("id") == ident:
                return answer
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            break
        buf[0] += chunk
    return None


def screenshot():
    """The emulator's window as (width, height, rgb); a root capture misses its GL surface."""
    found = subprocess.run(["xdotool", "search", "--class", "fs-uae"], capture_output=True,
                           text=True).stdout.split()
    if not found:
        return (0, 0, b"")
    xwd = subprocess.run(["xwd", "-silent", "-id", found[0]], capture_output=True).stdout
    return parse_xwd(xwd) if xwd else (0, 0, b"")


def floppy_colours(adf):
    """The scene's registers from 1 as the floppy's Copper list sets them, in 8 bits a channel."""
    data = subprocess.run(["unadf", "-p", adf, "intro.dat"], capture_output=True).stdout
    copper = struct.unpack(">I", data[4:8])[0]
    colours = []
    for i in range(1, 32):
        at = copper + 48 + 4 * i
        register, word = struct.unpack(">HH", data[at:at + 4])
        if register == 0x180 + 2 * i:
            colours.append(((word >> 8 & 15) * 17, (word >> 4 & 15) * 17, (word & 15) * 17))
    return colours


def stripe_pixels(shot, colours):
    """Positions (sampled every other pixel) of each colour, exact."""
    w, h, data = shot
    found = {c: set() for c in colours}
    for y in range(0, h, 2):
        row = y * w * 3
        for x in range(0, w, 2):
            i = row + 3 * x
            c = (data[i], data[i + 1], data[i + 2])
            if c in found:
                found[c].add((x, y))
    return found


def logo_shown(shot, colours):
    """The positions of the logo's colours once at least three of them show broadly."""
    found = stripe_pixels(shot, colours)
    big = {c: p for c, p in found.items() if len(p) > 500}
    return big if len(big) >= 3 else None


def differing(a, b, skip):
    w, h, da = a
    _, _, db = b
    n = 0
    for y in range(0, h, 2):
        for x in range(0, w, 2):
            i = (y * w + x) * 3
            if (x, y) not in skip and da[i:i + 3] != db[i:i + 3]:
                n += 1
    return n


def floppy_call(work, name, video, adf):
    """intro_disk on a striped logo, or scene_animation with its disk: the same stripes as the
    scenery, a white figure moving across it in two steps."""
    stripes = os.path.join(work, name, "stripes.png")
    size = "80x192!" if name == "scene" else "80x176!"
    subprocess.run(["convert-im6.q16"] + [f"xc:#{r:02x}{g:02x}{b:02x}" for r, g, b in STRIPES] +
                   ["-resize", size, "+append", stripes], check=True)
    text = "Orvanel Studio sur " + video.upper()
    if name != "scene":
        return "intro_disk", {"path": adf, "text": text, "image": stripes, "winuae": True}
    figure = os.path.join(work, name, "figure.png")
    subprocess.run(["convert-im6.q16", "-size", "40x60", "xc:white", figure], check=True)
    steps = [{"actors": [{"sprite": figure, "x": x}], "duration": 25} for x in (60, 240)]
    return "scene_animation", {"background": stripes, "out_dir": os.path.join(work, name, "out"),
                               "steps": steps,
                               "disk": {"path": adf, "text": text, "winuae": True}}


def boot(exe, work, name, video):
    amiga = os.path.join(work, name, "amiga")
    bridge = os.path.join(amiga, "hd", "mcp")
    os.makedirs(bridge)
    os.makedirs(os.path.join(amiga, "config"))
    base = open(FIXTURE).read() + ("ntsc=true\n" if video == "ntsc" else "")
    open(os.path.join(amiga, "config", "DPaint-AROS-son.uae"), "w").write(base)
    home = os.path.join(work, name, "home")
    os.makedirs(home)
    env = dict(os.environ, PIXORIA_AMIGA_DIR=bridge, HOME=home)
    proc = subprocess.Popen([exe, "--mcp-stdio", "--headless"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    buf = [b""]
    call(proc, buf, 1, "initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                      "clientInfo": {"name": "boot", "version": "1"}})
    proc.stdin.write(b'{"jsonrpc":"2.0","method":"notifications/initialized"}\n')
    proc.stdin.flush()
    for ident, (tool, args) in enumerate(SONG, 10):
        sung = call(proc, buf, ident, "tools/call", {"name": tool, "arguments": args})
        check(sung is not None and not sung["result"].get("isError"), f"{name}: {tool}")
    adf = os.path.join(work, name, "intro.adf")
    tool, arguments = floppy_call(work, name, video, adf)
    answer = call(proc, buf, 2, "tools/call", {"name": tool, "arguments": arguments})
    text = answer["result"]["content"][0]["text"] if answer else ""
    check(answer is not None and not answer["result"].get("isError") and "musique oui" in text,
          f"{name}: {tool} writes the floppy with the song and starts the emulator ({text})")
    found = re.search(r"pid (\d+)", text)
    pid = int(found.group(1)) if found else None
    try:
        colours = [c for c in floppy_colours(adf) if c != (0, 0, 0)]
        first, seen = [], []

        def logo():
            # Twice in the same place: the emulator may still be fitting its zoom to the picture.
            first[:] = [screenshot()]
            seen.append(logo_shown(first[0], colours))
            return seen[-1] if len(seen) > 1 and seen[-1] == seen[-2] else None
        shown = wait_for(logo, 180) if pid else None
        check(shown is not None, f"{name}: the scene's flat colours show")
        if shown:
            logo_area = set().union(*shown.values())
            moved_logo = []

            def shoot():
                shot = screenshot()
                if tool == "intro_disk":
                    later = stripe_pixels(shot, list(shown))
                    if any(later[c] != shown[c] for c in shown):
                        moved_logo.append(shot)
                return shot
            # More than 200 points: a step of the band or of the bars, not a stray pixel.
            motion = watch_motion(shoot, lambda a, b: differing(a, b, logo_area) > 200)
            if tool == "intro_disk":
                check(not moved_logo, f"{name}: the logo stays where it was "
                      f"({len(moved_logo)} of {motion.shots} shots moved it)")
                if moved_logo:  # for a person to compare
                    save_shot(first[0], shots_folder("intro_boot_xvfb"), f"{name}-logo")
                    save_shot(moved_logo[0], shots_folder("intro_boot_xvfb"), f"{name}-moved")
            check(motion.ok, f"{name}: band and bars keep moving ({motion})")
    finally:
        if pid:
            end_process(pid)
        proc.stdin.close()
        proc.wait(timeout=30)


def main():
    exe = sys.argv[1]
    work = tempfile.mkdtemp(prefix="pixoria-boot-")
    try:
        for name, video in (("pal", "pal"), ("ntsc", "ntsc"), ("scene", "pal")):
            boot(exe, work, name, video)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    report("intro boot xvfb")


if __name__ == "__main__":
    main()
