#!/usr/bin/env python3
"""The window on the desktops people have, under Xvfb, one case per server:

  laptop  a 1366x768 screen whose top 24 pixels a panel keeps (the work area _NET_WORKAREA
          says so, as a desktop's panel does): the window opens inside the rest, whole;
  scale   a 3840x2160 screen: at the desktop's scale 1 the window is 1280x900; with GDK_SCALE=2
          it is twice as large and its text twice as tall;
  openbox a 1366x768 screen under openbox, a window manager that frames the window (1, 1, 20
          and 5 pixels): the frame and the window inside the work area, 4 s and 10 s after the
          window shows;
  framed  a 1920x1080 screen under openbox: the window keeps its 1280x900 inside its frame;
  azerty  a French keyboard (setxkbmap fr): in the song title, Ctrl+A and then a letter replace
          the text, and Ctrl+Z brings it back, by the letters the keys carry.

Run as: xvfb_run.sh -s "-screen 0 WxHx24" gui_desktop_xvfb_test.py <case> <pixoria>
"""
import os
import subprocess
import sys
import tempfile

import time

from xvfb_support import (WindowManager, check, finish, holds, near, pixel, read_items, report,
                          root_numbers, screenshot, settle, start_window, wait_for, wait_screen,
                          xdo)

CASE, EXE = sys.argv[1], sys.argv[2]
WHITE = (255, 255, 255)


def root_size():
    out = subprocess.run(["xwininfo", "-root"], capture_output=True, text=True).stdout
    values = dict(line.strip().split(":", 1) for line in out.splitlines() if ":" in line)
    return int(values["Width"]), int(values["Height"])


def frame_of(wid):
    """The window's outer rectangle as the X server has it (xwininfo: its frame where a window
    manager framed it, the window itself where none did)."""
    out = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
    v = {k.strip(): val.strip() for k, val in
         (line.split(":", 1) for line in out.splitlines() if ":" in line)}
    return (int(v["Absolute upper-left X"]), int(v["Absolute upper-left Y"]), int(v["Width"]),
            int(v["Height"]))


