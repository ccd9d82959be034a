#!/usr/bin/env python3
"""The game workshop's image-model requests in the real window under Xvfb, against the stand-ins
of the workshop's reference and edit tools: the shoot-'em-up's sprite for each of its three
targets, then a fighting pose drawn from a chosen pose. Each request is typed and clicked as a
person would; the test then reads the stand-in's call, the project file, the picture written (a
transparent PNG, through ImageMagick) and the thumbnail on screen. The screenshots are left in
jeux_ia_xvfb/ of the current folder (or of $PIXORIA_SHOTS).

Run as: xvfb-run -a -s "-screen 0 1280x1024x24" jeux_ia_xvfb_test.py <pixoria>
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from atelier_xvfb import JEUX, Atelier, Controls, read_items, rgb, save_shot, shots_folder
from xvfb_support import (check, finish, near, pixel, report, screenshot, start_window,
                          wait_for, wait_screen, xdo)

EXE = sys.argv[1]
SHOTS = shots_folder("jeux_ia_xvfb")
TUILE = rgb("#2A2F3A")
# The reference tool's stand-in draws a walker on green: its body is this red.
CORPS = (200, 40, 40)
BASE = ("16-bit pixel art video game sprite, side view, full body, crisp pixels, plain flat "
        "bright green background (#00ff00), no shadow, no text")
# Each target's button, its prompt words and where the project keeps its sprite.
TARGETS = [("le vaisseau", "player spaceship, side view facing RIGHT", "vaisseau", "vaisseau"),
           ("un ennemi", "enemy, side view facing LEFT", "ennemi", "ennemis"),
           ("le boss", "huge end-of-level boss, compact rounded silhouette, side view facing LEFT",
            "boss", "boss")]
# The fighter's two poses: a head on a body on a transparent background, of two shapes, so that
# the model's size tells which one the request started from.
POSES = {"garde": (40, 64, 120), "coup": (64, 40, 90)}
PEAU, HABIT = (60, 154, 60), (230, 200, 60)


def picture(path):
    """(width, height, RGBA bytes) of a picture file, through ImageMagick, and its format and
    channels as identify names them."""
    out = subprocess.run(["identify-im6.q16", "-format", "%m %[channels] %w %h", path],
                         capture_output=True, text=True)
    if out.returncode != 0:
        return None
    fmt, channels, w, h = out.stdout.split()
    rgba = subprocess.run(["convert-im6.q16", path, "-depth", "8", "rgba:-"],
                          capture_output=True, check=True).stdout
    return fmt, channels, int(w), int(h), rgba


def transparent_sprite(path, body):
    """Whether the file is an RGBA PNG whose top-left pixel is transparent (the green keyed out
    and cropped to the figure) and which holds opaque pixels of the body's colour."""
    p = picture(path)
    if not p:
        return False, "unreadable"
    fmt, channels, w, h, rgba = p
    opaque = sum(1 for i in range(0, len(rgba), 4)
                 if rgba[i + 3] == 255 and near(tuple(rgba[i:i + 3]), body, 8))
    ok = fmt == "PNG" and channels == "srgba" and rgba[3] == 0 and opaque > 0
    return ok, f"{fmt} {channels} {w}x{h}, corner alpha {rgba[3]}, {opaque} body pixels"


def reveal(c, geo, label):
    """The control's box once it shows whole inside the middle panel (below the tab bar, above
    the window's bottom), the panel scrolled with the wheel towards it."""
    _, _, _, _, wh = geo
    top, bottom = 80, wh - 20
    box = c.box(label)
    for _ in range(40):
        if not box or (box[1] >= top and box[3] <= bottom):
            return box
        xdo("mousemove", c.wx + box[0] + 4, c.wy + min(max(box[1], top + 40), bottom - 40))
        xdo("click", 5 if box[3] > bottom else 4)
        box = c.box(label)
    return box


def ready(c, label, timeout=30):
    """Waits until the button is listed enabled (a disabled one is listed with a "~")."""
    return wait_for(lambda: read_items(c.path).get(label), timeout)


def type_into(c, geo, field, text, replace=False):
    box = reveal(c, geo, field)
    if not box:
        return False
    xdo("mousemove", *c.centre(box))
    xdo("click", 1)
    if replace:
        # Ctrl+A with each key on a frame of its own, Ctrl down before the letter.
        for step in (("keydown", "ctrl"), ("keydown", "a"), ("keyup", "a"), ("keyup", "ctrl")):
            xdo(*step)
    xdo("type", text)
    return True


