#!/usr/bin/env python3
"""The art corrector in the real window under Xvfb, with the workshop's stand-in tools: the
executable hard-linked beside an orvanel-studio.ini that names a stand-in workshop, its bin/ on
PATH. IA → "Correcteur d'art (proposition de l'IA)": while the stand-in holds, the status bar
shows the job running; then the review window appears, "✔ Tout accepter" puts the proposal on
the page (MCP view), and Ctrl+Z brings the page back.
Run as: xvfb-run -a -s "-screen 0 1280x1024x24" gui_jobs_xvfb_test.py <pixoria>
"""
import base64
import json
import os
import shutil
import sys
import tempfile

from xvfb_support import (FAILURES, Bar, check, finish, pixel, runs, screenshot, start_window,
                          to_rgb, wait_for, wait_screen, xdo)

EXE = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))
FRAME = (0x2A, 0x2F, 0x3A)  # the fill of check boxes and buttons
JOBS = (120, 220, 150)  # the status bar's jobs colour


def view(srv):
    answer = srv.tool("view", {"max_side": 320})
    for item in (answer or {}).get("result", {}).get("content", []):
        if item.get("type") == "image":
            return to_rgb(base64.b64decode(item["data"]), "png")
    return None


def workshop():
    """A folder with the stand-in workshop and the executable beside its settings file."""
    root = tempfile.mkdtemp(prefix="pixoria-jobs-")
    atelier = os.path.join(root, "atelier")
    shutil.copytree(os.path.join(HERE, "..", "fixtures", "atelier"), atelier)
    os.makedirs(os.path.join(atelier, "amiga"))
    exe = os.path.join(root, "pixoria")
    try:
        os.link(EXE, exe)
    except OSError:
        shutil.copy2(EXE, exe)
    with open(os.path.join(root, "orvanel-studio.ini"), "w") as f:
        f.write(f"atelier = {atelier}\n")
    os.environ["PATH"] = os.path.join(atelier, "bin") + os.pathsep + os.environ["PATH"]
    return root, atelier, exe


def jobs_label_width(shot, wx, wy, ww, wh):
    """The widest run of the jobs colour along the status bar's row (the idle dot is narrow)."""
    best = 0
    for y in range(wy + wh - 24, wy + wh - 4):
        row = [pixel(shot, x, y) == JOBS for x in range(wx, wx + ww // 2)]
        for a, b in runs(row, 8):
            best = max(best, b - a + 1)
    return best


def accept_button(shot, wx, wy, wh):
    """The centre of "✔ Tout accepter": the second framed run (check box, then buttons) down the
    corrector window's left column, which the window's first place puts at x 150."""
    x = wx + 150 + 14
    column = [pixel(shot, x, y) == FRAME for y in range(wy + wh - 260, min(wy + wh, wy + wh - 40))]
    framed = [(a, b) for a, b in runs(column, 1) if b - a >= 8]
    if len(framed) < 2:
        return None
    a, b = framed[1]
    return (x + 10, wy + wh - 260 + (a + b) // 2)


def main():
    root, atelier, exe = workshop()
    go = os.path.join(root, "go")
    started = os.path.join(root, "started")
    with open(os.path.join(atelier, "standin.json"), "w") as f:
        json.dump({"wait_for": go, "started": started}, f)

    srv, geo = start_window(exe, "xvfb-jobs")
    if geo is None:
        return
    _, wx, wy, ww, wh = geo
    bar = Bar(wx, wy, ww)
    check(wait_for(lambda: bar.find(screenshot()), 40), "the window shows its seven menus")
    if bar.labels is None:
        return
    rest = (wx + ww // 2, wy + wh // 2)
    blank = view(srv)
    check(blank is not None, "view shows the start page")
    idle = jobs_label_width(screenshot(), wx, wy, ww, wh)

    # The menu's text lines: the weak labels may or may not be bright enough to count.
    xdo("mousemove", *rest)
    before = screenshot()
    bar.open("IA")
    after = screenshot()
    rect = bar.popup(before, after, "IA")
    lines = bar.items(after, rect) if rect else []
    xdo("key", "Escape")
    index = {11: 8, 8: 5}.get(len(lines))
    check(index is not None, f"the IA menu shows its items ({len(lines)} lines)")
    if index is None or not bar.pick("IA", index, rest):
        return
    check(wait_for(lambda: os.path.exists(started), 60), "the corrector starts the model")
    busy = wait_screen(lambda s: jobs_label_width(s, wx, wy, ww, wh) > idle + 40, 30)
    check(busy is not None, "the status bar shows the job running while the model holds")
    open(go, "w").close()

    xdo("mousemove", *rest)
    at = wait_screen(lambda s: accept_button(s, wx, wy, wh), 60)
    check(at is not None, "the Correcteur d'art window appears")
    if at is None:
        return
    check(view(srv) == blank, "nothing of the proposal is on the page before it is accepted")
    xdo("mousemove", *at)
    xdo("click", 1)
    accepted = wait_for(lambda: (lambda p: p if p is not None and p != blank else None)(view(srv)),
                        20)
    check(accepted is not None, "✔ Tout accepter puts the proposal on the page")
    if accepted is not None:
        # The stand-in inverts the page: the black start page comes back bright.
        check(min(pixel(accepted, 160, 128)) > 200, f"view shows the proposal ({pixel(accepted, 160, 128)})")
    xdo("mousemove", *rest)
    xdo("key", "ctrl+z")
    check(wait_for(lambda: view(srv) == blank, 20), "Ctrl+Z restores the page")
    finish(srv)
    if FAILURES:
        print(srv.stderr_text()[-3000:])
    shutil.rmtree(root, ignore_errors=True)


main()
print("gui jobs xvfb: " + ("failed: " + "; ".join(FAILURES) if FAILURES else "all checks passed"))
sys.exit(1 if FAILURES else 0)
