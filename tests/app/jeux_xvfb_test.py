#!/usr/bin/env python3
"""The game workshop in the real window under Xvfb, as a new user meets it: the notice of an
installation without a workshop; then a temporary workshop with the stand-ins of its build and
image-model tools and of the emulator: every step panel of both makers, the play button through a
slow build, the games built and started, and the AI panorama asked for from its panel. The
screenshots are left in jeux_xvfb/ of the current folder (or of $PIXORIA_SHOTS).

Run as: xvfb-run -a -s "-screen 0 1280x1024x24 -noreset -r" jeux_xvfb_test.py <pixoria>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

from atelier_xvfb import (JEUX, Atelier, Controls, install, read_items, read_jsonl, rgb,
                          save_shot, shots_folder)
from xvfb_support import (alive, check, end_process, finish, near, pixel, readme_shot, report,
                          screenshot, settle, start_window, wait_for, wait_screen, xdo)

EXE = sys.argv[1]
SHOTS = shots_folder("jeux_xvfb")
FOND, PANNEAU, ACCENT = rgb("#0E1015"), rgb("#191C23"), rgb("#F08A3C")
ORANGE_SOMBRE, OCCUPE, VERT = rgb("#964E1E"), rgb("#2A2F3A"), rgb("#78DC96")
# Each maker's tab, its steps and the name of its screenshots.
STEPS = {"Combat 1 contre 1": (["Décor", "Personnages", "Chorégraphie", "Habillage et son"],
                               "combat"),
         "Shoot'em up": (["Niveau", "Vaisseau et ennemis", "Partie"], "shmup")}
# The previews the build stand-ins paint, in one colour each.
PREVIEWS = {"moteur-shmup": (16, 16, 64), "moteur-combat": (200, 40, 40)}


def count(shot, box, colour, tol=6):
    x0, y0, x1, y1 = box
    return sum(near(pixel(shot, x, y), colour, tol) for y in range(y0, y1) for x in range(x0, x1))


def notice(work):
    """Without a workshop the workspace shows only the notice: dark panel, text in a column of
    640 points from 40 points in, none of the workshop's tabs or buttons."""
    linked = install(EXE, os.path.join(work, "sans-atelier"))
    home = os.path.join(work, "sans-atelier", "home")
    os.makedirs(home)
    srv, geo = start_window(linked, "xvfb-jeux-avis", env={"ORV_ESPACE": "jeux", "HOME": home})
    if geo is None:
        return
    _, wx, wy, ww, wh = geo

    def shown(shot):
        # The notice's panel: the rows of the window whose left margin is the panel's fill.
        rows = [y for y in range(wy, wy + wh) if all(
            near(pixel(shot, wx + x, y), FOND, 2) for x in (2, 20, 38))]
        if len(rows) < wh // 2:
            return None
        top = rows[0]
        lit = [(x, y) for y in range(top, top + 200) for x in range(wx, wx + ww, 1)
               if max(pixel(shot, x, y)) > 150]
        if not lit:
            return None
        left, right = min(x for x, _ in lit) - wx, max(x for x, _ in lit) - wx
        area = (wx, top, wx + ww, wy + wh)
        warm = count(shot, area, ORANGE_SOMBRE, 3) + count(shot, area, ACCENT, 3)
        return shot, left, right, warm
    found = wait_screen(shown, 60)
    check(found is not None, "the notice's dark panel with text fills the workspace")
    if found:
        shot, left, right, warm = found
        save_shot(shot, SHOTS, "avis")
        check(38 <= left <= 44 and right <= left + 640,
              f"the notice's text starts 40 points in and keeps to 640 points ({left}..{right})")
        check(warm == 0, "no tab or play button without a workshop")
    finish(srv)


