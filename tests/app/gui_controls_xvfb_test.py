#!/usr/bin/env python3
"""The window's own controls under Xvfb: a picture opened through the Image menu (the file dialog
answered by the test seam), painted on with the mouse and saved as IFF through the same menu,
the file read back by netpbm's ilbmtoppm; the single keys, the function keys and Ctrl+Z / Ctrl+Y
typed with xdotool and their effect read through the MCP tools; each of the seven menus opened
with a click and closed with Escape.

Run as: xvfb-run -a -s "-screen 0 1280x1024x24 -noreset -r" gui_controls_xvfb_test.py <pixoria>
in a build with the test seams (the dialogs' answers come from PIXORIA_TEST_DIALOG). With
PIXORIA_XVFB_SHOTS naming a folder, the screenshot of each open menu is saved there.
"""
import base64
import json
import os
import subprocess
import sys
import tempfile

from xvfb_support import (MENUS, Bar, bbox, changed_box, check, finish, parse_ppm, pixel,
                          report, screenshot, start_window, to_rgb, wait_for, wait_run, xdo)

EXE = sys.argv[1]
W, H = 320, 256
BLACK, WHITE, RED, BLUE = (0, 0, 0), (255, 255, 255), (255, 0, 0), (0, 136, 255)


def fixture_picture():
    """The test picture: black, a red block top left, a blue block bottom right, a white bar."""
    rows = []
    for y in range(H):
        row = []
        for x in range(W):
            c = BLACK
            if 20 <= x < 140 and 10 <= y < 80:
                c = RED
            elif 180 <= x < 300 and 150 <= y < 230:
                c = BLUE
            elif 150 <= x < 170 and 100 <= y < 110:
                c = WHITE
            row.append(c)
        rows.append(row)
    return rows


def write_ppm(path, rows):
    with open(path, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (len(rows[0]), len(rows)))
        f.write(bytes(v for row in rows for c in row for v in c))


def make_fixture(folder):
    """An ILBM made by netpbm whose registers are black, white, red, blue in that order."""
    ppm = os.path.join(folder, "motif.ppm")
    write_ppm(ppm, fixture_picture())
    cmap = os.path.join(folder, "couleurs.ppm")
    write_ppm(cmap, [[BLACK, WHITE, RED, BLUE]])
    iff = os.path.join(folder, "motif.iff")
    with open(iff, "wb") as out:
        subprocess.run(["ppmtoilbm", "-map", cmap, ppm], stdout=out, stderr=subprocess.DEVNULL,
                       check=True)
    return iff


class Page:
    """The page through MCP, and where its pixels are on the screen."""

    def __init__(self, srv, box):
        self.srv = srv
        self.x0, self.y0 = box[0], box[1]
        self.scale = (box[2] - box[0] + 1) / W

    def screen(self, px, py):
        return int(self.x0 + (px + 0.5) * self.scale), int(self.y0 + (py + 0.5) * self.scale)

    def view(self):
        answer = self.srv.tool("view", {"max_side": W})
        for item in (answer or {}).get("result", {}).get("content", []):
            if item.get("type") == "image":
                return to_rgb(base64.b64decode(item["data"]), "png")
        return None

    def palette(self):
        answer = self.srv.tool("get_palette", {})
        for item in (answer or {}).get("result", {}).get("content", []):
            if item.get("type") == "text":
                return [tuple(int(h[i:i + 2], 16) for i in (1, 3, 5))
                        for h in json.loads(item["text"])]
        return None

    def draw(self, ops):
        answer = self.srv.tool("draw", {"ops": ops})
        return answer is not None and not answer.get("result", {}).get("isError", True)

    def click(self, px, py):
        xdo("mousemove", *self.screen(px, py))
        xdo("click", 1)

    def drag(self, points):
        xdo("mousemove", *self.screen(*points[0]))
        xdo("mousedown", 1)
        for p in points[1:]:
            xdo("mousemove", *self.screen(*p))
        xdo("mouseup", 1)


def save_shot(name):
    folder = os.environ.get("PIXORIA_XVFB_SHOTS")
    if not folder:
        return
    os.makedirs(folder, exist_ok=True)
    subprocess.run(f"xwd -root -silent | convert-im6.q16 xwd:- png:'{folder}/menu-{name}.png'",
                   shell=True, check=False)


def same(a, b):
    return a is not None and b is not None and a[:2] == b[:2] and a[2] == b[2]


def differing(a, b):
    """How many pixels two pictures of one size differ by."""
    w, h, _ = a
    return sum(1 for y in range(h) for x in range(w) if pixel(a, x, y) != pixel(b, x, y))


