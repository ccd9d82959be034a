#!/usr/bin/env python3
"""Work that ends without the person's input shows by itself in the real window under Xvfb: the
end of "Peindre d'après une image…" in the status line, the "Texte" window after the text tool's
click, and the end of the tracker's "Jouer sur l'Amiga" job. After each action the pointer stays
where it is and no key is pressed: the window must draw what changed without a further event.

Then the window's close, as a window manager asks for it: at once when nothing changed or the
page was saved; after the question « Des modifications ne sont pas enregistrées. Quitter quand
même ? » when the page changed, "Annuler" keeping the window and the page, "Quitter" ending the
program with code 0 (the answers through the test seam PIXORIA_TEST_QUESTION).

Run as: xvfb-run -a -s "-screen 0 1280x1024x24" gui_wake_xvfb_test.py <pixoria>
"""
import os
import subprocess
import sys
import tempfile

import base64
import re

from xvfb_support import (changed_box, check, close_window, ended, finish, pixel, read_items,
                          report, screenshot, start_window, to_rgb, wait_for, wait_screen,
                          window_geometry, xdo)

EXE = sys.argv[1]
SENDING = "statut:envoi vers l'Amiga…"
QUIT = "Des modifications ne sont pas enregistrées. Quitter quand même ?"


def press_and_release(x, y):
    """A click at (x, y) in screen pixels: the pointer moves there first, then stays."""
    xdo("mousemove", x, y)
    subprocess.run(["xdotool", "click", "1"], check=True)


def centre(box, wx, wy):
    x0, y0, x1, y1 = box
    return wx + (x0 + x1) // 2, wy + (y0 + y1) // 2


def press_item(items, label, wx, wy):
    """A click on a control the window lists; False when it is not drawn."""
    box = wait_for(lambda: read_items(items).get(label), 30)
    check(box is not None, f"the control {label!r} is drawn")
    if box is None:
        return False
    xdo("mousemove", *centre(box, wx, wy))
    xdo("click", 1)
    return True