def project(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def thumbnail_shows(c, path, colour, name):
    """The thumbnail of the picture on screen: the picture's colour inside its box, and the tile's
    fill showing through its transparent top-left corner."""
    def shown(shot):
        box = read_items(c.path).get("vignette:" + path)
        if not box:
            return None
        x0, y0, x1, y1 = c.wx + box[0], c.wy + box[1], c.wx + box[2], c.wy + box[3]
        hits = sum(near(pixel(shot, x, y), colour, 12) for y in range(y0, y1)
                   for x in range(x0, x1))
        corner = pixel(shot, x0 + 1, y0 + 1)
        return shot if hits >= 4 and near(corner, TUILE, 6) else None
    shot = wait_screen(shown, 30)
    if shot:
        save_shot(shot, SHOTS, name)
    return shot is not None


def sprites(a, c, geo):
    """"Créer un sprite avec l'IA": each target chosen, described and drawn; the sprite joins the
    project where that target goes and shows in its card."""
    engine = a.engine("moteur-shmup")
    c.click("onglet:Shoot'em up")
    c.click("étape:Vaisseau et ennemis")
    for k, (button, words, file_word, key) in enumerate(TARGETS):
        box = reveal(c, geo, button)
        if not box:
            return
        xdo("mousemove", *c.centre(box))
        xdo("click", 1)
        others = [t[0] for t in TARGETS if t[0] != button]
        chosen = wait_for(lambda: (lambda items: "choisi:" + button in items and not any(
            "choisi:" + o in items for o in others))(read_items(c.path)), 30)
        check(chosen, f"the target {button} shows chosen, and it alone")
        description = ["a red fighter jet", "a tiny alien wasp drone", "a giant crab"][k]
        type_into(c, geo, "##sprite", description, replace=k > 0)
        before = len(a.ai_calls())
        label = "Générer le sprite (environ 20 s)"
        check(ready(c, label), f"{label} is enabled once a description is typed")
        c.click(label)
        calls = wait_for(lambda: a.ai_calls()[before:], 60) or []
        argv = calls[0]["argv"] if len(calls) == 1 else []
        want = (f"{BASE}. {description} for a horizontal shoot'em up, {words}, bold simple chunky "
                "shape, bright colors, thick readable silhouette for a small Amiga sprite")
        ok = (len(argv) == 5 and calls[0]["tool"] == "reference_qwen.py" and argv[0] == want
              and re.fullmatch(r"pose-\d+", argv[1]) and argv[2:] == ["1", "896", "1024"])
        check(ok, f"{button}: the sprite asks reference_qwen.py for one 896 x 1024 picture of the "
              f"described target ({calls})")

        def saved():
            p = project(a.project("moteur-shmup"))
            value = p and p.get(key)
            path = value[-1] if isinstance(value, list) and value else value
            return (isinstance(path, str) and os.path.dirname(path) ==
                    os.path.join(engine, "projets")
                    and re.fullmatch(file_word + r"-\d+\.png", os.path.basename(path))
                    and os.path.exists(path) and path)
        path = wait_for(saved, 90)
        check(path, f"{button}: the sprite joins the project as projets/{file_word}-<stamp>.png "
              f"and the project is saved ({project(a.project('moteur-shmup'))})")
        if not path:
            return
        good, what = transparent_sprite(path, CORPS)
        check(good, f"{button}: the sprite is a transparent RGBA PNG of the figure ({what})")
        if key == "ennemis":
            check(len(project(a.project("moteur-shmup"))["ennemis"]) == 1,
                  "the enemy is added to the empty list")
        check(ready(c, label), "the generate button is enabled again once the job ended")
        reveal(c, geo, "vignette:" + path)
        check(thumbnail_shows(c, path, CORPS, f"sprite-{file_word}"),
              f"{button}: the card shows the new sprite's thumbnail")


def fighter(a):
    """The fighting-game project's first fighter with the two poses of POSES."""
    poses = os.path.join(a.engine("moteur-combat"), "poses-test")
    os.makedirs(poses)
    pictures = {}
    for pose, (w, h, hauteur) in POSES.items():
        path = os.path.join(poses, f"gobelin-{pose}.png")
        head = f"rectangle {w // 2 - 6},2 {w // 2 + 6},12"
        subprocess.run(["convert-im6.q16", "-size", f"{w}x{h}", "xc:none",
                        "-fill", "rgb%s" % (PEAU,), "-draw", head,
                        "-fill", "rgb%s" % (HABIT,), "-draw", f"rectangle 4,13 {w - 5},{h - 3}",
                        "PNG32:" + path], check=True)
        pictures[pose] = {"image": path, "hauteur": hauteur}
    p = project(a.project("moteur-combat"))
    p["personnages"] = [{"nom": "gobelin", "titre": "Gobelin", "poses": pictures},
                        {"nom": "squelette", "titre": "Squelette", "poses": pictures}]
    with open(a.project("moteur-combat"), "w", encoding="utf-8") as f:
        json.dump(p, f, ensure_ascii=False, indent=2)


def pose(a, c, geo):
    """"Ajouter une pose avec l'IA": a new name typed over the default, the pose to start from
    chosen in the combo, a description; the edit tool draws from that pose's picture, the pose
    joins the fighter with its source's height, and its tile shows the picture."""
    c.click("onglet:Combat 1 contre 1")
    c.click("étape:Personnages")
    type_into(c, geo, "##nouvelle_pose", " coup bas ", replace=True)
    face = reveal(c, geo, "##ia_source")
    if not face:
        return
    xdo("mousemove", *c.centre(face))
    xdo("click", 1)
    entry = c.box("source:coup")
    if not entry:
        return
    xdo("mousemove", *c.centre(entry))
    xdo("click", 1)
    check(wait_for(lambda: "source:coup" not in read_items(c.path), 30), "the combo's list closes")
    description = "kicks low, facing right"
    type_into(c, geo, "##description_ia", description)
    label = "Générer la pose (environ 20 s)"
    check(ready(c, label), f"{label} is enabled once the name and description are there")
    before = len(a.ai_calls())
    c.click(label)
    calls = wait_for(lambda: a.ai_calls()[before:], 60) or []
    argv = calls[0]["argv"] if len(calls) == 1 else []
    want = ("Edit Picture 1: the same character, same pixel art style, same colors and same "
            "proportions, on the same plain flat bright green background. " + description +
            ". Full body visible, side view, no shadow, no text.")
    # "coup" is wider than high: the model draws it 1024 wide and 896 high.
    check(len(argv) == 7 and calls[0]["tool"] == "edit_qwen.py" and argv[2:] ==
          ["1024", "896", want, "--raw", "--keep-comfy"],
          f"the pose asks edit_qwen.py for the chosen pose in the described attitude ({calls})")
    path = os.path.join(a.engine("moteur-combat"), "projets", "poses", "gobelin-coup bas.png")
    # The edit tool's stand-in gives the picture's colours inverted.
    habit = tuple(255 - v for v in HABIT)
    # The job's end is its picture, whole: the button's listed state can still be that of the
    # frame of the click, drawn before the job started.
    wait_for(lambda: os.path.exists(path) and transparent_sprite(path, habit)[0], 90)
    check(os.path.exists(path), "the pose's picture is written in projets/poses")
    if not os.path.exists(path):
        return
    good, what = transparent_sprite(path, habit)
    check(good, f"the pose is a transparent RGBA PNG of the figure ({what})")
    idle = ready(c, label, 90)
    check(idle, "the generate button is enabled again once the job ended")
    p = project(a.project("moteur-combat")) or {}
    got = p.get("personnages", [{}])[0].get("poses", {}).get("coup bas")
    check(got == {"image": path, "hauteur": POSES["coup"][2]},
          f"the pose coup bas joins the fighter with its picture path and the height of coup "
          f"({got})")
    reveal(c, geo, "vignette:" + path)
    check(thumbnail_shows(c, path, habit, "pose-coup-bas"),
          "the new pose's tile shows its picture")


def main():
    work = tempfile.mkdtemp(prefix="pixoria-jeux-ia-")
    try:
        emu = os.path.join(work, "emu")
        os.makedirs(emu)
        shutil.copy(os.path.join(JEUX, "fs-uae"), os.path.join(emu, "fs-uae"))
        a = Atelier(EXE, work, os.path.join(emu, "fs-uae"))
        # The sprite-pose job writes its model pictures in the workshop's work folder.
        os.makedirs(os.path.join(a.root, "work"))
        fighter(a)
        items = os.path.join(work, "items")
        # The window needs the display to answer: a loaded machine can be slow to start it.
        check(wait_for(lambda: subprocess.run(["xdotool", "getmouselocation"],
                                              capture_output=True).returncode == 0, 60),
              "the display answers")
        env = {"ORV_ESPACE": "jeux", "HOME": a.home, "TMPDIR": work, "PIXORIA_TEST_ITEMS": items}
        srv, geo = start_window(a.exe, "xvfb-jeux-ia", env=env)
        if geo is None:
            return
        c = Controls(items, geo[1], geo[2])
        sprites(a, c, geo)
        pose(a, c, geo)
        finish(srv)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
    report("jeux ia xvfb")
