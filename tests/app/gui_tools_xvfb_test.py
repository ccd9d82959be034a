#!/usr/bin/env python3
"""The canvas tools in the real window under Xvfb: `pixoria --mcp-stdio` opens it; xdotool picks
tools in the toolbox (the rectangle's outline half, then freehand) and clicks on the canvas; the
MCP `view` tool (or, while it has no body, a screenshot) shows the stroke on the page, and one
undo takes the whole stroke away.

Run as: xvfb-run -a -s "-screen 0 1280x1024x24" gui_tools_xvfb_test.py <pixoria>
"""
import base64
import json
import subprocess
import sys
import time

from xvfb_support import (FAILURES, check, finish, near, pixel, screenshot, start_window,
                          to_rgb, wait_for, xdo)

EXE = sys.argv[1]


def bbox(pic, x0, y0, x1, y1, test):
    """The bounding box (x0, y0, x1, y1 inclusive) of the pixels passing `test` in a region."""
    w, h, _ = pic
    x0, y0, x1, y1 = max(x0, 0), max(y0, 0), min(x1, w), min(y1, h)
    found = None
    for y in range(y0, y1):
        for x in range(x0, x1):
            if test(pixel(pic, x, y)):
                if found is None:
                    found = [x, y, x, y]
                else:
                    found = [min(found[0], x), min(found[1], y), max(found[2], x),
                             max(found[3], y)]
    return found


def first_match(pic, x0, y0, x1, y1, test):
    """The first pixel passing `test` in a region, row by row from the top."""
    w, h, _ = pic
    for y in range(max(y0, 0), min(y1, h)):
        for x in range(max(x0, 0), min(x1, w)):
            if test(pixel(pic, x, y)):
                return x, y
    return None


class PageView:
    """The page as the MCP view tool gives it (1:1), or as the screen shows it."""

    def __init__(self, srv, shot_region):
        self.srv = srv
        self.region = shot_region  # (x0, y0, scale) of the page on screen
        self.from_view = None

    def picture(self):
        answer = self.srv.tool("view", {"max_side": 320})
        text = json.dumps(answer) if answer else ""
        if answer is not None and "pas encore disponible" not in text:
            for item in answer.get("result", {}).get("content", []):
                if item.get("type") == "image":
                    self.from_view = True
                    return to_rgb(base64.b64decode(item["data"]), "png")
        self.from_view = False
        shot = screenshot()
        x0, y0, scale = self.region
        w, h = 320, 256
        data = bytearray()
        for y in range(h):
            for x in range(w):
                data += bytes(pixel(shot, int(x0 + (x + 0.5) * scale), int(y0 + (y + 0.5) * scale)))
        return w, h, bytes(data)


def main():
    srv, geo = start_window(EXE, "xvfb-outils")
    if geo is None:
        return
    wid, wx, wy, ww, wh = geo
    time.sleep(1.5)
    # No window manager: a click gives the window the pointer and focus.
    subprocess.run(["xdotool", "windowfocus", wid])
    # The selected tool cell at start ("Main levée", first row, right column) locates the grid.
    # Below the top bar (whose tab "Dessin" has the same colour), the first selected pixel of
    # the toolbox belongs to that cell.
    selected = lambda c: near(c, (150, 78, 30), 3) or near(c, (240, 138, 60), 3)
    shot = None

    def toolbox_drawn():
        nonlocal shot
        shot = screenshot()
        return first_match(shot, wx, wy + 45, wx + 124, wy + wh // 2, selected)
    first = wait_for(toolbox_drawn, 30)  # the first frames are slow with software rendering
    cell = first and bbox(shot, first[0] - 8, first[1], first[0] + 56, first[1] + 50, selected)
    check(cell is not None, "the toolbox shows the selected freehand tool")
    if cell is None:
        return
    cx0, cy0 = cell[0] - 2 - 56, cell[1] - 2  # left column, first row; cells 52x44 every 56x48 points
    # The bounding box misses the anti-aliased edge and the rounded corners.
    check(abs((cell[2] - cell[0] + 1) - 52) <= 5 and abs((cell[3] - cell[1] + 1) - 44) <= 5,
          f"a tool cell is 52x44 points (got {cell[2] - cell[0] + 1}x{cell[3] - cell[1] + 1})")

    # The page (register 0, black) in the central panel: its edges give origin and scale.
    page = bbox(shot, wx + 128, wy + 45, wx + ww - 258, wy + wh - 40, lambda c: c == (0, 0, 0))
    check(page is not None, "the page shows in the central panel")
    if page is None:
        return
    scale = (page[2] - page[0] + 1) / 320.0
    check(abs((page[3] - page[1] + 1) / 256.0 - scale) < 0.05,
          f"the page keeps its proportions ({page})")
    view = PageView(srv, (page[0], page[1], scale))

    def screen_of(px, py):
        return int(page[0] + (px + 0.5) * scale), int(page[1] + (py + 0.5) * scale)

    # The rectangle tool, outline half (upper left of its cell): the toolbox shows it selected.
    xdo("mousemove", cx0 + 8, cy0 + 2 * 48 + 8)
    xdo("click", 1)
    shot = screenshot()
    # The active half is the outline colour at alpha 191 over the selected cell's colour.
    check(near(pixel(shot, cx0 + 26, cy0 + 2 * 48 + 4), (217, 123, 52), 12),
          "a click on the rectangle's upper half selects its outline variant "
          f"({pixel(shot, cx0 + 26, cy0 + 2 * 48 + 4)})")

    pic = view.picture()
    source = "view" if view.from_view else "capture d'écran"
    w, h, _ = pic
    check((w, h) == (320, 256), f"the page picture is 320x256 ({w}x{h}, {source})")
    background = pixel(pic, 5, 5)

    # The rectangle's outline: a drag from one corner to the other, one undo step.
    xdo("mousemove", *screen_of(40, 40))
    xdo("mousedown", 1)
    for px, py in ((60, 55), (80, 70), (100, 80)):
        xdo("mousemove", *screen_of(px, py))
    xdo("mouseup", 1)
    pic = view.picture()
    check(not near(pixel(pic, 70, 80), background, 10) and not near(pixel(pic, 100, 60), background, 10),
          "a drag with the rectangle tool paints its outline")
    check(near(pixel(pic, 70, 60), background, 10), "the outline leaves the inside as it was")
    answer = srv.tool("undo", {})
    pic = view.picture()
    check(near(pixel(pic, 70, 80), background, 10), "one undo removes the rectangle")

    # Freehand: a click is a stroke and one undo step.
    xdo("mousemove", cx0 + 56 + 26, cy0 + 22)
    xdo("click", 1)
    xdo("mousemove", *screen_of(250, 200))
    xdo("click", 1)
    pic = view.picture()
    check(not near(pixel(pic, 250, 200), background, 10), "the freehand click paints its pixel")
    answer = srv.tool("undo", {})
    check(answer is not None and "annulé" in json.dumps(answer, ensure_ascii=False),
          f"undo answers ({json.dumps(answer, ensure_ascii=False)[:160]})")
    pic = view.picture()
    check(near(pixel(pic, 250, 200), background, 10), "one undo removes the stroke")
    check(bbox(pic, 0, 0, w, h, lambda c: not near(c, background, 10)) is None,
          f"nothing else is left on the page ({source})")

    finish(srv)
    if FAILURES:
        print(srv.stderr_text())


main()
print("gui tools xvfb: " + ("failed: " + "; ".join(FAILURES) if FAILURES else "all checks passed"))
sys.exit(1 if FAILURES else 0)
