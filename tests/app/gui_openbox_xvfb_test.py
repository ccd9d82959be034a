#!/usr/bin/env python3
"""The window under a real window manager (openbox, which pings a window each time it closes
it, and marks one that does not answer "[Not Responding]" in its _NET_WM_VISIBLE_NAME):

  question  a page changed through MCP, the window closed: the close question shows in the
            window itself; a second close while it is up: the window answers openbox's ping
            (xev sees the answer reach the root window) and for 8 s it is not marked; Return
            answers "Annuler" and the window stays;
  dialog    the real GTK save dialog opened from the Image menu, the window closed meanwhile:
            the ping is answered and for 8 s the window is not marked; once the dialog is closed (Escape), the close waiting
            behind it asks the question.

The window's real question is drawn (PIXORIA_TEST_REAL_QUESTION) and read back from its list of
drawn controls (PIXORIA_TEST_ITEMS).

Run as: xvfb_run.sh -s "-screen 0 1280x1024x24" gui_openbox_xvfb_test.py <pixoria>
"""
import os
import subprocess
import sys
import tempfile
import threading

from xvfb_support import (Server, WindowManager, check, finish, holds, read_items, report,
                          wait_for, window_geometry)

EXE = sys.argv[1]
QUIT = "Des modifications ne sont pas enregistrées. Quitter quand même ?"
NOT_RESPONDING = "Not Responding"
# openbox pings on each close; after a few seconds without an answer it marks the window.
WATCH = 8.0


def visible_name(wid):
    return subprocess.run(["xprop", "-id", wid, "_NET_WM_VISIBLE_NAME"], capture_output=True,
                          text=True).stdout.strip()


class Pongs:
    """The window's answers to the window manager's pings, as the root window receives them
    (a WM_PROTOCOLS message sent to the root is an answer to _NET_WM_PING), read by xev."""

    def __init__(self):
        self.lines = []
        self.proc = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line)

    def count(self):
        return sum("(WM_PROTOCOLS)" in line for line in list(self.lines))

    def end(self):
        self.proc.kill()
        self.proc.wait()


def never_marked(wid, pongs, answered_before, what):
    """The window answers openbox's ping, and openbox never marks it over WATCH seconds."""
    check(wait_for(lambda: pongs.count() > answered_before, 60) is not None,
          f"{what}: the window answers the window manager's ping")
    names = set()

    def unmarked():
        name = visible_name(wid)
        names.add(name)
        return NOT_RESPONDING not in name
    check(holds(unmarked, WATCH), f"{what}: {WATCH:.0f} s later the window is not marked as not "
          f"responding ({sorted(names)})")


def close(wid):
    """The window manager's close, as its title bar's button asks for it."""
    subprocess.run(["wmctrl", "-i", "-c", wid], check=True)


