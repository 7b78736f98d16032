#!/usr/bin/python3
"""Pinned to the desktop, on a real X display with openbox and a tray.

Starts its own Xvfb with openbox, trayer (a tray in a panel) and an `xev`
window, then the program with `DesktopPinned` = 1 stored. It checks that the
window starts pinned and not active: kept below, out of the taskbar and pager,
at the pinned opacity, the lowest window of the stack; that a window raised
over it stays above it, also when the program's window is raised; that after
"show desktop" (`wmctrl -k on`) and a minimise request it is still viewable;
and that a click on its tray icon lets it go (the states gone, 0 stored, the
window active). A second start with the popover surface switched on checks
that the surface lies right above the main window, lets the pointer through
to the desktop over an empty day (a click there changes nothing and
activates nothing) and takes it over a control, whose click works.
Screenshots go to <build>/renders/e2e-pinned/.

Shares the harness of run_e2e.py (same display variable, same clean-up).
"""

import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_e2e  # noqa: E402
from run_e2e import Deadline, Session, StepFailed, wait_until  # noqa: E402

XEV_RECT = (100, 200, 300, 150)
# A day of the month grid, an empty part of the calendar for the desktop.
EMPTY_DAY = (300, 300)
PINNED_OPACITY = 153 * 0x01010101
SURFACE_TITLE = "Mirvo Calendar Popover"


