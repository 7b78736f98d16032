#!/usr/bin/python3
"""A new user's first hour with the desktop workspace, on a real X display.

Its own Xvfb (1920x1080) with openbox, a private session bus (dbus-daemon
--session) with a notification service of our own (e2e_fake_notifications:
it logs each Notify and presses a toast's action when asked), an empty HOME,
TZ Europe/Berlin (New York near Berlin's midnight), English; the program started with the README's run command
and driven with xdotool only. Targets come from the window's geometry and the
shell's width function (e2e_workspace shell). After each step a screenshot
goes to <build>/renders/e2e/first-hour/NN-name.png; the first mismatch fails
the run, naming the step, what was expected and the screenshot.

With the memo column open (a first start opens it), Escape goes back in the
tool panel before it hides the year view: step 03 presses it twice.

Shares the harness of run_e2e.py (display, process groups, clean-up).
"""

import argparse
import datetime
import json
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_e2e  # noqa: E402
from run_e2e import (CAPTION_BUTTON_WIDTH, CAPTION_HEIGHT, SCREEN, Deadline, Session, StepFailed,  # noqa: E402
                     drag, near, wait_until)

TOOL_WIDTH = 320
INSPECTOR_WIDTH = 288
CLOSE_HOVERED = (0xC4, 0x2B, 0x1C)
OVERALL_LIMIT_S = 290
CALL = "Call"
# How far ahead the reminder of "Call" comes due: settings (step 07) run meanwhile.
REMINDER_LEAD_MIN = 2


def rect_centre(r):
    return (r[0] + r[2] / 2, r[1] + r[3] / 2)


class FirstHourSession(Session):
    def app_env(self):
        env = super().app_env()
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        return env

    def bus_env(self):
        return {**self.base_env(), "DBUS_SESSION_BUS_ADDRESS": self.bus_address}

    # ---- the private session bus and its notification service

    def start_bus(self):
        socket = os.path.join(self.scratch, "bus")
        self.bus_address = f"unix:path={socket}"
        self.procs.spawn("dbus-daemon", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                         f"--address={self.bus_address}"],
                         self.base_env(), os.path.join(self.logs, "dbus-daemon.log"))
        wait_until("the session bus", lambda: os.path.exists(socket), 10)
        self.notify_log = os.path.join(self.logs, "notifications.jsonl")
        self.procs.spawn("notifications", [self.args.notifications, self.notify_log], self.bus_env(),
                         os.path.join(self.logs, "notifications.log"))
        wait_until("the notification service on the bus", lambda: "true" in self.bus_call(
            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.Notifications",
            dest="org.freedesktop.DBus"), 10)

    def bus_call(self, path, method, *args, dest="org.freedesktop.Notifications"):
        r = subprocess.run(["dbus-send", "--session", "--print-reply", f"--dest={dest}", path, method, *args],
                           env=self.bus_env(), capture_output=True, text=True, timeout=10)
        return r.stdout if r.returncode == 0 else ""

    def notifications(self):
        if not os.path.isfile(self.notify_log):
            return []
        with open(self.notify_log) as f:
            return [json.loads(line) for line in f if line.strip()]

    def invoke(self, toast_id, key):
        """Presses the toast's action as the desktop would; false when the toast did not offer it."""
        out = self.bus_call("/control", "org.mirvo.tests.FakeNotifications.Invoke", f"uint32:{toast_id}",
                            f"string:{key}")
        return "boolean true" in out

    # ---- the program, started as a new user starts it (nothing stored)

    def x(self, *argv, check=True, timeout=10):
        r = super().x(*argv, check=False, timeout=timeout)
        if check and r.returncode != 0:
            raise StepFailed(f"{argv[0]} failed: {r.stderr.strip()}")
        return r

    def start_program(self):
        self.runs = getattr(self, "runs", 0) + 1
        self.app_log = os.path.join(self.logs, f"program-{self.runs}.log")
        self.app = self.procs.spawn("program", [os.path.join(self.source, "scripts", "setup.sh"), "run"],
                                    self.app_env(), self.app_log)
        self.window = wait_until("the program's window", self.find_window, 120, interval=0.2)
        self.place_window()

    def expansion(self):
        panes = self.stored_panes() or {}
        return TOOL_WIDTH if panes.get("tool") else 0

    def shell_at(self, expansion=None):
        _, _, w, h = self.frame
        return self.tool("shell", str(w), str(h), str(self.expansion() if expansion is None else expansion))

    def settings(self):
        return (self.stored() or {}).get("settings", {})

    def screen_rect(self, r):
        """A rectangle of the shell (window coordinates) in client coordinates."""
        return (r[0], r[1] - CAPTION_HEIGHT, r[2], r[3])

    def words_in(self, rect, img=None, **kw):
        img = img or self.grab_window()
        return " ".join(w for w, _, _ in self.ocr_words(img, rect, **kw))

    def wait_words(self, phrase, what, rect=None, timeout=10, img_fn=None):
        return wait_until(what, lambda: self.find_words((img_fn or self.grab_window)(), phrase, rect), timeout,
                          interval=0.3)

    def wait_frame(self, what, want, timeout=5, tolerance=3):
        return wait_until(what, lambda: (lambda f: f if f and near(f, want, tolerance) else None)(self.window_geometry()),
                          timeout)


