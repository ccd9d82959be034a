#!/usr/bin/env python3
"""Times the MCP `view` tool on a 4096 x 4096 page painted with a gradient, through the real
executable: from the request written to the answer line read (this client's own reading and
parsing included), and the server's processor time and page faults for the call. Then the same
for pages of noise larger than the picture's target (3840 x 2160 and 16384 x 2048), whose
pictures are reduced.
Usage: bench/mcp_view.py PIXORIA [RUNS] (a Release build)"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

exe = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
p = subprocess.Popen([exe, "--mcp-stdio", "--headless"], stdin=subprocess.PIPE,
                     stdout=subprocess.PIPE)
ident = 0


def call(method, params):
    global ident
    ident += 1
    p.stdin.write((json.dumps({"jsonrpc": "2.0", "id": ident, "method": method,
                               "params": params}) + "\n").encode())
    p.stdin.flush()
    t0 = time.perf_counter()
    line = p.stdout.readline()
    return time.perf_counter() - t0, json.loads(line)


call("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                    "clientInfo": {"name": "bench", "version": "1"}})
p.stdin.write(b'{"jsonrpc":"2.0","method":"notifications/initialized"}\n')
p.stdin.flush()
call("tools/call", {"name": "new_canvas", "arguments": {"mode": "pc", "width": 4096,
                                                         "height": 4096}})
_, r = call("tools/call", {"name": "draw", "arguments": {"ops": [
    {"op": "paint", "shape": {"type": "rect", "x": 0, "y": 0, "w": 4096, "h": 4096},
     "gradient": {"colors": ["#203040", "#f0c060", "#40a0e0"], "angle": 30}}]}})
if r.get("result", {}).get("isError"):
    print("draw refusé :", r["result"]["content"][0]["text"], file=sys.stderr)


def server_use():
    """Processor time (user + system, seconds) and minor page faults of the server so far."""
    with open(f"/proc/{p.pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK"), int(fields[7])


def timed_views(label, arguments):
    times = []
    cpu = []
    faults = []
    size = 0
    for _ in range(runs):
        c0, f0 = server_use()
        dt, r = call("tools/call", {"name": "view", "arguments": arguments})
        c1, f1 = server_use()
        cpu.append(c1 - c0)
        faults.append(f1 - f0)
        times.append(dt)
        size = sum(len(c.get("data", "")) for c in r["result"]["content"])
    times.sort()
    cpu.sort()
    faults.sort()
    print(f"{label} : réponse reçue en {times[len(times) // 2] * 1000:.0f} ms (médiane), "
          f"temps processeur du serveur {cpu[len(cpu) // 2] * 1000:.0f} ms, "
          f"{faults[len(faults) // 2]} défauts de page, PNG en base64 {size / 1e6:.1f} Mo")


def noise_png(width, height):
    """An RGBA PNG of random bytes, stored without compression."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body)))
    stride = width * 4
    noise = os.urandom(stride * height)
    raw = b"".join(b"\0" + noise[y * stride:(y + 1) * stride] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 0)) + chunk(b"IEND", b""))


timed_views("view 4096x4096", {"max_side": 4096})
for w, h in [(3840, 2160), (16384, 2048)]:
    with tempfile.NamedTemporaryFile(suffix=".png") as f:
        f.write(noise_png(w, h))
        f.flush()
        _, r = call("tools/call", {"name": "load", "arguments": {"path": f.name}})
    if r.get("result", {}).get("isError"):
        print("load refusé :", r["result"]["content"][0]["text"], file=sys.stderr)
    timed_views(f"view {{}} bruit {w}x{h}", {})
    timed_views(f"view 4096 bruit {w}x{h}", {"max_side": 4096})
p.stdin.close()
p.wait()
