#!/usr/bin/env python3
"""The drawing window's long jobs in the real window under Xvfb, against the workshop's
stand-in tools: a hard link of the executable in a folder of the build tree beside an
"orvanel-studio.ini" naming a temporary workshop, whose bin/ comes first on PATH. Four paths,
each started with xdotool as a person would and judged through MCP `view`, saved files and
outside tools:

  corrector  IA > "Correcteur d'art (proposition de l'IA)": the status bar busy while the model
             holds, the review window, its "Après" view on the canvas, "✔ Tout accepter", then
             Ctrl+Z;
  fill       a brush cut by dragging, IA > "Remplissage génératif…" > "Peindre";
  remaster   "1993 ✨": the era buttons greyed while the job runs, then the model's picture;
  walk       "🚶 Marche (IA)…" > "Lancer" on a figure over a plain background, playback, then
             "GIF…" counted by gifsicle.

Run as: xvfb-run -a -s "-screen 0 1280x1024x24 -noreset -r" gui_jobs_xvfb_test.py <pixoria> [path ...]
"""
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from xvfb_support import (bbox, check, finish, near, pixel, read_items, report, screenshot,
                          start_window, to_rgb, wait_for, wait_screen, xdo)

EXE = sys.argv[1]
PATHS = sys.argv[2:] or ["corrector", "fill", "remaster", "walk"]
FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "atelier")
W, H = 320, 256
BLACK = (0, 0, 0)
JOBS = (120, 220, 150)  # the status bar's colour of the running jobs


def grey(k):
    """Register k of the default palette's first sixteen: a grey whose inverse is grey 15 - k."""
    return (17 * k,) * 3


def inverse(c):
    return tuple(255 - v for v in c)


