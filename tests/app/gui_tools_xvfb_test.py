#!/usr/bin/env python3
"""Every tool of the toolbox in the real window under Xvfb: `pixoria --mcp-stdio` opens it;
xdotool picks each tool in the toolbox (both halves of the shape tools) and clicks or drags on
the canvas as a person would; the MCP `view` tool shows what landed on the page, and one undo
takes it away again. Then Tab starts and stops colour cycling on screen while the page's
registers stay as they are.

Run as: xvfb-run -a -s "-screen 0 1280x1024x24 -noreset -r" gui_tools_xvfb_test.py <pixoria>
"""
import base64
import json
import subprocess
import sys

from xvfb_support import (bbox, check, finish, near, pixel, report, screenshot, settle,
                          start_window, to_rgb, wait_for, wait_screen, xdo)

EXE = sys.argv[1]
W, H = 320, 256
FG, CUT, PICKED = 15, 6, 4  # registers: white pen, grey block to cut, darker grey to pick


def first_match(pic, x0, y0, x1, y1, test):
    """The first pixel passing `test` in a region, row by row from the top."""
    w, h, _ = pic
    for y in range(max(y0, 0), min(y1, h)):
        for x in range(max(x0, 0), min(x1, w)):
            if test(pixel(pic, x, y)):
                return x, y
    return None