def start(work):
    items = os.path.join(work, "items")
    srv = Server(EXE, {"PIXORIA_TEST_ITEMS": items, "PIXORIA_TEST_REAL_QUESTION": "1",
                       "TMPDIR": work, "GTK_USE_PORTAL": "0"}, settled=False)
    init = srv.call("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                   "clientInfo": {"name": "xvfb-openbox", "version": "1"}})
    check(init is not None and "result" in init, "the server answers beside the window")
    srv.proc.stdin.write(b'{"jsonrpc":"2.0","method":"notifications/initialized"}\n')
    srv.proc.stdin.flush()
    shown = wait_for(lambda: "Image" in read_items(items) and window_geometry(), 180)
    check(bool(shown), "the window opens and draws its menus")
    if not shown:
        print(srv.stderr_text()[-3000:])
        return srv, items, None
    drawn = srv.tool("draw", {"ops": [{"op": "rect", "x": 10, "y": 10, "w": 40, "h": 30,
                                       "color": 5, "fill": True}]})
    check(drawn is not None and not drawn["result"].get("isError"), "MCP changes the page")
    return srv, items, window_geometry()


def asked(items):
    return "question:" + QUIT in read_items(items)


def question_case(work, pongs):
    srv, items, geo = start(work)
    try:
        if geo is None:
            return
        wid = geo[0]
        close(wid)
        check(wait_for(lambda: asked(items), 60) is not None,
              "the close over a changed page asks in the window, its text whole")
        answered = pongs.count()
        close(wid)
        never_marked(wid, pongs, answered, "a second close while the question is up")
        check(srv.proc.poll() is None and asked(items), "the question and the program stay")
        def answer():
            subprocess.run(["xdotool", "windowactivate", "--sync", wid], capture_output=True)
            subprocess.run(["xdotool", "key", "Return"], check=True)
            return wait_for(lambda: not asked(items), 3)
        check(wait_for(answer, 60) is not None, "Return answers the question")
        check(srv.proc.poll() is None, "\"Annuler\" keeps the program")
        finish(srv)
    finally:
        if srv.proc.poll() is None:
            srv.proc.kill()


def inside_at(wid):
    """Where the window's inside is on screen, as the X server has it (xdotool counts the
    frame's offset twice under a reparenting window manager)."""
    out = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
    v = {k.strip(): val.strip() for k, val in
         (line.split(":", 1) for line in out.splitlines() if ":" in line)}
    return int(v["Absolute upper-left X"]), int(v["Absolute upper-left Y"])


def click_item(items, wid, label):
    """A click on a control the window lists (its window points are its pixels at scale 1)."""
    box = read_items(items).get(label)
    if box is None:
        return False
    wx, wy = inside_at(wid)
    subprocess.run(["xdotool", "mousemove", str(wx + (box[0] + box[2]) // 2),
                    str(wy + (box[1] + box[3]) // 2)], check=True)
    subprocess.run(["xdotool", "click", "1"], check=True)
    return True


def dialog_windows(pid, wid):
    """The visible windows of the program other than its main window."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                         capture_output=True, text=True).stdout.split()
    return [w for w in out if int(w) != int(wid)]


def dialog_case(work, pongs):
    srv, items, geo = start(work)
    dialog = []
    try:
        if geo is None:
            return
        wid = geo[0]
        # The Image menu, then its "Enregistrer…", each awaited before it is clicked again (a
        # click the window had no frame for yet is lost; one during the dialog is dropped).
        def open_dialog():
            if "Enregistrer…" not in read_items(items):
                click_item(items, wid, "Image")
                wait_for(lambda: "Enregistrer…" in read_items(items), 10)
                return None
            click_item(items, wid, "Enregistrer…")
            return wait_for(lambda: dialog_windows(srv.proc.pid, wid), 10)
        dialog = wait_for(open_dialog, 120) or []
        check(bool(dialog), "the save dialog shows")
        if not dialog:
            return
        answered = pongs.count()
        close(wid)
        never_marked(wid, pongs, answered, "a close while the save dialog is open")
        check(srv.proc.poll() is None, "the program stays")

        def escape():
            subprocess.run(["xdotool", "windowactivate", "--sync", dialog[0]],
                           capture_output=True)
            subprocess.run(["xdotool", "key", "Escape"], capture_output=True)
            return wait_for(lambda: not dialog_windows(srv.proc.pid, wid), 2)
        check(wait_for(escape, 60) is not None, "Escape closes the dialog")
        check(wait_for(lambda: asked(items), 60) is not None,
              "the close that came during the dialog asks the question after it")
        finish(srv)
    finally:
        if srv.proc.poll() is None:
            srv.proc.kill()


def main():
    wm = WindowManager()
    pongs = Pongs()
    try:
        if wm.ready:
            for case in (question_case, dialog_case):
                case(tempfile.mkdtemp(prefix="pixoria-openbox-"), pongs)
                # The next case starts once this one's window is gone.
                wait_for(lambda: window_geometry() is None, 60)
    finally:
        pongs.end()
        wm.end()
    report("gui_openbox_xvfb")


if __name__ == "__main__":
    main()