def main():
    folder = tempfile.mkdtemp(prefix="pixoria-controles-")
    source = make_fixture(folder)
    saved = os.path.join(folder, "sortie.iff")
    answers = os.path.join(folder, "reponses.txt")
    with open(answers, "w") as f:
        f.write(source + "\n" + saved + "\n")
    os.environ["PIXORIA_TEST_DIALOG"] = answers

    srv, geo = start_window(EXE, "xvfb-controles")
    if geo is None:
        return
    wid, wx, wy, ww, wh = geo
    subprocess.run(["xdotool", "windowfocus", wid])
    bar = Bar(wx, wy, ww)
    box = None
    shot = None

    def drawn():
        nonlocal box, shot
        shot = screenshot()
        box = bbox(shot, wx + 128, wy + 60, wx + ww - 258, wy + wh - 40, lambda c: c == BLACK)
        return box is not None and bar.find(shot)
    check(wait_for(drawn, 40), "the window shows its page and its seven menus")
    if box is None or bar.labels is None:
        return
    page = Page(srv, box)
    check(abs((box[3] - box[1] + 1) / H - page.scale) < 0.05, f"the page on screen ({box})")

    # ---- Image menu: open, paint, save ----
    def menu_item(name, index):
        # Off the page: no brush outline moves.
        return bar.pick(name, index, (wx + ww // 2, wy + wh - 60))

    if menu_item("Image", 1):  # "Ouvrir…"
        pic = wait_for(lambda: (lambda p: p if p and pixel(p, 30, 20) == RED else None)(
            page.view()), 10)
        want = fixture_picture()
        check(pic is not None and all(pixel(pic, x, y) == want[y][x]
                                       for y in range(H) for x in range(W)),
              "Image > Ouvrir… loads the picture the dialog chose, pixel for pixel")

    # Paint with the mouse: a freehand click and an L-shaped freehand drag in white (register 1).
    page.click(250, 40)
    page.drag([(30, 120), (30, 140), (60, 140)])
    painted = page.view()
    check(painted is not None and pixel(painted, 250, 40) == WHITE,
          "a freehand click paints the foreground register")
    check(painted is not None and all(pixel(painted, x, y) == WHITE
                                      for x, y in ((30, 125), (30, 140), (45, 140), (60, 140))),
          "a freehand drag paints along the pointer's path")
    check(painted is not None and pixel(painted, 45, 130) == BLACK,
          "the drag paints nothing off its path")

    if menu_item("Image", 2):  # "Enregistrer…"
        read = wait_run(["ilbmtoppm", saved])  # whole once netpbm reads it
        check(read.returncode == 0, f"ilbmtoppm reads the saved file ({read.stderr[-200:]!r})")
        if read.returncode == 0:
            got = parse_ppm(read.stdout)
            check(same(got, painted), "the saved IFF holds the page as view shows it "
                  f"({differing(got, painted) if got[:2] == painted[:2] else got[:2]} pixels off)")

    # ---- the seven menus, each opened with a click and closed with Escape ----
    for name in MENUS:
        xdo("mousemove", wx + ww // 2, wy + wh - 60)  # off the bar, so no label is hovered
        before = screenshot()
        bar.open(name)
        after = screenshot()
        save_shot(name)
        rect = bar.popup(before, after, name)
        lines = bar.items(after, rect) if rect else []
        check(rect is not None and rect[3] - rect[1] > 20 and lines,
              f"a click on {name} opens its menu ({rect}, {len(lines)} lines)")
        xdo("key", "Escape")
        xdo("mousemove", wx + ww // 2, wy + wh - 60)
        closed = screenshot()
        left = changed_box(before, closed, wx, bar.bottom, wx + ww, wy + 520)
        check(left is None, f"Escape closes the menu {name} ({left})")
        if left is not None:
            xdo("mousemove", wx + ww // 2, wy + 2)
            xdo("click", 1)  # a click outside closes it in any case

    # ---- Couleurs > Palette par défaut, then undone and redone by keys ----
    loaded = page.palette()
    if menu_item("Couleurs", 2):
        reset = page.palette()
        default_greys = [(17 * k,) * 3 for k in range(16)]
        check(reset is not None and reset[:16] == default_greys and reset != loaded,
              "Couleurs > Palette par défaut puts back the default registers")
        xdo("key", "u")
        check(page.palette() == loaded, "u gives the loaded registers back")
        xdo("key", "ctrl+y")
        check(page.palette() == reset, "Ctrl+Y puts the default registers back")
    # From here on the default palette: register 1 is (17, 17, 17).

    # ---- the keys ----
    pal = page.palette() or [BLACK] * 256
    check(page.draw([{"op": "rect", "x": 0, "y": 0, "w": W, "h": H, "color": 0, "fill": True},
                     {"op": "rect", "x": 0, "y": 100, "w": 100, "h": 40, "color": 20,
                      "fill": True},
                     {"op": "rect", "x": 100, "y": 100, "w": 100, "h": 40, "color": 31,
                      "fill": True},
                     {"op": "rect", "x": 250, "y": 150, "w": 1, "h": 1, "color": 15,
                      "fill": True}]),
          "the key checks' page is drawn through MCP")
    state = {}

    def is_(px, py, reg):
        return lambda pic: pixel(pic, px, py) == pal[reg]

    def stroke_at(px, py):
        return lambda: page.click(px, py)

    def remember(name):
        def take(pic):
            state[name] = pic
            return True
        return take

    def unlike(name):
        return lambda pic: not same(pic, state.get(name))

    def like(name):
        return lambda pic: same(pic, state.get(name))

    def all_reg(reg):
        return lambda pic: all(pixel(pic, x, y) == pal[reg] for y in range(0, H, 3)
                               for x in range(0, W, 3))

    register_of = {BLACK: 0, WHITE: 1, RED: 2, BLUE: 3}
    fixture = fixture_picture()

    def loaded_picture(pic):
        return all(pixel(pic, x, y) == pal[register_of[fixture[y][x]]]
                   for y in range(0, H, 2) for x in range(0, W, 2))

    ell = [(200, 200), (200, 240), (260, 240)]
    table = [
        # Colour keys: the next stroke takes the register after, then before, the foreground.
        ("bracketright", stroke_at(10, 150), [is_(10, 150, 2)]),
        ("bracketleft", stroke_at(12, 150), [is_(12, 150, 1)]),
        # Brush keys: "+" twice makes a round brush of 3, "." the single pixel again.
        ("plus plus", stroke_at(30, 160),
         [is_(30, 160, 1), is_(29, 160, 1), is_(31, 160, 1), is_(30, 159, 1), is_(30, 161, 1),
          is_(30, 163, 0)]),
        ("period", stroke_at(40, 160), [is_(40, 160, 1), is_(41, 160, 0), is_(40, 161, 0)]),
        # Draw modes, each after one that paints differently on the same ground.
        ("F5", stroke_at(5, 110), [is_(5, 110, 21)]),  # shade: 20 becomes 21
        ("F2", stroke_at(7, 110), [is_(7, 110, 1)]),  # matte: the built-in brush paints
        ("F6", stroke_at(105, 110), [is_(105, 110, 16)]),  # cycle: 31 goes round to 16
        ("F3", stroke_at(107, 110), [is_(107, 110, 1)]),  # replace
        ("F4", stroke_at(10, 110),  # blend: neither the ground nor the foreground
         [lambda p: pixel(p, 10, 110) not in (pal[20], pal[1])]),
        ("F7", stroke_at(250, 150),  # smooth: the lone white pixel melts into the black
         [lambda p: pixel(p, 250, 150) != pal[15]]),
        ("F1", stroke_at(12, 110), [is_(12, 110, 1)]),
        # Tool letters: "v" draws a straight line where "s" (freehand) follows the pointer.
        ("v", lambda: page.drag(ell), [is_(230, 220, 1), is_(200, 230, 0)]),
        ("s", lambda: page.drag([(x, y - 20) for x, y in ell]),
         [is_(200, 210, 1), is_(230, 220, 1), remember("stroke")]),
        # Undo and redo: Ctrl+Z takes the last stroke away, Ctrl+Y brings it back, "u" undoes.
        ("ctrl+z", None, [is_(200, 210, 0), is_(230, 220, 1)]),
        ("ctrl+y", None, [like("stroke")]),
        ("u", None, [is_(200, 210, 0), remember("undone")]),
        # The spare page, which the load filled with the picture, comes and goes with "j".
        ("j", None, [loaded_picture]),
        ("j", None, [like("undone")]),
        # "K" clears the page to the background register; one undo gives it back.
        ("K", None, [all_reg(0)]),
        ("u", None, [like("undone")]),
    ]
    for keys, action, tests in table:
        for key in keys.split():
            xdo("key", key)
        if action:
            action()
        pic = page.view()
        results = [pic is not None and t(pic) for t in tests]
        check(all(results), f"keys {keys!r}: {results}")

    finish(srv)


main()
report("gui controls xvfb")
