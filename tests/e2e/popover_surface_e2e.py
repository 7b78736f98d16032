#!/usr/bin/python3
"""Popovers beyond the window, on a real X display with two monitors.

Starts its own Xvfb (3840x1080, split into two monitors by `xrandr
--setmonitor`) with openbox, an `xev` window that the program's window will
lie above, and the program with the popover surface switched on. It opens the
event editor from the month grid and checks that the surface window is what
the host promises (class, title, owner, no taskbar entry, the work areas of the
monitors the window touches), that its shape is the main area joined with the
body and arrow of the layout the application was sent, that a click in the
body beyond the main window reaches the panel and a click beside the body
reaches the window below, which takes the foreground and so dismisses the
editor; and that the window moves by its caption and sizes by its edge, both
drawn over by the surface, and minimises and comes back with it. Screenshots go to <build>/renders/e2e-popover/.

Shares the harness of run_e2e.py (same display variable, same clean-up).
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_e2e  # noqa: E402
from run_e2e import Deadline, Session, StepFailed, shape_rectangles, wait_until  # noqa: E402

MONITOR = (1920, 1080)
run_e2e.SCREEN = (2 * MONITOR[0], MONITOR[1])
MAIN_SIZE = (1280, 480)  # small enough for the 720-high editor to reach below it
XEV_RECT = (100, 600, 300, 150)
SURFACE_TITLE = "Mirvo Calendar Popover"
SURFACE_CLASS = "MirvoCalendarPopoverSurface"
LAYOUT_LINE = re.compile(r"host-event popover-layout id=(\d+) body=([-\d.,]+) frame=([-\d.,]+)"
                         r"(?: edge=(\w+) tip=([-\d.,]+))?")


def nearest(v):
    # Halves away from zero, as the host rounds.
    return int(v + 0.5) if v >= 0 else -int(-v + 0.5)


class PopoverSession(Session):
    def app_env(self):
        env = super().app_env()
        env.update({"MIRVO_POPOVER_SURFACE": "1", "MIRVO_HOST_EVENT_REPORT": "1"})
        return env

    def find_window(self):
        if self.app.poll() is not None:
            raise StepFailed(f"the program exited with {self.app.returncode} before showing a window; see {self.app_log}")
        return self.window_named("^Mirvo Calendar$")

    def window_named(self, pattern):
        r = self.x("xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.app.pid), "--name", pattern, check=False)
        ids = r.stdout.split()
        return ids[0] if r.returncode == 0 and ids else None

    def geometry_of(self, window):
        values = {}
        for line in self.x("xwininfo", "-id", window).stdout.splitlines():
            key, _, value = line.strip().partition(":")
            if key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                values[key] = int(value)
        return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"])

    def viewable_window(self, window):
        return "IsViewable" in self.x("xwininfo", "-id", window, check=False).stdout

    def press(self, x, y, repeat=1):
        self.x("xdotool", "mousemove", str(int(round(x))), str(int(round(y))))
        self.x("xdotool", "click", "--repeat", str(repeat), "--delay", "120", "1")

    def layouts(self):
        with open(self.app_log, errors="replace") as f:
            return LAYOUT_LINE.findall(f.read())

    def screen(self):
        return self.grab((0, 0) + run_e2e.SCREEN)

    def shot(self, name):
        path = os.path.join(self.renders, name + ".png")
        self.screenshot(path)
        print(f"  {path}", flush=True)


def floats(text):
    return [float(v) for v in text.split(",")]


def expected_mask(size, main, body, edge, tip):
    """Main area, rounded body and arrow, in surface pixels, drawn the way the
    host builds its shape."""
    from PIL import Image, ImageDraw
    mask = Image.new("1", size, 0)
    draw = ImageDraw.Draw(mask)
    draw.rectangle((main[0], main[1], main[0] + main[2] - 1, main[1] + main[3] - 1), fill=1)
    x, y, w, h = body
    left, top, right, bottom = nearest(x), nearest(y), nearest(x + w), nearest(y + h)
    draw.rounded_rectangle((left, top, right - 1, bottom - 1), radius=12, fill=1)
    if edge:
        inset, half = min(26, (h if edge in ("left", "right") else w) / 2), 14
        if edge in ("left", "right"):
            base = x if edge == "left" else x + w
            centre = min(max(tip[1], y + inset), y + h - inset)
            corners = [tip, (base, centre - half), (base, centre + half)]
        else:
            base = y if edge == "up" else y + h
            centre = min(max(tip[0], x + inset), x + w - inset)
            corners = [tip, (centre - half, base), (centre + half, base)]
        draw.polygon([(nearest(a), nearest(b)) for a, b in corners], fill=1)
    return mask, (left, top, right, bottom)


def check_shape(s, surface, layout):
    """The surface's shape is the main area joined with the popover's body and
    arrow: exact away from the body's round corners and the arrow's slanted
    sides, where two rasterisations may differ by a pixel."""
    from PIL import Image, ImageChops, ImageDraw
    sx, sy, sw, sh = s.geometry_of(surface)
    mx, my, mw, mh = s.geometry_of(s.window)
    main = (mx - sx, my - sy, mw, mh)
    _, body, frame, edge, tip = layout
    body, tip = floats(body), (floats(tip) if tip else None)
    want, (left, top, right, bottom) = expected_mask((sw, sh), main, body, edge, tip)
    got = Image.new("1", (sw, sh), 0)
    draw = ImageDraw.Draw(got)
    rects = shape_rectangles(run_e2e.DISPLAY, int(surface))
    for x, y, w, h in rects:
        draw.rectangle((x, y, x + w - 1, y + h - 1), fill=1)
    diff = ImageChops.logical_xor(got, want)
    # Where the two rasterisations may differ: the corner squares and the arrow's box.
    lenient = Image.new("1", (sw, sh), 0)
    soft = ImageDraw.Draw(lenient)
    for cx, cy in ((left, top), (right - 12, top), (left, bottom - 12), (right - 12, bottom - 12)):
        soft.rectangle((cx - 1, cy - 1, cx + 13, cy + 13), fill=1)
    fx, fy, fw, fh = floats(frame)
    if edge:
        if edge in ("left", "right"):
            ax0, ax1 = (fx, left) if edge == "left" else (right, fx + fw)
            soft.rectangle((nearest(ax0) - 1, nearest(tip[1]) - 46, nearest(ax1) + 1, nearest(tip[1]) + 46), fill=1)
        else:
            ay0, ay1 = (fy, top) if edge == "up" else (bottom, fy + fh)
            soft.rectangle((nearest(tip[0]) - 46, nearest(ay0) - 1, nearest(tip[0]) + 46, nearest(ay1) + 1), fill=1)
    strict = ImageChops.logical_and(diff, ImageChops.invert(lenient.convert("L")).convert("1"))
    if strict.getbbox():
        raise StepFailed(f"the surface's shape differs from the main area and the popover's body at {strict.getbbox()}"
                         f" (surface {sx},{sy} {sw}x{sh}, body {body}, main {main})")
    soft_diff = sum(1 for v in diff.getdata() if v)
    if soft_diff > 4 * 12 + 2 * 40:
        raise StepFailed(f"the shape's round corners and arrow differ from the layout's in {soft_diff} pixels")
    print(f"  shape: {len(rects)} rectangles, main {main}, "
          f"body {body}, edge {edge or '-'}; {soft_diff} pixels differ at corners and arrow", flush=True)
    return sx, sy, body


def settled_shape(s, surface, layout, timeout=15):
    """check_shape, again until it passes or `timeout` runs out."""
    limit = time.monotonic() + timeout
    while True:
        try:
            return check_shape(s, surface, layout)
        except StepFailed:
            if time.monotonic() >= limit:
                raise
            time.sleep(0.3)


def open_editor(s, cell):
    """Selects the day and double-clicks it; the layout the editor got."""
    count = len(s.layouts())
    s.wait_settled("the month to be still")
    s.press(*cell)
    time.sleep(0.6)
    for attempt in range(1, 4):
        s.press(*cell, repeat=2)
        try:
            layout = wait_until("the editor's layout",
                                lambda: s.layouts()[-1] if len(s.layouts()) > count else None, 15)
            break
        except StepFailed:
            if attempt == 3:
                raise
    print(f"  the editor opened on double-click {attempt}", flush=True)
    return layout


def xev_presses(s):
    with open(s.xev_log, errors="replace") as f:
        return f.read().count("ButtonPress")


def twice(gesture, settle):
    """Does `gesture` and waits by `settle`; once more if that wait timed out.
    Under Xvfb the manager now and then does not take a synthetic gesture
    (about one run in five); a gesture that never takes still fails."""
    gesture()
    try:
        settle()
    except StepFailed as e:
        print(f"  again, as the first try was not taken: {e}", flush=True)
        gesture()
        settle()


def run(args):
    s = PopoverSession(args)
    run_e2e.prepare(s, "popover")
    failed = None
    step = "display"
    try:
        s.start_display()
        w, h = MONITOR
        s.x("xrandr", "--setmonitor", "A", f"{w}/508x{h}/286+0+0", "screen")
        s.x("xrandr", "--setmonitor", "B", f"{w}/508x{h}/286+{w}+0", "none")
        monitors = s.x("xrandr", "--listmonitors").stdout
        if "Monitors: 2" not in monitors:
            raise StepFailed(f"two monitors were asked for, the server has: {monitors}")
        # A window of another program, below the program's once that opens.
        s.xev_log = os.path.join(s.logs, "xev.log")
        x, y, xw, xh = XEV_RECT
        s.procs.spawn("xev", ["xev", "-geometry", f"{xw}x{xh}+{x}+{y}", "-event", "button"], s.base_env(), s.xev_log)
        wait_until("the xev window",
                   lambda: s.x("xdotool", "search", "--onlyvisible", "--name", "^Event Tester$", check=False).returncode == 0, 15)

        step = "surface"
        s.start_program()
        s.x("xdotool", "windowsize", s.window, *map(str, MAIN_SIZE))
        s.x("xdotool", "windowmove", s.window, "10", "10")
        surface = wait_until("the popover surface", lambda: s.window_named(f"^{SURFACE_TITLE}$"), 20)
        props = s.x("xprop", "-id", surface).stdout
        for want in (f'WM_CLASS(STRING) = "{SURFACE_CLASS}"', "_NET_WM_STATE_SKIP_TASKBAR",
                     f"WM_TRANSIENT_FOR(WINDOW): window id # {hex(int(s.window))}"):
            if want not in props:
                raise StepFailed(f"the surface lacks {want!r}: {props}")
        for main_x, surface_rect in ((10, (0, 0, w, h)), (1200, (0, 0, 2 * w, h)), (10, (0, 0, w, h))):
            s.x("xdotool", "windowmove", s.window, str(main_x), "10")
            wait_until(f"the surface over {surface_rect} with the window at x {main_x}",
                       lambda: s.geometry_of(surface) == surface_rect, 10)
        wait_until("the window's size", lambda: s.geometry_of(s.window) == (10, 10) + MAIN_SIZE, 10)
        s.shot("01-surface")
        print("step surface: passed", flush=True)

        step = "window"
        # By hand: the caption, drawn on the surface, moves the window, and the
        # surface follows it onto the second monitor; the edge it covers sizes it.
        s.wait_settled("the month to be still")
        main_w, main_h = MAIN_SIZE
        for (x0, y0), (dx, dy), surface_rect in (((10, 10), (120, 80), (0, 0, w, h)),
                                                 ((130, 90), (1100, 0), (0, 0, 2 * w, h))):
            # The manager moves the window by what the pointer travels once it took over.
            run_e2e.drag(s, (x0 + 300, y0 + 14), (x0 + 306 + dx, y0 + 14 + dy))
            moved = (x0 + dx, y0 + dy, main_w, main_h)
            wait_until(f"the window at {moved} after a caption drag",
                       lambda: run_e2e.near(s.geometry_of(s.window), moved), 15)
            wait_until(f"the surface over {surface_rect}", lambda: s.geometry_of(surface) == surface_rect, 15)
            mx, my, _, _ = s.geometry_of(s.window)
            wait_until("the shape to follow the window",
                       lambda: shape_rectangles(run_e2e.DISPLAY, int(surface)) == [(mx, my, main_w, main_h)], 15)
        mx, my, _, _ = s.geometry_of(s.window)
        # The manager sizes from where it took the pointer over, which a loaded
        # machine makes later than the press: the right edge grows, the rest stays.
        def sized_by_its_edge():
            x, y, width, height = s.geometry_of(s.window)
            return run_e2e.near((x, y, height), (mx, my, main_h)) and width >= main_w + 75
        twice(lambda: run_e2e.drag(s, (mx + main_w - 2, my + main_h // 2), (mx + main_w + 148, my + main_h // 2)),
              lambda: wait_until("the window to follow the edge drag", sized_by_its_edge, 15))
        s.shot("02-window")
        s.x("xdotool", "windowsize", s.window, *map(str, MAIN_SIZE))
        s.x("xdotool", "windowmove", s.window, "10", "10")
        wait_until("the window back in its place", lambda: s.geometry_of(s.window) == (10, 10) + MAIN_SIZE, 10)
        wait_until("the surface back on the first monitor", lambda: s.geometry_of(surface) == (0, 0, w, h), 15)
        # The minimise button hides the surface with the window; back, both show.
        # A hand would not press it while the window still takes its new size.
        s.wait_settled("the window to be still in its place")
        s.press(10 + main_w - run_e2e.CAPTION_BUTTON_WIDTH * 5 // 2, 10 + run_e2e.CAPTION_HEIGHT // 2)
        try:
            wait_until("the window and the surface to be hidden",
                       lambda: not s.viewable() and not s.viewable_window(surface), 15)
        except StepFailed as e:
            shown = lambda mapped: "mapped" if mapped else "hidden"
            raise StepFailed(f"{e}: the window {shown(s.viewable())}, the surface {shown(s.viewable_window(surface))}")
        s.x("xdotool", "windowactivate", s.window, check=False)
        wait_until("the window and the surface to be back", lambda: s.viewable() and s.viewable_window(surface), 15)
        # Shown again, the surface is still out of the taskbar and the pager.
        skips = {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}
        wait_until("the surface back out of the taskbar", lambda: skips <= s.states(surface), 10)
        print("step window: passed", flush=True)

        step = "panel"
        cell = (200, 250)  # a day of the month grid's fourth row
        layout = open_editor(s, cell)
        if s.x("xdotool", "getactivewindow").stdout.strip() not in (s.window, surface):
            raise StepFailed("the program lost the focus when the panel opened")
        time.sleep(0.8)
        s.shot("03-panel")
        sx, sy, body = settled_shape(s, surface, layout)
        bx, by, bw, bh = body[0] + sx, body[1] + sy, body[2], body[3]
        if by + bh < 10 + MAIN_SIZE[1] + 100:
            raise StepFailed(f"the editor ({bx},{by} {bw}x{bh}) does not reach beyond the window")
        print("step panel: passed", flush=True)

        step = "typing"
        s.type_text("Lunch")
        panel = (int(bx), int(by), int(bw), int(bh))
        wait_until('"Lunch" in the editor', lambda: s.find_words(s.screen(), "Lunch", panel), 15, interval=0.3)
        print("step typing: passed", flush=True)

        step = "click in the body"
        # The editor's close button, on its bottom bar below the main window.
        before = xev_presses(s)
        s.press(bx + bw * 0.69, by + bh - 28)
        wait_until('"Discard changes?"', lambda: s.find_words(s.screen(), "Discard changes?", panel), 10,
                   interval=0.3)
        if xev_presses(s) != before:
            raise StepFailed("the click in the editor's body reached the window below")
        s.shot("04-discard")
        def confirm_button():
            # Light words on a dark button, right of "Cancel".
            cancel = s.find_words(s.screen(), "Cancel", panel)
            if not cancel:
                return None
            strip = (cancel[0] + cancel[2], cancel[1] - 15, panel[0] + panel[2] - cancel[0] - cancel[2], cancel[3] + 30)
            words = s.ocr_words(s.screen(), strip, light_on_dark=True)
            return next((b for w, b, _ in words if w.lower().startswith("confirm")), None)
        box = wait_until('"Confirm"', confirm_button, 10, interval=0.3)
        s.press(box[0] + box[2] / 2, box[1] + box[3] / 2)
        main_only = [(10 - sx, 10 - sy) + MAIN_SIZE]
        wait_until("the shape to be the main area alone",
                   lambda: shape_rectangles(run_e2e.DISPLAY, int(surface)) == main_only, 10, interval=0.3)
        print("step click in the body: passed", flush=True)

        step = "click beside the body"
        layout = open_editor(s, cell)
        sx, sy, body = settled_shape(s, surface, layout)
        xev = s.geometry_of(s.x("xdotool", "search", "--onlyvisible", "--name", "^Event Tester$").stdout.split()[0])
        target = (xev[0] + 20, xev[1] + xev[3] - 20)
        if body[0] + sx <= target[0] <= body[0] + sx + body[2] or target[1] <= 10 + MAIN_SIZE[1]:
            raise StepFailed(f"the point {target} beside the editor is not beside it")
        before = xev_presses(s)
        s.press(*target)
        wait_until("xev to see the click beside the editor", lambda: xev_presses(s) > before, 10, interval=0.2)
        # The program lost the foreground: the editor is asked to go.
        wait_until("the editor to be dismissed on deactivation",
                   lambda: shape_rectangles(run_e2e.DISPLAY, int(surface)) == main_only, 10, interval=0.3)
        s.shot("05-beside")
        print("step click beside the body: passed", flush=True)

        step = "close"
        # Alt+F4 on the program's window, which the surface lies over.
        s.press(700, 300)
        wait_until("the program to take the foreground",
                   lambda: s.x("xdotool", "getactivewindow", check=False).stdout.strip() in (s.window, surface), 15)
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
