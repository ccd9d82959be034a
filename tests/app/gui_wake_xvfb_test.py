#!/usr/bin/env python3
"""Work that ends without the person's input shows by itself in the real window under Xvfb: the
"Texte" window after the text tool's click, and the end of the tracker's "Jouer sur l'Amiga" job.
After each action the pointer stays where it is and no key is pressed: the window must draw what
changed without a further event.

Run as: xvfb-run -a -s "-screen 0 1280x1024x24" gui_wake_xvfb_test.py <pixoria>
"""
import os
import subprocess
import sys
import tempfile

from xvfb_support import (changed_box, check, finish, read_items, report, screenshot,
                          start_window, wait_for, wait_screen, xdo)

EXE = sys.argv[1]
SENDING = "statut:envoi vers l'Amiga…"


def press_and_release(x, y):
    """A click at (x, y) in screen pixels: the pointer moves there first, then stays."""
    xdo("mousemove", x, y)
    subprocess.run(["xdotool", "click", "1"], check=True)


def centre(box, wx, wy):
    x0, y0, x1, y1 = box
    return wx + (x0 + x1) // 2, wy + (y0 + y1) // 2


def main():
    work = tempfile.mkdtemp(prefix="pixoria-reveil-")
    items = os.path.join(work, "items")
    # A bridge folder that no Amiga reads: the Amiga job shows that it sends, then ends on its
    # own when its wait for the answer runs out.
    bridge = os.path.join(work, "pont", "mcp")
    os.makedirs(bridge)
    env = {"PIXORIA_TEST_ITEMS": items, "TMPDIR": work, "PIXORIA_AMIGA_DIR": bridge}
    srv, geo = start_window(EXE, "xvfb-reveil", env=env)
    if geo is None:
        return
    wid, wx, wy, ww, wh = geo
    subprocess.run(["xdotool", "windowfocus", wid])

    # ---- the text tool's click opens "Texte" ----
    xdo("mousemove", wx + ww // 2, wy + wh // 2)
    xdo("key", "t")
    before = screenshot()
    press_and_release(wx + ww // 2, wy + wh // 2)
    # The window lists a new window's controls on the frame it measures them unseen: the button
    # must also reach the screen.
    button = wait_for(lambda: read_items(items).get("Poser le texte"), 30)
    check(button is not None, "the Texte window lists its button after the text tool's click")
    if button is not None:
        x0, y0, x1, y1 = button
        drawn = wait_screen(lambda shot: changed_box(before, shot, wx + x0, wy + y0, wx + x1,
                                                     wy + y1), 30)
        check(drawn is not None,
              "the Texte window shows after the text tool's click, with no further input")

    # ---- the tracker's Amiga job ends on screen ----
    srv.tool("mod_new", {"title": "Reveil"})
    play = wait_for(lambda: read_items(items).get("Jouer sur l'Amiga"), 30)
    check(play is not None, "the music workspace shows its Amiga buttons")
    if play is None:
        return finish(srv)
    press_and_release(*centre(play, wx, wy))
    check(wait_for(lambda: SENDING in read_items(items), 30) is not None,
          "the status says the module is being sent")
    ended = wait_for(lambda: [k for k in read_items(items)
                              if k.startswith("statut:") and k != SENDING], 120)
    check(bool(ended), "the job's end reaches the status line with no further input")
    finish(srv)


if __name__ == "__main__":
    main()
    report("gui_wake_xvfb")
