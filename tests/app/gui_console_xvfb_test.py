#!/usr/bin/env python3
"""The ARexx console in the real window under Xvfb: "Charger une macro .dprx / .rexx…" of the
Commandes menu, its file dialog answered by the test seam, refuses a Latin-1 file (no console
opens) and loads a script of the corpus into the console; its "Exécuter" button runs it as one
undo step, and the MCP view tool then shows the page that the script's operation list draws.
In a second window, the toolbar's "Console ARexx…" button opens the console.
Run as: xvfb-run -a -s "-screen 0 1280x1024x24 -noreset -r" gui_console_xvfb_test.py <pixoria>
in a build with the test seams (the dialogs' answers come from PIXORIA_TEST_DIALOG).
"""
import base64
import json
import os
import sys
import tempfile

from xvfb_support import (Bar, changed_box, check, finish, pixel, report, runs, screenshot,
                          start_window, to_rgb, wait_for, wait_screen, xdo)

EXE = sys.argv[1]
W = 320
CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "dpcmd")
FRAME = (0x2A, 0x2F, 0x3A)  # the fill of text boxes and buttons


def view(srv):
    answer = srv.tool("view", {"max_side": W})
    for item in (answer or {}).get("result", {}).get("content", []):
        if item.get("type") == "image":
            return to_rgb(base64.b64decode(item["data"]), "png")
    return None


def button_between_boxes(shot, box):
    """Where to click "Exécuter": between the script's box and the report's box, which span the
    window's width (the button does not), at the left where the button is."""
    x0, y0, x1, y1 = box
    column = [pixel(shot, x1 - 30, y) == FRAME for y in range(y0, y1 + 1)]
    boxes = [(a, b) for a, b in runs(column, 1) if b - a >= 40]
    if len(boxes) < 2:
        return None
    y = y0 + (boxes[0][1] + boxes[1][0]) // 2
    return (x0 + 18, y) if pixel(shot, x0 + 17, y) == FRAME else None


def open_window(client):
    """Starts the window and finds its menu bar: (server, geometry, bar, a resting point of the
    pointer over the page), or None."""
    srv, geo = start_window(EXE, client)
    if geo is None:
        return None
    _, wx, wy, ww, wh = geo
    bar = Bar(wx, wy, ww)
    check(wait_for(lambda: bar.find(screenshot()), 40), "the window shows its seven menus")
    if bar.labels is None:
        return None
    return srv, geo, bar, (wx + ww // 2, wy + wh - 60)


def toolbar_buttons(shot, wx, ww, top):
    """(x0, x1, y) of the toolbar's buttons, left to right: the runs of button fill on the rows
    above and below their labels, in the first band of such rows under the menu bar."""
    def wide_runs(y):
        row = [pixel(shot, x, y) == FRAME for x in range(wx, wx + ww)]
        return [(wx + a, wx + b) for a, b in runs(row, 1) if b - a >= 20]
    rows = [y for y in range(top, top + 80) if len(wide_runs(y)) >= 6]
    if not rows:
        return []
    band = [y for y in rows if y - rows[0] < 40]
    return [(a, b, (band[0] + band[-1]) // 2) for a, b in wide_runs(band[-1])]


def toolbar_opens_console():
    """The toolbar's "Console ARexx…", its rightmost button (the era selector after it has no
    button fill), opens the console with its Exécuter button."""
    opened = open_window("xvfb-console-toolbar")
    if opened is None:
        return
    srv, (_, wx, wy, ww, wh), bar, rest = opened
    xdo("mousemove", *rest)
    before = screenshot()
    buttons = toolbar_buttons(before, wx, ww, bar.bottom)
    check(len(buttons) >= 2, f"the toolbar shows its buttons ({buttons})")
    if len(buttons) < 2:
        return
    x0, x1, y = buttons[-1]
    xdo("mousemove", (x0 + x1) // 2, y)
    xdo("click", 1)
    xdo("mousemove", *rest)
    below = y + 20  # the button itself changes colour under the pointer

    def console(shot):
        box = changed_box(before, shot, wx, below, wx + ww - 1, wy + wh - 1)
        if box is None or box[2] - box[0] < 400:
            return None
        return button_between_boxes(shot, box) and box
    found = wait_screen(console)
    check(found is not None, f"Console ARexx… opens the console with its Exécuter button ({found})")
    check(found is None or abs(found[2] - found[0] + 1 - 520) <= 4,
          f"the console is 520 points wide ({found})")
    finish(srv)


def main():
    folder = tempfile.mkdtemp(prefix="pixoria-console-")
    latin1 = os.path.join(folder, "accents.rexx")
    with open(latin1, "wb") as f:
        f.write("/* Été */\nRECT 0 0 99 99 FILL\n".encode("latin-1"))
    answers = os.path.join(folder, "reponses.txt")
    with open(answers, "w") as f:
        f.write(latin1 + "\n" + os.path.join(CORPUS, "formes.rexx") + "\n")
    os.environ["PIXORIA_TEST_DIALOG"] = answers

    opened = open_window("xvfb-console")
    if opened is None:
        return
    srv, (_, wx, wy, ww, wh), bar, rest = opened
    blank = view(srv)
    check(blank is not None, "view shows the start page")

    # A Latin-1 macro is not loaded: nothing opens.
    xdo("mousemove", *rest)
    before = screenshot()
    if bar.pick("Commandes", 1, rest):
        xdo("mousemove", *rest)
        left = changed_box(before, screenshot(), wx, wy, wx + ww - 1, wy + wh - 1)
        check(left is None, f"a Latin-1 macro opens no console ({left})")

    # The corpus script is loaded and the console opens with it.
    if not bar.pick("Commandes", 1, rest):
        return
    xdo("mousemove", *rest)

    def console(shot):
        box = changed_box(before, shot, wx, wy, wx + ww - 1, wy + wh - 1)
        if box is None or box[2] - box[0] < 400:
            return None
        at = button_between_boxes(shot, box)
        return at and (box, at)
    found = wait_screen(console)
    check(found is not None, "the console opens with the macro and its Exécuter button")
    if not found:
        return
    box, at = found
    check(abs(box[2] - box[0] + 1 - 520) <= 4, f"the console is 520 points wide ({box})")
    check(view(srv) == blank, "loading a macro does not run it")

    xdo("mousemove", *at)
    xdo("click", 1)
    ran = wait_for(lambda: (lambda p: p if p is not None and p != blank else None)(view(srv)), 20)
    check(ran is not None, "Exécuter paints the page")

    undone = srv.tool("undo", {})
    check(undone is not None and view(srv) == blank, "one undo takes the whole script away")
    with open(os.path.join(CORPUS, "formes.json")) as f:
        ops = json.load(f)
    drawn = srv.tool("draw", {"ops": ops})
    check(drawn is not None and not drawn.get("result", {}).get("isError", True),
          "draw accepts the script's operation list")
    check(ran is not None and view(srv) == ran,
          "view shows after Exécuter the page that the script's operations draw")
    finish(srv)


main()
toolbar_opens_console()
report("gui console xvfb")