# ---- what the steps read


def switcher_segments(s, shell):
    """The four segments' rectangles (day, week, month, year) in client coordinates."""
    x, y, w, h = s.screen_rect(shell["switcher"])
    seg = (w - 6) / 4
    return {name: (x + 3 + i * seg + 1, y + 3, seg - 2, h - 6)
            for i, name in enumerate(("day", "week", "month", "year"))}


def selected_segment(s, img, shell):
    """The segment filled unlike the track: the one whose middle differs most
    from the track's colour between the segments."""
    segs = switcher_segments(s, shell)
    x, y, w, h = s.screen_rect(shell["switcher"])
    track = img.getpixel((int(x + 2), int(y + h / 2)))

    def distance(name):
        sx, sy, sw, sh = segs[name]
        px = img.getpixel((int(sx + 3), int(sy + sh / 2)))
        return sum(abs(a - b) for a, b in zip(px, track))
    scores = {name: distance(name) for name in segs}
    best = max(scores, key=scores.get)
    return best if scores[best] >= 6 and sorted(scores.values())[-2] < 6 else None


def navigation_parts(s, shell):
    """Previous year, previous month, title, next month, next year: client rectangles."""
    x, y, w, h = s.screen_rect(shell["navigation"])
    b, g = (32, 2) if w < 200 else (36, 4)
    return {
        "previousYear": (x, y, b, h),
        "previousMonth": (x + b + g, y, b, h),
        "title": (x + 2 * b + g, y, w - 4 * b - 2 * g, h),
        "nextMonth": (x + w - 2 * b - g, y, b, h),
        "nextYear": (x + w - b, y, b, h),
    }


def month_title(date):
    return f"{date:%B} {date.year}"


def read_title(s, shell):
    return s.ocr_line(s.grab_window(), navigation_parts(s, shell)["title"], scale=3)


def wait_title(s, shell, date, what):
    want = month_title(date).lower().replace(" ", "")
    return wait_until(what, lambda: want in read_title(s, shell).lower().replace(" ", ""), 10, interval=0.3)


def rail_rect(s, shell):
    return s.screen_rect(shell["sidebar"])


def rail_button(s, shell, index=None, from_bottom=None):
    """The middle of a rail button: `index` in the top column (0 memo, then
    search, AI, sync, the configured items, more), `from_bottom` counting the
    settings (0), calendars (1) and appearance (2) buttons up from the end."""
    x, y, w, h = rail_rect(s, shell)
    if index == 0:
        return (x + w / 2, y + 12 + 18)
    if index is not None:
        return (x + w / 2, y + 12 + 36 + 3 + 13 + (index - 1) * 46 + 3 + 20)
    return (x + w / 2, y + h - 16 - 3 - 20 - from_bottom * 46)


def more_index(s):
    from_settings = s.settings().get("customToolbarConfiguration") or {}
    items = from_settings.get("items", [])
    split = from_settings.get("splitIndex", 7)
    fixed = {"settings", "addEvent", "search", "memo", "ai", "today", "dayView", "weekView", "monthView",
             "yearView", "calendarVisibility"}
    visible = items[:split] if len(items) > split + 1 else items
    configured = [i for i in dict.fromkeys(visible) if i not in fixed]
    return 1 + 3 + len(configured)


def luminance(rgb):
    r, g, b = rgb
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def mean_luminance(img, rect):
    x, y, w, h = (int(round(v)) for v in rect)
    region = img.crop((x, y, x + w, y + h)).convert("L")
    hist = region.histogram()
    total = sum(hist)
    return sum(i * n for i, n in enumerate(hist)) / total if total else 0


# ---- steps