def main():
    work = tempfile.mkdtemp(prefix="pixoria-reveil-")
    items = os.path.join(work, "items")
    # A bridge folder that no Amiga reads: the Amiga job shows that it sends, then ends on its
    # own when its wait for the answer runs out.
    bridge = os.path.join(work, "pont", "mcp")
    os.makedirs(bridge)
    reference = os.path.join(work, "reference.png")
    subprocess.run(["convert-im6.q16", "-size", "64x48", "gradient:#c03020-#2040d0", reference],
                   check=True)
    dialog = os.path.join(work, "dialogues")
    with open(dialog, "w") as f:
        f.write(reference + "\n")
    env = {"PIXORIA_TEST_ITEMS": items, "TMPDIR": work, "PIXORIA_AMIGA_DIR": bridge,
           "PIXORIA_TEST_DIALOG": dialog}
    srv, geo = start_window(EXE, "xvfb-reveil", env=env)
    if geo is None:
        return
    wid, wx, wy, ww, wh = geo
    subprocess.run(["xdotool", "windowfocus", wid])

    # ---- the reference painting's end reaches the status line ----
    xdo("mousemove", wx + ww - 20, wy + wh // 2)
    if press_item(items, "IA", wx, wy) and press_item(items, "Peindre d'après une image…", wx, wy):
        pointer = subprocess.run(["xdotool", "getmouselocation"], capture_output=True,
                                 text=True).stdout
        check(wait_for(lambda: "peinture en cours…" in read_items(items), 30) is not None,
              "the status line says the painting runs")
        report_line = wait_for(lambda: next((k for k in read_items(items) if re.fullmatch(
            r"\d+ touches de pinceau en [\d.]+ s", k)), None), 120)
        check(report_line is not None,
              "the painting's report replaces \"peinture en cours…\" with no further input")
        check("peinture en cours…" not in read_items(items), "\"peinture en cours…\" is gone")
        check(subprocess.run(["xdotool", "getmouselocation"], capture_output=True,
                             text=True).stdout == pointer, "the pointer stayed still meanwhile")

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


def page_pixel(srv, x, y):
    """The colour of one pixel of the page, through MCP view."""
    answer = srv.tool("view", {"max_side": 320})
    for c in (answer or {}).get("result", {}).get("content", []):
        if c.get("type") == "image":
            return pixel(to_rgb(base64.b64decode(c["data"]), "png"), x, y)
    return None


def closing():
    """The window's close with nothing changed, with a changed page, and with a saved page."""
    work = tempfile.mkdtemp(prefix="pixoria-fermer-")
    answers = os.path.join(work, "reponses")
    asked = answers + ".log"
    items = os.path.join(work, "items")
    dialog = os.path.join(work, "dialogues")
    saved = os.path.join(work, "page.iff")
    with open(answers, "w") as f:
        f.write("Annuler\nQuitter\n")
    with open(dialog, "w") as f:
        f.write(saved + "\n")
    env = {"PIXORIA_TEST_QUESTION": answers, "PIXORIA_TEST_ITEMS": items, "TMPDIR": work,
           "PIXORIA_TEST_DIALOG": dialog}
    questions = lambda: open(asked).read().splitlines() if os.path.exists(asked) else []

    # ---- nothing changed: the window closes at once ----
    srv, geo = start_window(EXE, "xvfb-fermer", env=env)
    if geo is None:
        return
    check(close_window(geo[0]), "the close request reaches the window")
    code = ended(srv.proc)
    check(code == 0, f"an unchanged window closes at once, with exit code 0 (got {code})")
    check(questions() == [], f"and asks nothing ({questions()})")

    # ---- a changed page: asked; "Annuler" keeps everything, "Quitter" ends ----
    srv, geo = start_window(EXE, "xvfb-fermer", env=env)
    if geo is None:
        return
    srv.tool("draw", {"ops": [{"op": "rect", "x": 10, "y": 10, "w": 40, "h": 30, "color": 5,
                               "fill": True}]})
    drawn = page_pixel(srv, 20, 20)
    check(close_window(geo[0]), "the close request reaches the window")
    check(wait_for(lambda: questions() == [QUIT + "\tAnnuler"], 30) is not None,
          f"a changed page asks before closing ({questions()})")
    xdo("key", "shift")  # the window goes on drawing after the answer
    check(srv.proc.poll() is None and window_geometry() is not None,
          "\"Annuler\" keeps the window open")
    check(drawn is not None and page_pixel(srv, 20, 20) == drawn, "and the page as it was")
    check(close_window(geo[0]), "the second close request reaches the window")
    code = ended(srv.proc)
    check(code == 0, f"\"Quitter\" ends the program with exit code 0 (got {code})")
    check(questions() == [QUIT + "\tAnnuler", QUIT + "\tQuitter"],
          f"after asking again ({questions()})")

    # ---- a page changed and saved from the Image menu: closes at once ----
    os.remove(asked)
    srv, geo = start_window(EXE, "xvfb-fermer", env=env)
    if geo is None:
        return
    wid, wx, wy, ww, wh = geo
    srv.tool("draw", {"ops": [{"op": "rect", "x": 100, "y": 90, "w": 30, "h": 20, "color": 3,
                               "fill": True}]})
    xdo("mousemove", wx + ww - 20, wy + wh // 2)
    if press_item(items, "Image", wx, wy) and press_item(items, "Enregistrer…", wx, wy):
        check(wait_for(lambda: os.path.exists(saved), 30) is not None, "the page is saved")
        xdo("key", "shift")
        check(close_window(wid), "the close request reaches the window")
        code = ended(srv.proc)
        check(code == 0, f"a saved page closes at once, with exit code 0 (got {code})")
        check(questions() == [], f"and asks nothing ({questions()})")
    if srv.proc.poll() is None:
        finish(srv)


if __name__ == "__main__":
    main()
    closing()
    report("gui_wake_xvfb")