def changed_pixels(a, b):
    """The set of (x, y) whose colour differs between two pictures of the same size."""
    w, _, da = a
    db = b[2]
    out = set()
    for i in range(0, min(len(da), len(db)), 3):
        if da[i:i + 3] != db[i:i + 3]:
            out.add(((i // 3) % w, (i // 3) // w))
    return out


class PageView:
    """The page as the MCP view tool gives it, one picture pixel per page pixel."""

    def __init__(self, srv):
        self.srv = srv

    def picture(self):
        answer = self.srv.tool("view", {"max_side": W})
        for item in (answer or {}).get("result", {}).get("content", []):
            if item.get("type") == "image":
                return to_rgb(base64.b64decode(item["data"]), "png")
        check(False, f"view gives a picture ({json.dumps(answer)[:160]})")
        return W, H, bytes(W * H * 3)


def draw(srv, ops):
    answer = srv.tool("draw", {"ops": ops})
    ok = answer is not None and not answer.get("result", {}).get("isError", True)
    names = sorted({o["op"] for o in ops})
    check(ok, f"draw {names} accepted" + ("" if ok else f" ({json.dumps(answer)[:160]})"))


def undo(srv):
    answer = srv.tool("undo", {})
    return answer is not None and "annulé" in json.dumps(answer, ensure_ascii=False)


# The cases: the tool cell to click (index, and for shape tools the half: "o" outline, "p"
# filled), MCP operations that set the page up first, the pointer's moves on the page
# (page pixels), and what the one undo step must have painted: pixels that change (optionally
# to the colour of a register), pixels left alone, and the box every change stays in.
# Moves: ("click", x, y[, button]), ("double", x, y), ("drag", [(x, y), ...][, button]),
# ("tool", index[, half]) to pick another tool midway.
CASES = [
    dict(name="freehand click", tool=(1,), moves=[("click", 250, 200)],
         painted=[(250, 200)], box=(250, 200, 250, 200), colour=FG),
    dict(name="freehand drag", tool=(1,), moves=[("drag", [(20, 200), (60, 200), (100, 220)])],
         painted=[(20, 200), (40, 200), (60, 200), (80, 210), (100, 220)],
         box=(20, 199, 100, 221), colour=FG),
    dict(name="dotted freehand drag", tool=(0,),
         moves=[("drag", [(20, 100), (60, 100), (100, 100)])],
         painted=[(20, 100), (60, 100), (100, 100)], alone=[(40, 100), (80, 100)],
         box=(20, 100, 100, 100)),
    # 18 dots of a 1-pixel brush in a disc of radius 2 * 1 + 8 around the pointer.
    dict(name="airbrush", tool=(9,), moves=[("click", 160, 128)], min_changed=4,
         box=(150, 118, 170, 138), colour=FG),
    dict(name="line", tool=(2,), moves=[("drag", [(30, 30), (90, 60)])],
         painted=[(30, 30), (60, 45), (90, 60)], alone=[(30, 60), (90, 30)],
         box=(30, 30, 90, 60), colour=FG),
    # The chord, then a click at the control point: the curve sags towards it.
    dict(name="curve", tool=(3,),
         moves=[("drag", [(30, 150), (130, 150)]), ("click", 80, 100)],
         painted=[(30, 150), (80, 125), (130, 150)], alone=[(80, 150), (80, 100)],
         box=(30, 124, 130, 150), colour=FG),
    dict(name="rectangle outline", tool=(4, "o"), moves=[("drag", [(40, 40), (100, 80)])],
         painted=[(40, 40), (70, 40), (100, 60), (70, 80), (40, 60)], alone=[(70, 60)],
         box=(40, 40, 100, 80), colour=FG),
    dict(name="rectangle filled", tool=(4, "p"), moves=[("drag", [(40, 40), (100, 80)])],
         painted=[(40, 40), (70, 60), (100, 80)], box=(40, 40, 100, 80), colour=FG),
    dict(name="circle outline", tool=(5, "o"), moves=[("drag", [(160, 128), (190, 128)])],
         painted=[(190, 128), (130, 128), (160, 98), (160, 158)], alone=[(160, 128)],
         box=(130, 98, 190, 158), colour=FG),
    dict(name="circle filled", tool=(5, "p"), moves=[("drag", [(160, 128), (190, 128)])],
         painted=[(190, 128), (160, 128), (140, 110)], box=(130, 98, 190, 158), colour=FG),
    dict(name="ellipse outline", tool=(6, "o"), moves=[("drag", [(160, 128), (200, 148)])],
         painted=[(200, 128), (120, 128), (160, 108), (160, 148)], alone=[(160, 128)],
         box=(120, 108, 200, 148), colour=FG),
    dict(name="ellipse filled", tool=(6, "p"), moves=[("drag", [(160, 128), (200, 148)])],
         painted=[(160, 128), (190, 128)], alone=[(160, 100)], box=(120, 108, 200, 148),
         colour=FG),
    # Three clicks, closed by a click of the secondary button: in the background colour.
    dict(name="polygon closed by a right click", tool=(7, "o"),
         setup=[{"op": "set_colors", "bg": PICKED}],
         moves=[("click", 100, 60), ("click", 200, 60), ("click", 150, 140),
                ("click", 150, 140, 3)],
         painted=[(100, 60), (150, 60), (200, 60), (150, 140)], alone=[(150, 90)],
         box=(100, 60, 200, 140), colour=PICKED),
    # Two clicks and a double click, whose vertex counts.
    dict(name="filled polygon closed by a double click", tool=(7, "p"),
         moves=[("click", 100, 60), ("click", 200, 60), ("double", 150, 140)],
         painted=[(100, 60), (150, 90), (150, 138)], box=(100, 60, 200, 140), colour=FG),
    dict(name="flood fill inside an outline", tool=(8,),
         setup=[{"op": "rect", "x": 40, "y": 40, "w": 61, "h": 41, "color": CUT}],
         moves=[("click", 70, 60)], painted=[(41, 41), (70, 60), (99, 79)],
         alone=[(40, 40), (20, 20), (200, 200)], box=(41, 41, 99, 79), colour=FG),
    # A block cut into the brush (the tool turns into freehand), then stamped elsewhere.
    dict(name="brush cut, then a stamp", tool=(10,),
         setup=[{"op": "rect", "x": 20, "y": 20, "w": 10, "h": 10, "color": CUT, "fill": True}],
         moves=[("drag", [(20, 20), (29, 29)]), ("click", 200, 150)],
         min_changed=100, box=(190, 140, 210, 160), colour=CUT, selected_after=1),
    # The secondary button cuts and erases the block; the erasing is the undo step.
    dict(name="brush cut with the secondary button erases", tool=(10,),
         setup=[{"op": "rect", "x": 20, "y": 20, "w": 10, "h": 10, "color": CUT, "fill": True}],
         moves=[("drag", [(20, 20), (29, 29)], 3)],
         painted=[(20, 20), (25, 25), (29, 29)], box=(20, 20, 29, 29), colour=0),
    # The pick takes no undo step; the freehand click then paints in the picked register.
    dict(name="colour pick, then freehand", tool=(11,),
         setup=[{"op": "rect", "x": 250, "y": 30, "w": 20, "h": 20, "color": PICKED,
                 "fill": True}],
         moves=[("click", 260, 40), ("tool", 1), ("click", 100, 200)],
         painted=[(100, 200)], box=(100, 200, 100, 200), colour=PICKED),
]

# Puts back what a case may have changed besides the page: the pen, the brush, the draw mode.
RESET = [{"op": "clear", "color": 0}, {"op": "set_colors", "fg": FG, "bg": 0},
         {"op": "builtin_brush", "size": 1}, {"op": "set_draw_mode", "mode": "color"}]


class Session:
    def __init__(self, srv, cells, page, scale):
        self.srv = srv
        self.cells = cells  # (x, y) of the first cell, left column
        self.page = page
        self.scale = scale
        self.view = PageView(srv)

    def screen_of(self, px, py):
        return (int(self.page[0] + (px + 0.5) * self.scale),
                int(self.page[1] + (py + 0.5) * self.scale))

    def cell(self, index):
        return self.cells[0] + (index % 2) * 56, self.cells[1] + (index // 2) * 48

    def pick_tool(self, index, half=None):
        x, y = self.cell(index)
        # The outline half is the upper-left triangle of the cell, the filled one the other.
        dx, dy = {"o": (8, 8), "p": (44, 36), None: (26, 22)}[half]
        xdo("mousemove", x + dx, y + dy, "mousedown", 1)
        xdo("mouseup", 1)

    def move(self, step):
        kind = step[0]
        if kind == "tool":
            self.pick_tool(*step[1:])
        elif kind == "click":
            button = step[3] if len(step) > 3 else 1
            xdo("mousemove", *self.screen_of(step[1], step[2]), "mousedown", button)
            xdo("mouseup", button)
        elif kind == "double":
            # Two clicks 5 ms apart, faster than a frame of the window: the window must still
            # give each change of the button a frame of its own.
            xdo("mousemove", *self.screen_of(step[1], step[2]))
            subprocess.run(["xdotool", "click", "--repeat", "2", "--delay", "5", "1"], check=True)
            check(settle(), "the window settles after a double click")
        elif kind == "drag":
            points, button = step[1], (step[2] if len(step) > 2 else 1)
            xdo("mousemove", *self.screen_of(*points[0]), "mousedown", button)
            for p in points[1:]:
                xdo("mousemove", *self.screen_of(*p))
            xdo("mouseup", button)

    def selected_cell(self, shot):
        for i in range(13):
            x, y = self.cell(i)
            if near(pixel(shot, x + 26, y + 2), (150, 78, 30), 8):
                return i
        return None

    def run(self, case, blank, palette):
        name = case["name"]
        if case.get("setup"):
            draw(self.srv, case["setup"])
            before = self.view.picture()
        else:
            before = blank
        self.pick_tool(*case["tool"])
        for step in case["moves"]:
            self.move(step)
        after = self.view.picture()
        changed = changed_pixels(before, after)
        missing = [p for p in case.get("painted", []) if p not in changed]
        check(not missing, f"{name}: paints {case.get('painted', [])} (missing {missing})")
        touched = [p for p in case.get("alone", []) if p in changed]
        check(not touched, f"{name}: leaves {case.get('alone', [])} alone (touched {touched})")
        x0, y0, x1, y1 = case["box"]
        stray = sorted(p for p in changed if not (x0 <= p[0] <= x1 and y0 <= p[1] <= y1))
        check(not stray, f"{name}: paints only inside {case['box']} (also {stray[:6]})")
        if "min_changed" in case:
            check(len(changed) >= case["min_changed"],
                  f"{name}: paints at least {case['min_changed']} pixels ({len(changed)})")
        if "colour" in case:
            want = palette[case["colour"]]
            odd = sorted(p for p in changed if pixel(after, *p) != want)
            check(changed and not odd, f"{name}: paints in register {case['colour']} {want} "
                  f"({[pixel(after, *p) for p in odd[:3]]})")
        if "selected_after" in case:
            want = case["selected_after"]
            got = wait_screen(lambda shot: self.selected_cell(shot) == want or None) and want
            check(got == want,
                  f"{name}: the toolbox then shows tool {case['selected_after']} ({got})")
        check(undo(self.srv), f"{name}: undo answers")
        check(changed_pixels(before, self.view.picture()) == set(),
              f"{name}: one undo takes the whole of it away")
        if case.get("setup"):
            draw(self.srv, RESET)


def palette_of(srv):
    answer = srv.tool("get_palette", {})
    try:
        text = answer["result"]["content"][0]["text"]
        return [tuple(int(h[i:i + 2], 16) for i in (1, 3, 5)) for h in json.loads(text)]
    except (TypeError, KeyError, IndexError, ValueError):
        check(False, f"get_palette answers ({json.dumps(answer)[:160]})")
        return [(0, 0, 0)] * 256


def cycling_on_screen(s, palette):
    """Tab in the window runs colour cycling: the screen's colours move, the page does not."""
    low, high = 16, 31
    stripes = [{"op": "rect", "x": 20 * k, "y": 0, "w": 20, "h": H, "color": low + k,
                "fill": True} for k in range(16)]
    draw(s.srv, [{"op": "set_cycles", "ranges": [{"low": low, "high": high, "rate": 6}]}]
         + stripes)
    page_before = s.view.picture()
    ramp = palette[low:high + 1]

    def on_screen():
        shot = screenshot()
        return [pixel(shot, *s.screen_of(20 * k + 10, 128)) for k in range(16)]

    # The draw reaches the screen on the window's next frame, whenever that comes.
    still = wait_for(lambda: (lambda c: c if c == ramp else None)(on_screen()), 30)
    check(still == ramp, f"the stripes show registers {low} to {high} ({on_screen()[:3]}...)")
    xdo("windowfocus", s.wid)
    xdo("key", "Tab")
    # Cycling rotates the colours of the range: each view of the stripes is the ramp turned.
    turned = lambda c: any(c == ramp[k:] + ramp[:k] for k in range(1, 16))
    seen = []

    def rotated():
        seen.append(on_screen())
        return turned(seen[-1])
    check(wait_for(rotated, 30),
          f"after Tab the stripes show the range's colours rotated ({[c[:2] for c in seen[-3:]]})")
    first = seen[-1]
    check(wait_for(lambda: turned(on_screen()) and on_screen() != first, 30),
          "the colours keep moving with no input (the window repaints on its own)")
    check(changed_pixels(page_before, s.view.picture()) == set(),
          "while cycling, the page's registers stay as they were")
    check(palette_of(s.srv) == palette, "while cycling, the stored palette stays as it was")
    xdo("key", "Tab")
    stopped = wait_for(lambda: (lambda c: c if c == ramp else None)(on_screen()), 30)
    # Stopped means still: later looks, each after the window settled again, show the same.
    later = [on_screen() for _ in range(3) if settle()]
    check(stopped == ramp and later == [ramp] * 3,
          f"Tab again stops the colours, back to the stored ones ({on_screen()[:2]})")
    check(undo(s.srv), "the stripes go away with one undo")


def main():
    srv, geo = start_window(EXE, "xvfb-outils")
    if geo is None:
        return
    wid, wx, wy, ww, wh = geo
    check(settle(90), "the window draws its first frames")  # slow with software rendering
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
    # The bounding box misses the anti-aliased edge and the rounded corners.
    check(abs((cell[2] - cell[0] + 1) - 52) <= 5 and abs((cell[3] - cell[1] + 1) - 44) <= 5,
          f"a tool cell is 52x44 points (got {cell[2] - cell[0] + 1}x{cell[3] - cell[1] + 1})")
    # The page (register 0, black) in the central panel: its edges give origin and scale.
    page = bbox(shot, wx + 128, wy + 45, wx + ww - 258, wy + wh - 40, lambda c: c == (0, 0, 0))
    check(page is not None, "the page shows in the central panel")
    if page is None:
        return
    scale = (page[2] - page[0] + 1) / W
    check(abs((page[3] - page[1] + 1) / H - scale) < 0.05,
          f"the page keeps its proportions ({page})")
    s = Session(srv, (cell[0] - 2 - 56, cell[1] - 2), page, scale)
    s.wid = wid

    draw(srv, [{"op": "set_colors", "fg": FG, "bg": 0}])
    palette = palette_of(srv)
    blank = s.view.picture()
    check((blank[0], blank[1]) == (W, H), f"the view shows the page 1:1 ({blank[:2]})")
    check(changed_pixels(blank, (W, H, bytes(W * H * 3))) == set(), "the page starts black")

    # The rectangle's outline half, as the toolbox shows it: the outline colour at alpha 191
    # over the selected cell's colour fills the upper-left triangle.
    s.pick_tool(4, "o")
    x, y = s.cell(4)
    outline = lambda shot: near(pixel(shot, x + 26, y + 4), (217, 123, 52), 12)
    check(wait_screen(outline), "a click on the rectangle's upper half selects its outline "
          f"({pixel(screenshot(), x + 26, y + 4)})")

    for case in CASES:
        s.run(case, blank, palette)
    cycling_on_screen(s, palette)

    # The text tool places the anchor the text window writes at: a yellow ring, no paint.
    s.pick_tool(12)
    xdo("mousemove", *s.screen_of(160, 128), "mousedown", 1)
    xdo("mouseup", 1)
    cx, cy = s.screen_of(160, 128)
    ring_of = lambda shot: bbox(shot, cx - 12, cy - 12, cx + 13, cy + 13,
                                lambda c: near(c, (255, 255, 0), 60))
    round_ring = lambda r: (r is not None and abs((r[2] - r[0]) - 8) <= 3
                            and abs((r[0] + r[2]) / 2 - cx) <= 2
                            and abs((r[1] + r[3]) / 2 - cy) <= 2)
    ring = wait_screen(lambda shot: (lambda r: r if round_ring(r) else None)(ring_of(shot)))
    check(ring is not None, "a text click shows a ring of radius 4 at the anchor "
          f"({ring_of(screenshot())} around {(cx, cy)})")
    check(changed_pixels(blank, s.view.picture()) == set(), "the text anchor paints nothing")

    finish(srv)


main()
report("gui tools xvfb")