def step_first_start(s):
    s.start_program()
    img = s.wait_settled("the first month to be still", timeout=40)
    x, y, w, h = s.frame
    # Our own caption: the window manager frames nothing.
    if any(s.frame_extents()):
        raise StepFailed(f"the window manager framed the window: {s.frame_extents()}")
    if w != 1280:
        raise StepFailed(f"the window is {w} wide after the first start, expected 1280")
    panes = wait_until("the panes to be stored", s.stored_panes, 15)
    if panes != {"inspectorOpen": True, "tool": "memo"}:
        raise StepFailed(f"stored panes {panes}, expected {{'inspectorOpen': True, 'tool': 'memo'}}")
    words = s.words_in(None, img).lower()
    if "welcome" in words:
        raise StepFailed(f"a welcome page shows: {words!r}")
    shell = s.shell_at(TOOL_WIDTH)
    s.first_shell = shell
    # The memo column left of the month, the inspector right of it.
    tool = s.screen_rect(shell["toolPanel"])
    if abs(tool[2] - TOOL_WIDTH) > 1 or abs(shell["inspector"] - INSPECTOR_WIDTH) > 1:
        raise StepFailed(f"the shell gives the tool column {tool[2]} and the inspector {shell['inspector']}")
    memo = s.find_words(img, "Memo", tool)
    if not memo:
        raise StepFailed(f"no memo column at {tool}: it reads {s.words_in(tool, img)!r}")
    content = s.screen_rect(shell["contentRect"])
    header = s.words_in((content[0], content[1], content[2], 40), img)
    if "Mon" not in header and "Tue" not in header:
        raise StepFailed(f"the month's weekday header is not in the content at {content}: {header!r}")
    inspector = s.screen_rect(shell["inspectorRect"])
    if mean_luminance(img, inspector) < 100 or not s.words_in(inspector, img):
        raise StepFailed(f"no inspector at {inspector}")
    # Today's month in the title, "Month" selected.
    wait_title(s, shell, s.today, f"the title {month_title(s.today)!r}")
    if selected_segment(s, img, shell) != "month":
        raise StepFailed(f"the switcher's selected segment is {selected_segment(s, img, shell)!r}, not month")
    # Our own caption: the close button turns red under the pointer.
    cx, cy = x + w - CAPTION_BUTTON_WIDTH // 2, y + CAPTION_HEIGHT // 2
    s.x("xdotool", "mousemove", str(cx), str(cy))
    red = wait_until("the close button to turn red under the pointer",
                     lambda: s.count_colour(s.grab((x + w - CAPTION_BUTTON_WIDTH, y, CAPTION_BUTTON_WIDTH,
                                                    CAPTION_HEIGHT)), (0, 0, CAPTION_BUTTON_WIDTH, CAPTION_HEIGHT),
                                            CLOSE_HOVERED, tolerance=6) > CAPTION_BUTTON_WIDTH * CAPTION_HEIGHT // 2,
                     5)
    s.x("xdotool", "mousemove", str(x + w // 2), str(y + h // 2))
    return red


def step_window(s):
    s.wait_settled("the window to be still")
    x0, y0, w0, h0 = s.frame
    # A drag on the title band: the manager moves the window by the pointer's travel after taking over.
    drag(s, (x0 + 400, y0 + 14), (x0 + 526, y0 + 94))
    s.wait_frame("the window to follow the title band drag", (x0 + 120, y0 + 80, w0, h0))
    s.place_window()
    x, y, w, h = s.frame
    # A double click on the band maximises with the wide switcher, another restores.
    s.x("xdotool", "mousemove", str(x + 400), str(y + 14))
    s.x("xdotool", "click", "--repeat", "2", "--delay", "120", "1")
    wait_until("the window to be maximised", lambda: s.window_geometry() == (0, 0, *SCREEN), 5)
    s.place_window()
    check_switcher_width(s, 238)
    s.x("xdotool", "mousemove", "400", "14")
    s.x("xdotool", "click", "--repeat", "2", "--delay", "120", "1")
    wait_until("the window to be restored", lambda: s.window_geometry() == (x, y, w, h), 5)
    s.place_window()
    # The maximise button does the same.
    maximise = (x + w - CAPTION_BUTTON_WIDTH * 3 // 2, y + CAPTION_HEIGHT // 2)
    s.x("xdotool", "mousemove", *map(str, maximise))
    s.x("xdotool", "click", "1")
    wait_until("the maximise button to maximise", lambda: s.window_geometry() == (0, 0, *SCREEN), 5)
    s.place_window()
    check_switcher_width(s, 238)
    s.x("xdotool", "mousemove", str(SCREEN[0] - CAPTION_BUTTON_WIDTH * 3 // 2), str(CAPTION_HEIGHT // 2))
    s.x("xdotool", "click", "1")
    wait_until("the maximise button to restore", lambda: s.window_geometry() == (x, y, w, h), 5)
    s.place_window()
    check_switcher_width(s, 174)
    # Minimise, then restored by the window manager.
    s.x("xdotool", "mousemove", str(x + w - CAPTION_BUTTON_WIDTH * 5 // 2), str(y + CAPTION_HEIGHT // 2))
    s.x("xdotool", "click", "1")
    wait_until("the window to be minimised", lambda: not s.viewable(), 5)
    s.x("xdotool", "windowactivate", s.window, check=False)
    wait_until("the manager to restore the window", lambda: s.viewable() and s.window_geometry() == (x, y, w, h), 5)
    # An edge drag resizes; the size is kept.
    drag(s, (x + w - 2, y + h // 2), (x + w + 148, y + h // 2))
    s.wait_frame("the window to follow the edge drag", (x, y, w + 150, h))
    s.place_window()
    wait_until("the new size to be kept", lambda: (lambda l: l and l[:2] == tuple(s.frame[2:]))(s.stored_layout()), 5)
    s.x("xdotool", "mousemove", str(s.frame[0] + s.frame[2] // 2), str(s.frame[1] + s.frame[3] - 60))
    s.wait_settled("the wider window to be still")


def check_switcher_width(s, want):
    """The switcher's track, in the surface-container colour, spans `want` at the shell's place for it."""
    img = s.wait_settled("the window to be still at its new size")
    shell = s.shell_at()
    sx, sy, sw, sh = s.screen_rect(shell["switcher"])
    if abs(sw - want) > 1:
        raise StepFailed(f"the shell gives a {sw} wide switcher, expected {want}")
    row = int(sy + sh / 2)
    track = img.getpixel((int(sx + sw / 2), row))
    left = next((px for px in range(int(sx) - 20, int(sx + sw)) if img.getpixel((px, row)) == track), None)
    right = next((px for px in range(int(sx + sw) + 20, int(sx), -1) if img.getpixel((px, row)) == track), None)
    if left is None or right is None or abs((right - left + 1) - want) > 4:
        raise StepFailed(f"the switcher's track spans {left}..{right} on screen, expected {want} wide at {sx:.0f}")


def click_segment(s, name):
    shell = s.shell_at()
    s.click(*rect_centre(switcher_segments(s, shell)[name]))
    wait_until(f"the {name} segment to be selected",
               lambda: selected_segment(s, s.grab_window(), shell) == name, 10, interval=0.2)


def step_views(s):
    for name, view in (("day", "day"), ("week", "week"), ("month", "month")):
        click_segment(s, name)
        wait_until(f"defaultView {view!r} to be stored", lambda: s.settings().get("defaultView") == view, 10,
                   interval=0.3)
    click_segment(s, "year")
    # A month picked in the year view shows it.
    pick = s.today.replace(day=1, month=s.today.month - 2 if s.today.month > 2 else s.today.month + 2)
    content = s.screen_rect(s.shell_at()["contentRect"])
    name = f"{pick:%B}"
    box = s.wait_words(name, f"{name} in the year view", content)
    s.click(*rect_centre(box))
    shell = s.shell_at()
    wait_title(s, shell, pick, f"the month of {name} after picking it in the year")
    wait_until("the month segment after the pick", lambda: selected_segment(s, s.grab_window(), shell) == "month", 5)
    wait_until("the picked month to be remembered",
               lambda: s.settings().get("lastViewedDate", "")[:7] == pick.isoformat()[:7], 10, interval=0.3)
    # Escape goes back in the open tool panel first (the memo column), then hides the year view.
    click_segment(s, "year")
    w0 = window_width(s)
    s.key("Escape")
    wait_until("the first Escape to close the memo column", lambda: window_width(s) == w0 - TOOL_WIDTH, 5)
    shell = s.shell_at(0)
    if selected_segment(s, s.wait_settled("the year view without the memo"), shell) != "year":
        raise StepFailed("the first Escape, which closed the memo column, also hid the year view")
    s.key("Escape")
    wait_until("the second Escape to hide the year view",
               lambda: selected_segment(s, s.grab_window(), shell) == "month", 5)
    # The memo column back from the rail, for the panes of step 05.
    s.click(*rail_button(s, shell, 0))
    wait_until("the rail's memo button to open the memo again", lambda: window_width(s) == w0, 5)
    wait_until("the memo to be stored as the tool", lambda: (s.stored_panes() or {}).get("tool") == "memo", 5)
    shell = s.shell_at()
    # The current segment goes back to today.
    s.click(*rect_centre(switcher_segments(s, shell)["month"]))
    wait_title(s, shell, s.today, "today's month after the current segment")
    wait_until("today to be remembered", lambda: s.settings().get("lastViewedDate", "")[:10] == s.today.isoformat(),
               10, interval=0.3)


def add_months(date, months):
    m = date.month - 1 + months
    year, month = date.year + m // 12, m % 12 + 1
    return date.replace(year=year, month=month, day=1)


def step_navigation(s):
    shell = s.shell_at()
    nav = navigation_parts(s, shell)
    for _ in range(2):
        s.click(*rect_centre(nav["nextMonth"]))
        time.sleep(0.15)
    wait_title(s, shell, add_months(s.today, 2), "two months on in the title")
    s.click(*rect_centre(nav["previousYear"]))
    shown = add_months(s.today, 2 - 12)
    wait_title(s, shell, shown, "a year back in the title")
    # The title opens the date picker; the 15th of the month it shows is picked.
    before = s.wait_settled("the month before the date picker")
    s.click(*rect_centre(nav["title"]))
    picker = run_e2e.popup_box(s, before, "the date picker", min_side=250)
    picked = shown.replace(day=15)
    box = wait_until("the date picker's 15", lambda: next(
        (b for w, b, _ in s.ocr_words(s.grab_window(), picker) if w == "15"), None), 10, interval=0.3)
    s.click(*rect_centre(box))
    wait_until(f"{picked} to be remembered", lambda: s.settings().get("lastViewedDate", "")[:10] == picked.isoformat(),
               10, interval=0.3)
    # In the week view a wheel notch over the navigation moves 7 days.
    click_segment(s, "week")
    before = datetime.date.fromisoformat(s.settings()["lastViewedDate"][:10])
    s.scroll(*rect_centre(nav["title"]), 1)
    want = before + datetime.timedelta(days=7)
    wait_until(f"the wheel notch to move the week to {want}",
               lambda: s.settings().get("lastViewedDate", "")[:10] == want.isoformat(), 10, interval=0.3)
    click_segment(s, "month")


def window_width(s):
    s.place_window()
    return s.frame[2]


def step_panels(s):
    shell = s.shell_at()
    w0 = window_width(s)
    # The rail's memo button closes the memo column: the window narrows by its width.
    s.click(*rail_button(s, shell, 0))
    wait_until("the window to narrow by the tool column", lambda: window_width(s) == w0 - TOOL_WIDTH, 5)
    wait_until("no tool to be stored", lambda: (s.stored_panes() or {}).get("tool", "") is None, 5)
    # The trash from the more menu, closed again with Escape.
    shell = s.shell_at(0)
    s.click(*rail_button(s, shell, more_index(s)))
    s.click_words("Trash", "the more menu's Trash entry")
    wait_until("the trash to be stored as the tool", lambda: (s.stored_panes() or {}).get("tool") == "eventTrash", 5)
    wait_until("the window to widen for the trash", lambda: window_width(s) == w0, 5)
    s.wait_words("Trash", "the trash column's title", s.screen_rect(s.shell_at()["toolPanel"]))
    s.key("Escape")
    wait_until("Escape to close the trash", lambda: (s.stored_panes() or {}).get("tool", "") is None, 5)
    wait_until("the window to narrow after the trash", lambda: window_width(s) == w0 - TOOL_WIDTH, 5)
    # The inspector toggle: narrower by the inspector's width, and back.
    w1 = window_width(s)
    toggle = s.screen_rect(s.shell_at(0)["trailing"])
    s.click(toggle[0] + toggle[2] - 26, toggle[1] + toggle[3] / 2)
    wait_until("the window to narrow by the inspector", lambda: window_width(s) == w1 - INSPECTOR_WIDTH, 5)
    wait_until("the closed inspector to be stored", lambda: (s.stored_panes() or {}).get("inspectorOpen") is False, 5)
    s.wait_settled("the window without the inspector")
    x, y, w, h = s.frame
    s.click(w - 26, toggle[1] + toggle[3] / 2)
    wait_until("the window to widen for the inspector", lambda: window_width(s) == w1, 5)
    wait_until("the open inspector to be stored", lambda: (s.stored_panes() or {}).get("inspectorOpen") is True, 5)


def zone_away_from_midnight():
    """The run's one zone: Berlin unless its night is within two hours of
    midnight, then New York. The steps take the whole run on one date, and the
    reminder's event starts a quarter of an hour on."""
    for zone in ("Europe/Berlin", "America/New_York"):
        hour = datetime.datetime.now(run_e2e.zoneinfo.ZoneInfo(zone)).hour
        if 2 <= hour < 22:
            return zone
    return "Europe/Berlin"


def local_now():
    return datetime.datetime.now(run_e2e.zoneinfo.ZoneInfo(run_e2e.TIMEZONE)).replace(tzinfo=None)


def editor_panel(s, before, what):
    """The editor's panel: where the window changed, at least an editor's size."""
    return run_e2e.popup_box(s, before, what, min_side=300)


def time_wheels(s, below):
    """The picker's hour and minute wheels below the start: the middles of
    their two columns of two-digit numbers (the dates' column lies left)."""
    numbers = [b for w, b, _ in s.ocr_words(s.grab_window(), below) if re.fullmatch(r"\d{2}", w)]
    if len(numbers) < 6:
        return None
    right = max(b[0] for b in numbers)
    minutes = [b for b in numbers if abs(b[0] - right) < 12]
    hours = [b for b in numbers if right - 120 < b[0] < right - 30]
    if len(minutes) < 3 or len(hours) < 3:
        return None
    middle = lambda boxes: (sum(b[0] + b[2] / 2 for b in boxes) / len(boxes),
                            sum(b[1] + b[3] / 2 for b in boxes) / len(boxes))
    return middle(hours), middle(minutes)


def step_reminder(s):
    # Back to today first (the current segment), where "Call" goes.
    shell = s.shell_at()
    s.click(*rect_centre(switcher_segments(s, shell)["month"]))
    wait_title(s, shell, s.today, "today's month before Control+N")
    before = s.wait_settled("the month before Control+N")
    s.focus_window()
    s.key("ctrl+n")
    panel = editor_panel(s, before, "the editor of a new event")
    s.wait_words("New event", "the editor's title \"New event\"", panel)
    s.type_text(CALL)
    # The editor offers a timed event with a reminder 15 minutes before; the
    # start goes to now (the picker's Today) and on by the wheel, so that the
    # reminder comes due about two minutes from now.
    if not s.find_words(s.grab_window(), "15 min before", panel):
        raise StepFailed("the new event's editor does not offer \"15 min before\"")
    start_box = wait_until("the start time", lambda: run_e2e.time_field(s, s.grab_window(), panel, 0), 10, interval=0.3)
    s.click(*rect_centre(start_box))
    below = (panel[0], start_box[1] + start_box[3] + 20, panel[2], panel[1] + panel[3] - start_box[1] - start_box[3] - 20)
    today = wait_until("the picker's Today button", lambda: max(
        (b for w, b, _ in s.ocr_words(s.grab_window(), below) if w == "Today"), key=lambda b: b[1], default=None),
        10, interval=0.3)
    # The click may land in the minute before the one it is handled in.
    clicked = local_now()
    s.click(*rect_centre(today))
    handled = local_now()
    minutes = {f"{t:%H:%M}": t.replace(second=0, microsecond=0)
               for t in (clicked, handled, handled + datetime.timedelta(minutes=1))}

    def start_text():
        # The open field is shaded: its dark text alone is read.
        x, y, w, h = start_box
        found = re.search(r"\d{1,2}:\d{2}", s.ocr_line(s.grab_window(), (x - 6, y - 4, w + 12, h + 8)))
        return found.group(0) if found else None
    taken = wait_until("the start to take the time of now",
                       lambda: (lambda t: t if t in minutes else None)(start_text()), 10, interval=0.3)
    shown = minutes[taken]
    start = shown + datetime.timedelta(minutes=15 + REMINDER_LEAD_MIN)
    hour_wheel, minute_wheel = wait_until("the picker's hour and minute wheels", lambda: time_wheels(s, below), 10,
                                          interval=0.3)
    if start.date() != shown.date():
        # Past midnight: the day wheel (left of the hours) one day on first.
        s.scroll(hour_wheel[0] - 150, hour_wheel[1], 1)
        s.wait_settled("the day wheel to rest", timeout=10)
    # As a hand would: turn, look at what the wheels took, turn on by what is
    # still missing; the hour first, since the minute wheel stops at 0 and 59.
    for _ in range(6):
        now_text = start_text() or ""
        if now_text == f"{start:%H:%M}":
            break
        if not re.fullmatch(r"\d{2}:\d{2}", now_text):
            raise StepFailed(f"cannot read the start while turning its wheels: {now_text!r}")
        hour, minute = (int(v) for v in now_text.split(":"))
        if hour != start.hour:
            s.scroll(*hour_wheel, start.hour - hour)
        else:
            s.scroll(*minute_wheel, start.minute - minute)
        s.wait_settled("the wheels to rest", timeout=10)
    wait_until(f"the start to read {start:%H:%M}", lambda: start_text() == f"{start:%H:%M}", 10, interval=0.3)
    s.click_words("Save", "the editor's Save button", panel)
    events = wait_until("Call to be stored", lambda: [e for e in (s.stored() or {}).get("events", [])
                                                      if e["title"] == CALL], 10, interval=0.3)
    e = events[0]
    stored_start = run_e2e.zoneinfo.ZoneInfo(run_e2e.TIMEZONE)
    at = datetime.datetime.fromisoformat(e["start"].replace("Z", "+00:00")).astimezone(stored_start).replace(tzinfo=None)
    if at != start or e["allDay"] or e["reminders"] != [15]:
        raise StepFailed(f"stored {CALL!r} at {at} (all day {e['allDay']}) with reminders {e['reminders']}, "
                         f"expected {start} timed with [15]")
    s.call_due = start - datetime.timedelta(minutes=15)
    s.wait_settled("the editor to close")


def settings_panel(s):
    """The settings window, 780 x 680 in the middle of the views below the caption."""
    _, _, w, h = s.client
    return ((w - 780) / 2, (h - 680) / 2, 780, 680)


def toggle_row(s, panel, label):
    """Clicks the switch at the end of the row labelled `label`."""
    box = s.wait_words(label, f"the row {label!r}", panel)
    s.click(panel[0] + panel[2] - 76, box[1] + box[3] / 2)


def content_luminance(s):
    return mean_luminance(s.grab_window(), s.screen_rect(s.shell_at()["contentRect"]))


def step_settings(s):
    s.focus_window()
    s.key("ctrl+comma")
    panel = settings_panel(s)
    s.wait_words("General", "the settings window", panel)
    sidebar = (panel[0], panel[1], 200, panel[3])
    s.click(*rect_centre(s.wait_words("Month view", "the month view section", sidebar)))
    toggle_row(s, panel, "Events as to-dos")
    toggle_row(s, panel, "Lunar calendar")
    wait_until("events as to-dos and lunar labels to be stored",
               lambda: (lambda st: st.get("useEventsAsTodos") is True and st.get("showLunar") is True)(s.settings()),
               10, interval=0.3)
    s.click(*rect_centre(s.wait_words("Appearance", "the appearance section", sidebar)))
    s.click(*rect_centre(s.wait_words("Dark", "the theme's Dark choice", (panel[0] + 200, panel[1], panel[2] - 200, 200))))
    wait_until("the dark theme to be stored", lambda: s.settings().get("theme") == "dark", 10, interval=0.3)
    # The reminder of "Call" comes due while the settings are open.
    lead = (s.call_due - local_now()).total_seconds()
    wait_until(f"the reminder of {CALL!r} to be shown with the settings open (due in {lead:.0f} s)",
               lambda: toast_of(s, CALL), max(10, lead + 20), interval=0.5)
    # A page below a section's first: Control+W closes both, page by page.
    s.click(*rect_centre(s.wait_words("General", "the general section", sidebar)))
    pane = (panel[0] + 200, panel[1], panel[2] - 200, panel[3])
    s.click(*rect_centre(s.wait_words("Time zone", "the time zone row", pane)))
    s.wait_words(run_e2e.TIMEZONE.replace("_", " "), "the time zone page", pane)
    s.key("ctrl+w")
    wait_until("Control+W to close the settings",
               lambda: not s.find_words(s.grab_window(), "Month view", sidebar), 10, interval=0.3)
    s.wait_settled("the month without the settings")
    dark = content_luminance(s)
    if dark > 70:
        raise StepFailed(f"the month's surface is not dark with the dark theme (mean luminance {dark:.0f})")
    # The rail's appearance button gives the light theme again.
    s.click(*rail_button(s, s.shell_at(), from_bottom=2))
    wait_until("the light theme to be stored", lambda: s.settings().get("theme") == "light", 10, interval=0.3)
    s.wait_settled("the month in the light theme")
    light = content_luminance(s)
    if light < 180:
        raise StepFailed(f"the month's surface is not light again (mean luminance {light:.0f})")


def toast_of(s, title):
    return next((n for n in s.notifications() if n["summary"] == title), None)


def dark_button_right_of(img, box, width=260):
    """The middle of the first dark run (a filled button, Confirm) right of
    `box`, along a line just above the text of its row."""
    y = int(box[1] - 5)
    x0 = int(box[0] + box[2])
    dark = [luminance(img.getpixel((x, y))) < 60 for x in range(x0, min(img.width, x0 + width))]
    start = next((i for i, d in enumerate(dark) if d), None)
    if start is None:
        return None
    end = next((i for i in range(start, len(dark)) if not dark[i]), len(dark))
    return (x0 + (start + end) / 2, box[1] + box[3] / 2) if end - start >= 40 else None


def step_notification(s):
    toast = wait_until(f"the reminder of {CALL!r} to be logged", lambda: toast_of(s, CALL), 10, interval=0.5)
    keys = toast["actions"][0::2]
    for key in ("default", "view", "snooze"):
        if key not in keys:
            raise StepFailed(f"the reminder offers the actions {keys}, not {key!r}")
    # A click on the toast's body opens its event's editor.
    before = s.wait_settled("the month before the toast's click")
    if not s.invoke(toast["id"], "default"):
        raise StepFailed(f"the notification service has no default action for toast {toast['id']}")
    panel = editor_panel(s, before, f"the editor of {CALL!r} after the toast's default action")
    s.wait_words("Edit", "the editor's title \"Edit\"", panel)
    if not s.find_words(s.grab_window(), CALL, panel):
        raise StepFailed(f"the editor opened from the toast does not show {CALL!r}")
    s.key("Escape")
    wait_until("the editor to close", lambda: not s.find_words(s.grab_window(), "Edit", panel), 10, interval=0.3)
    # View over a new event being written: the discard question; keeping the edit keeps the text.
    before = s.wait_settled("the month before a new event")
    s.key("ctrl+n")
    panel = editor_panel(s, before, "the editor of a new event")
    s.wait_words("New event", "the new event's editor", panel)
    s.type_text("Lunch plans")
    s.invoke(toast["id"], "view")
    s.wait_words("Discard changes?", "the discard question after the toast's view action", None)
    s.wait_settled("the discard question to be still")
    s.click_words("Cancel", "the discard question's Cancel")
    wait_until("the discard question to go", lambda: not s.find_words(s.grab_window(), "Discard changes?"), 10,
               interval=0.3)
    if not s.find_words(s.grab_window(), "Lunch plans", panel):
        raise StepFailed("keeping the edit lost the typed title")
    s.key("Escape")
    s.wait_words("Discard changes?", "the discard question after Escape")
    img = s.wait_settled("the discard question to be still")
    cancel = s.find_words(img, "Cancel")
    confirm = dark_button_right_of(img, cancel) if cancel else None
    if not confirm:
        raise StepFailed("no Confirm button beside the discard question's Cancel")
    s.click(*confirm)
    wait_until("the new event's editor to close", lambda: not s.find_words(s.grab_window(), "Lunch plans"), 10,
               interval=0.3)
    # Snooze: the five-minutes message at the window's foot. Read that band
    # alone: over the whole window tesseract misses the message's light text
    # once the month's last row carries lunar labels behind it.
    if not s.invoke(toast["id"], "snooze"):
        raise StepFailed(f"the notification service has no snooze action for toast {toast['id']}")
    def snooze_message():
        img = s.grab_window()
        foot = (0, img.height * 2 // 3, img.width, img.height - img.height * 2 // 3)
        return s.find_words(img, "Reminder set for 5 minutes from now.", foot)

    wait_until("the snooze message", snooze_message, 10, interval=0.3)


def step_restart(s):
    s.wait_settled("the month before closing")
    left = {"frame": s.frame[2:], "panes": s.stored_panes(), "settings": s.settings()}
    x, y, w, h = s.frame
    s.x("xdotool", "mousemove", str(x + w - CAPTION_BUTTON_WIDTH // 2), str(y + CAPTION_HEIGHT // 2))
    s.x("xdotool", "click", "1")
    s.wait_exit("our close button")
    s.start_program()
    s.wait_settled("the month after the restart", timeout=40)
    if s.frame[2:] != left["frame"]:
        raise StepFailed(f"the window is {s.frame[2:]} after the restart, left at {left['frame']}")
    if s.stored_panes() != left["panes"]:
        raise StepFailed(f"the panes are {s.stored_panes()} after the restart, left as {left['panes']}")
    now = s.settings()
    for key in ("defaultView", "theme", "useEventsAsTodos", "showLunar"):
        if now.get(key) != left["settings"].get(key):
            raise StepFailed(f"{key} is {now.get(key)!r} after the restart, left as {left['settings'].get(key)!r}")
    shell = s.shell_at()
    if selected_segment(s, s.grab_window(), shell) != now["defaultView"]:
        raise StepFailed(f"the switcher shows {selected_segment(s, s.grab_window(), shell)!r} after the restart")
    wait_title(s, shell, s.today, "today's month after the restart")
    if content_luminance(s) < 180:
        raise StepFailed("the month is not light after the restart")


STEPS = [
    (1, "first-start", step_first_start),
    (2, "window", step_window),
    (3, "views", step_views),
    (4, "navigation", step_navigation),
    (5, "panels", step_panels),
    (6, "reminder", step_reminder),
    (7, "settings", step_settings),
    (8, "notification", step_notification),
    (9, "restart", step_restart),
]


def run(args):
    s = FirstHourSession(args)
    run_e2e.prepare(s, "first-hour")
    s.renders = os.path.join(s.build, "renders", "e2e", "first-hour")
    os.makedirs(s.renders, exist_ok=True)
    for f in os.listdir(s.renders):
        os.remove(os.path.join(s.renders, f))
    s.today = datetime.datetime.now(run_e2e.zoneinfo.ZoneInfo(run_e2e.TIMEZONE)).date()
    failed = None
    started_run = time.monotonic()
    try:
        s.start_display()
        s.start_bus()
        failed = run_e2e.run_steps(STEPS, s, s.renders, s.screenshot, args.until)[0]
    except (StepFailed, Deadline) as e:
        failed = (0, "harness", str(e), None)
    finally:
        left = run_e2e.end_run(s)
    print(f"{time.monotonic() - started_run:.0f} s in all")
    if left:
        return 1
    if failed:
        number, name, reason, shot = failed
        print(f"FAILED step {number:02d} {name}: {reason}" + (f"\n  screenshot: {shot}" if shot else ""))
        return 1
    print("all steps passed")
    return 0


if __name__ == "__main__":
    # The notification service is this check's own argument; the rest is the harness's.
    extra = argparse.ArgumentParser(add_help=False)
    extra.add_argument("--notifications", required=True, help="the e2e_fake_notifications program")
    own, rest = extra.parse_known_args()
    sys.argv = [sys.argv[0], *rest]
    run_e2e.OVERALL_LIMIT_S = OVERALL_LIMIT_S
    run_e2e.TIMEZONE = zone_away_from_midnight()

    def run_with(args):
        args.notifications = own.notifications
        return run(args)
    run_e2e.main(run_with)
