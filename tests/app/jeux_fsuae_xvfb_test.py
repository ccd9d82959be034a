#!/usr/bin/env python3
"""The shoot-'em-up played for real under Xvfb: a built game (a small program that fills the
screen with one colour, assembled here from tests/fixtures/jeux/ORVShmup.s) started by "Jouer" in
fs-uae with the workshop's configuration, whose hard disk DH0: is the engine's disque folder; a
second "Jouer" while the first emulator still starts, which leaves one emulator, the second;
then the floppy written by "Disquette .adf…" booted in fs-uae shows the same colour.

Run as: xvfb-run -a -s "-screen 0 1280x1024x24 -noreset -r" jeux_fsuae_xvfb_test.py <pixoria>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from atelier_xvfb import JEUX, Atelier, Controls, children_named, save_shot, shots_folder
from xvfb_support import (CLOSE, alive, check, end_process, finish, parse_xwd, report,
                          start_window, wait_for, xdo)

EXE = sys.argv[1]
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SHOTS = shots_folder("jeux_fsuae_xvfb")
# What ORVShmup paints: colour 0 = 0x0E4A, each nibble doubled.
COLOUR = (0xEE, 0x44, 0xAA)


def assemble(out, work):
    """ORVShmup as amiga/intro/build.sh assembles the intro player: a code hunk linked at 0."""
    src = os.path.join(JEUX, "ORVShmup.s")
    obj, elf, flat = (os.path.join(work, "ORVShmup" + ext) for ext in (".o", ".elf", ".bin"))
    subprocess.run(["m68k-linux-gnu-as", "-m68000", "--register-prefix-optional", src, "-o", obj],
                   check=True)
    subprocess.run(["m68k-linux-gnu-ld", "-Ttext=0", "-e", "start", "-q", obj, "-o", elf],
                   check=True)
    subprocess.run(["m68k-linux-gnu-objcopy", "-O", "binary", elf, flat], check=True)
    relocs = os.path.join(work, "ORVShmup.relocs")
    with open(relocs, "w") as f:
        subprocess.run(["m68k-linux-gnu-readelf", "-r", elf], stdout=f, check=True)
    subprocess.run([sys.executable, os.path.join(ROOT, "amiga", "intro", "hunk.py"), flat, relocs,
                    out], check=True)


def emulator_shots():
    """The emulator's windows, each raised and captured (a root capture misses their GL
    surface)."""
    found = subprocess.run(["xdotool", "search", "--class", "fs-uae"], capture_output=True,
                           text=True).stdout.split()
    shots = []
    for window in found:
        # Raised first: the parts of a window under another are not kept.
        subprocess.run(["xdotool", "windowraise", window], capture_output=True)
        xwd = subprocess.run(["xwd", "-silent", "-id", window], capture_output=True).stdout
        if xwd:
            shots.append(parse_xwd(xwd))
    return shots


def coloured(shot):
    """Whether most of the window shows the program's colour (the rest is the black border)."""
    if not shot:
        return False
    w, h, data = shot
    step = 7
    hits = sum(1 for i in range(0, w * h, step) if tuple(data[3 * i:3 * i + 3]) == COLOUR)
    return hits * step > w * h // 2


def shows_colour(name, timeout=180):
    shot = wait_for(lambda: next((s for s in emulator_shots() if coloured(s)), None), timeout)
    check(shot is not None, f"{name}: the emulator's screen shows ORVShmup's colour")
    if shot:
        save_shot(shot, SHOTS, name)
    else:  # what the emulator shows in its place
        for i, other in enumerate(emulator_shots()):
            save_shot(other, SHOTS, f"{name}-echec-{i}")
    return shot is not None


