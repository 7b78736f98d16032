#!/usr/bin/python3
"""The program as a new user meets it, on a real X display.

Starts its own Xvfb (display :91 unless MIRVO_E2E_DISPLAY names another, 1920x1080) with openbox as window manager,
starts the program with the README's run command under an empty HOME, drives
it with xdotool, takes a screenshot after every step into
<build>/renders/e2e/NN-step.png and checks each step against what the program
stored (read back with e2e_workspace) and against a few pixels.

Every process it starts runs in its own process group and dies with this
script; whatever happens, the groups are ended before the script exits.
"""

import argparse
import base64
import contextlib
import ctypes
import datetime
import json
import os
import shutil
import signal
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import zoneinfo

# Two checks on one machine (two checkouts) each take a display of their own.
DISPLAY = os.environ.get("MIRVO_E2E_DISPLAY", ":91")
SCREEN = (1920, 1080)
TIMEZONE = "Europe/Berlin"
WINDOW_TITLE = "Mirvo Calendar"
PANES_KEY = "mirvo.windows.workspace.panes.v1"
# The frameless window opens here, and its own caption takes this much of its top.
WINDOW_ORIGIN = (10, 10)
CAPTION_HEIGHT = 28
# Its caption buttons (minimise, maximise, close) sit at its top right corner.
CAPTION_BUTTON_WIDTH = 46
# Below ctest's TIMEOUT, so the clean-up always runs before ctest kills.
OVERALL_LIMIT_S = 900
VERBOSE = bool(os.environ.get("MIRVO_E2E_VERBOSE"))
EXTRA_KEYSYMS = ["endash"]

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


class StepFailed(Exception):
    pass


class Deadline(Exception):
    pass


def _child_setup():
    # Own process group (ended as a whole), and killed if this script dies
    # without running its clean-up (SIGKILL from outside).
    os.setsid()
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


class Processes:
    """The processes this script started, ended in reverse order."""

    def __init__(self):
        self.started = []  # (name, Popen)

    def spawn(self, name, argv, env, log_path):
        log = open(log_path, "wb")
        p = subprocess.Popen(argv, env=env, stdout=log, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, preexec_fn=_child_setup)
        log.close()
        self.started.append((name, p))
        return p

    @staticmethod
    def group_alive(pgid):
        try:
            os.killpg(pgid, 0)
            return True
        except ProcessLookupError:
            return False
        except PermissionError:
            return True

    def end(self, p, timeout=5.0):
        """Asks the group to end, then kills it; waits for the leader."""
        for sig, wait in ((signal.SIGTERM, timeout), (signal.SIGKILL, 5.0)):
            if p.poll() is None or self.group_alive(p.pid):
                try:
                    os.killpg(p.pid, sig)
                except ProcessLookupError:
                    pass
            limit = time.monotonic() + wait
            while time.monotonic() < limit:
                if p.poll() is not None and not self.group_alive(p.pid):
                    return
                time.sleep(0.05)

    def end_all(self):
        for name, p in reversed(self.started):
            self.end(p)
        left = [name for name, p in self.started if p.poll() is None or self.group_alive(p.pid)]
        self.started = []
        return left


def wait_until(what, predicate, timeout, interval=0.1):
    """Polls `predicate` until it gives a true value, at most `timeout` seconds."""
    limit = time.monotonic() + timeout
    last = None
    while True:
        try:
            value = predicate()
        except subprocess.CalledProcessError as e:
            value, last = None, e
        if value:
            if VERBOSE:
                print(f"  {what}: {timeout - (limit - time.monotonic()):.2f} s", flush=True)
            return value
        if time.monotonic() >= limit:
            raise StepFailed(f"timed out after {timeout:.0f} s waiting for {what}" + (f" ({last})" if last else ""))
        time.sleep(interval)


class XRectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]


SHAPE_BOUNDING, SHAPE_INPUT = 0, 2


