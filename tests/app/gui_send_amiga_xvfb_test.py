#!/usr/bin/env python3
"""The window "Envoyer vers l'Amiga" in the real window under Xvfb, against a receiver on loopback
TCP that answers every frame "OK": its target typed in the Port field, "Envoyer" sends one whole
picture; "● En direct" starts the live link (the MCP amiga_live tool sees it running, "Envoyer"
greys out and the second button becomes "■ Arrêter le direct"), which sends the final picture
when it is pressed.
Run as: xvfb-run -a -s "-screen 0 1280x1024x24 -noreset -r" gui_send_amiga_xvfb_test.py <pixoria>
in a build with the test seams.
"""
import os
import socket
import struct
import sys
import tempfile
import threading

from xvfb_support import (Bar, changed_box, check, finish, pixel, read_items, report,
                          runs, screenshot, start_window, wait_for, wait_screen, xdo)

EXE = sys.argv[1]
FRAME = (0x2A, 0x2F, 0x3A)  # the fill of text boxes and buttons


class Receiver:
    """Frames read on loopback TCP (any port), each answered "OK\\n"; the magics kept."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]
        self.magics = []
        threading.Thread(target=self.run, daemon=True).start()

    def read(self, conn, n):
        data = b""
        while len(data) < n:
            chunk = conn.recv(n - len(data))
            if not chunk:
                return None
            data += chunk
        return data

    def run(self):
        while True:
            conn, _ = self.sock.accept()
            while True:
                head = self.read(conn, 12)
                if head is None:
                    break
                length, total = struct.unpack(">II", head[4:12])
                payload = self.read(conn, length)
                if payload is None:
                    break
                self.magics.append(head[:4].decode() + ("" if sum(payload) % 2**32 == total
                                                        else "!"))
                conn.sendall(b"OK\n")
            conn.close()


def live_text(srv):
    answer = srv.tool("amiga_live", {"action": "status"}) or {}
    content = answer.get("result", {}).get("content", [])
    return content[0].get("text", "") if content else ""


def fills(shot, box, y):
    """The runs, at least 20 wide, of the button fill along row `y` of the window."""
    x0, _, x1, _ = box
    row = [pixel(shot, x, y) == FRAME for x in range(x0, x1 + 1)]
    return [(x0 + a, x0 + b) for a, b in runs(row, 1) if b - a >= 20]


def button_row(shot, box):
    """(y, [(x0, x1) of each button], probe) of the buttons row: the first run at the window's
    left filled like a button, and the runs of that fill across the window along `probe`, a row
    just below the buttons' top edge, above their labels (whose letters would break the fill
    into short runs)."""
    x0, y0, x1, y1 = box
    column = [pixel(shot, x0 + 18, y) == FRAME for y in range(y0, y1 + 1)]
    found = [(a, b) for a, b in runs(column, 1) if b - a >= 8]
    if not found:
        return None
    top, bottom = found[0]
    return y0 + (top + bottom) // 2, fills(shot, box, y0 + top + 2), y0 + top + 2


def port_field(shot, box, below):
    """The centre of the Port field: the first fill run in a column right of the label, above
    the buttons row."""
    x0, y0, _, _ = box
    x = x0 + 150
    column = [pixel(shot, x, y) == FRAME for y in range(y0, below)]
    found = [(a, b) for a, b in runs(column, 1) if b - a >= 8]
    return (x, y0 + (found[0][0] + found[0][1]) // 2) if found else None


def main():
    amiga = Receiver()
    # The window's controls and status line, listed by a test seam, tell what a failed send said.
    items = os.path.join(tempfile.mkdtemp(prefix="pixoria-send-"), "items")
    srv, geo = start_window(EXE, "xvfb-send-amiga", env={"PIXORIA_TEST_ITEMS": items})
    if geo is None:
        return
    _, wx, wy, ww, wh = geo
    bar = Bar(wx, wy, ww)
    check(wait_for(lambda: bar.find(screenshot()), 40), "the window shows its seven menus")
    if bar.labels is None:
        return
    rest = (wx + ww // 2, wy + wh - 60)
    xdo("mousemove", *rest)
    before = screenshot()
    if not bar.pick("Image", 8, rest):
        return
    xdo("mousemove", *rest)

    def window(shot):
        box = changed_box(before, shot, wx, wy, wx + ww - 1, wy + wh - 1)
        if box is None:
            return None
        row = button_row(shot, box)
        return row and len(row[1]) >= 2 and (box, row)
    found = wait_screen(window)
    check(found is not None, "Image > Envoyer vers l'Amiga opens the window with its two buttons")
    if not found:
        return
    box, (by, buttons, _) = found
    field = port_field(screenshot(), box, by - 4)
    check(field is not None, "the window shows its Port field")
    if field is None:
        return
    xdo("mousemove", *field)
    xdo("click", 1)
    # Ctrl+A as a person types it, each step on a frame of its own: the toolkit reads the keys
    # held at each frame, so a press and release before one frame would go unseen; and Ctrl is
    # down before the letter, or the letter can arrive as text and replace the selection.
    for step in (("keydown", "ctrl"), ("keydown", "a"), ("keyup", "a"), ("keyup", "ctrl")):
        xdo(*step)
    xdo("type", f"127.0.0.1:{amiga.port}")
    xdo("mousemove", *rest)

    # Envoyer: one whole picture, in the job slot.
    xdo("mousemove", (buttons[0][0] + buttons[0][1]) // 2, by)
    xdo("click", 1)
    sent = wait_for(lambda: amiga.magics == ["PXRA"], 30)
    check(sent, f"Envoyer sends one picture ({amiga.magics}; the window shows "
          f"{[t for t in read_items(items) if 'Amiga' in t or 'Port' in t or '127.' in t]})")
    xdo("mousemove", *rest)
    # Once the job slot is free again both buttons are back.
    again = wait_screen(lambda s: (lambda r: r and len(r[1]) >= 2 and r)(button_row(s, box)))
    check(again is not None, "the buttons come back once the send is over")
    if not again:
        return
    by, buttons, probe = again
    live_button = buttons[1]

    xdo("mousemove", (live_button[0] + live_button[1]) // 2, by)
    xdo("click", 1)
    xdo("mousemove", *rest)
    check(wait_for(lambda: live_text(srv).startswith("Amiga en direct : 320x256"), 30),
          f"● En direct starts the live link ({live_text(srv)})")
    check(wait_for(lambda: len(amiga.magics) >= 2, 30), "the live link sends its first picture")

    def stop_shown(shot):
        row = fills(shot, box, probe)
        # "Envoyer" greyed out is no longer filled like a button: one run is left, the wider
        # "■ Arrêter le direct".
        return len(row) == 1 and row[0][1] - row[0][0] > live_button[1] - live_button[0] and row
    stop = wait_screen(stop_shown)
    check(stop is not None, "while live, Envoyer is disabled and ■ Arrêter le direct shows")
    if not stop:
        return
    (stop_button,) = stop
    xdo("mousemove", (stop_button[0] + stop_button[1]) // 2, by)
    xdo("click", 1)
    xdo("mousemove", *rest)
    check(wait_for(lambda: live_text(srv) == "pas de direct en cours", 30),
          "■ Arrêter le direct ends the link")
    check(amiga.magics[-1] == "PXRA" and "!" not in "".join(amiga.magics),
          f"the link ends with a whole picture, every frame intact ({amiga.magics})")
    finish(srv)


main()
report("gui send amiga xvfb")