def play_twice_and_write(a, work):
    engine = "moteur-shmup"
    disque = a.disque(engine)
    os.makedirs(disque)
    assemble(os.path.join(disque, "ORVShmup"), work)
    with open(os.path.join(disque, "shmup.dat"), "wb") as f:
        f.write(b"SHMP")
    # Built after the project was last changed: the play button plays at once.
    old = time.time() - 3600
    os.utime(a.project(engine), (old, old))
    # The person's own emulator settings: the mouse stays free for the studio's window.
    host = os.path.join(a.home, "FS-UAE", "Configurations")
    os.makedirs(host)
    with open(os.path.join(host, "Host.fs-uae"), "w") as f:
        f.write("[fs-uae]\ninitial_input_grab = 0\nautomatic_input_grab = 0\n")
    adf = os.path.join(work, "ORV-Shmup.adf")
    answers = os.path.join(work, "dialogs")
    # The seam answers the n-th dialog with the n-th line: the floppy's path for each press of
    # "Disquette .adf…" below.
    with open(answers, "w") as f:
        f.write((adf + "\n") * 3)
    items = os.path.join(work, "items")
    env = {"ORV_ESPACE": "jeux", "ORV_JEUX_MODULE": "shmup", "HOME": a.home, "TMPDIR": work,
           "PIXORIA_TEST_ITEMS": items, "PIXORIA_TEST_DIALOG": answers}
    srv, geo = start_window(a.exe, "xvfb-jeux-fsuae", env=env)
    if geo is None:
        return None
    c = Controls(items, geo[1], geo[2])

    def press(label):
        # The emulator's window opens over the studio's.
        xdo("windowraise", geo[0])
        return c.click(label)

    def press_until(label, taken, timeout):
        """Presses until `taken()` shows the window took the press, at most three times: the
        emulator's window, centred over the play button, can open between the raise and the
        click and take it. A press taken but slow to show is made once more at worst, which
        the checks allow (a third Jouer also leaves one emulator)."""
        for _ in range(3):
            press(label)
            if wait_for(taken, timeout):
                return True
        return False
    # Each launch writes the hard disk's startup sequence anew (a new file): the mark that a
    # press of Jouer reached the window.
    sequence = os.path.join(disque, "S", "Startup-Sequence")

    def written_sequence():
        try:
            st = os.stat(sequence)
            return st.st_ino, st.st_mtime_ns
        except OSError:
            return None
    pids = []
    try:
        press("jouer")
        first = wait_for(lambda: children_named(srv.proc.pid, "fs-uae"), 60) or []
        check(len(first) == 1, f"Jouer starts one emulator ({first})")
        pids += first
        if not first:
            return None
        # Pressed again while the first is still starting, when fs-uae loses a single SIGTERM:
        # the first is asked until it has gone, and only then the second starts.
        launched = written_sequence()
        most = [len(first)]

        def emulators():
            now = children_named(srv.proc.pid, "fs-uae")
            most[0] = max(most[0], len(now))
            return now

        def rewritten():
            emulators()  # counted while the press is made again too
            return written_sequence() != launched
        check(press_until("jouer", rewritten, 15),
              "the second Jouer reaches the window (the startup sequence is written again)")

        def only_second():
            now = emulators()
            return now if len(now) == 1 and now[0] != first[0] else None
        second = wait_for(only_second, CLOSE) or []
        pids += second
        check(len(second) == 1 and not alive(first[0]),
              f"a second Jouer ends the first emulator and leaves one ({first} then {second})")
        check(most[0] == 1, f"never two emulators at once (at most {most[0]} seen)")
        if not second or not shows_colour("jouer-2"):
            return None
        check(children_named(srv.proc.pid, "fs-uae") == second,
              "the second emulator alone runs the game")
        # Press again while no floppy has come; a press that did reach the window and is
        # still writing leaves the same file.
        check(press_until("Disquette .adf…",
                          lambda: os.path.exists(adf) and os.path.getsize(adf) == 901120, 15),
              "Disquette .adf… writes the floppy where the dialog said")
        finish(srv)
    finally:
        for pid in pids:
            end_process(pid)
    return adf


def boot_floppy(adf, home):
    """The floppy alone in an Amiga 1200 of the same kind, no hard disk."""
    env = dict(os.environ, HOME=home)
    proc = subprocess.Popen(["fs-uae", "--uae_chipset=aga", "--uae_cpu_type=68020",
                             f"--uae_floppy0={adf}", "--uae_use_gui=no"], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        shows_colour("disquette")
    finally:
        ended = end_process(proc.pid)
        check(ended, f"the emulator of the floppy ends within {CLOSE} s of SIGTERM")
        if not ended:
            proc.kill()
        proc.wait()


def main():
    work = tempfile.mkdtemp(prefix="pixoria-jeux-fsuae-")
    try:
        a = Atelier(EXE, work, shutil.which("fs-uae"))
        adf = play_twice_and_write(a, work)
        if adf and os.path.exists(adf):
            boot_floppy(adf, a.home)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
    report("jeux fsuae xvfb")
