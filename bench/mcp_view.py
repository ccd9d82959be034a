#!/usr/bin/env python3
"""Times the MCP `view` tool on a 4096 x 4096 page painted with a gradient, through the real
executable: from the request written to the answer line read (this client's own reading and
parsing included), and the server's processor time and page faults for the call.
Usage: bench/mcp_view.py PIXORIA [RUNS] (a Release build)"""
import json
import os
import subprocess
import sys
import time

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


times = []
cpu = []
faults = []
size = 0
for _ in range(runs):
    c0, f0 = server_use()
    dt, r = call("tools/call", {"name": "view", "arguments": {"max_side": 4096}})
    c1, f1 = server_use()
    cpu.append(c1 - c0)
    faults.append(f1 - f0)
    times.append(dt)
    size = sum(len(c.get("data", "")) for c in r["result"]["content"])
times.sort()
cpu.sort()
faults.sort()
print(f"view 4096x4096 : réponse reçue en {times[len(times) // 2] * 1000:.0f} ms (médiane), "
      f"temps processeur du serveur {cpu[len(cpu) // 2] * 1000:.0f} ms, "
      f"{faults[len(faults) // 2]} défauts de page, PNG en base64 {size / 1e6:.1f} Mo")
p.stdin.close()
p.wait()