class PinnedSession(Session):
    surface_switch = False

    def app_env(self):
        env = super().app_env()
        if self.surface_switch:
            env["MIRVO_POPOVER_SURFACE"] = "1"
        return env

    def find_window(self):
        if self.app.poll() is not None:
            raise StepFailed(f"the program exited with {self.app.returncode} before showing a window; see {self.app_log}")
        return self.window_named("^Mirvo Calendar$")

    def window_named(self, pattern):
        r = self.x("xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.app.pid), "--name", pattern,
                   check=False)
        ids = r.stdout.split()
        return ids[0] if r.returncode == 0 and ids else None

    def props(self, window):
        return self.x("xprop", "-id", window).stdout

    def opacity(self, window):
        line = next((l for l in self.props(window).splitlines() if l.startswith("_NET_WM_WINDOW_OPACITY")), "")
        return int(line.partition("=")[2]) if line else None

    def stacking(self):
        """The managed windows, bottom first, as decimal ids."""
        out = self.x("xprop", "-root", "_NET_CLIENT_LIST_STACKING").stdout
        return [str(int(v.strip(), 16)) for v in out.partition("#")[2].split(",") if v.strip()]

    def active(self):
        return self.x("xdotool", "getactivewindow", check=False).stdout.strip()

    def viewable_window(self, window):
        return "IsViewable" in self.x("xwininfo", "-id", window, check=False).stdout

    def stored_pinned(self):
        return (self.window_store() or {}).get("DesktopPinned")

    def store_pinned(self, value):
        folder = os.path.join(self.home, ".config", "MirvoCalendar")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "Window.json")
        doc = {}
        if os.path.isfile(path):
            with open(path) as f:
                doc = json.load(f)
        doc["DesktopPinned"] = {"number": value}
        with open(path, "w") as f:
            json.dump(doc, f)

    def tray_icon(self):
        """The program's icon window inside the tray: a small window of its process."""
        r = self.x("xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.app.pid), check=False)
        for window in r.stdout.split():
            info = self.x("xwininfo", "-id", window, check=False).stdout
            values = {}
            for line in info.splitlines():
                key, _, value = line.strip().partition(":")
                if key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                    values[key] = int(value)
            if len(values) == 4 and values["Width"] <= 64 and values["Height"] <= 64:
                return (values["Absolute upper-left X"] + values["Width"] // 2,
                        values["Absolute upper-left Y"] + values["Height"] // 2)
        return None

    def shot(self, name):
        path = os.path.join(self.renders, name + ".png")
        self.screenshot(path)
        print(f"  {path}", flush=True)


def expect_pinned(s, window):
    states = s.states(window)
    for want in ("_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"):
        if want not in states:
            raise StepFailed(f"the pinned window lacks {want}: {sorted(states)}")


def run(args):
    s = PinnedSession(args)
    run_e2e.prepare(s, "pinned")
    failed = None
    step = "display"
    try:
        s.start_display()
        s.procs.spawn("trayer", ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                                 "--height", "32", "--SetDockType", "true", "--expand", "true"],
                      s.base_env(), os.path.join(s.logs, "trayer.log"))
        wait_until("the tray", lambda: "window id" in s.x("xprop", "-root", "-notype", "_NET_SUPPORTING_WM_CHECK",
                                                          check=False).stdout and
                   s.x("xdotool", "search", "--class", "trayer", check=False).returncode == 0, 10)
        x, y, xw, xh = XEV_RECT
        s.procs.spawn("xev", ["xev", "-geometry", f"{xw}x{xh}+{x}+{y}", "-event", "button"], s.base_env(),
                      os.path.join(s.logs, "xev.log"))
        xev = wait_until("the xev window", lambda: (s.x("xdotool", "search", "--onlyvisible", "--name",
                                                          "^Event Tester$", check=False).stdout.split() or [None])[0],
                         15)

        step = "start pinned"
        s.store_pinned(1)
        s.start_program()
        window = s.window
        wait_until("the pinned states", lambda: expect_pinned(s, window) is None, 10, interval=0.3)
        opacity = s.opacity(window)
        if opacity != PINNED_OPACITY:
            raise StepFailed(f"the pinned window's opacity is {opacity}, not {PINNED_OPACITY}")
        if s.active() == window:
            raise StepFailed("the window started pinned took the focus")
        if s.stored_pinned() != 1:
            raise StepFailed(f"the start changed the stored pin to {s.stored_pinned()}")
        wait_until("the window at the bottom of the stack", lambda: s.stacking()[:1] == [window], 15)
        s.shot("01-pinned")
        print("step start pinned: passed", flush=True)

        step = "stays below"
        s.x("xdotool", "windowactivate", xev, check=False)
        s.x("xdotool", "windowraise", window, check=False)
        time.sleep(1.0)
        order = s.stacking()
        if order.index(window) != 0 or order.index(xev) < order.index(window):
            raise StepFailed(f"the stack after raising the window is {order} (window {window}, xev {xev})")
        print("step stays below: passed", flush=True)

        step = "show desktop"
        # Openbox hides every window but the desktop's while the desktop shows
        # (the hints exempt no other kind of window): the pinned one is back,
        # still pinned and at the bottom, when that ends.
        s.x("wmctrl", "-k", "on")
        time.sleep(1.0)
        s.shot("02-show-desktop")
        print(f"  while the desktop shows: {'viewable' if s.viewable_window(window) else 'hidden'}", flush=True)
        s.x("wmctrl", "-k", "off")
        wait_until("the window viewable after show desktop", lambda: s.viewable_window(window), 15)
        expect_pinned(s, window)
        wait_until("the window at the bottom of the stack", lambda: s.stacking()[:1] == [window], 15)
        s.x("xdotool", "windowminimize", window, check=False)
        time.sleep(1.0)
        wait_until("the window viewable after a minimise request", lambda: s.viewable_window(window), 15)
        print("step show desktop: passed", flush=True)

        step = "tray click"
        icon = wait_until("the tray icon", s.tray_icon, 10)
        s.x("xdotool", "mousemove", str(icon[0]), str(icon[1]))
        s.x("xdotool", "click", "1")
        wait_until("the pinned states gone",
                   lambda: not ({"_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR"} & s.states(window)), 10,
                   interval=0.3)
        if s.opacity(window) is not None:
            raise StepFailed(f"the unpinned window keeps the opacity {s.opacity(window)}")
        wait_until("0 stored", lambda: s.stored_pinned() == 0, 15)
        wait_until("the window active", lambda: s.active() == window, 15)
        if s.tray_icon() is not None:
            raise StepFailed("the tray icon stays after unpinning")
        s.shot("03-unpinned")
        s.alt_f4()
        s.wait_exit("Alt+F4")
        print("step tray click: passed", flush=True)

        step = "surface"
        s.surface_switch = True
        s.store_pinned(1)
        s.start_program()
        window = s.window
        surface = wait_until("the popover surface", lambda: s.window_named(f"^{SURFACE_TITLE}$"), 20)
        wait_until("the pinned states", lambda: expect_pinned(s, window) is None, 10, interval=0.3)

        def surface_right_above():
            order = s.stacking()
            return window in order and surface in order and order.index(surface) == order.index(window) + 1
        wait_until("the surface right above the main window", surface_right_above, 15)
        if s.opacity(surface) != PINNED_OPACITY:
            raise StepFailed(f"the surface's opacity is {s.opacity(surface)}")
        s.x("xdotool", "windowactivate", xev, check=False)
        time.sleep(1.0)
        if not surface_right_above() or s.stacking()[0] != window:
            raise StepFailed(f"after activating xev the stack is {s.stacking()}")
        s.shot("04-surface")
        print("step surface: passed", flush=True)

        step = "routing"
        # Resting on an empty day, the pointer goes through the surface to the
        # desktop: a click there leaves the calendar as it is and inactive.
        takes_pointer = lambda: run_e2e.shape_rectangles(run_e2e.DISPLAY, int(surface), run_e2e.SHAPE_INPUT) != []
        s.x("xdotool", "mousemove", *map(str, EMPTY_DAY))
        wait_until("the surface to let the pointer through over an empty day", lambda: not takes_pointer(), 10)
        before = s.grab((0, 0) + run_e2e.SCREEN)
        s.x("xdotool", "click", "1")
        time.sleep(1.0)
        if s.active() in (window, surface):
            raise StepFailed("a click on an empty day activated the pinned calendar")
        box = run_e2e.Session.changed_box(before, s.grab((0, 0) + run_e2e.SCREEN))
        if box and box[2] * box[3] > 400:
            raise StepFailed(f"a click on an empty day changed the calendar around {box}")
        # Over a control it takes the pointer, and the click reaches the control.
        band = (10, 10, 1280, 84)
        year = s.find_words(before, "Year", band)
        if not year:
            raise StepFailed('no "Year" in the toolbar')
        s.x("xdotool", "mousemove", str(int(year[0] + year[2] / 2)), str(int(year[1] + year[3] / 2)))
        wait_until("the surface to take the pointer over the view switcher", takes_pointer, 10)
        s.x("xdotool", "click", "1")
        wait_until("the year view", lambda: (lambda b: b and b[2] * b[3] > 200000)(
            run_e2e.Session.changed_box(before, s.grab((0, 0) + run_e2e.SCREEN))), 10, interval=0.3)
        s.shot("05-routing")
        print("step routing: passed", flush=True)

        step = "close"
        icon = wait_until("the tray icon", s.tray_icon, 10)
        s.x("xdotool", "mousemove", str(icon[0]), str(icon[1]))
        s.x("xdotool", "click", "1")
        wait_until("0 stored", lambda: s.stored_pinned() == 0, 15)
        wait_until("the program active", lambda: s.active() in (window, surface), 15)
        s.alt_f4()
        s.wait_exit("Alt+F4")
        print("step close: passed", flush=True)
    except (StepFailed, Deadline) as e:
        failed = (step, str(e))
    except Exception as e:  # a tool that hung or broke fails the step too
        failed = (step, f"{type(e).__name__}: {e}")
    finally:
        code = run_e2e.finish(s, failed, lambda: s.shot("failed"))
    return code


if __name__ == "__main__":
    run_e2e.main(run)
