#!/usr/bin/python3
"""The program as a new user meets it, on a real X display.

Starts its own Xvfb (display :91, 1920x1080) with openbox as window manager,
starts the program with the README's run command under an empty HOME, drives
it with xdotool, takes a screenshot after every step into
<build>/renders/e2e/NN-step.png and checks each step against what the program
stored (read back with e2e_workspace) and against a few pixels.

Every process it starts runs in its own process group and dies with this
script; whatever happens, the groups are ended before the script exits.
"""

import argparse
import ctypes
import datetime
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

DISPLAY = ":91"
SCREEN = (1920, 1080)
TIMEZONE = "Europe/Berlin"
WINDOW_TITLE = "Mirvo Calendar"
# Below ctest's TIMEOUT, so the clean-up always runs before ctest kills.
OVERALL_LIMIT_S = 390
VERBOSE = bool(os.environ.get("MIRVO_E2E_VERBOSE"))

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
        self.client = None  # (x, y, w, h) of the program's window on the screen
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
        return subprocess.run(list(argv), env=self.base_env(), capture_output=True, text=True,
                              timeout=timeout, check=check)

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
        log = os.path.join(self.logs, f"program-{len(self.procs.started)}.log")
        self.app_log = log
        self.app = self.procs.spawn("program", [os.path.join(self.source, "scripts", "setup.sh"), "run"],
                                    self.app_env(), log)
        self.window = wait_until("the program's window", self.find_window, 120, interval=0.2)
        self.client = wait_until("the window manager to place the window", self.window_geometry, 10)

    def find_window(self):
        if self.app.poll() is not None:
            raise StepFailed(f"the program exited with {self.app.returncode} before showing a window; see {self.app_log}")
        r = self.x("xdotool", "search", "--onlyvisible", "--name", f"^{WINDOW_TITLE}$", check=False)
        ids = r.stdout.split()
        return ids[0] if r.returncode == 0 and ids else None

    def window_geometry(self):
        """The window's client area on the screen, once the manager framed it."""
        extents = self.x("xprop", "-id", self.window, "_NET_FRAME_EXTENTS", check=False).stdout
        if "=" not in extents:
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
        # Held the way a hand holds it: the manager reads F4 while Alt is down.
        self.x("xdotool", "keydown", "Alt_L")
        time.sleep(0.05)
        self.x("xdotool", "key", "F4")
        time.sleep(0.05)
        self.x("xdotool", "keyup", "Alt_L")
        wait_until("the program to exit", lambda: self.app.poll() is not None, timeout)
        code = self.app.returncode
        wait_until("the program's helpers to exit", lambda: not Processes.group_alive(self.app.pid), 10)
        self.procs.started = [(n, p) for n, p in self.procs.started if p is not self.app]
        if code != 0:
            raise StepFailed(f"the program exited with {code} after Alt+F4; see {self.app_log}")

    # ---- input, in window coordinates

    def at(self, x, y):
        cx, cy, _, _ = self.client
        return str(int(round(cx + x))), str(int(round(cy + y)))

    def click(self, x, y, button=1, repeat=1, delay_ms=120):
        self.x("xdotool", "mousemove", "--sync", *self.at(x, y))
        self.x("xdotool", "click", "--repeat", str(repeat), "--delay", str(delay_ms), str(button))

    def double_click(self, x, y):
        # Second press well after the first has settled, well within the window.
        self.click(x, y, repeat=2, delay_ms=120)

    def scroll(self, x, y, notches):
        """Mouse wheel: positive notches scroll down."""
        self.x("xdotool", "mousemove", "--sync", *self.at(x, y))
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

    def stored(self, first=None, last=None):
        path = self.preferences_file()
        if not os.path.isfile(path):
            return None
        return self.tool("read", path, str(self.client[2] if self.client else 1280),
                         *([first.isoformat(), last.isoformat()] if first else []))

    def tool(self, *argv):
        r = subprocess.run([self.args.tool, *argv], capture_output=True, text=True, timeout=60,
                           env={**os.environ, "QT_QPA_PLATFORM": "offscreen", "TZ": TIMEZONE})
        if r.returncode != 0:
            raise StepFailed(f"e2e_workspace {argv[0]} failed: {r.stdout.strip()} {r.stderr.strip()}")
        return json.loads(r.stdout)

    # ---- pixels

    def grab_window(self):
        from PIL import ImageGrab
        x, y, w, h = self.client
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

    def wait_settled(self, what, timeout=15, quiet_s=0.4):
        """Waits until the window's picture stays the same for `quiet_s`."""
        state = {"img": None, "since": None}

        def settled():
            img = self.grab_window().tobytes()
            now = time.monotonic()
            if img != state["img"]:
                state["img"], state["since"] = img, now
                return False
            return now - state["since"] >= quiet_s
        wait_until(what, settled, timeout, interval=0.1)
        return self.grab_window()


# ---- steps


def step_first_start(s):
    s.start_program()
    x, y, w, h = s.client
    if (w, h) != (1280, 720):
        raise StepFailed(f"the window is {w}x{h}, expected 1280x720")
    # The splash's progress indicator moves; a still window means it has given way.
    img = s.wait_settled("the splash to give way to the home view", timeout=30)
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


STEPS = [
    ("first-start", step_first_start),
]


def run(args):
    s = Session(args)
    os.makedirs(s.logs, exist_ok=True)
    shutil.rmtree(s.renders, ignore_errors=True)
    os.makedirs(s.renders)
    s.scratch = tempfile.mkdtemp(prefix="mirvo-e2e-")
    s.home = os.path.join(s.scratch, "home")
    os.makedirs(s.home)
    s.ccache_dir = s.find_ccache_dir()
    s.today = datetime.date.today()
    failed = None
    try:
        s.start_display()
        for number, (name, fn) in enumerate(STEPS, start=1):
            shot = os.path.join(s.renders, f"{number:02d}-{name}.png")
            print(f"step {number} {name}: ...", flush=True)
            started = time.monotonic()
            try:
                fn(s)
            except (StepFailed, Deadline) as e:
                failed = (number, name, str(e), shot)
            finally:
                try:
                    s.screenshot(shot)
                except Exception as e:  # the screen may already be gone
                    print(f"  (no screenshot: {e})")
            if failed or name == args.until:
                break
            print(f"step {number} {name}: passed in {time.monotonic() - started:.1f} s; {shot}", flush=True)
        if not failed and not args.until:
            if s.app and s.app.poll() is None:
                s.close_program()
            record_timings(s)
    except (StepFailed, Deadline) as e:
        failed = (0, "harness", str(e), None)
    finally:
        # Nothing may interrupt the clean-up.
        signal.alarm(0)
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN)
        left = s.procs.end_all()
        shutil.rmtree(s.scratch, ignore_errors=True)
    if left:
        print(f"processes left behind: {', '.join(left)}")
        return 1
    if failed:
        number, name, reason, shot = failed
        print(f"FAILED step {number} {name}: {reason}" + (f"\n  screenshot: {shot}" if shot else ""))
        return 1
    print("all steps passed")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--tool", required=True, help="the e2e_workspace program")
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
    sys.exit(run(args))


if __name__ == "__main__":
    main()
