#!/usr/bin/env python3
"""The ARexx console in the real window under Xvfb: "Charger une macro .dprx / .rexx…" of the
Commandes menu, its file dialog answered by the test seam, refuses a Latin-1 file (no console
opens) and loads a script of the corpus into the console; its "Exécuter" button runs it as one
undo step, and the MCP view tool then shows the page that the script's operation list draws.
Run as: xvfb-run -a -s "-screen 0 1280x1024x24" gui_console_xvfb_test.py <pixoria>
in a build with the test seams (the dialogs' answers come from PIXORIA_TEST_DIALOG).
"""
import base64
import json
import os
import sys
import tempfile

from xvfb_support import (FAILURES, Bar, changed_box, check, finish, pixel, runs, screenshot,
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


def main():
    folder = tempfile.mkdtemp(prefix="pixoria-console-")
    latin1 = os.path.join(folder, "accents.rexx")
    with open(latin1, "wb") as f:
        f.write("/* Été */\nRECT 0 0 99 99 FILL\n".encode("latin-1"))
    answers = os.path.join(folder, "reponses.txt")
    with open(answers, "w") as f:
        f.write(latin1 + "\n" + os.path.join(CORPUS, "formes.rexx") + "\n")
    os.environ["PIXORIA_TEST_DIALOG"] = answers

    srv, geo = start_window(EXE, "xvfb-console")
    if geo is None:
        return
    _, wx, wy, ww, wh = geo
    bar = Bar(wx, wy, ww)
    check(wait_for(lambda: bar.find(screenshot()), 40), "the window shows its seven menus")
    if bar.labels is None:
        return
    rest = (wx + ww // 2, wy + wh - 60)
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
    if FAILURES:
        print(srv.stderr_text()[-3000:])


main()
print("gui console xvfb: " + ("failed: " + "; ".join(FAILURES) if FAILURES else
                              "all checks passed"))
sys.exit(1 if FAILURES else 0)