def shape_rectangles(display, window, kind=SHAPE_BOUNDING):
    """The bounding shape of `window` (or the part that takes the pointer, its
    input shape) as X reports it: [(x, y, w, h)]."""
    x11 = ctypes.CDLL("libX11.so.6")
    xext = ctypes.CDLL("libXext.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    xext.XShapeGetRectangles.restype = ctypes.POINTER(XRectangle)
    xext.XShapeGetRectangles.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                         ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise StepFailed(f"cannot open display {display}")
    try:
        count, ordering = ctypes.c_int(0), ctypes.c_int(0)
        rects = xext.XShapeGetRectangles(dpy, int(window), kind, ctypes.byref(count), ctypes.byref(ordering))
        out = [(rects[i].x, rects[i].y, rects[i].width, rects[i].height) for i in range(count.value)]
        if rects:
            x11.XFree(rects)
        return out
    finally:
        x11.XCloseDisplay(dpy)


class Session:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.source = os.path.abspath(args.source)
        self.renders = os.path.join(self.build, "renders", "e2e")
        self.logs = os.path.join(self.build, "e2e-logs")
        self.procs = Processes()
        self.home = None
        self.app = None
        self.window = None
        self.frame = None  # (x, y, w, h) of the program's window on the screen
        self.client = None  # the part of it below the window's caption, where the views lie
        self.timings = {}

    # ---- environment

    def base_env(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "QT_", "LC_", "DBUS_", "WAYLAND_"))}
        env.update({"DISPLAY": DISPLAY, "TZ": TIMEZONE, "LANG": "en_US.UTF-8", "LANGUAGE": "en_US:en",
                    "LC_ALL": "en_US.UTF-8", "QT_QPA_PLATFORM": "xcb"})
        return env

    def app_env(self):
        env = self.base_env()
        runtime = os.path.join(self.home, ".runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env.update({
            "HOME": self.home,
            "XDG_RUNTIME_DIR": runtime,
            # The run command checks the build; under the test's HOME ccache
            # must still find the real cache.
            "CCACHE_DIR": self.ccache_dir,
            "MIRVO_BUILD_DIR": self.build,
            "MIRVO_JOBS": "2",
            # Qt WebEngine refuses to start as root without it.
            "QTWEBENGINE_DISABLE_SANDBOX": "1",
            "MIRVO_EDITOR_TIMING_REPORT": "1",
        })
        return env

    def find_ccache_dir(self):
        if os.environ.get("CCACHE_DIR"):
            return os.environ["CCACHE_DIR"]
        try:
            out = subprocess.run(["ccache", "--get-config=cache_dir"], capture_output=True, text=True,
                                 timeout=10).stdout.strip()
            if out:
                return out
        except (OSError, subprocess.SubprocessError):
            pass
        return os.path.join(os.path.expanduser("~"), ".cache", "ccache")

    # ---- X server and window manager

    def x(self, *argv, check=True, timeout=10):
        # The tools need a locale the C library has, to type text beyond ASCII.
        env = {**self.base_env(), "LC_ALL": "C.UTF-8", "LANG": "C.UTF-8"}
        return subprocess.run(list(argv), env=env, capture_output=True, text=True, timeout=timeout, check=check)

    def start_display(self):
        # A lock whose server is gone (killed from outside) is left to Xvfb to clear.
        lock = f"/tmp/.X{DISPLAY[1:]}-lock"
        if os.path.exists(lock):
            try:
                owner = int(open(lock).read().strip())
                os.kill(owner, 0)
                raise StepFailed(f"display {DISPLAY} is in use by process {owner}")
            except (ValueError, ProcessLookupError):
                pass
        w, h = SCREEN
        self.procs.spawn("Xvfb", ["Xvfb", DISPLAY, "-screen", "0", f"{w}x{h}x24", "-nolisten", "tcp", "-noreset"],
                         self.base_env(), os.path.join(self.logs, "xvfb.log"))
        wait_until("the X server", lambda: self.x("xdpyinfo", check=False).returncode == 0, 15)
        # Keys for the characters beyond the keyboard's that the steps type: xdotool
        # would map them on the fly, and a key mapped that late is sometimes lost.
        free = [line.split()[1] for line in self.x("xmodmap", "-pke").stdout.splitlines()
                if line.strip().endswith("=")]
        for code, keysym in zip(reversed(free), EXTRA_KEYSYMS):
            self.x("xmodmap", "-e", f"keycode {code} = {keysym}")
        env = self.base_env()
        env["HOME"] = tempfile.mkdtemp(prefix="wm-", dir=self.scratch)
        self.procs.spawn("openbox", ["openbox", "--sm-disable"], env, os.path.join(self.logs, "openbox.log"))
        wait_until("the window manager",
                   lambda: "window id" in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False).stdout, 15)

    def screenshot(self, path):
        from PIL import ImageGrab
        ImageGrab.grab(xdisplay=DISPLAY).save(path)

    # ---- the program

    def start_program(self):
        self.runs = getattr(self, "runs", 0) + 1
        log = os.path.join(self.logs, f"program-{self.runs}.log")
        self.app_log = log
        if not os.path.isfile(self.preferences_file()):
            # The checks read titles in cells as wide as the month is with no
            # tool column, which a first start would open (the memo tool).
            self.tool("panes", self.preferences_file(),
                      json.dumps({"inspectorOpen": True, "tool": None}, separators=(",", ":")))
        self.app = self.procs.spawn("program", [os.path.join(self.source, "scripts", "setup.sh"), "run"],
                                    self.app_env(), log)
        self.window = wait_until("the program's window", self.find_window, 120, interval=0.2)
        self.place_window()

    def place_window(self):
        self.frame = wait_until("the window manager to place the window", self.window_geometry, 10)
        x, y, w, h = self.frame
        self.client = (x, y + CAPTION_HEIGHT, w, h - CAPTION_HEIGHT)

    def find_window(self):
        if self.app.poll() is not None:
            raise StepFailed(f"the program exited with {self.app.returncode} before showing a window; see {self.app_log}")
        # By process: the title follows the language ("Mirvo Calendar" in English).
        r = self.x("xdotool", "search", "--onlyvisible", "--pid", str(self.app.pid), check=False)
        ids = r.stdout.split()
        return ids[0] if r.returncode == 0 and ids else None

    def frame_extents(self):
        """The manager's frame around the window (left, right, top, bottom), once it has placed it."""
        extents = self.x("xprop", "-id", self.window, "_NET_FRAME_EXTENTS", check=False).stdout
        if "=" not in extents:
            return None
        return tuple(int(v) for v in extents.split("=")[1].split(","))

    def window_geometry(self):
        """The window on the screen, once the manager placed it."""
        if self.frame_extents() is None:
            return None
        info = self.x("xwininfo", "-id", self.window).stdout
        values = {}
        for line in info.splitlines():
            line = line.strip()
            for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                if line.startswith(key + ":"):
                    values[key] = int(line.split(":")[1])
        return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"])

    def focus_window(self):
        self.x("xdotool", "windowactivate", "--sync", self.window, check=False)
        wait_until("the program's window to take the focus",
                   lambda: self.x("xdotool", "getactivewindow", check=False).stdout.strip() == self.window, 5)

    def close_program(self, timeout=20):
        """Alt+F4 through the window manager; the program must exit with 0."""
        self.focus_window()
        self.alt_f4()
        self.wait_exit("Alt+F4", timeout)

    def alt_f4(self):
        # Held the way a hand holds it: the manager reads F4 while Alt is down.
        self.x("xdotool", "keydown", "Alt_L")
        time.sleep(0.05)
        self.x("xdotool", "key", "F4")
        time.sleep(0.05)
        self.x("xdotool", "keyup", "Alt_L")

    def wait_exit(self, what, timeout=20):
        """The program ends, with 0, after `what` asked it to."""
        wait_until("the program to exit", lambda: self.app.poll() is not None, timeout)
        code = self.app.returncode
        wait_until("the program's helpers to exit", lambda: not Processes.group_alive(self.app.pid), 10)
        self.procs.started = [(n, p) for n, p in self.procs.started if p is not self.app]
        if code != 0:
            raise StepFailed(f"the program exited with {code} after {what}; see {self.app_log}")

    def viewable(self):
        """Whether the window is mapped (a minimised one is not)."""
        return "IsViewable" in self.x("xwininfo", "-id", self.window, check=False).stdout

    def states(self, window):
        """The window's states of the extended hints, as the manager keeps them."""
        out = self.x("xprop", "-id", window, "_NET_WM_STATE").stdout
        return {v.strip() for v in out.partition("=")[2].split(",") if v.strip()}

    def window_store(self):
        """What the program keeps of its window: {value name: bytes or number}, or None."""
        path = os.path.join(self.home, ".config", "MirvoCalendar", "Window.json")
        if not os.path.isfile(path):
            return None
        with open(path) as f:
            doc = json.load(f)
        return {name: base64.b64decode(v["binary"]) if "binary" in v else v.get("number") for name, v in doc.items()}

    def stored_layout(self):
        """The window size and tool-panel widening kept for the next start, or None."""
        values = self.window_store() or {}
        layout = values.get("Layout.v2")
        return struct.unpack("<III", layout) if layout and len(layout) == 12 else None

    # ---- input, in client coordinates (below the caption)

    def at(self, x, y):
        cx, cy, _, _ = self.client
        return str(int(round(cx + x))), str(int(round(cy + y)))

    def click(self, x, y, button=1, repeat=1, delay_ms=120):
        self.x("xdotool", "mousemove", *self.at(x, y))
        self.x("xdotool", "click", "--repeat", str(repeat), "--delay", str(delay_ms), str(button))

    def double_click(self, x, y):
        # Second press well after the first has settled, well within the window.
        self.click(x, y, repeat=2, delay_ms=120)

    def scroll(self, x, y, notches):
        """Mouse wheel: positive notches scroll down."""
        self.x("xdotool", "mousemove", *self.at(x, y))
        button = "5" if notches > 0 else "4"
        for _ in range(abs(notches)):
            self.x("xdotool", "click", button)

    def type_text(self, text):
        self.x("xdotool", "type", "--delay", "30", text, timeout=30)

    def key(self, *keys):
        self.x("xdotool", "key", "--clearmodifiers", *keys)

    # ---- what the program stored

    def preferences_file(self):
        return os.path.join(self.home, ".local", "share", "new_mirvo_calendar", "preferences.sqlite3")

    def stored_panes(self):
        """The remembered panes ({"inspectorOpen", "tool"}), or None before the first write."""
        path = self.preferences_file()
        if not os.path.isfile(path):
            return None
        with contextlib.closing(sqlite3.connect(f"file:{path}?mode=ro", uri=True)) as db:
            row = db.execute("SELECT value FROM preferences WHERE key = ?", (PANES_KEY,)).fetchone()
        if row is None:
            return None
        value = json.loads(row[0])
        return json.loads(value) if isinstance(value, str) else value

    def tool_expansion(self):
        """The tool column's width: a first start opens the memo tool at 320."""
        panes = self.stored_panes()
        if panes is not None and panes.get("tool") is None:
            return 0
        layout = self.stored_layout()
        return layout[2] if panes is not None and layout and layout[2] else 320

    def shell(self):
        """Where the workspace's shell puts its regions in the window, from its own width function."""
        _, _, w, h = self.frame if self.frame else (0, 0, 1280, 720)
        return self.tool("shell", str(w), str(h), str(self.tool_expansion()))

    def stored(self, first=None, last=None):
        path = self.preferences_file()
        if not os.path.isfile(path):
            return None
        # The month grid's columns are those of the content the shell gives it.
        width = self.shell()["content"] if self.frame else 940
        return self.tool("read", path, str(width), *([first.isoformat(), last.isoformat()] if first else []))

    def stored_settled(self, timeout=10):
        """The stored state once two reads a remembered-date delay apart agree: the
        month writes the date it shows 600 ms after showing it."""
        limit = time.monotonic() + timeout
        doc = self.stored()
        while True:
            time.sleep(0.8)
            again = self.stored()
            if again == doc or time.monotonic() > limit:
                return again
            doc = again

    def tool(self, *argv):
        r = subprocess.run([self.args.tool, *argv], capture_output=True, text=True, timeout=60,
                           env={**os.environ, "QT_QPA_PLATFORM": "offscreen", "TZ": TIMEZONE})
        if r.returncode != 0:
            raise StepFailed(f"e2e_workspace {argv[0]} failed: {r.stdout.strip()} {r.stderr.strip()}")
        return json.loads(r.stdout)

    # ---- pixels

    def grab_window(self):
        """The views below the caption."""
        return self.grab(self.client)

    def grab(self, rect):
        from PIL import ImageGrab
        x, y, w, h = rect
        return ImageGrab.grab(bbox=(x, y, x + w, y + h), xdisplay=DISPLAY).convert("RGB")

    @staticmethod
    def count_colour(img, rect, rgb, tolerance=24):
        """Pixels of `rect` (x, y, w, h) within `tolerance` of the colour."""
        x, y, w, h = (int(round(v)) for v in rect)
        region = img.crop((x, y, x + w, y + h))
        r0, g0, b0 = rgb
        return sum(n for n, (r, g, b) in region.getcolors(maxcolors=w * h + 1)
                   if abs(r - r0) <= tolerance and abs(g - g0) <= tolerance and abs(b - b0) <= tolerance)

    @staticmethod
    def changed_box(before, after, threshold=40):
        """The bounding box (x, y, w, h) of the pixels that changed, or None."""
        from PIL import ImageChops
        diff = ImageChops.difference(before, after).convert("L").point(lambda v: 255 if v > threshold else 0)
        box = diff.getbbox()
        return None if box is None else (box[0], box[1], box[2] - box[0], box[3] - box[1])

    def ocr_words(self, img, rect=None, lang="eng", scale=2, light_on_dark=False, dark_below=None):
        """Words tesseract reads in `rect` of the picture, each with its box in
        window coordinates: [(text, (x, y, w, h), line id)]. `dark_below`:
        only text darker than that, on any ground (tinted days)."""
        from PIL import Image, ImageOps
        ox, oy = 0, 0
        if rect:
            ox, oy = int(rect[0]), int(rect[1])
            img = img.crop((ox, oy, int(rect[0] + rect[2]), int(rect[1] + rect[3])))
        big = img.resize((img.width * scale, img.height * scale), Image.LANCZOS).convert("L")
        if light_on_dark:
            big = ImageOps.invert(big)
        if dark_below:
            big = big.point(lambda v: 0 if v < dark_below else 255)
        path = os.path.join(self.scratch, "ocr.png")
        big.save(path)
        r = subprocess.run(["tesseract", path, "-", "-l", lang, "--psm", "11", "tsv"], capture_output=True,
                           text=True, timeout=60, env={**os.environ, "OMP_THREAD_LIMIT": "1"})
        words = []
        for row in r.stdout.splitlines()[1:]:
            cols = row.split("\t")
            if len(cols) == 12 and cols[11].strip() and float(cols[10]) > 30:
                x, y, w, h = (int(v) / scale for v in cols[6:10])
                words.append((cols[11].strip(), (ox + x, oy + y, w, h), (cols[2], cols[3], cols[4])))
        return words

    def ocr_digits(self, img, rect, dark_below=140, scale=2):
        """The numbers on one line of dark text in `rect`."""
        from PIL import Image
        x, y, w, h = (int(round(v)) for v in rect)
        line = img.crop((x, y, x + w, y + h)).convert("L").point(lambda v: 0 if v < dark_below else 255)
        line = line.resize((w * scale, h * scale), Image.LANCZOS)
        path = os.path.join(self.scratch, "digits.png")
        line.save(path)
        r = subprocess.run(["tesseract", path, "-", "--psm", "6", "-c", "tessedit_char_whitelist=0123456789"],
                           capture_output=True, text=True, timeout=60, env={**os.environ, "OMP_THREAD_LIMIT": "1"})
        return r.stdout.split()

    def ocr_line(self, img, rect, light_text=False, scale=3):
        """One line of text in `rect`; light text is read off its dark ground."""
        from PIL import Image
        x, y, w, h = (int(round(v)) for v in rect)
        keep = (lambda v: 0 if v > 200 else 255) if light_text else (lambda v: 0 if v < 140 else 255)
        line = img.crop((x, y, x + w, y + h)).convert("L").point(keep).resize((w * scale, h * scale), Image.LANCZOS)
        path = os.path.join(self.scratch, "line.png")
        line.save(path)
        r = subprocess.run(["tesseract", path, "-", "--psm", "7"], capture_output=True, text=True, timeout=60,
                           env={**os.environ, "OMP_THREAD_LIMIT": "1"})
        return r.stdout.strip()

    def ocr_glyph(self, img, rect, lang="eng"):
        """One character of dark text in `rect`, cut to its ink."""
        from PIL import Image, ImageOps
        cut = img.crop(box_of(rect)).convert("L").point(lambda v: 0 if v < 150 else 255)
        ink = ImageOps.invert(cut).getbbox()
        if not ink:
            return ""
        cut = cut.crop(ink)
        cut = ImageOps.expand(cut.resize((cut.width * 5, cut.height * 5), Image.LANCZOS), border=30, fill=255)
        path = os.path.join(self.scratch, "glyph.png")
        cut.save(path)
        r = subprocess.run(["tesseract", path, "-", "-l", lang, "--psm", "10"], capture_output=True, text=True,
                           timeout=60, env={**os.environ, "OMP_THREAD_LIMIT": "1"})
        return r.stdout.strip()

    def ocr_text(self, img, rect=None, lang="eng", scale=2):
        return " ".join(w for w, _, _ in self.ocr_words(img, rect, lang, scale))

    def find_words(self, img, phrase, rect=None, alone=False):
        """The box of `phrase` (its words in a row on one line; `alone`: the
        whole line), or None."""
        want = [w.strip(".,:;\"“”") for w in phrase.lower().split()]
        words = self.ocr_words(img, rect)
        for i in range(len(words) - len(want) + 1):
            run = words[i:i + len(want)]
            # Alone on its line but for an icon's mark read as a character.
            if alone and sum(line == run[0][2] and len(w) > 1 for w, _, line in words) != \
                    sum(len(w) > 1 for w in want):
                continue
            if [w.lower().strip(".,:;\"“”") for w, _, _ in run] == want and len({line for _, _, line in run}) == 1:
                x0 = min(b[0] for _, b, _ in run)
                y0 = min(b[1] for _, b, _ in run)
                x1 = max(b[0] + b[2] for _, b, _ in run)
                y1 = max(b[1] + b[3] for _, b, _ in run)
                return (x0, y0, x1 - x0, y1 - y0)
        return None

    def click_words(self, phrase, what, rect=None, timeout=10, alone=False):
        """Waits until `phrase` is on screen (in `rect`), then clicks its middle."""
        box = wait_until(what, lambda: self.find_words(self.grab_window(), phrase, rect, alone), timeout, interval=0.3)
        self.click(box[0] + box[2] / 2, box[1] + box[3] / 2)
        return box

    def wait_settled(self, what, timeout=15, quiet_s=0.4):
        """Waits until the window's picture stays the same for `quiet_s`; a
        text caret blinking (a change a few pixels wide) counts as still."""
        state = {"img": None, "since": None}

        def settled():
            img = self.grab_window()
            now = time.monotonic()
            box = Session.changed_box(state["img"], img) if state["img"] else (0, 0, img.width, img.height)
            if box and box[2] * box[3] > 120:
                state["img"], state["since"] = img, now
                return False
            return now - state["since"] >= quiet_s
        wait_until(what, settled, timeout, interval=0.1)
        return self.grab_window()