def panels(c, tab, geo):
    """Clicks every step of the shown engine: the row turns selected and the middle column shows
    a panel of its own. The fighting game's choreography is the README's picture of the games."""
    seen = []
    titles, short = STEPS[tab]
    for k, title in enumerate(titles):
        row = c.click("étape:" + title)
        if not row:
            return
        x0, y0, x1, y1 = row
        # The middle column, from the steps column's edge 230 points from the workshop's left.
        column = (c.wx + x0 + 222, c.wy + y0, c.wx + x0 + 640, c.wy + y0 + 400)

        def selected(shot):
            if not near(pixel(shot, c.wx + x0 + 1, c.wy + (y0 + y1) // 2), ACCENT, 4):
                return None
            middle = [pixel(shot, x, y) for y in range(column[1], column[3], 3)
                      for x in range(column[0], column[2], 3)]
            return (shot, middle) if all(middle != m for m in seen) else None
        got = wait_screen(selected, 30)
        check(got is not None, f"{tab}: the step {title} shows selected with a panel of its own")
        if got:
            save_shot(got[0], SHOTS, f"{short}-{k + 1}")
            if (short, title) == ("combat", "Chorégraphie"):
                readme_shot(got[0], geo, "jeux.png")
            seen.append(got[1])


def play_colour(c):
    """A screenshot and the play button's colour left of its triangle (the button moves down
    once a preview shows above it)."""
    shot = screenshot()
    box = read_items(c.path).get("jouer")
    if not box:
        return shot, None
    return shot, pixel(shot, c.wx + box[0] + 8, c.wy + (box[1] + box[3]) // 2)


def idle(c):
    return wait_for(lambda: (lambda p: p and near(p, ORANGE_SOMBRE, 3))(play_colour(c)[1]), 30)


def green_status(c, shot):
    box = read_items(c.path).get("statut")
    if not box:
        return False
    box = (c.wx + box[0], c.wy + box[1], c.wx + box[2] + 1, c.wy + box[3] + 1)
    return count(shot, box, VERT, 40) >= 5


def preview_shows(c, engine):
    """The build's preview drawn above the play button."""
    def shown(shot):
        box = read_items(c.path).get("jouer")
        area = box and (c.wx + box[0], c.wy + 40, c.wx + box[2], c.wy + box[1])
        return area and count(shot, area, PREVIEWS[engine], 2) > 200
    return wait_screen(shown, 30)


def emulators(log):
    """The starts the stand-in emulator logged (it logs its ends too)."""
    return [e for e in read_jsonl(log) if "argv" in e]


def slow_build_and_play(a, c, log):
    """The shoot-'em-up: "Construire et jouer" through a build that waits for a go: the button
    idle, then busy with a green status, the stand-in's call, then the game started in the
    emulator with the workshop's configuration."""
    engine = "moteur-shmup"
    play = c.box("jouer")
    if not play:
        return
    xdo("mousemove", c.wx + 20, c.wy + play[3] + 200)
    check(idle(c), f"the play button is idle in #964E1E ({play_colour(c)[1]})")
    save_shot(screenshot(), SHOTS, "shoot-jouer-repos")
    open(os.path.join(a.engine(engine), "lent"), "w").close()
    c.click("jouer")
    xdo("mousemove", c.wx + 20, c.wy + play[3] + 200)
    busy = wait_for(lambda: (lambda s, p: p and near(p, OCCUPE, 3) and green_status(c, s))(
        *play_colour(c)), 30)
    check(bool(busy), f"during the build the button is #2A2F3A and the status green "
          f"({play_colour(c)[1]})")
    save_shot(screenshot(), SHOTS, "shoot-construction")
    calls = wait_for(lambda: a.build_calls(engine), 30) or []
    check([(x["tool"], x["argv"], x["cwd"]) for x in calls] ==
          [("shmup_data.py", [a.project(engine)], a.tools(engine))],
          f"the build runs shmup_data.py on the project in its tools folder ({calls})")
    check(not emulators(log), "no game starts before the build ends")
    open(os.path.join(a.engine(engine), "go"), "w").close()
    started = wait_for(lambda: emulators(log), 60) or []
    disque = a.disque(engine)
    check(len(started) == 1 and started[0]["argv"] == [
        "--uae_config_description=ORV Shmup, Amiga 1200", "--uae_chipset=aga",
        "--uae_cpu_type=68020", f"--uae_filesystem2=rw,DH0:disque:{disque},0",
        "--uae_use_gui=no"] and started[0]["cwd"] == os.path.dirname(log),
        f"after the build the emulator runs the workshop's configuration ({started})")
    with open(os.path.join(disque, "S", "Startup-Sequence"), "rb") as f:
        check(f.read() == b"DH0:ORVShmup\n", "the startup sequence starts ORVShmup")
    check(idle(c), "the play button is idle again")
    check(preview_shows(c, engine), "the build's preview shows above the play button")
    save_shot(screenshot(), SHOTS, "shoot-apres")


def combat_build_and_play(a, c, log):
    """The fighting game: its three tools in order, then its own emulator beside the other; a
    second "Jouer" ends the first of this engine only."""
    engine = "moteur-combat"
    c.click("onglet:Combat 1 contre 1")
    play = c.click("jouer")
    if not play:
        return
    xdo("mousemove", c.wx + 20, c.wy + play[3] + 200)
    started = wait_for(lambda: len(emulators(log)) == 2 and emulators(log), 90) or []
    calls = a.build_calls(engine)
    check([(x["tool"], x["cwd"]) for x in calls] ==
          [(t, a.tools(engine)) for t in ("orv_scene.py", "build_a1200.py", "build_a1200_demo.py")]
          and calls[0]["argv"] == [a.project(engine)],
          f"the build runs orv_scene.py on the project, build_a1200.py, build_a1200_demo.py "
          f"({calls})")
    check(len(started) == 2 and f"--uae_filesystem2=rw,DH0:disque:{a.disque(engine)},0" in
          started[1]["argv"], f"the fighting game starts on its own disque folder ({started})")
    check(all(os.path.exists(f"/proc/{e['pid']}") for e in started),
          "both games run side by side")
    check(preview_shows(c, engine), "the fighting game's preview shows")
    save_shot(screenshot(), SHOTS, "combat-apres")
    # Built and up to date: a second press plays again, in place of the first game.
    check(idle(c), "the play button is idle after the build")
    c.click("jouer")
    xdo("mousemove", c.wx + 20, c.wy + play[3] + 200)
    again = wait_for(lambda: len(emulators(log)) == 3 and emulators(log), 90) or []
    gone = started and wait_for(lambda: not alive(started[1]["pid"]), 30)
    check(len(again) == 3 and gone and alive(started[0]["pid"]) and alive(again[2]["pid"]),
          "a second Jouer ends this engine's first game and leaves the other running")


def panorama(a, c):
    """The panorama asked for from the Niveau panel: the reference tool's call, then the picture
    added to the level and saved."""
    c.click("onglet:Shoot'em up")
    c.click("étape:Niveau")
    if not c.click("##panorama"):
        return
    subprocess.run(["xdotool", "type", "frozen ice cavern"], check=True)
    settle()
    c.click("Générer le panorama (environ 30 s)")
    calls = wait_for(lambda: a.ai_calls(), 60) or []
    ok = len(calls) == 1 and calls[0]["tool"] == "reference_qwen.py"
    argv = calls[0]["argv"] if ok else []
    check(ok and "frozen ice cavern seen from the side" in argv[0]
          and argv[1].startswith("niveau-shmup-") and argv[2:] == ["1", "2048", "512"]
          and calls[0]["cwd"] == os.path.join(a.root, "tools"),
          f"the panorama button runs reference_qwen.py <prompt> <stem> 1 2048 512 ({calls})")
    if not ok:
        return
    picture = os.path.join(a.root, "references", argv[1] + "-0.png")

    def saved():
        with open(a.project("moteur-shmup"), encoding="utf-8") as f:
            return json.load(f)["niveau"] == [picture]
    check(wait_for(saved, 60), "the panorama joins the level and the project is saved")
    check(idle(c), "the play button is idle once the panorama came")
    save_shot(screenshot(), SHOTS, "shoot-panorama")


def two_fighters(a):
    """A fighting-game project with two fighters of two poses each and a two-step
    choreography, so that its panels show what they are for."""
    poses = os.path.join(a.engine("moteur-combat"), "poses")
    os.makedirs(poses)
    fighters = []
    for name, colour in (("gobelin", "#3C9A3C"), ("squelette", "#D8D8C8")):
        pictures = {}
        for pose in ("garde", "coup"):
            path = os.path.join(poses, f"{name}-{pose}.png")
            subprocess.run(["convert-im6.q16", "-size", "40x64", "xc:#101010", "-fill", colour,
                            "-draw", "rectangle 8,4 32,60", path], check=True)
            pictures[pose] = {"image": path, "hauteur": 0}
        fighters.append({"nom": name, "titre": name.capitalize(), "poses": pictures})
    project = json.load(open(a.project("moteur-combat"), encoding="utf-8"))
    project["personnages"] = fighters
    project["sequence"] = [{"images": 60, "gobelin": ["garde", [40, 60]],
                            "squelette": ["garde", [220, 200]], "texte": "COMBAT !"},
                           {"images": 30, "gobelin": ["coup", [60, 60]],
                            "squelette": [["garde", "coup"], [200, 200]]}]
    with open(a.project("moteur-combat"), "w", encoding="utf-8") as f:
        json.dump(project, f, ensure_ascii=False, indent=2)


def workshop(work):
    emu = os.path.join(work, "emu")
    os.makedirs(emu)
    shutil.copy(os.path.join(JEUX, "fs-uae"), os.path.join(emu, "fs-uae"))
    log = os.path.join(emu, "fs-uae.log")
    a = Atelier(EXE, work, os.path.join(emu, "fs-uae"))
    two_fighters(a)
    items = os.path.join(work, "items")
    env = {"ORV_ESPACE": "jeux", "HOME": a.home, "TMPDIR": work, "PIXORIA_TEST_ITEMS": items}
    srv, geo = start_window(a.exe, "xvfb-jeux", env=env)
    try:
        if geo is None:
            return
        c = Controls(items, geo[1], geo[2])
        tab = c.box("onglet:Combat 1 contre 1")
        if tab:
            # The bar's right end: its fill only, no scroll bar beside the project button.
            shot = screenshot()
            edge = [pixel(shot, c.wx + geo[3] - dx, c.wy + y) for y in range(tab[1], tab[3])
                    for dx in range(2, 16)]
            check(all(near(p, PANNEAU, 2) for p in edge), "the tab bar shows no scroll bar")
        panels(c, "Combat 1 contre 1", geo)
        c.click("onglet:Shoot'em up")
        panels(c, "Shoot'em up", geo)
        slow_build_and_play(a, c, log)
        combat_build_and_play(a, c, log)
        panorama(a, c)
        finish(srv)
    finally:
        # The program leaves its emulators running, as it should: end the stand-ins here.
        for e in emulators(log):
            end_process(e["pid"])


def main():
    work = tempfile.mkdtemp(prefix="pixoria-jeux-")
    try:
        notice(work)
        workshop(os.path.join(work, "atelier-temp"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
    report("jeux xvfb")
