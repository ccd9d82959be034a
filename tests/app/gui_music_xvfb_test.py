#!/usr/bin/env python3
"""The music workspace in the real window under Xvfb: the splash card at start, the tracker
shown by the assistant's music tools, notes typed on AZERTY and QWERTY key positions, MOD files
and instruments through the file dialogs, and the song played through SDL's disk audio driver.

Run as: xvfb-run -a -s "-screen 0 1280x1024x24 -noreset -r" gui_music_xvfb_test.py <pixoria>
"""
import os
import struct
import subprocess
import sys
import tempfile
import time

from xvfb_support import (check, finish, near, pixel, read_items, readme_shot, report, screenshot,
                          settle, splash_shows, start_window, wait_for, wait_screen, xdo)

EXE = sys.argv[1]
STRIP = (25, 28, 35)
BACKGROUND = (14, 16, 21)
BAND_16 = (54, 60, 74)
NOTE = (222, 226, 234)
PLAYED = (150, 78, 30)
BAND = [(0x11, 0x11, 0x44), (0x44, 0x11, 0x66), (0x88, 0x22, 0x66), (0xcc, 0x33, 0x44),
        (0xee, 0x66, 0x22), (0xff, 0xaa, 0x44), (0xff, 0xdd, 0x99), (0x66, 0x33, 0x77)]


def hand_made_mod(title):
    """A one-pattern M.K. module built byte by byte: C-2 of instrument 1 on row 0."""
    head = title.encode().ljust(20, b"\0")
    sample = b"bip".ljust(22, b"\0") + struct.pack(">HBBHH", 8, 0, 64, 0, 1)
    empty = b"\0" * 22 + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    pattern = bytearray(1024)
    pattern[0:4] = bytes([0x01, 0xAC, 0x10, 0x00])  # period 428, instrument 1
    return (head + sample + empty * 30 + bytes([1, 127]) + bytes(128) + b"M.K." +
            bytes(pattern) + bytes([0, 40, 80, 120, 0, 216, 176, 136] * 2))


# SDL's audio buffer, in frames of 16-bit stereo.
DEVICE_BUFFER = 2048


def silent_frames(pcm):
    """How many frames of silence the 16-bit stereo `pcm` starts with."""
    return next((i for i, b in enumerate(pcm) if b), len(pcm)) // 4


def first_difference(a, b):
    """The offset of the first byte where `a` and `b` differ, None when one begins the other."""
    return next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), None)