# ---- the month grid


RED_MARK = (0xF4, 0x43, 0x36)  # today's outline in the month grid
ENGLISH_WEEKDAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]


def box_of(rect):
    x, y, w, h = rect
    return (int(round(x)), int(round(y)), int(round(x + w)), int(round(y + h)))


def argb_rgb(value):
    return ((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)


class MonthGrid:
    """Where the days of the month shown at start lie in the window: columns
    from the grid's own column division for the stored settings, shifted to
    where the shell puts the content, rows from the weekday header down to the
    content's bottom, in whole weeks from `firstWeekday`."""

    def __init__(self, layout, month, left, header, top, bottom):
        self.layout = layout
        self.edges = [left + e for e in layout["columnEdges"]]
        self.left, self.right = self.edges[0], self.edges[-1]
        self.header = header  # the weekday header's top
        first_weekday = layout["firstWeekday"]
        first = month.replace(day=1)
        self.start = first - datetime.timedelta(days=(first.isoweekday() - first_weekday) % 7)
        next_month = (first.replace(day=28) + datetime.timedelta(days=4)).replace(day=1)
        self.weeks = ((next_month - self.start).days + 6) // 7
        self.top, self.bottom = top, bottom
        self.row_height = (bottom - top) / self.weeks

    def cell(self, date):
        index = (date - self.start).days
        row, column = divmod(index, 7)
        x0, x1 = self.edges[column], self.edges[column + 1]
        return (x0, self.top + row * self.row_height, x1 - x0, self.row_height)

    def date_band(self, date):
        x, y, w, _ = self.cell(date)
        return (x, y, w, self.layout["dateRowHeight"])

    def body(self, date):
        """The part of the cell under the date band, where the bars lie."""
        x, y, w, h = self.cell(date)
        band = self.layout["dateRowHeight"]
        return (x, y + band, w, h - band)


# ---- steps


def step_first_start(s):
    s.start_program()
    title = s.x("xdotool", "getwindowname", s.window).stdout.strip()
    if title != WINDOW_TITLE:
        raise StepFailed(f"the window is titled {title!r}, expected {WINDOW_TITLE!r}")
    # Frameless: the window manager draws nothing around it.
    if any(s.frame_extents()):
        raise StepFailed(f"the window manager framed the window: {s.frame_extents()}")
    x, y, w, h = s.frame
    if (x, y, w, h) != (*WINDOW_ORIGIN, 1280, 720):
        raise StepFailed(f"the window is {w}x{h} at ({x}, {y}), expected 1280x720 at {WINDOW_ORIGIN}")
    # The splash's progress indicator moves; a still window means it has given way.
    img = s.wait_settled("the splash to give way to the home view", timeout=30)
    # The workspace's band: the brand's name in the toolbar row below the caption row.
    band = s.shell()["band"]
    caption = " ".join(w for w, _, _ in s.ocr_words(s.grab(s.frame), (0, 0, s.frame[2], band[3])))
    if "Mirvo" not in caption:
        raise StepFailed(f"the band reads {caption!r}, not the app's name")
    doc = wait_until("the first workspace to be stored", lambda: (s.stored() or {}).get("present"), 15)
    doc = s.stored()
    settings = doc["settings"]
    if settings.get("timezone") != TIMEZONE:
        raise StepFailed(f"the first workspace's zone is {settings.get('timezone')!r}, expected {TIMEZONE!r}")
    if settings.get("language") != "system":
        raise StepFailed(f"the first workspace's language is {settings.get('language')!r}, expected 'system'")
    if not doc["calendars"]:
        raise StepFailed("the first workspace holds no calendar")
    if doc["events"]:
        raise StepFailed(f"a new user's workspace holds {len(doc['events'])} events")
    colours = img.getcolors(maxcolors=1 << 20)
    if colours is None or len(colours) < 2:
        raise StepFailed("the window shows nothing")
    check_month_of_today(s, img, doc)
    s.english_month = img


def month_range(month):
    first = month.replace(day=1)
    last = (first.replace(day=28) + datetime.timedelta(days=4)).replace(day=1) - datetime.timedelta(days=1)
    return first, last


def locate_grid(s, img, doc):
    """The grid of the month shown at start: in the shell's content, from the
    weekday header down to the content's bottom (the agenda lies in the
    inspector, beside the grid)."""
    layout = doc["monthLayout"]
    x, y, w, h = s.shell()["contentRect"]
    header = y - CAPTION_HEIGHT  # client coordinates start below the caption row
    return MonthGrid(layout, s.today, x, header, header + layout["weekdayHeader"], header + h)


def check_month_of_today(s, img, doc):
    s.grid = locate_grid(s, img, doc)
    grid = s.grid
    # Today is marked: the red outline lies in its date band and in no other.
    marked = s.count_colour(img, grid.date_band(s.today), RED_MARK, tolerance=40)
    if marked < 60:
        raise StepFailed(f"today ({s.today}) is not marked in its cell ({marked} red pixels)")
    other = s.today - datetime.timedelta(days=1) if s.today.day > 1 else s.today + datetime.timedelta(days=1)
    if other.isoweekday() == 7:
        other -= datetime.timedelta(days=1)
    if s.count_colour(img, grid.date_band(other), RED_MARK, tolerance=40) > marked // 4:
        raise StepFailed(f"{other} is marked like today")
    # The weekday header, Monday first as stored, each name over its own column.
    words = s.ocr_words(img, (grid.left, grid.header, grid.right - grid.left, grid.top - grid.header))
    for i, name in enumerate(ENGLISH_WEEKDAYS[grid.layout["firstWeekday"] - 1:] + ENGLISH_WEEKDAYS[:grid.layout["firstWeekday"] - 1]):
        x0, x1 = grid.edges[i], grid.edges[i + 1]
        if not any(w.startswith(name) and x0 <= b[0] + b[2] / 2 < x1 for w, b, _ in words):
            raise StepFailed(f"the weekday header has no {name!r} over column {i + 1}: {[w for w, _, _ in words]}")
    # The days of the month of today, by number, each in its own week row
    # (the faint days of the neighbouring months fall under the threshold).
    first, last = month_range(s.today)
    missing = []
    for row in range(grid.weeks):
        days = [grid.start + datetime.timedelta(days=row * 7 + i) for i in range(7)]
        wanted = {str(d.day) for d in days if d.month == first.month}
        _, y, _, _ = grid.cell(days[0])
        read = set(s.ocr_digits(img, (grid.left, y, grid.right - grid.left, grid.layout["dateRowHeight"])))
        if read - wanted:
            raise StepFailed(f"week {row + 1} shows {sorted(read - wanted)}, not days of that week")
        missing += sorted(wanted - read, key=int)
    if len(missing) > last.day // 5:
        raise StepFailed(f"the grid does not show the days of {first:%B %Y}: {missing} missing")
    # Holidays as the settings show them: tinted cells.
    stored = s.stored(first, last)
    if doc["settings"].get("showHolidays"):
        for day in stored.get("holidays", {}):
            date = datetime.date.fromisoformat(day)
            tint = s.count_colour(img, grid.body(date), (0xF9, 0xC0, 0xBA), tolerance=30)
            if tint < 200:
                raise StepFailed(f"the holiday {day} is not tinted")


def startup_ms(s, home, label, runs=3):
    """The program's own start-up report (process start to first paint), median of `runs`."""
    env = s.app_env()
    env["HOME"] = home
    env["MIRVO_STARTUP_REPORT"] = "1"
    figures = []
    for i in range(runs):
        log = os.path.join(s.logs, f"startup-{label}-{i}.log")
        p = s.procs.spawn(f"startup {label}", [os.path.join(s.build, "bin", "new_mirvo_calendar")], env, log)
        wait_until(f"the start-up report ({label})", lambda: p.poll() is not None, 60, interval=0.05)
        s.procs.started = [(n, q) for n, q in s.procs.started if q is not p]
        with open(log) as f:
            lines = [line.split()[1] for line in f if line.startswith("startup-ms ")]
        if p.returncode != 0 or not lines:
            raise StepFailed(f"no start-up report ({label}, exit {p.returncode}); see {log}")
        figures.append(float(lines[0]))
    figures.sort()
    return figures[len(figures) // 2], figures


def record_timings(s):
    """Start-up to the first painted view with the test's workspace and with
    10,000 events, and the editor's open times seen during the steps."""
    test_ms, test_all = startup_ms(s, s.home, "test-workspace")
    big_home = os.path.join(s.scratch, "home-10000")
    s.tool("seed", os.path.join(big_home, ".local", "share", "new_mirvo_calendar", "preferences.sqlite3"))
    big_ms, big_all = startup_ms(s, big_home, "10000-events")
    editor = []
    for name in sorted(os.listdir(s.logs)):
        if name.startswith("program-"):
            with open(os.path.join(s.logs, name)) as f:
                editor += [float(line.split()[1]) for line in f if line.startswith("editor-open-ms ")]
    timings = {"startup_ms_test_workspace": test_ms, "startup_ms_test_workspace_runs": test_all,
               "startup_ms_10000_events": big_ms, "startup_ms_10000_events_runs": big_all,
               "editor_open_ms": editor, "goals": {"startup_ms": 400, "editor_open_ms": 16}}
    with open(os.path.join(s.renders, "timing.json"), "w") as f:
        json.dump(timings, f, indent=2)
    print(f"timing: start-up to first paint {test_ms:.0f} ms (test workspace), {big_ms:.0f} ms (10,000 events); "
          f"goal < 400 ms", flush=True)
    if editor:
        print(f"timing: editor open {', '.join(f'{v:.1f}' for v in editor)} ms; goal < 16 ms", flush=True)


def calendar_rgb(doc):
    return argb_rgb(doc["calendars"][0]["color"])


def bar_pixels(s, img, date, rgb):
    return s.count_colour(img, s.grid.body(date), rgb, tolerance=30)


def open_editor(s, click, what):
    """Runs `click` and waits for the editor panel: the box where the window
    changed, once it is still, at least the panel's width."""
    before = s.wait_settled("the month to be still before the click")
    click()
    # A screenshot keeps the X server busy for a few milliseconds: the first
    # one waits, so that an editor opening at once (on a drag's release) is
    # not timed against the check's own grab.
    time.sleep(0.25)

    def opened():
        after = s.grab_window()
        box = Session.changed_box(before, after)
        return box if box and box[2] >= 300 and box[3] >= 300 else None
    wait_until(what, opened, 10, interval=0.2)
    after = s.wait_settled("the editor to be still", timeout=10)
    return Session.changed_box(before, after)


def time_words(s, img, panel):
    """The "HH:mm" texts of the panel's time row, start first."""
    import re
    found = [(w, b) for w, b, _ in s.ocr_words(img, panel) if re.fullmatch(r"\d{1,2}:\d{2}", w)]
    # The two endpoints share the row's baseline; a picker's buttons lie lower.
    if not found:
        return []
    y = found[0][1][1]
    return [wb for wb in found if abs(wb[1][1] - y) < 6]


def time_field(s, img, panel, index):
    """The box of the start (0) or end (1) time in the panel."""
    found = time_words(s, img, panel)
    return found[index][1] if len(found) > index else None


def time_text(s, panel, index):
    found = time_words(s, s.grab_window(), panel)
    return found[index][0] if len(found) > index else None


def words_matching(s, img, pattern, rect):
    import re
    return [(w, b) for w, b, _ in s.ocr_words(img, rect) if re.fullmatch(pattern, w)]


def set_time(s, panel, index, hour, date):
    """Opens the start (0) or end (1) picker, turns its hour wheel to `hour`
    one notch at a time and takes minute 00 from the quick buttons."""
    box = wait_until("the time in the editor", lambda: time_field(s, s.grab_window(), panel, index), 10, interval=0.3)
    s.click(box[0] + box[2] / 2, box[1] + box[3] / 2)
    below = (panel[0], box[1] + box[3], panel[2], panel[1] + panel[3] - box[1] - box[3])
    quick = wait_until("the picker's quick minute buttons",
                       lambda: words_matching(s, s.grab_window(), r"[:;.]?00", below), 10, interval=0.3)
    # The lowest "00" is the quick button; the wheels lie above it.
    quick = max(quick, key=lambda wb: wb[1][1])[1]
    wheels = (panel[0], below[1], panel[2], quick[1] - below[1])

    def middle_row():
        img = s.grab_window()
        day = words_matching(s, img, f"{date.month:02d}/{date.day:02d}", wheels)
        if not day:
            return None
        y = day[0][1][1] + day[0][1][3] / 2
        row = sorted((b for w, b in words_matching(s, img, r"\d{2}", wheels)
                      if abs(b[1] + b[3] / 2 - y) < 10 and b[0] > day[0][1][0]), key=lambda b: b[0])
        return row if len(row) >= 2 else None
    row = wait_until("the picker's middle row", middle_row, 10, interval=0.3)
    # The hour the wheel stands on is the endpoint's, in its large type.
    current = time_text(s, panel, index)
    if not current:
        raise StepFailed("cannot read the endpoint's time")
    shown = int(current.split(":")[0])
    name = "start" if index == 0 else "end"
    # The wheel hands its hour over once it has come to rest; as a hand would,
    # look at what it took and turn on by what is still missing.
    for _ in range(4):
        s.scroll(row[0][0] + row[0][2] / 2, row[0][1] + row[0][3] / 2, hour - shown)
        s.wait_settled(f"the {name} wheel to rest", timeout=10)
        now = time_text(s, panel, index) or ""
        if now.startswith(f"{hour:02d}:"):
            break
        if VERBOSE:
            print(f"  the {name} wheel took {now} for {hour:02d}", flush=True)
        shown = int(now.split(":")[0]) if ":" in now else shown
    else:
        raise StepFailed(f"the {name} wheel would not take hour {hour:02d}")
    s.click(quick[0] + quick[2] / 2, quick[1] + quick[3] / 2)
    wait_until(f"the {name} to read {hour:02d}:00", lambda: time_text(s, panel, index) == f"{hour:02d}:00",
               10, interval=0.3)
    # Closes the picker again.
    s.click(box[0] + box[2] / 2, box[1] + box[3] / 2)


def step_create_by_double_click(s):
    doc = s.stored()
    d10 = s.today.replace(day=10)
    body = s.grid.body(d10)
    target = (body[0] + body[2] / 2, body[1] + body[3] / 2)
    s.click(*target)
    panel = open_editor(s, lambda: s.double_click(*target), "the editor to open beside the 10th")
    cell = s.grid.cell(d10)
    if panel[0] < cell[0] + cell[2] - 2 and panel[0] + panel[2] > cell[0] + 2 and \
            panel[1] < cell[1] + cell[3] - 2 and panel[1] + panel[3] > cell[1] + 2:
        pass  # the changed box takes in the selection of the cell itself
    s.panel = panel
    wait_until("the editor's title \"New event\"", lambda: s.find_words(s.grab_window(), "New event", panel), 10)
    s.type_text("Dentist")
    set_time(s, panel, 0, 14, d10)
    set_time(s, panel, 1, 15, d10)
    s.click_words("Save", "the editor's Save button", panel)
    first, last = month_range(s.today)

    def stored_once():
        events = s.stored(first, last)["occurrences"]
        return events if len(events) == 1 else None
    events = wait_until("the event to be stored", stored_once, 10, interval=0.3)
    e = events[0]
    if (e["title"], e["start"], e["end"]) != ("Dentist", f"{d10}T14:00", f"{d10}T15:00"):
        raise StepFailed(f"stored {e['title']!r} {e['start']}–{e['end']}, expected 'Dentist' on {d10} 14:00–15:00")
    img = s.wait_settled("the editor to close")
    if bar_pixels(s, img, d10, calendar_rgb(doc)) < 30:
        raise StepFailed(f"no bar in the calendar's colour in the cell of {d10}")


def first_monday(month):
    d = month.replace(day=1)
    while d.isoweekday() != 1:
        d += datetime.timedelta(days=1)
    return d


def occurrences_of(s, title):
    first, last = month_range(s.today)
    return [e for e in s.stored(first, last)["occurrences"] if e["title"] == title]


def open_event(s, date, what):
    """A click on the first bar of the date's cell opens its editor. The date
    is selected first, so the inspector's month and agenda have changed
    before the picture the editor's panel is found against is taken."""
    band = s.grid.date_band(date)
    s.click(band[0] + band[2] * 0.7, band[1] + band[3] / 2)
    body = s.grid.body(date)
    row = s.grid.layout["eventRowHeight"]
    panel = open_editor(s, lambda: s.click(body[0] + body[2] / 2, body[1] + row / 2 + 1), what)
    s.panel = panel
    wait_until("the editor's title \"Edit\"", lambda: s.find_words(s.grab_window(), "Edit", panel), 10)
    return panel


def save_and_wait(s, panel, stored, what, scope=None):
    s.click_words("Save", "the editor's Save button", panel)
    if scope:
        s.click_words(scope, f"the scope choice \"{scope}\"", None)
    return wait_until(what, stored, 10, interval=0.3)


def toolbar_icons(s, img, panel, strip_height=44):
    """The middles of the icons in the panel's bottom toolbar, left to right:
    runs of columns holding dark pixels in the strip above the panel's foot."""
    x0, y0 = int(panel[0]) + 4, int(panel[1] + panel[3] - strip_height - 8)
    strip = img.crop((x0, y0, int(panel[0] + panel[2]) - 4, y0 + strip_height)).convert("L")
    w, h = strip.size
    px = strip.load()
    dark = [any(px[x, y] < 110 for y in range(h)) for x in range(w)]
    runs, start = [], None
    for x, d in enumerate(dark + [False]):
        if d and start is None:
            start = x
        elif not d and start is not None:
            if x - start >= 6:
                ys = [y for y in range(h) for xx in range(start, x) if px[xx, y] < 110]
                runs.append((x0 + (start + x) / 2, y0 + (min(ys) + max(ys)) / 2))
            start = None
    return runs


def step_edit(s):
    d10 = s.today.replace(day=10)
    panel = open_event(s, d10, "the editor of Dentist to open")
    # Into the title field (an opened event's editor keeps the focus on itself, not a field).
    s.click_words("Dentist", "the title field", panel)
    s.key("ctrl+a")
    s.type_text("Dentist – check-up")
    save_and_wait(s, panel, lambda: [e["title"] for e in occurrences_of(s, "Dentist – check-up")] == ["Dentist – check-up"]
                  and not occurrences_of(s, "Dentist"), "the new title to be stored once")
    doc = s.stored()
    if len(doc["events"]) != 1:
        raise StepFailed(f"{len(doc['events'])} events stored after editing one")
    img = s.wait_settled("the editor to close")
    # The bar carries the title in light text on the calendar's colour.
    x, y, w, _ = s.grid.body(d10)
    bar = s.ocr_line(img, (x, y, w, s.grid.layout["eventRowHeight"] + 1), light_text=True)
    if "check" not in bar.replace(" ", ""):
        raise StepFailed(f"the bar on the 10th reads {bar!r}, not the new title")
    keys_follow_and_one_notch_pages(s, d10)


def agenda_shows(s, date):
    """The inspector's agenda is the date's: its header names it ("Dec 16")."""
    x, y, w, h = s.shell()["inspectorRect"]
    return s.find_words(s.grab_window(), f"{date:%b} {date.day}", (x, y - CAPTION_HEIGHT, w, h))


def keys_follow_and_one_notch_pages(s, d10):
    """Escape closes an editor opened by a click on a bar; a press on another
    date beside an open editor closes it and selects that date; one notch of
    the mouse wheel pages the month, and one back returns."""
    panel = open_event(s, d10, "the editor of the 10th's event to open again")
    s.key("Escape")
    wait_until("Escape to close the editor opened by the click",
               lambda: not s.find_words(s.grab_window(), "Edit", panel), 10, interval=0.3)
    s.wait_settled("the editor to be gone")
    panel = open_event(s, d10, "the editor of the 10th's event to open once more")
    d3 = d10 - datetime.timedelta(days=7)
    band = s.grid.date_band(d3)
    s.click(band[0] + band[2] * 0.7, band[1] + band[3] / 2)
    wait_until("the press on the 3rd to close the editor and select the 3rd", lambda: agenda_shows(s, d3)
               and not s.find_words(s.grab_window(), "Edit", panel), 10, interval=0.3)
    s.wait_settled("the 3rd to be selected")
    # One notch of a plain mouse wheel is one step.
    x, y, w, h = s.grid.cell(d10)
    following = (d3.replace(day=1) + datetime.timedelta(days=32)).replace(day=d3.day)
    s.scroll(x + w / 2, y + h / 2, 1)
    wait_until("one notch down to page to the next month", lambda: agenda_shows(s, following), 10, interval=0.3)
    s.wait_settled("the next month to be still")
    s.scroll(x + w / 2, y + h / 2, -1)
    wait_until("one notch up to page back", lambda: agenda_shows(s, d3), 10, interval=0.3)
    s.wait_settled("the month of today to be back")


def step_weekly_series(s):
    monday = first_monday(s.today)
    band = s.grid.date_band(monday)
    target = (band[0] + band[2] * 0.7, band[1] + band[3] / 2)
    s.click(*target)
    panel = open_editor(s, lambda: s.double_click(*target), "the editor to open beside the first Monday")
    s.panel = panel
    wait_until("the editor's title \"New event\"", lambda: s.find_words(s.grab_window(), "New event", panel), 10)
    s.type_text("Standup")
    s.click_words("None", "the recurrence row", panel)
    s.click_words("Every week", "the weekly choice", None)
    wait_until("the editor to show the weekly rule", lambda: s.find_words(s.grab_window(), "Every week", panel), 10)
    first, last = month_range(s.today)
    mondays = [d for d in (monday + datetime.timedelta(days=7 * i) for i in range(6)) if d <= last]
    save_and_wait(s, panel, lambda: sorted(e["start"][:10] for e in occurrences_of(s, "Standup")) ==
                  [d.isoformat() for d in mondays], "a Standup on every Monday of the month to be stored")
    masters = [e for e in s.stored()["events"] if e["title"] == "Standup"]
    if len(masters) != 1 or (masters[0].get("recurrence") or {}).get("frequency") != "WEEKLY":
        raise StepFailed(f"not one weekly series: {masters}")
    s.standup = masters[0]
    img = s.wait_settled("the editor to close")
    rgb = calendar_rgb(s.stored())
    for d in mondays:
        if bar_pixels(s, img, d, rgb) < 30:
            raise StepFailed(f"no bar on Monday {d}")


def step_edit_one_occurrence(s):
    third = first_monday(s.today) + datetime.timedelta(days=14)
    before = {e["start"][:10]: e for e in occurrences_of(s, "Standup")}
    panel = open_event(s, third, "the editor of the third Standup to open")
    set_time(s, panel, 0, 16, third)
    set_time(s, panel, 1, 17, third)

    def moved():
        now = {e["start"][:10]: e for e in occurrences_of(s, "Standup")}
        return now if now.get(third.isoformat(), {}).get("start", "").endswith("T16:00") else None
    after = save_and_wait(s, panel, moved, "the third occurrence to move to 16:00", scope="This event only")
    for day, e in before.items():
        if day != third.isoformat() and (after.get(day) or {}).get("start") != e["start"]:
            raise StepFailed(f"the occurrence of {day} changed too: {after.get(day)}")
    master = [e for e in s.stored()["events"] if e["title"] == "Standup"]
    if len(master) != 1:
        raise StepFailed(f"editing one occurrence made {len(master)} series")
    exceptions = master[0].get("exceptions") or []
    if len(exceptions) != 1:
        raise StepFailed(f"the series holds {len(exceptions)} exceptions, expected one: {exceptions}")
    s.wait_settled("the editor to close")


def step_delete_one_occurrence(s):
    second = first_monday(s.today) + datetime.timedelta(days=7)
    before = {e["start"][:10]: e for e in occurrences_of(s, "Standup")}
    panel = open_event(s, second, "the editor of the second Standup to open")
    # The editor's bottom toolbar: share, delete, voice, duplicate, close.
    icons = toolbar_icons(s, s.grab_window(), panel)
    if len(icons) != 5:
        raise StepFailed(f"the editor's toolbar shows {len(icons)} buttons, expected five")
    s.click(*icons[1])

    def gone():
        now = {e["start"][:10]: e for e in occurrences_of(s, "Standup")}
        return now if second.isoformat() not in now else None
    s.click_words("This event only", "the scope choice \"This event only\"", None)
    after = wait_until("the second occurrence to go", gone, 10, interval=0.3)
    for day, e in before.items():
        if day != second.isoformat() and (after.get(day) or {}).get("start") != e["start"]:
            raise StepFailed(f"the occurrence of {day} changed too: {after.get(day)}")
    trash = s.stored()["trash"]
    if len(trash) != 1 or trash[0]["title"] != "Standup" or not trash[0]["start"].startswith(second.isoformat()):
        raise StepFailed(f"the trash does not hold just the deleted occurrence: {trash}")
    img = s.wait_settled("the editor to close")
    if bar_pixels(s, img, second, calendar_rgb(s.stored())) >= 30:
        raise StepFailed(f"a bar is still shown on {second}")


def drag(s, start, end, steps=8):
    """A primary-button drag in screen coordinates: a few pixels first, a pause
    for the window manager to take over, then on to `end`."""
    sx, sy = start
    s.x("xdotool", "mousemove", str(sx), str(sy))
    s.x("xdotool", "mousedown", "1")
    s.x("xdotool", "mousemove", str(sx + 6), str(sy))
    time.sleep(0.4)
    ex, ey = end
    for i in range(1, steps + 1):
        s.x("xdotool", "mousemove", str(round(sx + 6 + (ex - sx - 6) * i / steps)), str(round(sy + (ey - sy) * i / steps)))
        time.sleep(0.03)
    time.sleep(0.2)
    s.x("xdotool", "mouseup", "1")


def near(a, b, tolerance=3):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def step_window(s):
    """The frameless window as a user handles it: a drag on its caption moves
    it and keeps nothing, a drag on its edge resizes it and keeps the size for
    the next start, a double click on the caption maximises and restores it and
    keeps nothing, a drag from a caption button moves it too, and the close
    button ends the program."""
    s.wait_settled("the month to be still")
    kept = s.window_store()
    x0, y0, w0, h0 = s.frame
    # The manager moves the window by what the pointer travels once it took over.
    drag(s, (x0 + 300, y0 + 14), (x0 + 426, y0 + 94))
    moved = wait_until("the window to follow the caption drag",
                       lambda: (lambda f: f if f and near(f, (x0 + 120, y0 + 80, w0, h0)) else None)(s.window_geometry()), 5)
    time.sleep(0.3)
    if s.window_store() != kept:
        raise StepFailed(f"moving the window stored {s.window_store()}")

    # The resize follows the pointer from the press itself.
    x1, y1, w1, h1 = moved
    drag(s, (x1 + w1 - 2, y1 + h1 // 2), (x1 + w1 + 148, y1 + h1 // 2))
    resized = wait_until("the window to follow the edge drag",
                         lambda: (lambda f: f if f and near(f, (x1, y1, w1 + 150, h1)) else None)(s.window_geometry()), 5)
    layout = wait_until("the new size to be kept", lambda: (lambda l: l if l and l[:2] == tuple(resized[2:]) else None)(s.stored_layout()), 5)
    if layout[2] != 0:
        raise StepFailed(f"the kept layout has a tool-panel widening: {layout}")

    s.close_program()
    s.start_program()
    if s.frame != (*WINDOW_ORIGIN, *resized[2:]):
        raise StepFailed(f"after a restart the window is {s.frame}, expected {resized[2:]} at {WINDOW_ORIGIN}")
    s.wait_settled("the month after the restart", timeout=30)

    kept = s.window_store()
    x, y, w, h = s.frame
    s.x("xdotool", "mousemove", str(x + 300), str(y + 14))
    s.x("xdotool", "click", "--repeat", "2", "--delay", "120", "1")
    wait_until("the window to be maximised", lambda: s.window_geometry() == (0, 0, *SCREEN), 5)
    s.x("xdotool", "mousemove", "300", "14")
    s.x("xdotool", "click", "--repeat", "2", "--delay", "120", "1")
    wait_until("the window to be restored", lambda: s.window_geometry() == (x, y, w, h), 5)
    time.sleep(0.3)
    if s.window_store() != kept:
        raise StepFailed(f"maximising and restoring stored {s.window_store()}")
    s.place_window()

    # A drag that begins on the minimise button moves the window and minimises nothing.
    x, y, w, h = s.frame
    minimise = (x + w - CAPTION_BUTTON_WIDTH * 5 // 2, y + CAPTION_HEIGHT // 2)
    drag(s, minimise, (minimise[0] - 100, minimise[1] + 60))
    # The manager took over 6 to the right of the press.
    wait_until("the window to follow the drag from the minimise button",
               lambda: (lambda f: f if f and near(f, (x - 106, y + 60, w, h)) else None)(s.window_geometry()), 5)
    time.sleep(0.3)
    if not s.viewable():
        raise StepFailed("a drag from the minimise button minimised the window")
    s.place_window()

    # The close button ends the program with 0.
    x, y, w, h = s.frame
    s.x("xdotool", "mousemove", str(x + w - CAPTION_BUTTON_WIDTH // 2), str(y + CAPTION_HEIGHT // 2))
    s.x("xdotool", "click", "1")
    s.wait_exit("the close button")


# ---- the date menu, the day screen and the drags


def content_rect(s):
    """The content region (month, day or week screen) in client coordinates."""
    x, y, w, h = s.shell()["contentRect"]
    return (x, y - CAPTION_HEIGHT, w, h)


def band_rect(s):
    """The band below the caption row, in client coordinates."""
    x, y, w, h = s.shell()["band"]
    top = max(0, y - CAPTION_HEIGHT)
    return (x, top, w, y + h - CAPTION_HEIGHT - top)


def popup_box(s, before, what, min_side=100):
    """The box where a menu or sheet appeared over `before`, once it is still."""
    def shown():
        box = Session.changed_box(before, s.grab_window())
        return box if box and box[2] >= min_side and box[3] >= min_side else None
    wait_until(what, shown, 10, interval=0.2)
    return Session.changed_box(before, s.wait_settled(f"{what} to be still", timeout=10))


DATE_MENU_VIEWS = ("Day", "Week", "Month")


def date_menu_row(s, img, entry):
    """The box of the date menu's `entry`: a view row with another view row
    straight above or below it (the view switcher's names lie side by side)."""
    rows = [(w, b) for w, b, _ in s.ocr_words(img) if w in DATE_MENU_VIEWS]
    for w, b in rows:
        if w == entry and any(o is not b and abs(o[0] - b[0]) < 8 and 12 < abs(o[1] - b[1]) < 50 for _, o in rows):
            return b
    return None


def choose_from_date_menu(s, point, entry):
    """A secondary click at `point` opens the date menu; `entry` is its row."""
    s.wait_settled("the screen to be still before the date menu")
    s.click(*point, button=3)
    box = wait_until(f"the date menu's {entry} entry", lambda: date_menu_row(s, s.grab_window(), entry), 10,
                     interval=0.3)
    s.wait_settled("the date menu to be still")
    s.click(box[0] + box[2] / 2, box[1] + box[3] / 2)


def answer_drop_sheet(s, release, entry, date):
    """The drop's sheet opens at the pointer (`release`, client coordinates),
    names the drop's date, and `entry` answers it."""
    near = (release[0] - 320, release[1] - 20, 640, 240)
    wait_until(f"the drop's sheet with its {entry} entry",
               lambda: s.find_words(s.grab_window(), entry, near), 10, interval=0.3)
    img = s.wait_settled("the drop's sheet to be still")
    row = s.find_words(img, entry, near)
    named = f"{date:%a}, {date:%b} {date.day}, {date.year}"
    if not row or not s.find_words(img, named, near):
        raise StepFailed(f"no sheet naming {named} with its {entry} entry opened at the pointer {release}")
    s.click(row[0] + row[2] / 2, row[1] + row[3] / 2)


def back_button(s, before, after):
    """The day screen's return: the leftmost mark that appeared in the band."""
    bx, by, bw, bh = band_rect(s)
    crop = (int(bx), int(by), int(bx + bw), int(by + bh))
    from PIL import ImageChops
    diff = ImageChops.difference(before.crop(crop), after.crop(crop)).convert("L").point(lambda v: 255 if v > 60 else 0)
    px, (w, h) = diff.load(), diff.size
    columns = [any(px[x, y] for y in range(h)) for x in range(w)]
    if True not in columns:
        return None
    x0 = columns.index(True)
    x1 = x0
    while x1 + 1 < w and any(columns[x1 + 1:x1 + 4]):
        x1 += 1
    ys = [y for y in range(h) for x in range(x0, x1 + 1) if px[x, y]]
    return (bx + (x0 + x1) / 2, by + (min(ys) + max(ys)) / 2)


def open_day_screen(s, point, date, month_img):
    """Day from the date menu at `point`: the day screen of `date`; its return's place."""
    choose_from_date_menu(s, point, "Day")
    content = content_rect(s)

    def header(img):
        # The date's large number reads unevenly; its month and weekday do not.
        month, weekday = s.find_words(img, f"{date:%b}", content), s.find_words(img, f"{date:%A}", content)
        return img if month and weekday and abs(month[1] - weekday[1]) < 12 and month[0] < weekday[0] else None
    img = wait_until(f"the day screen of {date:%a %b} {date.day}", lambda: header(s.grab_window()), 15, interval=0.3)
    img = s.wait_settled("the day screen")
    # The step ends elsewhere; the day screen gets a picture of its own.
    if getattr(s, "step_shot", None):
        s.screenshot(s.step_shot.replace(".png", "-day.png"))
    back = back_button(s, month_img, img)
    if not back:
        raise StepFailed("the day screen shows no return in the toolbar")
    return img, back


def month_shown(s, img):
    """The month grid: the weekday names over its columns."""
    g = s.grid
    words = [w for w, _, _ in s.ocr_words(img, (g.left, g.header, g.right - g.left, g.top - g.header))]
    return sum(any(w.startswith(name) for w in words) for name in ENGLISH_WEEKDAYS) >= 5


def step_day_screen(s):
    d10 = s.today.replace(day=10)
    month_img = s.wait_settled("the month to be still")
    band = s.grid.date_band(d10)
    img, back = open_day_screen(s, (band[0] + band[2] * 0.7, band[1] + band[3] / 2), d10, month_img)
    content = content_rect(s)
    title = s.find_words(img, "Dentist", content)
    hour = s.find_words(img, "14:00", content)
    if not title or not hour:
        raise StepFailed(f"the day screen does not show Dentist – check-up at 14:00: {s.ocr_text(img, content)!r}")
    # On the timeline the card starts at the 14:00 line; in a list it shares its row.
    if not (hour[1] - 12 <= title[1] <= hour[1] + 40):
        raise StepFailed(f"Dentist – check-up is at y {title[1]:.0f}, the 14:00 mark at y {hour[1]:.0f}")
    s.click(*back)
    img = wait_until("the return to go back to the month",
                     lambda: (lambda im: im if month_shown(s, im) else None)(s.grab_window()), 10, interval=0.3)
    if bar_pixels(s, s.wait_settled("the month"), d10, calendar_rgb(s.stored())) < 30:
        raise StepFailed("back on the month, the 10th shows no bar")


def drag_steady(s, start, end, steps=12):
    """A primary-button drag in client coordinates, in even steps from the press on."""
    s.x("xdotool", "mousemove", *s.at(*start))
    s.x("xdotool", "mousedown", "1")
    for i in range(1, steps + 1):
        s.x("xdotool", "mousemove", *s.at(start[0] + (end[0] - start[0]) * i / steps,
                                            start[1] + (end[1] - start[1]) * i / steps))
        time.sleep(0.05)
    time.sleep(0.3)
    s.x("xdotool", "mouseup", "1")


def dentists(s, first, last):
    return [e for e in s.stored(first, last)["occurrences"] if e["title"] == "Dentist – check-up"]


def week_of(s, date):
    first_weekday = s.grid.layout["firstWeekday"]
    start = date - datetime.timedelta(days=(date.isoweekday() - first_weekday) % 7)
    return [start + datetime.timedelta(days=i) for i in range(7)]


def week_days(s):
    """The 12th's week, and three of its days for the copy, the timeline move
    and the new event: not the 10th or the 12th, not a Monday (the Standup's)."""
    d12 = s.today.replace(day=12)
    week = week_of(s, d12)
    free = [d for d in week if d not in (d12, s.today.replace(day=10)) and d.isoweekday() != 1]
    return d12, week, free[0], free[1], free[2]


def drag_bar(s, source, target):
    """Drags the first bar of `source`'s cell into `target`'s; the release point."""
    s.wait_settled("the month to be still")
    body = s.grid.body(source)
    row = s.grid.layout["eventRowHeight"]
    grab = (body[0] + body[2] / 2, body[1] + row / 2 + 1)
    cell = s.grid.body(target)
    release = (cell[0] + cell[2] / 2, cell[1] + cell[3] / 3)
    drag(s, tuple(int(v) for v in s.at(*grab)), tuple(int(v) for v in s.at(*release)))
    return release


def step_month_drag_move(s):
    d10, d12 = s.today.replace(day=10), s.today.replace(day=12)
    answer_drop_sheet(s, drag_bar(s, d10, d12), "Move", d12)
    first, last = month_range(s.today)
    moved = wait_until("the Dentist to be stored on the 12th",
                       lambda: (lambda e: e if len(e) == 1 and e[0]["start"].startswith(d12.isoformat()) else None)(
                           dentists(s, first, last)), 10, interval=0.3)
    if (moved[0]["start"], moved[0]["end"]) != (f"{d12}T14:00", f"{d12}T15:00"):
        raise StepFailed(f"the moved Dentist is stored {moved[0]['start']}–{moved[0]['end']}")
    if len([e for e in s.stored()["events"] if e["title"].startswith("Dentist")]) != 1:
        raise StepFailed("moving the Dentist left more than one")
    img = s.wait_settled("the month after the move")
    rgb = calendar_rgb(s.stored())
    if bar_pixels(s, img, d12, rgb) < 30 or bar_pixels(s, img, d10, rgb) >= 30:
        raise StepFailed("the bar is not shown on the 12th alone")


def step_month_drag_copy(s):
    d12, _, copy_day, _, _ = week_days(s)
    first, last = month_range(s.today)
    (original_id,) = [e["id"] for e in dentists(s, first, last)]
    answer_drop_sheet(s, drag_bar(s, d12, copy_day), "Copy", copy_day)
    both = wait_until(f"a copy to be stored on {copy_day}",
                      lambda: (lambda e: e if len(e) == 2 else None)(dentists(s, first, last)), 10, interval=0.3)
    by_day = {e["start"][:10]: e for e in both}
    original, copy = by_day.get(d12.isoformat()), by_day.get(copy_day.isoformat())
    if not original or not copy:
        raise StepFailed(f"the Dentists are stored on {sorted(by_day)}, expected {d12} and {copy_day}")
    if original["id"] != original_id or copy["id"] == original_id:
        raise StepFailed(f"the copy did not get an id of its own: {both}")
    if (copy["start"], copy["end"]) != (f"{copy_day}T14:00", f"{copy_day}T15:00") or copy["recurring"]:
        raise StepFailed(f"the copy is stored {copy['start']}–{copy['end']}, recurring {copy['recurring']}")
    events = {e["id"]: e for e in s.stored()["events"]}
    old, new = events[original_id], events[copy["id"]]
    def reminder_ids(e):
        return {r.get("id") for r in e.get("reminders") or [] if isinstance(r, dict) and r.get("id")}
    if new.get("recurrence") or reminder_ids(new) & reminder_ids(old):
        raise StepFailed(f"the copy shares its reminders or has a recurrence: {new}")
    img = s.wait_settled("the month after the copy")
    if bar_pixels(s, img, copy_day, calendar_rgb(s.stored())) < 30:
        raise StepFailed(f"no bar on {copy_day}")


def range_text(week):
    return (f"{week[0]:%b} {week[0].day}", f"{week[-1]:%b} {week[-1].day}")


def shows_week_range(s, img, week):
    """The week's header: its first and last dates on one line."""
    first, last = range_text(week)
    a, b = s.find_words(img, first, content_rect(s)), s.find_words(img, last, content_rect(s))
    return a and b and abs(a[1] - b[1]) < 8 and a[0] < b[0]


def step_week_list(s):
    d12, week, _, _, _ = week_days(s)
    if s.stored()["settings"]["japan"].get("weekDisplayMode") != "list":
        raise StepFailed("the week's mode is not the untouched list")
    band = s.grid.date_band(d12)
    s.wait_settled("the month to be still")
    choose_from_date_menu(s, (band[0] + band[2] * 0.7, band[1] + band[3] / 2), "Week")
    img = wait_until("the week's header to show its range",
                     lambda: (lambda im: im if shows_week_range(s, im, week) else None)(s.grab_window()), 15,
                     interval=0.3)
    img = s.wait_settled("the week list")
    content = content_rect(s)
    words = s.ocr_words(img, content, dark_below=110)
    # Each day's panel starts with its header ("7 Mon"); an event lies under
    # the nearest header above it in its column.
    headers = {}
    for i in range(len(words) - 1):
        (n, nb, line), (wd, _, line2) = words[i], words[i + 1]
        for d in week:
            if n == str(d.day) and wd.startswith(f"{d:%a}") and line == line2:
                headers[d] = nb
    if len(headers) < 7:
        raise StepFailed(f"the week list shows the panels of {sorted(headers)}, not all seven days")
    shown = []
    for w, b, _ in words:
        title = {"Dentist": "Dentist – check-up", "Standup": "Standup"}.get(w)
        if not title:
            continue
        above = [(hb[0], hb[1], d) for d, hb in headers.items() if hb[0] <= b[0] + 5 and hb[1] < b[1]]
        if above:
            column = max(x for x, _, _ in above)
            shown.append((max((y, d) for x, y, d in above if x == column)[1].isoformat(), title))
    stored = [(e["start"][:10], e["title"]) for e in s.stored(week[0], week[-1])["occurrences"]]
    if sorted(shown) != sorted(stored):
        raise StepFailed(f"the week list shows {sorted(shown)}, the stored week holds {sorted(stored)}")


class WeekTimeline:
    """The week's hour grid as shown: hour lines from the gutter's labels read
    back, columns from the gutter edge in seven equal parts, checked against
    the day numbers of the header."""

    def __init__(self, s, img, week):
        x, y, w, h = content_rect(s)
        import re
        labels = {}
        for word, b, _ in s.ocr_words(img, (x, y, GUTTER + 4, h)):
            m = re.fullmatch(r"(\d{2}):00", word)
            if m:
                labels[int(m.group(1))] = b[1] + b[3] / 2
        if len(labels) < 3:
            raise StepFailed(f"the timeline's gutter shows no hours: {labels}")
        hours = sorted(labels)
        steps = [(labels[b] - labels[a]) / (b - a) for a, b in zip(hours, hours[1:])]
        self.hour_height = sorted(steps)[len(steps) // 2]
        if abs(self.hour_height - HOUR_HEIGHT) > 3:
            raise StepFailed(f"the hours lie {self.hour_height:.1f} apart, not {HOUR_HEIGHT}")
        self.anchor = (hours[0], labels[hours[0]])
        self.hours = labels
        self.left = x + GUTTER
        self.width = (x + w - self.left) / 7
        self.week = week
        numbers = []
        for word, b, _ in s.ocr_words(img, (self.left, y, x + w - self.left, self.anchor[1] - y), dark_below=110):
            for i, d in enumerate(week):
                if word == str(d.day) and self.left + i * self.width <= b[0] + b[2] / 2 < self.left + (i + 1) * self.width:
                    numbers.append(b[1] + b[3] / 2)
        if len(numbers) < 4:
            raise StepFailed(f"the timeline's header does not show the week's dates in its columns ({len(numbers)} read)")
        # The middle of the header's day numbers: where a date's menu opens.
        self.header_y = sorted(numbers)[len(numbers) // 2]

    def y(self, hour, minute=0):
        return self.anchor[1] + (hour + minute / 60 - self.anchor[0]) * self.hour_height

    def column(self, date):
        i = self.week.index(date)
        return (self.left + i * self.width, self.width)

    def block_pixels(self, s, img, date, hour, rgb):
        x, w = self.column(date)
        return s.count_colour(img, (x + 3, self.y(hour) + 3, w - 6, self.hour_height - 8), rgb, tolerance=30)


# The week timeline's measures on the desktop: the gutter and the hour height.
GUTTER = 48
HOUR_HEIGHT = 40


def show_hours(s, week, first_hour, last_hour):
    """Scrolls the hours with the wheel until `first_hour` to `last_hour` are in view."""
    x, y, w, h = content_rect(s)
    for _ in range(12):
        img = s.wait_settled("the week timeline to rest")
        try:
            t = WeekTimeline(s, img, week)
        except StepFailed:
            t = None
        if t and first_hour in t.hours and last_hour + 1 in t.hours:
            return img, t
        up = t and min(t.hours) > first_hour
        s.scroll(x + w / 2, y + h * 0.7, -1 if up else 1)
    raise StepFailed(f"the hours {first_hour}:00 to {last_hour + 1}:00 would not come into view")


def mode_button(s):
    """The round mode button: 44 across, 16 in from the content's right and bottom."""
    x, y, w, h = content_rect(s)
    return (x + w - 16 - 22, y + h - 16 - 22)


def step_week_timeline(s):
    d12, week, copy_day, _, _ = week_days(s)
    before = s.wait_settled("the week list to be still")
    s.click(*mode_button(s))
    menu = popup_box(s, before, "the week's mode chooser")
    s.click_words("Grid", "the chooser's Grid entry", menu, alone=True)
    wait_until("weekDisplayMode \"grid\" to be stored",
               lambda: s.stored()["settings"]["japan"].get("weekDisplayMode") == "grid", 10, interval=0.3)
    img, t = show_hours(s, week, 9, 15)
    rgb = calendar_rgb(s.stored())
    for d in (d12, copy_day):
        if t.block_pixels(s, img, d, 14, rgb) < 300:
            raise StepFailed(f"no Dentist block at 14:00 in the column of {d}")


def step_timeline_drag(s):
    d12, week, copy_day, target_day, _ = week_days(s)
    (dragged,) = [e for e in dentists(s, week[0], week[-1]) if e["start"].startswith(d12.isoformat())]
    (copy,) = [e for e in dentists(s, week[0], week[-1]) if e["id"] != dragged["id"]]
    _, t = show_hours(s, week, 9, 15)
    x, w = t.column(d12)
    grab = (x + w / 2, t.y(14) + 15)
    tx, tw = t.column(target_day)
    release = (tx + tw / 2, t.y(10) + 15)
    drag(s, tuple(int(v) for v in s.at(*grab)), tuple(int(v) for v in s.at(*release)))
    answer_drop_sheet(s, release, "Move", target_day)
    moved = wait_until(f"the Dentist to be stored on {target_day}",
                       lambda: (lambda e: e if e.get(dragged["id"], {}).get("start", "").startswith(
                           target_day.isoformat()) else None)({e["id"]: e for e in dentists(s, week[0], week[-1])}),
                       10, interval=0.3)
    e = moved[dragged["id"]]
    if (e["start"], e["end"]) != (f"{target_day}T10:00", f"{target_day}T11:00"):
        raise StepFailed(f"the dragged Dentist is stored {e['start']}–{e['end']}, expected 10:00–11:00")
    if moved.get(copy["id"]) != copy or len(moved) != 2:
        raise StepFailed(f"the copy changed with the drag: {moved}")
    img, t = show_hours(s, week, 9, 15)
    rgb = calendar_rgb(s.stored())
    if t.block_pixels(s, img, target_day, 10, rgb) < 300 or t.block_pixels(s, img, d12, 14, rgb) >= 100:
        raise StepFailed(f"the block is not shown at 10:00 on {target_day} alone")


def step_timeline_create(s):
    _, week, _, _, day = week_days(s)
    stored = s.stored(week[0], week[-1])["occurrences"]
    if any(e["start"].startswith(day.isoformat()) for e in stored):
        raise StepFailed(f"{day} is not free of events: {stored}")
    _, t = show_hours(s, week, 9, 15)
    x, w = t.column(day)
    panel = open_editor(s, lambda: drag_steady(s, (x + w / 2, t.y(9) + 2), (x + w / 2, t.y(10, 30))),
                        f"the editor to open for {day}")
    s.panel = panel
    times = wait_until("the editor to show 09:00 and 10:30",
                       lambda: (lambda ws: ws if [w for w, _ in ws] == ["09:00", "10:30"] else None)(
                           time_words(s, s.grab_window(), panel)), 10, interval=0.3)
    title = s.find_words(s.grab_window(), "Title", panel)
    if title:
        s.click(title[0] + title[2] / 2, title[1] + title[3] / 2)
    s.type_text("Review")
    s.click_words("Save", "the editor's Save button", panel)
    review = wait_until("Review to be stored", lambda: [e for e in s.stored(week[0], week[-1])["occurrences"]
                                                        if e["title"] == "Review"], 10, interval=0.3)
    if len(review) != 1 or (review[0]["start"], review[0]["end"]) != (f"{day}T09:00", f"{day}T10:30"):
        raise StepFailed(f"stored {review}, expected one Review on {day} 09:00–10:30 (the editor showed {times})")
    img = s.wait_settled("the editor to close")
    if t.block_pixels(s, img, day, 9, calendar_rgb(s.stored())) < 300:
        raise StepFailed(f"no Review block at 09:00 on {day}")


def step_week_round_trip(s):
    _, week, _, _, day = week_days(s)
    week_img, t = show_hours(s, week, 9, 15)
    x, w = t.column(day)
    header = (x + w / 2, t.header_y)
    _, back = open_day_screen(s, header, day, week_img)
    s.click(*back)
    wait_until("the return to go back to the week",
               lambda: shows_week_range(s, s.grab_window(), week), 10, interval=0.3)
    img, t = show_hours(s, week, 9, 15)
    if t.block_pixels(s, img, day, 9, calendar_rgb(s.stored())) < 300:
        raise StepFailed("back on the week, the Review block is not shown")
    choose_from_date_menu(s, header, "Month")
    wait_until(f"the month with {day} selected", lambda: month_shown(s, s.grab_window()) and agenda_shows(s, day),
               10, interval=0.3)
    img = s.wait_settled("the month")
    if bar_pixels(s, img, day, calendar_rgb(s.stored())) < 30:
        raise StepFailed(f"the month shows no bar on {day}")


def restart(s):
    s.close_program()
    s.start_program()
    return s.wait_settled("the month after the restart", timeout=30)


def step_language(s):
    s.close_program()
    s.tool("settings", s.preferences_file(), json.dumps({"language": "ja"}))
    s.start_program()
    img = s.wait_settled("the month in Japanese", timeout=30)
    s.before_restart = (img, s.stored_settled())
    if s.before_restart[1]["settings"]["language"] != "ja":
        raise StepFailed("the language did not stay Japanese")
    english = {w.lower() for w in ENGLISH_WEEKDAYS} | {datetime.date(2000, m, 1).strftime(f).lower()
                                                       for m in range(1, 13) for f in ("%b", "%B")} | {"today"}
    left = [w for w, _, _ in s.ocr_words(img) if w.lower().strip(".,") in english]
    if left:
        raise StepFailed(f"English left on the month screen: {left}")
    # Every weekday name changed from the English start; the kanji read back
    # in their own columns (tesseract reads single kanji unevenly, hence three).
    names = "月火水木金土日"
    read = []
    for i in range(7):
        x0, x1 = s.grid.edges[i], s.grid.edges[i + 1]
        head = (x0 + 3, s.grid.header, x1 - x0 - 6, s.grid.top - s.grid.header)
        if not Session.changed_box(s.english_month.crop(box_of(head)), img.crop(box_of(head))):
            raise StepFailed(f"the weekday name over column {i + 1} is still the English one")
        read.append(s.ocr_glyph(img, head, lang="jpn"))
    weekday = s.grid.layout["firstWeekday"]
    wanted = [names[(weekday - 1 + i) % 7] for i in range(7)]
    if sum(r == w for r, w in zip(read, wanted)) < 3:
        raise StepFailed(f"the weekday header does not read as Japanese: {read}")


def step_restart(s):
    img_before, doc_before = s.before_restart
    s.close_program()
    s.start_program()
    img = s.wait_settled("the month after the restart", timeout=30)
    doc = s.stored()
    changed = sorted(key for key in set(doc) | set(doc_before) if doc.get(key) != doc_before.get(key))
    if changed:
        def differing(before, after):
            if isinstance(before, dict) and isinstance(after, dict):
                return [k for k in sorted(set(before) | set(after)) if before.get(k) != after.get(k)]
            return []
        details = "; ".join(f"{key}: {', '.join(differing(doc_before.get(key), doc.get(key))) or 'the value'}"
                            for key in changed)
        raise StepFailed(f"the stored {', '.join(changed)} changed over the restart ({details})")
    if doc["settings"]["language"] != "ja":
        raise StepFailed("the language did not survive the restart")
    if doc["settings"]["japan"].get("weekDisplayMode") != "grid":
        raise StepFailed("the week's grid mode did not survive the restart")
    box = Session.changed_box(img_before, img)
    if box and box[2] * box[3] > 400:
        raise StepFailed(f"the month looks different after the restart around {box}")


# Numbered as the check's plan numbers them, so a screenshot keeps its name.
STEPS = [
    (1, "first-start", step_first_start),
    (2, "create-by-double-click", step_create_by_double_click),
    (3, "edit", step_edit),
    (4, "weekly-series", step_weekly_series),
    (5, "edit-one-occurrence", step_edit_one_occurrence),
    (6, "delete-one-occurrence", step_delete_one_occurrence),
    (7, "day-screen", step_day_screen),
    (8, "month-drag-move", step_month_drag_move),
    (9, "month-drag-copy", step_month_drag_copy),
    (10, "week-list", step_week_list),
    (11, "week-timeline", step_week_timeline),
    (12, "timeline-drag", step_timeline_drag),
    (13, "timeline-create", step_timeline_create),
    (14, "week-round-trip", step_week_round_trip),
    (15, "language", step_language),
    (16, "restart", step_restart),
    (17, "window", step_window),
]


def run_steps(steps, target, renders, screenshot, until=None, label=lambda n: f"{n:02d}"):
    """Runs (number, name, fn) steps on `target` in order, a screenshot after
    each, until one fails or the step named `until` passed. Returns the
    failure (number, name, message, screenshot) or None, and the numbers passed."""
    passed = []
    for number, name, fn in steps:
        shot = os.path.join(renders, f"{number:02d}-{name}.png")
        target.step_shot = shot
        print(f"step {label(number)} {name}: ...", flush=True)
        started = time.monotonic()
        failed = None
        try:
            fn(target)
        except (StepFailed, Deadline) as e:
            failed = (number, name, str(e), shot)
        except Exception as e:  # a tool that hung or broke is this step's failure too
            failed = (number, name, f"{type(e).__name__}: {e}", shot)
        finally:
            try:
                screenshot(shot)
            except Exception as e:  # the screen may already be gone
                print(f"  (no screenshot: {e})")
        if failed:
            return failed, passed
        passed.append(number)
        print(f"step {label(number)} {name}: passed in {time.monotonic() - started:.1f} s; {shot}", flush=True)
        if name == until:
            break
    return None, passed


def run(args):
    s = Session(args)
    shutil.rmtree(s.logs, ignore_errors=True)
    os.makedirs(s.logs)
    # Only this script's pictures: the first-hour check keeps its own in a folder below.
    os.makedirs(s.renders, exist_ok=True)
    for name in os.listdir(s.renders):
        if name.endswith(".png"):
            os.remove(os.path.join(s.renders, name))
    s.scratch = tempfile.mkdtemp(prefix="mirvo-e2e-")
    s.home = os.path.join(s.scratch, "home")
    os.makedirs(s.home)
    s.ccache_dir = s.find_ccache_dir()
    # Today where the program runs (its TZ), not where this script runs.
    s.today = datetime.datetime.now(zoneinfo.ZoneInfo(TIMEZONE)).date()
    failed = None
    try:
        s.start_display()
        failed = run_steps(STEPS, s, s.renders, s.screenshot, args.until, label=lambda n: f"{n}")[0]
        if not failed and not args.until:
            if s.app and s.app.poll() is None:
                s.close_program()
            record_timings(s)
    except (StepFailed, Deadline) as e:
        failed = (0, "harness", str(e), None)
    finally:
        left = end_run(s)
    if left:
        return 1
    if failed:
        number, name, reason, shot = failed
        print(f"FAILED step {number} {name}: {reason}" + (f"\n  screenshot: {shot}" if shot else ""))
        return 1
    print("all steps passed")
    return 0


def stop_interruptions():
    """Nothing may interrupt the clean-up: the overall limit and the signals are off."""
    signal.alarm(0)
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, signal.SIG_IGN)


def end_run(s):
    """Ends every process of the run and removes its scratch folder, beyond
    any interruption; true (and said) when a process was left behind."""
    stop_interruptions()
    left = s.procs.end_all()
    shutil.rmtree(s.scratch, ignore_errors=True)
    if left:
        print(f"processes left behind: {', '.join(left)}")
    return bool(left)


def prepare(s, name):
    """Fresh render and log folders named after the script, a scratch folder
    with the program's HOME, and the real ccache folder."""
    s.renders = os.path.join(s.build, "renders", f"e2e-{name}")
    s.logs = os.path.join(s.build, f"e2e-{name}-logs")
    for d in (s.logs, s.renders):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    s.scratch = tempfile.mkdtemp(prefix=f"mirvo-e2e-{name}-")
    s.home = os.path.join(s.scratch, "home")
    os.makedirs(s.home)
    s.ccache_dir = s.find_ccache_dir()


def finish(s, failed, screenshot):
    """Ends a script's run: `screenshot()` when a step `failed` ((step,
    reason) or None), every process ended, the scratch folder gone. The exit
    code."""
    stop_interruptions()
    if failed:
        try:
            screenshot()
        except Exception as e:  # the screen may already be gone
            print(f"  (no screenshot: {e})")
    if end_run(s):
        return 1
    if failed:
        print(f"FAILED step {failed[0]}: {failed[1]}")
        return 1
    print("all steps passed")
    return 0


def main(run_steps=None, programs=()):
    """Runs `run_steps(args)` (this script's steps by default) under the
    overall limit, and exits with what it returns. `programs`: (option, help)
    of further programs a script needs."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--tool", required=True, help="the e2e_workspace program")
    for option, text in programs:
        parser.add_argument(option, required=True, help=text)
    parser.add_argument("--until", help="stop after the step of this name")
    args = parser.parse_args()

    def on_signal(signum, frame):
        raise Deadline(f"stopped by signal {signum}")

    def on_alarm(signum, frame):
        raise Deadline(f"the whole run took more than {OVERALL_LIMIT_S} s")
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, on_signal)
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(OVERALL_LIMIT_S)
    sys.exit((run_steps or run)(args))


if __name__ == "__main__":
    main()
