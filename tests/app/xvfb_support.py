"""What the window tests under Xvfb share: checks, screenshots through xwd and ImageMagick,
the studio's window found with xdotool, the MCP server beside the window, and the ending: the
window closed, the emulators it left running ended, the checks reported."""
import json
import os
import select
import signal
import struct
import subprocess
import sys
import tempfile
import time

FAILURES = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what)
    if not cond:
        FAILURES.append(what)


def parse_ppm(ppm):
    """(width, height, rgb bytes) of a binary PPM of maxval 255."""
    # P6 <w> <h> <max>, with comment lines allowed between the fields, then the pixels.
    fields, pos = [], 0
    while len(fields) < 4:
        while ppm[pos:pos + 1].isspace():
            pos += 1
        if ppm[pos:pos + 1] == b"#":
            pos = ppm.index(b"\n", pos) + 1
            continue
        end = pos
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[pos:end])
        pos = end
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    return int(fields[1]), int(fields[2]), ppm[pos + 1:]


def to_rgb(data, fmt):
    """(width, height, rgb bytes) of a picture given as bytes, through ImageMagick."""
    return parse_ppm(subprocess.run(["convert-im6.q16", fmt + ":-", "-depth", "8", "ppm:-"],
                                    input=data, capture_output=True, check=True).stdout)


def box_where(pic, x0, y0, x1, y1, hit):
    """The bounding box (x0, y0, x1, y1 inclusive) of the points (x, y) of a region of the
    picture for which `hit(x, y)` holds, or None."""
    w, h, _ = pic
    found = None
    for y in range(max(y0, 0), min(y1, h)):
        for x in range(max(x0, 0), min(x1, w)):
            if hit(x, y):
                if found is None:
                    found = [x, y, x, y]
                else:
                    found = [min(found[0], x), min(found[1], y), max(found[2], x),
                             max(found[3], y)]
    return found


def bbox(pic, x0, y0, x1, y1, test):
    """The bounding box of the pixels of a region whose colour passes `test`."""
    return box_where(pic, x0, y0, x1, y1, lambda x, y: test(pixel(pic, x, y)))


def parse_xwd(xwd):
    """(width, height, rgb bytes) of an X window dump of 32-bit true-colour pixels with the
    usual masks (what Xvfb's 24-bit screen gives), read directly; others through ImageMagick."""
    (header_size, _, fmt, _, w, h, _, byte_order, _, _, _, bpp, line, _, red, green, blue,
     _, _, ncolors) = struct.unpack(">20I", xwd[:80])
    if fmt != 2 or bpp != 32 or (red, green, blue) != (0xff0000, 0xff00, 0xff):
        return to_rgb(xwd, "xwd")
    start = header_size + ncolors * 12
    px = xwd[start:start + line * h]
    if line != w * 4:
        px = b"".join(px[y * line:y * line + w * 4] for y in range(h))
    # Least significant byte first: blue, green, red, pad.
    r, g, b = (2, 1, 0) if byte_order == 0 else (1, 2, 3)
    rgb = bytearray(w * h * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = px[r::4], px[g::4], px[b::4]
    return w, h, bytes(rgb)


def screenshot():
    xwd = subprocess.run(["xwd", "-root", "-silent"], capture_output=True, check=True).stdout
    return parse_xwd(xwd)


def readme_shot(shot, geo, name):
    """With PIXORIA_README_SHOTS naming a folder (docs/ for the README), the window alone of
    `shot` written there as name.png; nothing otherwise."""
    folder = os.environ.get("PIXORIA_README_SHOTS")
    if not folder:
        return
    w, _, data = shot
    _, wx, wy, ww, wh = geo
    rows = b"".join(data[((wy + y) * w + wx) * 3:((wy + y) * w + wx + ww) * 3] for y in range(wh))
    subprocess.run(["convert-im6.q16", "ppm:-", "-strip", "png:" + os.path.join(folder, name)],
                   input=b"P6\n%d %d\n255\n" % (ww, wh) + rows, check=True)


def pixel(pic, x, y):
    w, _, data = pic
    i = (y * w + x) * 3
    return tuple(data[i:i + 3])


def near(c, want, tol=6):
    return all(abs(a - b) <= tol for a, b in zip(c, want))


def window_geometry():
    found = subprocess.run(["xdotool", "search", "--name", "Orvanel Studio"],
                           capture_output=True, text=True).stdout.split()
    if not found:
        return None
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", found[0]],
                         capture_output=True, text=True).stdout
    g = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return found[0], int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


