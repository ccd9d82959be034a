#!/usr/bin/env python3
"""The game conversion window in the real window under Xvfb: opened from the Image menu, two PNGs
added with "+ Ajouter…" and converted with "Convertir…" into a folder, both dialogs answered by
the test seam. netpbm's ilbmtoppm decodes every .iff file the job wrote, and the page, read
through MCP view, becomes the contact sheet.

Run as: xvfb-run -a -s "-screen 0 1280x1024x24 -noreset -r" gui_convert_xvfb_test.py <pixoria>
in a build with the test seams (PIXORIA_TEST_DIALOG answers the dialogs, PIXORIA_TEST_ITEMS
lists the drawn controls with their rectangles).
"""
import base64
import os
import struct
import subprocess
import sys
import tempfile
import zlib

from xvfb_support import (check, finish, parse_ppm, read_items, report, start_window, to_rgb,
                          wait_for, xdo)

EXE = sys.argv[1]


def write_png(path, width, height, rgba):
    """An RGBA PNG of the pixels rgba(x, y) -> (r, g, b, a), written without any library."""
    raw = b"".join(b"\0" + bytes(v for x in range(width) for v in rgba(x, y))
                   for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6,
                                                                   0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def decor(x, y):
    """Sky, hills and ground in a few flat colours."""
    if y > 96:
        return (90, 60, 30, 255)
    if y > 64 + (x // 8) % 12:
        return (40, 140, 50, 255)
    return (60, 120, 220, 255)


def hero(x, y):
    """A red figure with a yellow head on a transparent background."""
    if 10 <= x < 22 and 4 <= y < 12:
        return (250, 210, 60, 255)
    if 8 <= x < 24 and 12 <= y < 30:
        return (220, 40, 40, 255)
    return (0, 0, 0, 0)


def view(srv, side):
    answer = srv.tool("view", {"max_side": side})
    for item in (answer or {}).get("result", {}).get("content", []):
        if item.get("type") == "image":
            return to_rgb(base64.b64decode(item["data"]), "png")
    return None


def ilbm(path):
    """The picture netpbm decodes from an ILBM file, or None with its complaint."""
    got = subprocess.run(["ilbmtoppm", path], capture_output=True)
    return (parse_ppm(got.stdout) if got.returncode == 0 else None), got.stderr[-200:]


def main():
    work = tempfile.mkdtemp(prefix="pixoria-conversion-")
    level = os.path.join(work, "niveau.png")
    sprite = os.path.join(work, "heros.png")
    write_png(level, 160, 128, decor)
    write_png(sprite, 32, 32, hero)
    out = os.path.join(work, "sortie")
    answers = os.path.join(work, "dialogs")
    with open(answers, "w") as f:
        f.write(f"{level}\t{sprite}\n{out}\n")
    items = os.path.join(work, "items")
    env = {"PIXORIA_TEST_DIALOG": answers, "PIXORIA_TEST_ITEMS": items}
    srv, geo = start_window(EXE, "xvfb-conversion", env=env)
    if geo is None:
        return
    wid, wx, wy, _, _ = geo
    subprocess.run(["xdotool", "windowfocus", wid])
    before = view(srv, 320)

    def press(label, timeout=20):
        box = wait_for(lambda: read_items(items).get(label), timeout)
        check(box is not None, f"{label} is drawn and enabled")
        if box:
            xdo("mousemove", wx + (box[0] + box[2]) // 2, wy + (box[1] + box[3]) // 2)
            xdo("click", 1)
        return box is not None

    if not (press("Image") and press("Convertir des visuels pour un jeu Amiga…")):
        return finish(srv)
    check(wait_for(lambda: "~Convertir…" in read_items(items), 20),
          "the window opens with Convertir… disabled while the list is empty")
    press("+ Ajouter…")
    listed = wait_for(lambda: (lambda i: i if "niveau.png" in i and "heros.png" in i else None)(
        read_items(items)), 20)
    check(listed is not None, "both pictures are listed after + Ajouter…")
    if listed:
        check(listed["niveau.png"][1] < listed["heros.png"][1], "in the dialog's order")
        check("décor" in listed and abs(listed["décor"][1] - listed["niveau.png"][1]) < 8,
              "the first picture carries the tag décor")
    # The window keeps the height of its first frame: the wheel over it brings the grown list's
    # last button into view (each step settles, so the listed rectangle is then the shown one).
    top = read_items(items).get("+ Ajouter…")
    if top:
        xdo("mousemove", wx + (top[0] + top[2]) // 2, wy + top[3] + 4)
        for _ in range(10):
            xdo("click", 5)
    if not press("Convertir…"):
        return finish(srv)

    names = ["niveau", "heros", "planche"]
    files = [os.path.join(out, n + ".iff") for n in names]
    done = wait_for(lambda: all(os.path.exists(p) for p in files) and "Convertir…" in
                    read_items(items), 120)
    check(done, f"the job wrote {', '.join(names)}.iff and gave the slot back")
    if not done:  # the status bar's line says why
        print(sorted(read_items(items).items(), key=lambda kv: -kv[1][1])[:4])
    pictures = {}
    for name, path in zip(names, files):
        pic, err = ilbm(path) if os.path.exists(path) else (None, b"absent")
        check(pic is not None and pic[0] > 0 and pic[1] > 0,
              f"ilbmtoppm decodes {name}.iff" + ("" if pic else f" ({err!r})"))
        pictures[name] = pic
    # The frame that collects the job drew the status bar before it: the line shows a frame on.
    status = wait_for(lambda: [t for t in read_items(items) if t.startswith("heros : ")], 20)
    check(bool(status), f"the status line shows the report's last line ({status})")
    sheet = pictures.get("planche")
    if sheet:
        w, h = sheet[0], sheet[1]
        lw, lh = pictures["niveau"][:2] if pictures.get("niveau") else (0, 0)
        check(w >= lw and h >= lh, f"the sheet {w}x{h} holds the level {lw}x{lh}")
        page = wait_for(lambda: (lambda p: p if p and p[:2] == (w, h) else None)(
            view(srv, max(64, w, h))), 20)
        check(page is not None and page != before, f"view shows a {w}x{h} page after the job")
        check(page is not None and page[2] == sheet[2],
              "the page is the sheet, pixel for pixel as ilbmtoppm reads planche.iff")
    finish(srv)


if __name__ == "__main__":
    main()
    report("gui convert xvfb")
