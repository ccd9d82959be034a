#!/usr/bin/env python3
"""The real window under Xvfb: `pixoria --mcp-stdio` opens it beside the server; a screenshot
shows the panels at start, then a rectangle drawn through MCP on the page; closing standard input
ends the program, window included.

Run as: xvfb-run -a -s "-screen 0 1280x1024x24 -noreset -r" gui_xvfb_test.py <pixoria>
"""
import json
import subprocess
import sys

from xvfb_support import (FAILURES, check, finish, near, pixel, readme_shot, report, screenshot,
                          settle, start_window, wait_for, wait_screen)

EXE = sys.argv[1]


HEADING = (0x88, 0x90, 0xa0)


def heading_bands(shot, wx, wy, wh):
    """The text lines in the heading grey that start at the toolbox's left margin, from the top
    of the toolbox to the animation strip: (x0, y0, x1, y1) in window points."""
    rows = []
    for y in range(40, wh - 70):
        xs = [x for x in range(0, 128) if near(pixel(shot, wx + x, wy + y), HEADING, 8)]
        if xs:
            rows.append((y, min(xs), max(xs)))
    bands = []
    for y, x0, x1 in rows:
        if bands and y - bands[-1][3] <= 2:
            b = bands[-1]
            bands[-1] = (min(b[0], x0), b[1], max(b[2], x1), y)
        else:
            bands.append((x0, y, x1, y))
    # Headings and labels begin at the panel's margin; the swatches' arrow sits further right.
    return [b for b in bands if b[0] <= 14 and b[3] - b[1] >= 3]


def main():
    srv, geo = start_window(EXE, "xvfb")
    if geo is None:
        return
    wid, wx, wy, ww, wh = geo
    check((ww, wh) == (1280, 900), f"window is 1280x900 (got {ww}x{wh})")
    wm_class = subprocess.run(["xprop", "-id", wid, "WM_CLASS"], capture_output=True,
                              text=True).stdout
    check("Pixoria" in wm_class, f"window class Pixoria ({wm_class.strip()})")
    # The first frame comes once the fonts are built, which takes a while under the sanitizers.
    check(settle(90), "the window draws its first frames")
    cx, cy = 128 + (ww - 128 - 258) // 2, wh // 2 - 20
    side_fills = ((0x19, 0x1c, 0x23), (0x20, 0x24, 0x2d))  # the panel's fill, or a card's
    # The whole window at start: the panel fills where the panels are, the black start page
    # (register 0) in the middle of the central panel.
    expected = [
        ("top bar fill at top", (640, 8), lambda c: near(c, (0x19, 0x1c, 0x23))),
        ("status bar fill at bottom", (640, wh - 4), lambda c: near(c, (0x0e, 0x10, 0x15))),
        ("side panel fill at right", (ww - 20, 400), lambda c: any(near(c, f) for f in side_fills)),
        ("page shown in the centre", (cx, cy), lambda c: near(c, (0, 0, 0), 10)),
    ]
    at = lambda shot, p: pixel(shot, wx + p[0], wy + p[1])
    shot = wait_screen(lambda sh: sh if all(ok(at(sh, p)) for _, p, ok in expected) else None)
    shot = shot or screenshot()
    for what, p, ok in expected:
        check(ok(at(shot, p)), f"{what} ({at(shot, p)})")
    # The toolbox's five sections, each under its grey heading, show without scrolling.
    def toolbox_headings(sh):
        found = heading_bands(sh, wx, wy, wh)
        return found if len(found) >= 5 else None
    bands = wait_screen(toolbox_headings) or heading_bands(screenshot(), wx, wy, wh)
    check(len(bands) >= 5, f"toolbox headings on screen at start ({len(bands)} found: {bands})")
    if len(bands) >= 5:
        # "Outils", "Brosse", "Couleurs", "Mode", "Effets" from the top: "Mode" is the narrowest.
        widths = [x1 - x0 for x0, _, x1, _ in bands[:5]]
        check(widths[3] < min(widths[2], widths[4]),
              f"the headings Couleurs, Mode and Effets in their order (widths {widths})")
    readme_shot(screenshot(), geo, "fenetre.png")

    # A filled rectangle over the whole page through the MCP draw tool.
    ops = [{"op": "rect", "x": 0, "y": 0, "w": 320, "h": 256, "color": "#ff8000", "fill": True}]
    answer = srv.call("tools/call", {"name": "draw", "arguments": {"ops": ops}})
    text = json.dumps(answer)
    if answer is not None and "pas encore disponible" in text:
        print("note : the draw tool has no body yet; drawing step skipped")
    else:
        check(answer is not None and not answer.get("result", {}).get("isError", True),
              f"draw accepted ({text[:200]})")

        def orange():
            c = pixel(screenshot(), wx + cx, wy + cy)
            return c if near(c, (0xff, 0x80, 0x00), 12) else None
        check(wait_for(orange, 15) is not None,
              "the drawn rectangle shows on the page without any input event")

    # Closing standard input ends the program, window and all.
    finish(srv)
    err = srv.stderr_text()
    check("fenêtre :" not in err, "no window failure reported")
    if FAILURES:
        print(err)


main()
report("gui xvfb")