# The file where the window notes each moment it has handled every pending event and drawn the
# result (PIXORIA_TEST_SETTLED, a test seam); set by Server.
SETTLED = None


def settled_at():
    """The steady-clock time in seconds of the window's last settled moment, or 0."""
    try:
        with open(SETTLED) as f:
            return float(f.read().strip() or 0)
    except (OSError, ValueError, TypeError):
        return 0.0


def settle(timeout=60):
    """Waits until the window has handled every event sent so far and drawn the result: a
    settled moment later than now. False when none came within the deadline."""
    # A round trip to the X server first: once it answers, it has sent the window every event
    # of the earlier xdotool commands.
    subprocess.run(["xdotool", "getmouselocation"], capture_output=True)
    return settled_since(time.monotonic(), timeout)


def settled_since(since, timeout=60):
    """Waits for a settled moment of the window later than `since` (time.monotonic())."""
    deadline = since + timeout
    while time.monotonic() < deadline:
        if settled_at() > since:
            return True
        time.sleep(0.02)
    return False


def xdo(*args):
    """One xdotool command, then waits until the window has handled it and drawn its frames.
    A click is sent as a press and a release on frames of their own."""
    if args[0] == "click":
        xdo("mousedown", args[1])
        xdo("mouseup", args[1])
        return
    # The command's last step asks where the pointer is: a round trip, so that when xdotool
    # ends the server has sent the window every event of the command. "type" takes every word
    # after it as text, so the question goes in a second call.
    words = [str(a) for a in args]
    if words[0] == "type":
        subprocess.run(["xdotool", *words], check=True, capture_output=True)
        words = []
    subprocess.run(["xdotool", *words, "getmouselocation"], check=True, capture_output=True)
    check(settled_since(time.monotonic()),
          f"the window settles after xdotool {' '.join(str(a) for a in args)}")


def close_window(wid):
    """Asks the window to close as a window manager does for its title bar's close button: a
    WM_DELETE_WINDOW message of the WM_PROTOCOLS kind, sent with libX11 itself (no window
    manager runs under Xvfb, and xdotool's windowclose destroys the window instead)."""
    import ctypes
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    dpy = x11.XOpenDisplay(None)
    if not dpy:
        return False
    ev = Event()
    ev.xclient.type = 33  # ClientMessage
    ev.xclient.window = int(wid)
    ev.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    ev.xclient.format = 32
    ev.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    ev.xclient.data[1] = 0  # CurrentTime
    sent = x11.XSendEvent(dpy, int(wid), 0, 0, ctypes.byref(ev))
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)
    return sent != 0


def ended(proc, timeout=60):
    """The exit code once the program has ended, or None at the deadline."""
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def wait_screen(fn, timeout=30):
    """Polls screenshots until `fn(shot)` gives a true value (returned), or None at the deadline."""
    return wait_for(lambda: fn(screenshot()), timeout)