def title_height(shot, geo):
    """The height in pixels of the white "Orvanel" of the menu bar: the white pixels in the
    left part of the bar's first row."""
    _, wx, wy, ww, wh = geo
    top = [y for y in range(wy, wy + wh // 12) for x in range(wx, wx + ww // 12)
           if near(pixel(shot, x, y), WHITE, 20)]
    return (max(top) - min(top) + 1) if top else 0


def laptop():
    width, height = root_size()
    check((width, height) == (1366, 768), f"the screen is 1366x768 ({width}x{height})")
    # The panel's 24 pixels at the top, as a desktop's panel keeps them for itself.
    subprocess.run(["xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                    "0, 24, 1366, 744"], check=True)
    srv, geo = start_window(EXE, "xvfb-portable")
    if geo is None:
        return finish(srv)
    wid, wx, wy, ww, wh = geo
    fx, fy, fw, fh = frame_of(wid)
    check(fx >= 0 and fx + fw <= 1366, f"the window is within the screen's width ({fx}, {fw})")
    check(fy >= 24 and fy + fh <= 768,
          f"the window is below the panel and above the screen's bottom ({fy}, {fh})")
    check(ww <= 1280 and wh <= 744, f"the window is no larger than it asks nor than the area "
          f"({ww}x{wh})")
    check(wh >= 700, f"it takes the height it is given ({wh})")
    # The menu bar's product name and the status line's strip are on screen.
    shot = screenshot()
    check(title_height(shot, geo) > 5, "the menu bar's white title shows at the window's top")
    finish(srv)


def scale():
    width, height = root_size()
    check((width, height) == (3840, 2160), f"the screen is 3840x2160 ({width}x{height})")
    seen = {}
    for gdk in ("1", "2"):
        srv, geo = start_window(EXE, "xvfb-echelle-" + gdk, env={"GDK_SCALE": gdk})
        if geo is None:
            return finish(srv)
        settle()
        seen[gdk] = (geo[3], geo[4], title_height(screenshot(), geo))
        finish(srv)
        wait_for(lambda: subprocess.run(["xdotool", "search", "--name", "Orvanel Studio"],
                                        capture_output=True).returncode != 0, 60)
    (w1, h1, t1), (w2, h2, t2) = seen["1"], seen["2"]
    check((w1, h1) == (1280, 900), f"at scale 1 the window is 1280x900 ({w1}x{h1})")
    check((w2, h2) == (2560, 1800), f"at scale 2 the window is 2560x1800 ({w2}x{h2})")
    check(t1 > 5 and 1.7 <= t2 / max(t1, 1) <= 2.3,
          f"at scale 2 the title's text is twice as tall ({t1} then {t2} pixels)")


def shown_window():
    """The id of the studio's window once the X server shows it (mapped and viewable), or None."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Orvanel Studio"],
                           capture_output=True, text=True).stdout.split()
    return found[0] if found else None


def framed(wid):
    """(client x, y, w, h, frame x0, y0, x1, y1): the inner area as xwininfo has it, and around
    it the frame the window manager says it draws (_NET_FRAME_EXTENTS); the frame None while it
    says none."""
    x, y, w, h = frame_of(wid)
    out = subprocess.run(["xprop", "-id", wid, "_NET_FRAME_EXTENTS"], capture_output=True,
                         text=True).stdout
    if "=" not in out:
        return (x, y, w, h), None
    left, right, top, bottom = (int(v) for v in out.split("=", 1)[1].split(","))
    return (x, y, w, h), (x - left, y - top, x + w + right, y + h + bottom)


def under_openbox(screen, want_size):
    """The window under openbox on a screen of `screen` pixels: once openbox says its frame, the
    frame is inside the work area, and with `want_size` its inner area is that size; and so it
    stays, watched until 4 s and then 10 s after it shows."""
    width, height = root_size()
    check((width, height) == screen, f"the screen is {screen} ({width}x{height})")
    wm = WindowManager()
    if not wm.ready:
        return wm.end()
    srv = None
    try:
        srv, geo = start_window(EXE, "xvfb-openbox", end_splash=False)
        wid = wait_for(shown_window, 180)
        shown = time.monotonic()
        check(wid is not None, "the window shows under openbox")
        if geo is None or wid is None:
            return
        ax, ay, aw, ah = root_numbers("_NET_WORKAREA")[:4]
        last = {}

        def fits():
            last["inner"], last["frame"] = framed(wid)
            if last["frame"] is None:
                return False
            x0, y0, x1, y1 = last["frame"]
            inside = ax <= x0 and ay <= y0 and x1 <= ax + aw and y1 <= ay + ah
            return inside and (not want_size or tuple(last["inner"][2:]) == want_size)

        def said(when):
            (x, y, w, h), frame = last["inner"], last["frame"]
            return (f"{when}, the frame {frame} of the {w}x{h} window at ({x}, {y}) is inside "
                    f"the work area {aw}x{ah} at ({ax}, {ay})" +
                    (f", the window {want_size[0]}x{want_size[1]}" if want_size else ""))
        check(wait_for(fits, 60) is not None, said("once openbox says the window's frame"))
        for after in (4, 10):
            check(holds(fits, shown + after - time.monotonic()), said(f"{after} s after it shows"))
        if not want_size:
            w, h = last["inner"][2:]
            check(w >= 1200 and h >= 700, f"the window takes the room it is given ({w}x{h})")
    finally:
        if srv is not None:
            finish(srv)
        wm.end()


def azerty():
    subprocess.run(["setxkbmap", "fr"], check=True)
    work = tempfile.mkdtemp(prefix="pixoria-azerty-")
    items = os.path.join(work, "items")
    srv, geo = start_window(EXE, "xvfb-azerty", env={"PIXORIA_TEST_ITEMS": items})
    if geo is None:
        return finish(srv)
    wid, wx, wy, _, _ = geo
    subprocess.run(["xdotool", "windowfocus", wid])
    srv.tool("mod_new", {"title": "Ma Chanson"})
    field = wait_for(lambda: read_items(items).get("titre"), 60)
    check(field is not None, "the music workspace shows the song title's field")
    if field is None:
        return finish(srv)

    def title():
        shown = srv.tool("mod_show", {})
        text = shown["result"]["content"][0]["text"] if shown else ""
        return text.split("«", 1)[1].split("»", 1)[0].strip() if "«" in text else None

    def press(keys):
        # Down on a frame of its own, as a hand holds a key: the toolkit reads the keys' state
        # once a frame.
        xdo("keydown", keys)
        xdo("keyup", keys)

    xdo("mousemove", wx + (field[0] + field[2]) // 2, wy + (field[1] + field[3]) // 2)
    xdo("click", 1)
    press("ctrl+a")
    xdo("type", "X")
    replaced = wait_for(lambda: title() == "X", 10)
    check(replaced, f"Ctrl+A then X replace the title by X on AZERTY ({title()!r})")
    # One undo takes the X back, the next the text it replaced.
    for _ in range(4):
        if title() == "Ma Chanson":
            break
        press("ctrl+z")
    check(wait_for(lambda: title() == "Ma Chanson", 10),
          f"Ctrl+Z on AZERTY brings the title back ({title()!r})")
    xdo("key", "Escape")
    finish(srv)


CASES = {"laptop": laptop, "scale": scale, "azerty": azerty,
         "openbox": lambda: under_openbox((1366, 768), None),
         "framed": lambda: under_openbox((1920, 1080), (1280, 900))}
CASES[CASE]()
report(f"gui_desktop_xvfb {CASE}")