class Workshop:
    """The stand-in workshop and the executable installed beside its settings file."""

    def __init__(self, work):
        self.path = os.path.join(work, "atelier")
        shutil.copytree(FIXTURE, self.path)
        # The settings take a folder for the workshop only when it holds amiga/.
        os.makedirs(os.path.join(self.path, "amiga"))
        self.folder = os.path.join(os.path.dirname(os.path.abspath(EXE)),
                                   f"jobs-xvfb-{os.getpid()}")
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        self.exe = os.path.join(self.folder, "pixoria")
        os.link(EXE, self.exe)
        with open(os.path.join(self.folder, "orvanel-studio.ini"), "w") as f:
            f.write(f"atelier = {self.path}\n")
        self.started = os.path.join(self.path, "started")
        self.go = os.path.join(self.path, "go")

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def hold(self):
        """The next model calls note that they started, then wait for `release`."""
        for f in (self.started, self.go):
            if os.path.exists(f):
                os.remove(f)
        with open(os.path.join(self.path, "standin.json"), "w") as f:
            json.dump({"started": self.started, "wait_for": self.go}, f)

    def release(self):
        open(self.go, "w").close()

    def run_freely(self):
        with open(os.path.join(self.path, "standin.json"), "w") as f:
            json.dump({}, f)

    def calls(self):
        try:
            with open(os.path.join(self.path, "calls.jsonl"), encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except OSError:
            return []


class Window:
    """The window's controls as it lists them (PIXORIA_TEST_ITEMS), the page through MCP and
    where its pixels are on the screen."""

    def __init__(self, srv, geo, drawn, box):
        self.srv = srv
        self.wid, self.wx, self.wy, self.ww, self.wh = geo
        self.drawn = drawn
        self.x0, self.y0 = box[0], box[1]
        self.scale = (box[2] - box[0] + 1) / W

    def items(self):
        """label -> ((x0, y0, x1, y1) on the screen, enabled) of the last frame drawn."""
        out = {}
        for label, (x0, y0, x1, y1) in read_items(self.drawn).items():
            enabled = not label.startswith("~")  # a disabled control is listed as "~label"
            out[label if enabled else label[1:]] = (
                (self.wx + x0, self.wy + y0, self.wx + x1, self.wy + y1), enabled)
        return out

    def item(self, label, enabled=None, timeout=30):
        """The item once it is drawn (and enabled or disabled as asked), or None."""
        def found():
            got = self.items().get(label)
            return got if got and (enabled is None or got[1] == enabled) else None
        return wait_for(found, timeout)

    def status(self, pattern, timeout=60):
        """The first drawn label matching `pattern` (a regular expression), or None."""
        return wait_for(lambda: next((l for l in self.items() if re.fullmatch(pattern, l)), None),
                        timeout)

    def press(self, label, timeout=30):
        got = self.item(label, True, timeout)
        check(got is not None, f"the control {label!r} is drawn and enabled")
        if got:
            (x0, y0, x1, y1), _ = got
            xdo("mousemove", (x0 + x1) // 2, (y0 + y1) // 2)
            xdo("click", 1)
        return got is not None

    def menu(self, name, entry):
        """Opens a menu of the bar and clicks one of its items."""
        self.rest()
        return self.press(name) and self.press(entry)

    def rest(self):
        """The pointer over the side panel, where it hovers nothing that matters."""
        xdo("mousemove", self.wx + self.ww - 20, self.wy + self.wh // 2)

    def screen(self, px, py):
        return int(self.x0 + (px + 0.5) * self.scale), int(self.y0 + (py + 0.5) * self.scale)

    def drag(self, a, b):
        xdo("mousemove", *self.screen(*a), "mousedown", 1)
        xdo("mousemove", *self.screen((a[0] + b[0]) // 2, (a[1] + b[1]) // 2))
        xdo("mousemove", *self.screen(*b))
        xdo("mouseup", 1)

    def view(self):
        answer = self.srv.tool("view", {"max_side": W})
        for c in (answer or {}).get("result", {}).get("content", []):
            if c.get("type") == "image":
                return to_rgb(base64.b64decode(c["data"]), "png")
        check(False, f"view gives a picture ({json.dumps(answer)[:160]})")
        return None

    def draw(self, ops):
        answer = self.srv.tool("draw", {"ops": ops})
        ok = answer is not None and not answer.get("result", {}).get("isError", True)
        check(ok, "draw accepted" + ("" if ok else f" ({json.dumps(answer)[:200]})"))

    def page_size(self, work):
        """The page's own size, read back from a PNG that the save tool writes."""
        path = os.path.join(work, "taille.png")
        self.srv.tool("save", {"path": path})
        try:
            with open(path, "rb") as f:
                head = f.read(24)
            return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")
        except OSError:
            return None


def differing(a, b, inside=None):
    """The pixels where two views differ, within `inside` (x0, y0, x1, y1 inclusive) or not."""
    out = set()
    for y in range(H):
        for x in range(W):
            if pixel(a, x, y) != pixel(b, x, y):
                out.add((x, y))
    if inside is None:
        return out
    x0, y0, x1, y1 = inside
    return {p for p in out if x0 <= p[0] <= x1 and y0 <= p[1] <= y1}


def in_box(p, box):
    return box[0] <= p[0] <= box[2] and box[1] <= p[1] <= box[3]


def text_extent(shot, rect, colour, tol=40):
    """How wide the pixels near `colour` spread within a rectangle of the screen."""
    x0, y0, x1, y1 = rect
    found = bbox(shot, x0, y0, x1 + 1, y1 + 1, lambda c: near(c, colour, tol))
    return 0 if found is None else found[2] - found[0] + 1


def brightest(shot, rect):
    x0, y0, x1, y1 = rect
    return max(max(pixel(shot, x, y)) for y in range(y0, y1 + 1) for x in range(x0, x1 + 1))


# Grey blocks on black: every colour and its inverse are registers of the default palette.
BLOCKS = [(40, 40, 60, 40, 15), (140, 60, 50, 70, 10), (220, 150, 70, 60, 5)]


def blocks(win):
    win.draw([{"op": "rect", "x": 0, "y": 0, "w": W, "h": H, "color": 0, "fill": True}] +
             [{"op": "rect", "x": x, "y": y, "w": w, "h": h, "color": c, "fill": True}
              for x, y, w, h, c in BLOCKS])


def inverted_at_blocks(before, after, tol=12):
    """Whether `after` shows the inverse of `before` at the blocks' centres and on the black."""
    points = [(x + w // 2, y + h // 2) for x, y, w, h, _ in BLOCKS] + [(5, 5), (300, 20)]
    return all(near(pixel(after, *p), inverse(pixel(before, *p)), tol) for p in points)


def path_corrector(win, shop, work):
    blocks(win)
    before = win.view()
    calls = len(shop.calls())
    shot = screenshot()
    idle = [l for l in win.items() if l.startswith("IA : ")]
    check(not idle, f"no job shows in the status bar before the corrector ({idle})")
    shop.hold()
    if not win.menu("IA", "Correcteur d'art (proposition de l'IA)"):
        return
    check(wait_for(lambda: os.path.exists(shop.started), 60), "the corrector's model starts")
    busy = win.item("IA : correcteur", True, 30)
    check(busy is not None, "the status bar names the running corrector")
    if busy:
        rect = busy[0]
        spread = wait_screen(lambda shot: text_extent(shot, rect, JOBS) >= 0.6 * (
            rect[2] - rect[0]) or None, 30)
        check(spread is not None, "on screen, the status bar shows the running job while the "
              f"model holds ({text_extent(screenshot(), rect, JOBS)} of {rect[2] - rect[0]})")
    check(win.status(r"correcteur : l'IA prépare une proposition…", 30) is not None,
          "the status line says the proposal is being prepared")
    shop.release()
    accept = win.item("✔ Tout accepter", True, 90)
    check(accept is not None, "the window 'Correcteur d'art' appears with its proposal")
    ran = shop.calls()[calls:]
    check(len(ran) == 1 and ran[0]["tool"] == "edit_qwen.py" and "--raw" in ran[0]["argv"],
          f"the corrector ran the stand-in model once ({[c['tool'] for c in ran]})")
    if accept is None:
        return
    check(win.view()[2] == before[2], "the proposal is not on the page before it is accepted")
    # "Après" draws the ghost opaque over the page: on the screen the canvas shows the proposal
    # (the inverse) at points of the page's top, away from the review window.
    win.press("Après")
    points = [(5, 5), (300, 20), (BLOCKS[0][0] + 5, BLOCKS[0][1] + 5)]
    shown = wait_screen(lambda shot: shot if all(
        near(pixel(shot, *win.screen(*p)), inverse(pixel(before, *p)), 12) for p in points)
        else None, 30)
    seen = "" if shown is not None else " (" + ", ".join(
        f"{p}: {pixel(screenshot(), *win.screen(*p))} for {inverse(pixel(before, *p))}"
        for p in points) + ")"
    check(shown is not None, "on screen, 'Après' shows the proposal over the page" + seen)
    win.press("✔ Tout accepter")
    accepted = win.status(r"[0-9]+ pixels acceptés", 30)
    check(accepted is not None and int(accepted.split()[0]) > 0,
          f"the status line counts the accepted pixels ({accepted})")
    check(wait_for(lambda: "✔ Tout accepter" not in win.items(), 30), "the review window closes")
    after = win.view()
    check(inverted_at_blocks(before, after),
          "view shows the proposal on the page (the stand-in's inverted page)")
    xdo("windowfocus", win.wid)
    xdo("key", "ctrl+z")
    restored = wait_for(lambda: (lambda v: v if v and v[2] == before[2] else None)(win.view()), 30)
    check(restored is not None, "Ctrl+Z gives the page back as it was")


def path_fill(win, shop, work):
    blocks(win)
    before = win.view()
    calls = len(shop.calls())
    xdo("windowfocus", win.wid)
    win.rest()
    xdo("key", "b")
    # The cut covers part of the black and part of the middle block.
    cut = (110, 80, 169, 119)
    win.drag(cut[:2], cut[2:])
    check(win.view()[2] == before[2], "cutting the brush leaves the page alone")
    if not win.menu("IA", "Remplissage génératif…"):
        return
    zone = "Zone : la dernière brosse découpée (60×40 en 110,80)"
    check(win.item(zone, timeout=30) is not None,
          f"the fill window names the cut zone ({[l for l in win.items() if 'Zone' in l]})")
    if not win.press("Peindre"):
        return
    done = win.status(r"zone [0-9]+x[0-9]+ repeinte en [0-9]+ s \(« .+ »\), convertie dans la "
                      r"palette", 90)
    check(done is not None, "the status line reports the repainted zone "
          f"({[l for l in win.items() if 'zone' in l or 'remplissage' in l]})")
    ran = shop.calls()[calls:]
    check(len(ran) == 1 and ran[0]["tool"] == "edit_qwen.py",
          f"the fill ran the stand-in model once ({[c['tool'] for c in ran]})")
    after = wait_for(lambda: (lambda v: v if v and v[2] != before[2] else None)(win.view()), 30)
    check(after is not None, "the page changed")
    if after is None:
        return
    changed = differing(before, after)
    outside = sorted(p for p in changed if not in_box(p, cut))
    check(not outside, f"nothing outside the cut zone changes ({outside[:6]})")
    inner = (cut[0] + 2, cut[1] + 2, cut[2] - 2, cut[3] - 2)
    area = (inner[2] - inner[0] + 1) * (inner[3] - inner[1] + 1)
    inside = differing(before, after, inner)
    check(len(inside) >= 0.9 * area, f"the zone is repainted ({len(inside)} of {area} pixels)")
    check(near(pixel(after, 120, 100), inverse(pixel(before, 120, 100)), 12) and
          near(pixel(after, 160, 100), inverse(pixel(before, 160, 100)), 12),
          "with the stand-in's picture (the zone inverted)")


def path_remaster(win, shop, work):
    blocks(win)
    before = win.view()
    calls = len(shop.calls())
    buttons = ["1985", "1993 ✨", "2026 ✨"]
    shown = {b: win.item(b, True, 30) for b in buttons}
    check(all(shown.values()), f"the era buttons of a 32-colour page are enabled ({shown})")
    if not all(shown.values()):
        return
    win.rest()
    lit = brightest(screenshot(), shown["2026 ✨"][0])
    shop.hold()
    if not win.press("1993 ✨"):
        return
    check(wait_for(lambda: os.path.exists(shop.started), 60), "the remaster's model starts")
    win.rest()  # no hover text over the buttons
    greyed = wait_for(lambda: all(win.items().get(b, (0, True))[1] is False for b in buttons), 30)
    check(greyed is not None, "all three era buttons are disabled while the remaster runs")
    rect = shown["2026 ✨"][0]
    dim = wait_screen(lambda shot: brightest(shot, rect) < lit - 40 or None, 30)
    check(dim is not None, "on screen, the buttons are greyed while the job runs "
          f"(brightest {brightest(screenshot(), rect)}, lit {lit})")
    check(win.status(r"remastérisation vers 1993 · AGA 256 couleurs…", 30) is not None,
          "the status line names the remaster's target")
    shop.release()
    done = win.status(r"remastérisé en 1993 · AGA 256 couleurs : page 320x256, .*", 90)
    check(done is not None, f"the status line reports the remaster ({done})")
    check(win.item("2026 ✨", True, 30) is not None, "the era buttons are enabled again")
    ran = shop.calls()[calls:]
    check(len(ran) == 1 and ran[0]["tool"] == "edit_qwen.py",
          f"the remaster ran the stand-in model once ({[c['tool'] for c in ran]})")
    size = win.page_size(work)
    check(size == (W, H), f"the remastered page is {W}x{H} ({size})")
    after = win.view()
    check(after is not None and inverted_at_blocks(before, after),
          "view shows the stand-in's picture (the page inverted)")


def path_walk(win, shop, work):
    # A figure on a plain grey background: head, body and legs in other greys.
    bg = 6
    win.draw([{"op": "rect", "x": 0, "y": 0, "w": W, "h": H, "color": bg, "fill": True},
              {"op": "rect", "x": 60, "y": 120, "w": 12, "h": 12, "color": 14, "fill": True},
              {"op": "rect", "x": 56, "y": 132, "w": 20, "h": 30, "color": 1, "fill": True},
              {"op": "rect", "x": 58, "y": 162, "w": 6, "h": 24, "color": 11, "fill": True},
              {"op": "rect", "x": 68, "y": 162, "w": 6, "h": 24, "color": 11, "fill": True}])
    before = win.view()
    calls = len(shop.calls())
    xdo("windowfocus", win.wid)
    win.rest()
    xdo("key", "b")
    win.drag((40, 100), (100, 200))
    check(win.view()[2] == before[2], "cutting the figure leaves the page alone")
    if not win.press("🚶 Marche (IA)…"):
        return
    check(win.item("Personnage : la dernière brosse découpée (61×101 en 40,100)", timeout=30)
          is not None, "the walk window names the cut figure")
    shop.hold()  # the walk held at its first model call, so that it is seen running
    if not win.press("Lancer"):
        return
    check(wait_for(lambda: os.path.exists(shop.started), 60), "the walk's model starts")
    check(win.item("🚶 Marche (IA)…", False, 30) is not None,
          "the strip's walk button is disabled while the walk runs")
    shop.release()
    done = win.status(r"poses : .*marche-\*-.*\.png", 180)
    check(done is not None, f"the status line shows the walk's last line ({done})")
    ran = [c["tool"] for c in shop.calls()[calls:]]
    check(len(ran) >= 2 and set(ran) == {"edit_qwen.py"},
          f"the walk ran the stand-in model for its profile and poses ({ran})")
    counter = win.status(r"[0-9]+ / [0-9]+", 30)  # playing: whichever frame shows
    frames = int(counter.split("/")[1]) if counter else 0
    check(frames >= 2, f"the strip counts the walk's frames ({counter})")
    check(win.item("■ Stop", timeout=30) is not None, "playback starts by itself")
    # Playing, the canvas changes with no input.
    page = (int(win.x0), int(win.y0), int(win.x0 + W * win.scale) - 1,
            int(win.y0 + H * win.scale) - 1)
    crop = lambda shot: [pixel(shot, x, y) for y in range(page[1], page[3], 4)
                         for x in range(page[0], page[2], 4)]
    first = crop(screenshot())
    check(wait_screen(lambda shot: crop(shot) != first or None, 30) is not None,
          "the canvas plays the frames")
    gif = os.path.join(work, "marche.gif")
    if not win.press("GIF…"):
        return
    check(win.status(re.escape("GIF : " + gif), 30) is not None, "the status line names the GIF")
    info = subprocess.run(["gifsicle", "--info", gif], capture_output=True, text=True)
    m = re.search(r"([0-9]+) images", info.stdout)
    check(m is not None and int(m.group(1)) == frames,
          f"gifsicle counts the strip's {frames} frames in the GIF ({info.stdout[:80]!r})")


PATH_BODIES = {"corrector": path_corrector, "fill": path_fill, "remaster": path_remaster,
               "walk": path_walk}


def main():
    work = tempfile.mkdtemp(prefix="pixoria-travaux-")
    shop = Workshop(work)
    try:
        run(work, shop)
    finally:
        shop.remove()


def run(work, shop):
    drawn = os.path.join(work, "drawn")
    answers = os.path.join(work, "dialogs")
    with open(answers, "w") as f:
        f.write(os.path.join(work, "marche.gif") + "\n")
    env = {"PATH": os.path.join(shop.path, "bin") + ":" + os.environ["PATH"],
           "PIXORIA_TEST_ITEMS": drawn, "PIXORIA_TEST_DIALOG": answers, "TMPDIR": work}
    srv, geo = start_window(shop.exe, "xvfb-travaux", env=env)
    if geo is None:
        return
    wid, wx, wy, ww, wh = geo
    subprocess.run(["xdotool", "windowfocus", wid])
    box = wait_screen(lambda shot: bbox(shot, wx + 128, wy + 60, wx + ww - 258, wy + wh - 80,
                                        lambda c: c == BLACK), 60)
    check(box is not None, "the page shows in the central panel")
    if box is None:
        return finish(srv)
    win = Window(srv, geo, drawn, box)
    palette = srv.tool("get_palette", {})
    registers = json.loads(palette["result"]["content"][0]["text"]) if palette else []
    check([tuple(int(h[i:i + 2], 16) for i in (1, 3, 5)) for h in registers[:16]] ==
          [grey(k) for k in range(16)], "the page starts with the default greys")
    for name in PATHS:
        print(f"---- {name}")
        shop.run_freely()
        PATH_BODIES[name](win, shop, work)
        win.rest()
    finish(srv)


if __name__ == "__main__":
    main()
    report("gui jobs xvfb")