class Server:
    """`pixoria --mcp-stdio` with its window, spoken to over pipes."""

    def __init__(self, exe, extra_env=None, settled=True):
        """`settled` false: the window notes no settled moments (a test that waits by polling
        what the window draws)."""
        env = dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1")
        # The workspace at start only as the test asks, never from the caller's environment.
        env.pop("ORV_ESPACE", None)
        env.update(extra_env or {})
        global SETTLED
        SETTLED = os.path.join(tempfile.mkdtemp(prefix="pixoria-xvfb-"), "settled")
        if settled:
            env["PIXORIA_TEST_SETTLED"] = SETTLED
        self.err = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([exe, "--mcp-stdio"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self.err, env=env)
        self.buf = b""
        self.next_id = 1

    def call(self, method, params, timeout=30):
        ident = self.next_id
        self.next_id += 1
        msg = {"jsonrpc": "2.0", "id": ident, "method": method, "params": params}
        self.proc.stdin.write((json.dumps(msg) + "\n").encode())
        self.proc.stdin.flush()
        deadline = time.time() + timeout
        while time.time() < deadline:
            while b"\n" in self.buf:
                line, self.buf = self.buf.split(b"\n", 1)
                answer = json.loads(line)
                if answer.get("id") == ident:
                    return answer
            ready, _, _ = select.select([self.proc.stdout], [], [], 0.5)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if not chunk:
                    break
                self.buf += chunk
        return None

    def tool(self, name, arguments):
        return self.call("tools/call", {"name": name, "arguments": arguments})

    def stderr_text(self):
        self.err.seek(0)
        return self.err.read().decode(errors="replace")


def wait_for(fn, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = fn()
        if value:
            return value
        time.sleep(0.25)
    return None


def holds(fn, seconds):
    """Whether `fn` holds at every look for `seconds`, looked at as wait_for looks: a watch over
    a span the test is about (a window that must stay as it is), never a wait for a state.
    Looks once at least, also when the span is already over."""
    return bool(fn()) and wait_for(lambda: not fn(), seconds) is None


def wait_run(argv, timeout=60):
    """Runs an outside tool until it succeeds (one that reads a file the window may still be
    writing), or the deadline passes: its last run, output captured."""
    last = []

    def ran():
        last.append(subprocess.run(argv, capture_output=True))
        return last[-1].returncode == 0
    wait_for(ran, timeout)
    return last[-1]


class Motion:
    """What watch_motion saw: shots taken, how many differed from the one before, the seconds
    to the first change and the longest still spell after it."""

    def __init__(self):
        self.shots = 0
        self.moves = 0
        self.first = None
        self.longest = 0.0
        self.frozen = False

    @property
    def ok(self):
        return self.first is not None and not self.frozen

    def __str__(self):
        first = "never" if self.first is None else f"first after {self.first:.1f} s"
        return (f"{self.moves} of {self.shots - 1} shots moved, {first}, longest still "
                f"{self.longest:.1f} s" + (", frozen" if self.frozen else ""))


def watch_motion(shoot, moved, interval=1.0, still_for=5.0, first_within=60.0, watch=8.0):
    """Watches a picture that should keep moving: shots from `shoot()` about `interval` seconds
    apart, each compared with the one before by `moved(before, after)`. Done once it has moved
    and then been watched `watch` seconds more; a failure (Motion.ok false) when it stays still
    `still_for` seconds in a row after it first moved (a freeze), or never moves within
    `first_within` seconds. A loaded machine's slow shot or short stall is no failure."""
    m = Motion()
    begin = time.monotonic()
    before = shoot()
    taken = changed = time.monotonic()
    m.shots = 1
    while True:
        time.sleep(max(0.0, interval - (time.monotonic() - taken)))
        after = shoot()
        taken = time.monotonic()
        m.shots += 1
        if moved(before, after):
            m.moves += 1
            if m.first is None:
                m.first = taken - begin
            changed = taken
        elif m.first is not None:
            m.longest = max(m.longest, taken - changed)
            if taken - changed >= still_for:
                m.frozen = True
                return m
        before = after
        if m.first is None and taken - begin >= first_within:
            return m
        if m.first is not None and taken - begin >= m.first + watch:
            return m


def start_window(exe, client, end_splash=True, env=None):
    """Starts `pixoria --mcp-stdio`, initializes the MCP session as `client` and waits for the
    window: (server, (window id, x, y, width, height)), the geometry None when no window opened.
    The splash card is ended first unless `end_splash` is false; `env` adds variables."""
    srv = Server(exe, env)
    init = srv.call("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                   "clientInfo": {"name": client, "version": "1"}})
    check(init is not None and "result" in init, "the server answers beside the window")
    srv.proc.stdin.write(b'{"jsonrpc":"2.0","method":"notifications/initialized"}\n')
    srv.proc.stdin.flush()
    geo = wait_for(window_geometry, 180)  # a loaded machine starts it slowly
    check(geo is not None, "a window titled Orvanel Studio opens")
    if geo is None:
        print(srv.stderr_text())
    elif end_splash:
        check(dismiss_splash(geo), "a Shift press ends the splash card")
    return srv, geo


# The splash card's fill, drawn over the window for its first seconds.
CARD = (25, 28, 35)


def splash_shows(shot, geo):
    """Whether the card is on screen: its fill at both ends of its middle line."""
    _, wx, wy, ww, wh = geo
    cx, cy = wx + ww // 2, wy + wh // 2
    return all(near(pixel(shot, cx + dx, cy), CARD, 2) for dx in (-270, 270))


def dismiss_splash(geo, timeout=90):
    """Ends the splash with Shift presses (ignored by every workspace) until it is gone; presses
    of its first 0.3 s do not count, so this presses again until the card has left."""
    check(settle(timeout), "the window draws its first frames")
    deadline = time.time() + timeout
    while time.time() < deadline:
        if not splash_shows(screenshot(), geo):
            return True
        xdo("key", "shift")
    return False


def finish(srv):
    """Closes standard input, which ends the program, window and all, with exit code 0; when a
    check has failed, shows the end of what the program wrote on standard error."""
    srv.proc.stdin.close()
    # The leak checker's walk at exit takes seconds under the sanitizers and more than 20 s on a
    # loaded two-core machine; a program that never ends still fails here.
    try:
        code = srv.proc.wait(timeout=120)
        check(code == 0, f"ends with exit code 0 when standard input closes (got {code})")
    except subprocess.TimeoutExpired:
        srv.proc.kill()
        check(False, "ends when standard input closes")
    if FAILURES:
        print(srv.stderr_text()[-3000:])


def alive(pid):
    """Whether the process runs (a zombie does not)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


# How long fs-uae may take to close after SIGTERM: well under a second alone, over half a minute
# on a loaded machine, most of all while it is still starting.
CLOSE = 120


def end_process(pid, timeout=CLOSE):
    """Ends a program the test left running (an emulator): SIGTERM, again every two seconds
    until it has gone, for fs-uae loses one that comes while it starts. True once it has gone,
    False at the deadline."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if not alive(pid):
            return True
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            return True
        if wait_for(lambda: not alive(pid), 2):
            return True
    return not alive(pid)


def report(name):
    """Says how the checks went and ends the script, with exit code 1 when any failed."""
    print(f"{name}: " + ("failed: " + "; ".join(FAILURES) if FAILURES else "all checks passed"))
    sys.exit(1 if FAILURES else 0)


# The seven menus of the drawing workspace's menu bar, in their order.
MENUS = ["Image", "Brosse", "Mode", "Remplissage", "Couleurs", "IA", "Commandes"]


def runs(flags, min_gap):
    """(start, end) of the runs of true flags, runs closer than `min_gap` merged."""
    out = []
    for i, f in enumerate(flags):
        if not f:
            continue
        if out and i - out[-1][1] <= min_gap:
            out[-1][1] = i
        else:
            out.append([i, i])
    return out


def bright(c, level):
    return max(c) > level


class Bar:
    """The seven menus of the menu bar, found as the last seven words of its row."""

    def __init__(self, wx, wy, ww):
        self.wx, self.wy, self.ww = wx, wy, ww
        self.labels = None
        self.bottom = None

    def find(self, shot):
        # The bar's row: the rows of light text at the top of the window.
        rows = [any(bright(pixel(shot, x, y), 170) for x in range(self.wx, self.wx + 900, 2))
                for y in range(self.wy, self.wy + 40)]
        text_rows = runs(rows, 2)
        if not text_rows:
            return False
        top, bottom = self.wy + text_rows[0][0], self.wy + text_rows[0][1]
        cols = [any(bright(pixel(shot, x, y), 170) for y in range(top, bottom + 1))
                for x in range(self.wx, self.wx + self.ww)]
        words = runs(cols, 5)
        if len(words) < len(MENUS) + 1:
            return False
        self.labels = {name: (self.wx + (a + b) // 2, (top + bottom) // 2)
                       for name, (a, b) in zip(MENUS, words[-len(MENUS):])}
        self.bottom = bottom + 6
        return True

    def open(self, name):
        xdo("mousemove", *self.labels[name])
        xdo("click", 1)

    def popup(self, before, after, name):
        """The rectangle of the open menu: what changed below the bar under its label."""
        x = self.labels[name][0]
        return changed_box(before, after, x - 120, self.bottom, x + 420, self.wy + 520)

    def pick(self, name, index, rest):
        """Opens the menu and clicks its item `index` (from 0), the pointer resting at `rest`
        before, so that no label is hovered. False when the menu does not show that item."""
        xdo("mousemove", *rest)
        before = screenshot()
        self.open(name)
        after = screenshot()
        rect = self.popup(before, after, name)
        lines = self.items(after, rect) if rect else []
        if index >= len(lines):
            check(False, f"menu {name} shows its item {index + 1} ({rect}, {len(lines)} lines)")
            xdo("key", "Escape")
            return False
        xdo("mousemove", *lines[index])
        xdo("click", 1)
        return True

    def items(self, shot, box):
        """The centres of the text lines of an open menu, top to bottom (separators left out)."""
        x0, y0, x1, y1 = box
        rows = [any(bright(pixel(shot, x, y), 100) for x in range(x0 + 2, x1 - 1))
                for y in range(y0 + 2, y1 - 1)]
        lines = [(a, b) for a, b in runs(rows, 1) if b - a >= 4]
        return [(x0 + 30, y0 + 2 + (a + b) // 2) for a, b in lines]


def changed_box(before, after, x0, y0, x1, y1):
    return box_where(after, x0, y0, x1, y1, lambda x, y: pixel(before, x, y) != pixel(after, x, y))


def read_items(path):
    """The controls the window listed in PIXORIA_TEST_ITEMS: label -> (x0, y0, x1, y1) in window
    points. The drawing workspace marks a disabled control's label with a leading "~"."""
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError:
        return {}
    out = {}
    for line in lines:
        parts = line.split(" ", 4)
        if len(parts) == 5:
            out[parts[4]] = tuple(int(v) for v in parts[:4])
    return out


def root_numbers(prop):
    """The numbers of a property of the root window (xprop), or None when it is unset."""
    # "NAME(CARDINAL) = 0, 0, 1366, 768", "NAME(WINDOW): window id # 0x400009", "NAME:  not found."
    out = subprocess.run(["xprop", "-root", prop], capture_output=True, text=True).stdout
    head, sep, values = out.partition("=") if "=" in out else out.partition("#")
    if not sep or "(" not in head:
        return None
    return [int(v, 0) for v in values.split(",") if v.strip()] or None


class WindowManager:
    """openbox, a real window manager, on the test's display: started, awaited until it manages
    the screen (its check window named on the root, its work area set), and ended by its id."""

    def __init__(self, timeout=60):
        # In English, so that its marks are known ("[Not Responding]").
        self.proc = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL,
                                     env=dict(os.environ, LC_ALL="C", LANG="C"))
        self.ready = wait_for(lambda: root_numbers("_NET_SUPPORTING_WM_CHECK") and
                              root_numbers("_NET_WORKAREA"), timeout) is not None
        check(self.ready, "openbox manages the screen")

    def end(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
