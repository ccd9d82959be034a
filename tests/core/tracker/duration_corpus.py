#!/usr/bin/env python3
"""Writes a corpus of random M.K. modules whose lengths other players agree on.

Usage: duration_corpus.py FOLDER [COUNT] [SEED]

Each module sets a tempo on row 0 and uses only speed and tempo (F), jumps (B), breaks (D) and
the E commands 0, 1, 2, A, B and C; tempos divide 6000 so that every tick is a whole number of
microseconds. Left out, since players differ on them: breaks to rows above 63, a break before a
jump in channel order, jumps or breaks past the order's end, and E6x and EEx. Every module lasts
at most 20 seconds.
"""
import random
import struct
import sys

TEMPOS = [40, 48, 50, 60, 75, 80, 100, 120, 125, 150, 200, 240, 250]
E_COMMANDS = [0x0, 0x1, 0x2, 0xA, 0xB, 0xC]


def random_cell(rng, order_length, may_break, has_jump):
    roll = rng.random()
    if roll < 0.04:
        return (0xF, rng.randint(1, 31))
    if roll < 0.07:
        return (0xF, rng.choice(TEMPOS))
    if roll < 0.09 and not has_jump:
        return (0xB, rng.randrange(order_length))
    if roll < 0.12 and may_break:
        row = rng.randint(0, 63)
        return (0xD, (row // 10) << 4 | row % 10)
    if roll < 0.2:
        return (0xE, rng.choice(E_COMMANDS) << 4 | rng.randint(0, 15))
    return (0, 0)


def make_song(rng):
    patterns = rng.randint(1, 3)
    order = [rng.randrange(patterns) for _ in range(rng.randint(1, 4))]
    cells = [[[(0, 0)] * 4 for _ in range(64)] for _ in range(patterns)]
    for p in range(patterns):
        # A break in the pattern of the last position would pass the order's end.
        may_break = p != order[-1]
        for r in range(64):
            row = []
            for ch in range(4):
                has_jump = any(e == 0xB for e, _ in row)
                has_break = any(e == 0xD for e, _ in row)
                effect, param = random_cell(rng, len(order), may_break and not has_break, has_jump)
                if effect == 0xB:
                    # No break before the jump in channel order.
                    row = [(0, 0) if e == 0xD else (e, v) for e, v in row]
                row.append((effect, param))
            cells[p][r] = row
        cells[p][0][0] = (0xF, rng.choice(TEMPOS))
    return order, cells


def seconds(order, cells):
    """The song's length with its one pass over each (position, row)."""
    speed, tempo = 6, 125
    position, row = 0, 0
    visited = set()
    total = 0.0
    while position < len(order) and (position, row) not in visited:
        visited.add((position, row))
        cell_row = cells[order[position]][row]
        for effect, param in cell_row:
            if effect == 0xF and param:
                if param < 32:
                    speed = param
                else:
                    tempo = param
        total += speed * 2.5 / tempo
        jump = brk = None
        for effect, param in cell_row:
            if effect == 0xB:
                jump = param
            if effect == 0xD:
                brk = min((param >> 4) * 10 + (param & 15), 63)
        if jump is not None:
            position, row = jump, brk or 0
        elif brk is not None:
            position, row = position + 1, brk
        else:
            row += 1
            if row == 64:
                position, row = position + 1, 0
    return total


def mod_bytes(title, order, cells):
    out = bytearray(title.encode().ljust(20, b"\0"))
    for _ in range(31):
        out += bytes(22) + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    table = order + [0] * (128 - len(order))
    out += bytes([len(order), 127]) + bytes(table) + b"M.K."
    for p in range(max(table) + 1):
        for row in cells[p] if p < len(cells) else [[(0, 0)] * 4] * 64:
            for effect, param in row:
                out += bytes([0, 0, effect & 15, param])
    return bytes(out)


def main():
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 16)
    made = 0
    while made < count:
        order, cells = make_song(rng)
        if not 0 < seconds(order, cells) <= 20:
            continue
        with open(f"{folder}/corpus-{made:03}.mod", "wb") as f:
            f.write(mod_bytes(f"corpus {made}", order, cells))
        made += 1


if __name__ == "__main__":
    main()