def main():
    work = tempfile.mkdtemp(prefix="pixoria-musique-")
    items = os.path.join(work, "items")
    capture = os.path.join(work, "capture.raw")
    saved = os.path.join(work, "ma-chanson.mod")
    opened = os.path.join(work, "main.mod")
    wav = os.path.join(work, "Voix.wav")
    with open(opened, "wb") as f:
        f.write(hand_made_mod("ouvert a la main"))
    subprocess.run(["sox", "-n", "-r", "22050", "-c", "1", "-b", "16", wav, "synth", "0.3",
                    "sine", "440"], check=True)
    answers = os.path.join(work, "dialogs")
    with open(answers, "w") as f:
        f.write(f"{saved}\n{opened}\n{wav}\n")
    # The question of "Nouveau" over the typed notes: "Annuler".
    questions = os.path.join(work, "questions")
    with open(questions, "w") as f:
        f.write("Annuler\n")
    env = {"PIXORIA_TEST_ITEMS": items, "PIXORIA_TEST_DIALOG": answers, "TMPDIR": work,
           "PIXORIA_TEST_QUESTION": questions,
           "SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": capture,
           # The card's clock ten times slower: 30 s of card, clicks ignored for 3 s.
           "PIXORIA_TEST_SPLASH_SCALE": "10"}
    srv, geo = start_window(EXE, "xvfb-musique", end_splash=False, env=env)
    if geo is None:
        return
    wid, wx, wy, ww, wh = geo
    subprocess.run(["xdotool", "windowfocus", wid])
    at = lambda shot, x, y: pixel(shot, wx + x, wy + y)

    # ---- the splash card, then a click on it that paints nothing ----
    def card(shot):
        if not splash_shows(shot, geo):
            return None
        top = wy + wh // 2 - 165
        colours = {pixel(shot, wx + ww // 2, top + 2 + 5 * i) for i in range(1, 24)}
        return shot if sum(any(near(c, b, 3) for c in colours) for b in BAND) >= 3 else None
    check(wait_screen(card, 90) is not None, "the splash card with its colour band at start")
    before = srv.tool("view", {})
    xdo("mousemove", wx + ww // 2, wy + wh // 2)
    # Clicks of the card's first 0.3 s are ignored: click until one ends it.
    deadline = time.time() + 40
    while splash_shows(screenshot(), geo) and time.time() < deadline:
        xdo("click", 1)
    check(not splash_shows(screenshot(), geo), "a click on the card ends it")
    after = srv.tool("view", {})
    page = lambda r: [c.get("data") for c in r["result"]["content"] if c.get("type") == "image"]
    check(before and after and page(before) == page(after), "the click painted nothing")
    # The selected tab "Dessin", to come back to it later.
    shot = screenshot()
    tab = [(x, y) for y in range(4, 40) for x in range(150, 500)
           if near(at(shot, x, y), PLAYED, 3)]
    check(bool(tab), "the tab Dessin shows selected")
    dessin = (sum(x for x, _ in tab) // max(len(tab), 1), sum(y for _, y in tab) // max(len(tab), 1))

    # ---- the tools turn the window to the music ----
    srv.tool("mod_new", {"title": "Ma Chanson"})
    srv.tool("mod_pattern", {"index": 0, "rows": "00 | | C-2 .. ... | |"})
    grid = wait_for(lambda: read_items(items).get("grille"), 30)
    check(grid is not None, "the music workspace shows by itself after mod_new")
    if grid is None:
        return finish(srv)
    gx0, gy0, gx1, gy1 = grid
    pitch = gy1 - gy0
    col = (gx1 - gx0 - 40) / 4
    cell = lambda row, ch: (int(gx0 + 40 + ch * col + col / 2), int(gy0 + row * pitch + pitch / 2))

    def row0(shot):
        x, y = cell(0, 1)
        strip = near(at(shot, 5, wh // 2), STRIP, 2) and near(at(shot, 466, wh // 2), STRIP, 2)
        band = near(at(shot, gx0 + 32, y - 5), BAND_16, 3)
        text = any(near(at(shot, xx, yy), NOTE, 40)
                   for xx in range(int(gx0 + 40 + col), int(gx0 + 40 + col * 1.6))
                   for yy in range(y - 5, y + 5))
        bg = near(at(shot, gx1 - 2, gy0 - 4), BACKGROUND, 2)
        return strip and band and text and bg
    check(wait_screen(row0, 30) is not None,
          "strip, background, row 0's band and the written note on screen")

    # ---- notes on AZERTY and QWERTY key positions ----
    xdo("mousemove", *[v + o for v, o in zip(cell(0, 0), (wx, wy))])
    xdo("click", 1)
    subprocess.run(["setxkbmap", "fr"], check=True)
    xdo("key", "a", "w")
    xdo("key", "ctrl+a")  # the key at Q's place, with Ctrl: no note
    subprocess.run(["setxkbmap", "us"], check=True)
    xdo("key", "q", "z")
    xdo("key", "Escape")
    xdo("key", "q")  # the drawing's keys again: no note
    shown = srv.tool("mod_show", {"pattern": 0})
    lines = shown["result"]["content"][0]["text"].splitlines() if shown else []
    want = ["C-3 01", "C-2 01", "C-3 01", "C-2 01", "---"]
    got = [line.split("|")[1].strip()[:6] for line in lines[:5]] if len(lines) >= 5 else []
    check(len(got) == 5 and all(g.startswith(w) for g, w in zip(got, want)),
          f"a w on AZERTY and q z on QWERTY give C-3 C-2 C-3 C-2, ctrl+a and keys after Escape "
          f"nothing ({got})")
    settle()
    readme_shot(screenshot(), geo, "musique.png")

    # ---- instruments and files through the dialogs ----
    def press(label):
        box = wait_for(lambda: read_items(items).get(label), 10)
        check(box is not None, f"the button {label} is drawn")
        if box:
            xdo("mousemove", wx + (box[0] + box[2]) // 2, wy + (box[1] + box[3]) // 2)
            xdo("click", 1)
        return box

    # "Nouveau" over the typed notes asks first; "Annuler" keeps them.
    press("Nouveau")
    asked = lambda: open(questions + ".log").read() if os.path.exists(questions + ".log") else ""
    check(wait_for(lambda: asked(), 30) ==
          "La chanson n'est pas enregistrée. La remplacer quand même ?\tAnnuler\n",
          f"\"Nouveau\" after typed notes asks first ({asked()!r})")
    kept = srv.tool("mod_show", {"pattern": 0})
    kept = kept["result"]["content"][0]["text"].splitlines() if kept else []
    check(kept[:5] == lines[:5], "\"Annuler\" keeps the typed notes")
    press("Enregistrer…")
    info = wait_for(lambda: os.path.exists(saved) and subprocess.run(
        ["openmpt123", "--info", "--subsong", "0", saved], capture_output=True, text=True), 20)
    text = (info.stdout + info.stderr) if info else ""
    check("Ma Chanson" in text and "Orders" in text and "Patterns" in text,
          f"openmpt123 reads the saved title, orders and patterns ({text[-300:]!r})")
    press("Ouvrir…")
    summary = lambda: srv.tool("mod_show", {})["result"]["content"][0]["text"]
    check(wait_for(lambda: "ouvert a la main" in summary(), 10), "Ouvrir… loads the module")
    press("WAV…")
    check(wait_for(lambda: "Voix" in summary(), 10), "WAV… makes instrument 1 from the file")

    # ---- playback through the disk driver ----
    srv.tool("mod_new", {"title": "sinus"})
    srv.tool("mod_sample", {"slot": 1, "kind": "sine", "duration": 0.5})
    # Speed 31: 0.62 s a row, 40 s of song, so that slow screenshots still see it play.
    srv.tool("mod_pattern", {"index": 0, "rows": "00 | | | | --- .. F1F\n" + "\n".join(
        f"{r:02} | C-2 01 ... | | |" for r in range(0, 64, 8))})
    follow = wait_for(lambda: read_items(items).get("suivre la lecture"), 10)
    if follow:  # the view stays still, so the played row is seen moving down
        xdo("mousemove", wx + follow[0] + 8, wy + (follow[1] + follow[3]) // 2)
        xdo("click", 1)
    xdo("mousemove", wx + ww - 20, wy + wh - 60)
    settle()
    box = press("▶ Écouter")

    def band_y(shot):
        for y in range(gy0, wh - 40):
            if near(at(shot, gx0 + 20, y), PLAYED, 3):
                return y
        return None
    first = wait_screen(band_y, 20)
    later = first and wait_screen(lambda sh: (lambda y: y if y and y > first else None)(
        band_y(sh)), 20)
    check(first is not None and later is not None, f"the played row moves down ({first}, {later})")
    ecoute = os.path.join(work, f"orvanel-studio-{os.getuid()}", "pixoria-ecoute.wav")
    frames = subprocess.run(["soxi", "-s", ecoute], capture_output=True, text=True).stdout.strip()
    check(frames == str(64 * 31 * 882), f"pixoria-ecoute.wav holds the render's frames ({frames})")
    with open(ecoute, "rb") as f:
        rendered = f.read()[44:]
    # SDL opens its device paused, and its audio thread feeds the device silence, a buffer at a
    # time, until the program unpauses it right after the opening; on a loaded machine that
    # thread can come round before. So whole buffers of silence, under two seconds, may come
    # first; from there on every byte is the render's, for a second at least.
    got = wait_for(lambda: os.path.getsize(capture) >= 3 * 44100 * 4 and open(capture, "rb").read(),
                   30) or b""
    lead = silent_frames(got) - silent_frames(rendered)
    song = got[lead * 4:] if lead >= 0 else b""
    differs = first_difference(song, rendered)
    check(0 <= lead <= 2 * 44100 and lead % DEVICE_BUFFER == 0 and len(song) >= 44100 * 4 and
          differs is None,
          f"the device played the rendered frames byte for byte ({len(got)} bytes captured, "
          f"{lead} frames of silence first" +
          (f", the song's byte {differs} differs)" if differs is not None else ")"))
    press("■ Stop")
    check(wait_for(lambda: "▶ Écouter" in read_items(items), 10), "■ Stop ends the playback")
    press("▶ Écouter")
    check(wait_for(lambda: "■ Stop" in read_items(items), 10), "▶ Écouter plays again")
    xdo("mousemove", wx + dessin[0], wy + dessin[1])
    xdo("click", 1)
    size = os.path.getsize(capture)
    srv.tool("mod_order", {"order": [0]})  # back to the music
    check(wait_for(lambda: "▶ Écouter" in read_items(items), 10),
          "the drawing tab ended the playback")
    # From then on the device plays silence.
    wait_for(lambda: os.path.getsize(capture) >= size + 44100 * 4, 20)
    with open(capture, "rb") as f:
        f.seek(size + 44100 * 4 // 2)
        tail = f.read()
    check(len(tail) > 0 and tail.count(0) == len(tail), "silence after the song was stopped")
    finish(srv)


if __name__ == "__main__":
    main()
    report("gui music xvfb")
