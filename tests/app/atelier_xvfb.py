"""What the game workshop's window tests share: a temporary installation (the executable linked
beside its settings file, a workshop folder with the stand-ins of its tools and the workshop's
emulator configurations), the controls the window lists, and clicks on them."""
import json
import os
import shutil
import subprocess

from xvfb_support import check, read_items, wait_for, xdo

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures")
JEUX = os.path.join(FIXTURES, "jeux")
# Each build tool of the engines and the engine folder it lives in.
BUILD_TOOLS = [("moteur-shmup", "shmup_data.py"), ("moteur-combat", "orv_scene.py"),
               ("moteur-combat", "build_a1200.py"), ("moteur-combat", "build_a1200_demo.py")]
PROJECTS = [("moteur-shmup", "caverne.json", "shmup-vide.json"),
            ("moteur-combat", "gobelin-squelette.json", "combat-minimal.json")]
CONFIGS = [("moteur-shmup", "ORV-Shmup-A1200.uae"), ("moteur-combat", "ORV-Combat-A1200.uae")]


def rgb(hex_text):
    return tuple(int(hex_text[i:i + 2], 16) for i in (1, 3, 5))


def install(exe, work, settings=None):
    """The executable linked (else copied) into work/bin beside an orvanel-studio.ini holding
    `settings` (none: no file); the settings are read beside the resolved executable, so a
    symbolic link would not do. Gives the linked path."""
    bin_dir = os.path.join(work, "bin")
    os.makedirs(bin_dir)
    linked = os.path.join(bin_dir, "pixoria")
    try:
        os.link(exe, linked)
    except OSError:
        shutil.copy2(exe, linked)
    if settings is not None:
        with open(os.path.join(bin_dir, "orvanel-studio.ini"), "w", encoding="utf-8") as f:
            f.write(settings)
    return linked


class Atelier:
    """A workshop under `work`/atelier whose emulator is `emulator` (a program path)."""

    def __init__(self, exe, work, emulator):
        self.root = os.path.join(work, "atelier")
        self.exe = install(exe, work, f"atelier={self.root}\nwinuae={emulator}\n")
        shutil.copytree(os.path.join(FIXTURES, "atelier", "tools"), os.path.join(self.root, "tools"))
        for engine, tool in BUILD_TOOLS:
            os.makedirs(self.tools(engine), exist_ok=True)
            shutil.copy(os.path.join(JEUX, "standin_build.py"), os.path.join(self.tools(engine), tool))
        for engine, name, fixture in PROJECTS:
            os.makedirs(os.path.join(self.engine(engine), "projets"), exist_ok=True)
            shutil.copy(os.path.join(JEUX, fixture), os.path.join(self.engine(engine), "projets", name))
        config = os.path.join(self.root, "amiga", "config")
        os.makedirs(config)
        with open(os.path.join(JEUX, "ORV-Shmup-A1200.uae"), encoding="utf-8") as f:
            template = f.read()
        for engine, name in CONFIGS:
            with open(os.path.join(config, name), "w", encoding="utf-8") as f:
                f.write(template.replace("<disque>", self.disque(engine)))
        self.home = os.path.join(work, "home")
        os.makedirs(self.home)

    def engine(self, name):
        return os.path.join(self.root, "amiga", name)

    def tools(self, name):
        return os.path.join(self.engine(name), "tools")

    def disque(self, name):
        return os.path.join(self.engine(name), "disque")

    def project(self, engine):
        return next(os.path.join(self.engine(e), "projets", n) for e, n, _ in PROJECTS if e == engine)

    def build_calls(self, engine):
        """The build stand-ins' calls logged in the engine folder: {"tool", "argv", "cwd"}."""
        return read_jsonl(os.path.join(self.engine(engine), "calls.jsonl"))

    def ai_calls(self):
        """The image-model stand-ins' calls logged in the workshop folder."""
        return read_jsonl(os.path.join(self.root, "calls.jsonl"))


def read_jsonl(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]
    except OSError:
        return []


class Controls:
    """The listed controls of a window at (wx, wy)."""

    def __init__(self, path, wx, wy):
        self.path, self.wx, self.wy = path, wx, wy

    def box(self, label, timeout=30):
        box = wait_for(lambda: read_items(self.path).get(label), timeout)
        check(box is not None, f"the control {label} is drawn")
        return box

    def centre(self, box):
        return self.wx + (box[0] + box[2]) // 2, self.wy + (box[1] + box[3]) // 2

    def click(self, label, timeout=30):
        box = self.box(label, timeout)
        if box:
            xdo("mousemove", *self.centre(box))
            xdo("click", 1)
        return box


def children_named(pid, name):
    """The pids of the running children of `pid` whose program is `name`."""
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        if fields[0] != "Z" and int(fields[1]) == pid and comm == name[:15]:
            out.append(int(entry))
    return out


def save_shot(shot, folder, name):
    """The screenshot as folder/name.png, for a person to look at."""
    w, h, data = shot
    os.makedirs(folder, exist_ok=True)
    png = subprocess.run(["convert-im6.q16", "ppm:-", "png:-"],
                         input=b"P6\n%d %d\n255\n" % (w, h) + data, capture_output=True).stdout
    with open(os.path.join(folder, name + ".png"), "wb") as f:
        f.write(png)


def shots_folder(name):
    """Where a test leaves its screenshots: $PIXORIA_SHOTS/name, else name in the current
    folder (the test's build folder under ctest)."""
    return os.path.join(os.environ.get("PIXORIA_SHOTS", os.getcwd()), name)

