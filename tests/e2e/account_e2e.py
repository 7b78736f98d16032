#!/usr/bin/python3
"""An account end to end: two devices of one user and one fake service.

One Xvfb with openbox; the maker's service as a program of its own
(e2e_fake_calendar_service) on 127.0.0.1 over TLS with a throw-away authority.
Each device is the real program started with the README's run command under
an empty HOME, TZ Asia/Tokyo, in English, on its own session bus with its own
unlocked keyring daemon, in a mount namespace whose /etc/ssl/certs holds the
service's authority alone (so the program trusts it as it trusts any
authority, without a hook). Its server and share hosts point at the fake
through the program's server settings; device B reaches it through a relay
this script can cut and heal. Input only through xdotool; the mailed code is
read from the fake's state. A screenshot after each step goes into
<build>/renders/e2e/account/NN-name.png.

Shares the harness of run_e2e.py (same display variable, same clean-up).
"""

import contextlib
import datetime
import json
import os
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_e2e  # noqa: E402
from run_e2e import Deadline, Processes, Session, StepFailed, wait_until  # noqa: E402

TIMEZONE = "Asia/Tokyo"
EMAIL = "ayaka@example.com"
SECOND_EMAIL = "ren@example.com"
OVERALL_LIMIT_S = 290
KEYRING_PASSWORD = "mirvo-e2e"

# The device's namespace: the service's authority in place of the system's,
# then its own bus and (unless asked not to) its own unlocked keyring.
DEVICE_SCRIPT = r"""
set -eu
certs=$1; keyring=$2; shift 2
mount --bind "$certs" /etc/ssl/certs
if [ "$keyring" = none ]; then
    unset DBUS_SESSION_BUS_ADDRESS
    exec "$@"
fi
exec dbus-run-session -- sh -c '
    set -eu
    # In the foreground of this group: it ends with the device.
    printf "%s" "$0" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
    gdbus wait --session --timeout 20 org.freedesktop.secrets
    exec "$@"' "$KEYRING_PASSWORD" "$@"
"""


class Relay:
    """A TCP relay from a port of 127.0.0.1 to the service: cut, it drops every
    connection and refuses new ones; healed, it passes them again."""

    def __init__(self, target_port):
        self.target = target_port
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.cut = False
        self.open = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            if self.cut:
                client.close()
                continue
            try:
                upstream = socket.create_connection(("127.0.0.1", self.target), timeout=5)
            except OSError:
                client.close()
                continue
            with self.lock:
                self.open += [client, upstream]
            for a, b in ((client, upstream), (upstream, client)):
                threading.Thread(target=self._pump, args=(a, b), daemon=True).start()

    def _pump(self, src, dst):
        try:
            while True:
                data = src.recv(65536)
                if not data or self.cut:
                    break
                dst.sendall(data)
        except OSError:
            pass
        for sock in (src, dst):
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def set_cut(self, cut):
        self.cut = cut
        if cut:
            with self.lock:
                for sock in self.open:
                    try:
                        sock.shutdown(socket.SHUT_RDWR)
                        sock.close()
                    except OSError:
                        pass
                self.open = []

    def close(self):
        self.set_cut(True)
        self.listener.close()


class Service:
    """The fake service's folder: its port, state and request log."""

    def __init__(self, folder):
        self.folder = folder

    def ready(self):
        path = os.path.join(self.folder, "ready.json")
        return json.load(open(path)) if os.path.isfile(path) else None

    def state(self):
        with open(os.path.join(self.folder, "state.json")) as f:
            return json.load(f)

    def requests(self):
        with open(os.path.join(self.folder, "requests.jsonl")) as f:
            return [json.loads(line) for line in f if line.strip()]

    def code(self, email, kind="code"):
        return (self.state()["accounts"].get(email) or {}).get(kind) or None

    def day_colour(self, email, date):
        """The colour name the service holds for an account's date, or None."""
        personal = (self.state()["accounts"].get(email) or {}).get("personal") or {}
        month = personal.get(f"DATE_COLOR_MONTH/{date:%Y-%m}") or {}
        return None if month.get("deleted") else ((month.get("payload") or {}).get("days") or {}).get(str(date.day))

    def objects(self, type_=None, status="ACTIVE"):
        return [o for o in self.state()["objects"]
                if (type_ is None or o["type"] == type_) and (status is None or o["status"] == status)]


class Device(Session):
    """One device: a HOME, a bus and keyring, the program on the shared display."""

    def __init__(self, args, name, scratch, origin_host, keyring=True):
        super().__init__(args)
        self.name = name
        self.scratch = scratch
        self.home = os.path.join(scratch, f"home-{name}")
        os.makedirs(self.home)
        self.ccache_dir = self.find_ccache_dir()
        self.host = origin_host
        self.keyring = keyring

    def base_env(self):
        env = super().base_env()
        env["TZ"] = TIMEZONE
        return env

    def app_env(self):
        env = super().app_env()
        env.update({"TZ": TIMEZONE,
                    "MIRVO_OVERSEAS_API_HOST": self.host,
                    "MIRVO_OVERSEAS_SHARE_ORIGIN": self.share_origin,
                    "KEYRING_PASSWORD": KEYRING_PASSWORD,
                    # Each page prints how long it took from its push to its first frame.
                    "MIRVO_PAGE_TIMING_REPORT": "1"})
        return env

    def tool(self, *argv):
        r = subprocess.run([self.args.tool, *argv], capture_output=True, text=True, timeout=60,
                           env={**os.environ, "QT_QPA_PLATFORM": "offscreen", "TZ": TIMEZONE})
        if r.returncode != 0:
            raise StepFailed(f"e2e_workspace {argv[0]} failed: {r.stdout.strip()} {r.stderr.strip()}")
        return json.loads(r.stdout)

    def device_argv(self, *extra):
        return ["unshare", "--mount", "sh", "-c", DEVICE_SCRIPT, "device", self.certs,
                "keyring" if self.keyring else "none",
                os.path.join(self.source, "scripts", "setup.sh"), "run", *extra]

    def start_program(self):
        self.runs = getattr(self, "runs", 0) + 1
        log = os.path.join(self.logs, f"{self.name}-program-{self.runs}.log")
        self.app_log = log
        if not os.path.isfile(self.preferences_file()):
            self.tool("panes", self.preferences_file(),
                      json.dumps({"inspectorOpen": True, "tool": None}, separators=(",", ":")))
        self.app = self.procs.spawn(f"device {self.name}", self.device_argv(), self.app_env(), log)
        self.window = wait_until(f"device {self.name}'s window", self.find_window, 120, interval=0.2)
        self.place_window()

    def find_window(self):
        if self.app.poll() is not None:
            raise StepFailed(f"device {self.name} exited with {self.app.returncode} before showing a window; "
                             f"see {self.app_log}")
        # The program runs below the namespace's shell, the bus and the run command: by name.
        r = self.x("xdotool", "search", "--onlyvisible", "--name", "^Mirvo Calendar$", check=False)
        for wid in r.stdout.split():
            if wid not in self.taken:
                pid = self.x("xdotool", "getwindowpid", wid, check=False).stdout.strip()
                if pid and self.descends(int(pid)):
                    return wid
        return None

    def descends(self, pid):
        while pid > 1:
            if pid == self.app.pid:
                return True
            try:
                with open(f"/proc/{pid}/stat") as f:
                    pid = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                return False
        return False

    def raise_window(self):
        # The manager may still be busy with a closing popup of the other window: ask again.
        def active():
            self.x("xdotool", "windowactivate", self.window, check=False)
            return self.x("xdotool", "getactivewindow", check=False).stdout.strip() == self.window
        wait_until(f"device {self.name}'s window to take the focus", active, 10, interval=0.3)
        time.sleep(0.2)

    def focus_window(self):
        self.raise_window()


# ---- what a device stored


BLUE = 0xFF007AFF
DATE_COLOURS_KEY = "mirvo.month.date-colors.v1"
# The bar's palette preview over the month: a painted date's ground, at the stored opacity.
PAINT_TOLERANCE = 7


def raw_preferences(d):
    """Every value of the device's preferences file: {key: text}."""
    path = d.preferences_file()
    if not os.path.isfile(path):
        return {}
    with contextlib.closing(sqlite3.connect(f"file:{path}?mode=ro", uri=True)) as db:
        return dict(db.execute("SELECT key, value FROM preferences").fetchall())


def preference_json(d, key):
    text = raw_preferences(d).get(key)
    if text is None:
        return None
    value = json.loads(text)
    return json.loads(value) if isinstance(value, str) else value


def account_key(d, base):
    return next((k for k in raw_preferences(d) if k.startswith(base)), None)


def account_document(d):
    """The signed-in account's calendar document, or None."""
    key = account_key(d, "mirvo.calendar.account.v1.")
    return preference_json(d, key) if key else None


def account_objects(d, type_):
    """The account's calendars or events as the device holds them: {id: fields}."""
    doc = account_document(d) or {}
    out = {}
    for rid, record in (doc.get("records") or {}).items():
        if record.get("type") != type_ or record.get("removed"):
            continue
        fields = record.get("local") or record.get("draft") or record.get("server") or {}
        if fields.get("status", "ACTIVE") == "ACTIVE":
            out[rid] = fields
    return out


def day_colours(d, key=None):
    """The device's day colours: {date: ARGB}; the guest's, or those of `key`."""
    doc = preference_json(d, key or DATE_COLOURS_KEY) or {}
    return doc.get("dates") or {}


def account_day_colours(d):
    key = account_key(d, DATE_COLOURS_KEY + ".")
    return day_colours(d, key) if key else {}


# ---- the screen of one device


def find_fine(d, img, word, rect, light=False):
    """The box of one word in a small `rect`, read enlarged three times
    (`light`: light text on a dark button)."""
    for w, box, _ in d.ocr_words(img, rect, scale=3, light_on_dark=light):
        if w.strip(".,:;").lower() == word.lower():
            return box
    return None


def grid_of(d):
    """The month grid of the device's window as its stored settings lay it out."""
    d.place_window()
    wait_until(f"device {d.name}'s workspace to be stored", lambda: (d.stored() or {}).get("present"), 20)
    doc = d.stored()
    d.grid = run_e2e.locate_grid(d, None, doc)
    return d.grid


def painted(d, img, date, argb, opacity=0.35):
    """Pixels of the date's cell body in the colour painted over the page's ground."""
    r, g, b = run_e2e.argb_rgb(argb)
    ground = (0xFA, 0xFA, 0xFA)
    want = tuple(round(c * opacity + o * (1 - opacity)) for c, o in zip((r, g, b), ground))
    return d.count_colour(img, d.grid.body(date), want, tolerance=PAINT_TOLERANCE), want


def expect_painted(d, date, argb, what):
    cell = d.grid.body(date)
    # The stored colour may reach the screen a frame later.
    limit = time.monotonic() + 5
    while True:
        img = d.wait_settled(f"device {d.name}'s month to be still")
        count, want = painted(d, img, date, argb)
        if count >= cell[2] * cell[3] * 0.3 or time.monotonic() > limit:
            break
        time.sleep(0.3)
    if count < cell[2] * cell[3] * 0.3:
        raise StepFailed(f"device {d.name}: {date} is not painted {what} on screen "
                         f"({count} pixels near {want} of {int(cell[2] * cell[3])})")


def open_rail_tool(d, y, what):
    """A click on the rail's button at client height `y`; the window widens for the tool."""
    before = d.frame
    d.click(25, y)
    wait_until(what, lambda: d.window_geometry() and d.window_geometry()[2] > before[2], 10, interval=0.2)
    d.place_window()
    return d.wait_settled(f"{what} to be still")


RAIL_SYNC_Y = 234
RAIL_MORE_Y = 280


def paint_date(d, date, what):
    """The rail's Date colours with its first colour (blue), then a tap on the date."""
    d.click(25, RAIL_MORE_Y)
    d.click_words("Date colours", "the rail menu's Date colours", alone=True)
    wait_until("the date colour bar", lambda: d.find_words(d.grab_window(), "Date background colour"), 10,
               interval=0.3)
    # It slides in from below: read where it stands once still.
    heading = d.find_words(d.wait_settled("the date colour bar to be still"), "Date background colour")
    body = d.grid.body(date)
    d.click(body[0] + body[2] / 2, body[1] + body[3] / 2)
    wait_until(what, lambda: (account_day_colours(d) if d.signed_in else day_colours(d)).get(date.isoformat())
               == BLUE, 10, interval=0.3)
    # Done: the bar's back arrow, left of its centred heading.
    middle = heading[0] + heading[2] / 2
    d.click(middle - 212, heading[1] + heading[3] / 2)
    wait_until("the date colour bar to close",
               lambda: not d.find_words(d.grab_window(), "Date background colour"), 10, interval=0.3)


# ---- steps


def step_guest(t):
    a = t.device("A")
    a.signed_in = False
    a.start_program()
    grid_of(a)
    d10, d11 = a.today.replace(day=10), a.today.replace(day=11)
    body = a.grid.body(d10)
    target = (body[0] + body[2] / 2, body[1] + body[3] / 2)
    a.click(*target)
    panel = run_e2e.open_editor(a, lambda: a.double_click(*target), "the editor to open beside the 10th")
    wait_until("the editor's title \"New event\"", lambda: a.find_words(a.grab_window(), "New event", panel), 10)
    a.type_text("Dentist")
    # The calendar picker, and from it the calendar management.
    calendar_row = (panel[0], panel[1] + 150, panel[2], 130)
    a.click_words("Mirvo", "the editor's calendar", calendar_row)
    header = a.click_words("Calendar", "the calendar picker", (panel[0] - 120, panel[1] + 200, panel[2], 200),
                           alone=True)
    # Its gear, at the picker's far end of the header's line.
    a.click(header[0] + 313, header[1] + header[3] / 2)
    wait_until("the calendar management", lambda: a.find_words(a.grab_window(), "Mirvo calendars", panel), 10,
               interval=0.3)
    title = wait_until("the calendar management to be still", lambda: a.find_words(
        a.wait_settled("the calendar management to be still"), "Mirvo calendars", panel), 10)
    a.click(panel[0] + panel[2] - 36, title[1] + title[3] / 2)
    dialog = wait_until("the new calendar dialog", lambda: a.find_words(a.grab_window(), "New calendar"), 10,
                        interval=0.3)
    a.type_text("Garden")
    # Add, in light text on its dark button, stands right of Cancel.
    foot = (dialog[0] - 20, dialog[1] + 300, 400, 120)
    cancel = wait_until("the dialog's Cancel", lambda: find_fine(a, a.grab_window(), "Cancel", foot), 10,
                        interval=0.3)
    a.click(cancel[0] + cancel[2] / 2 + 90, cancel[1] + cancel[3] / 2)
    wait_until("Garden to be stored", lambda: "Garden" in [c["name"] for c in a.stored()["calendars"]], 10,
               interval=0.3)
    manage = a.click_words("Manage calendars", "the management's title")
    a.click(manage[0] - 28, manage[1] + manage[3] / 2)
    wait_until("the editor again", lambda: a.find_words(a.grab_window(), "New event"), 10, interval=0.3)
    editor = a.wait_settled("the editor to be still")
    row = a.find_words(editor, "Mirvo", (400, 150, 700, 150))
    if not row:
        raise StepFailed("the editor's calendar row is gone")
    a.click(row[0] + row[2] / 2, row[1] + row[3] / 2)
    a.click_words("Garden", "Garden in the calendar picker", (row[0] - 150, row[1] + 20, 420, 220))
    a.click_words("Save", "the editor's Save button")
    first, last = run_e2e.month_range(a.today)

    def dentist():
        doc = a.stored(first, last)
        garden = [c for c in doc["calendars"] if c["name"] == "Garden"]
        events = [e for e in doc["events"] if e["title"] == "Dentist"]
        if garden and events and events[0]["calendarId"] == garden[0]["id"] and \
                [o["start"][:10] for o in doc["occurrences"]] == [d10.isoformat()]:
            return events[0]
        return None
    wait_until("Dentist to be stored on the 10th in Garden", dentist, 10, interval=0.3)
    a.wait_settled("the editor to close")
    paint_date(a, d11, "the 11th to be stored blue")
    expect_painted(a, d11, BLUE, "blue")


TOOL_COLUMN = (50, 0, 330, 700)


def sign_in(t, d, email, timing=None):
    """The data sync tool: the e-mail, the mailed code from the service's
    state, Sign in; returns the moment of the tap."""
    open_rail_tool(d, RAIL_SYNC_Y, f"device {d.name}'s data sync page")
    field = d.click_words("E-mail address", "the e-mail field", TOOL_COLUMN)
    d.type_text(email)
    earlier = t.service.code(email)
    d.click(field[0] + 215, field[1] + field[3] / 2)  # "Send code", at the field's end
    # Each code sent is another one; the earlier one is no longer valid.
    code = wait_until(f"the code mailed to {email}", lambda: t.service.code(email) != earlier and t.service.code(email),
                      10)
    d.click_words("6-digit code", "the code field", TOOL_COLUMN)
    d.type_text(code)
    button = wait_until("the Sign in button", lambda: d.find_words(d.grab_window(), "Sign in", (50, 400, 330, 100),
                                                                 alone=True), 10, interval=0.2)
    tapped = time.monotonic()
    d.click(button[0] + button[2] / 2, button[1] + button[3] / 2)
    d.signed_in = True
    return tapped


def signed_in_page(d):
    img = d.grab_window()
    return d.find_words(img, "Signed in", TOOL_COLUMN, alone=True) and d.find_words(img, "Up to date", TOOL_COLUMN)


def step_sign_in(t):
    a = t.devices["A"]
    tapped = sign_in(t, a, EMAIL)

    def imported():
        if not account_document(a) or not (account_document(a).get("lastCompletedAt")):
            return None
        guest = a.stored()
        if [e["title"] for e in guest["events"]] or [c["name"] for c in guest["calendars"]] != ["Mirvo"]:
            return None
        calendars = {c["name"]: c for c in account_objects(a, "CALENDAR").values()}
        events = [e for e in account_objects(a, "EVENT").values() if e.get("title") == "Dentist"]
        if "Garden" not in calendars or len(events) != 1 or events[0]["calendarId"] != calendars["Garden"]["calendarId"]:
            return None
        return True
    wait_until("the guest data to move into the account (S)", imported, 10, interval=0.05)
    stored = time.monotonic()
    wait_until("the page's ready report: Signed in, Up to date", lambda: signed_in_page(a), 10, interval=0.1)
    shown = time.monotonic()
    t.timings["sign-in tap to stored ready"] = round((stored - tapped) * 1000)
    t.timings["sign-in tap to ready page"] = round((shown - tapped) * 1000)
    print(f"  sign-in: tap to stored ready {t.timings['sign-in tap to stored ready']} ms, "
          f"to the page's ready report {t.timings['sign-in tap to ready page']} ms", flush=True)
    # The service holds what the guest had, owned by the account (N).
    user = t.service.state()["accounts"][EMAIL]["userId"]
    garden = [o for o in t.service.objects("CALENDAR") if o["data"].get("name") == "Garden"]
    dentist = [o for o in t.service.objects("EVENT") if o["data"].get("title") == "Dentist"]
    if len(garden) != 1 or garden[0]["owner"] != user or len(dentist) != 1 or \
            dentist[0]["calendarId"] != garden[0]["id"]:
        raise StepFailed(f"the service holds calendars {[o['data'] for o in t.service.objects('CALENDAR')]} and "
                         f"events {[o['data'].get('title') for o in t.service.objects('EVENT')]}")
    pushes = [r for r in t.service.requests() if r["path"].endswith("/calendar/sync/push")]
    if not pushes:
        raise StepFailed("the service received no push of the guest's calendars")
    # Day colours are the account's own: the guest's blue 11th stays with the guest.
    grid_of(a)
    d11 = a.today.replace(day=11)
    paint_date(a, d11, "the account's 11th to be stored blue")
    expect_painted(a, d11, BLUE, "blue")
    wait_until("the account's blue 11th to reach the service (N)",
               lambda: t.service.day_colour(EMAIL, d11) == "blue", 20, interval=0.2)


GARDEN_RGB = (0xFF, 0x8A, 0x34)


def expect_dentist_bar(d, date):
    """Dentist's bar on the date: Garden's colour (P) and its title (O)."""
    img = d.wait_settled(f"device {d.name}'s month to be still")
    x, y, w, _ = d.grid.body(date)
    row = d.grid.layout["eventRowHeight"]
    bar = (x, y, w, row + 1)
    if d.count_colour(img, bar, GARDEN_RGB, tolerance=30) < w * row * 0.3:
        raise StepFailed(f"device {d.name}: no bar in Garden's colour on {date}")
    text = d.ocr_line(img, bar, light_text=True)
    if "Dentist" not in text.replace(" ", ""):
        raise StepFailed(f"device {d.name}: the bar on {date} reads {text!r}, not Dentist")


def account_holds(d, titles=("Dentist",), calendars=("Garden",)):
    names = {c.get("name"): c for c in account_objects(d, "CALENDAR").values()}
    events = [e for e in account_objects(d, "EVENT").values() if e.get("title") in titles]
    return all(n in names for n in calendars) and len(events) == len(titles) and \
        all(e["calendarId"] == names["Garden"]["calendarId"] for e in events)


def step_second_device(t):
    b = t.device("B", via_relay=True)
    b.signed_in = False
    b.start_program()
    grid_of(b)
    sign_in(t, b, EMAIL)
    wait_until("device B's page to report ready", lambda: signed_in_page(b), 15, interval=0.2)
    d10, d11 = b.today.replace(day=10), b.today.replace(day=11)
    wait_until("Garden, Dentist and the blue 11th on device B (S)", lambda: account_holds(b) and
               account_day_colours(b).get(d11.isoformat()) == BLUE, 20, interval=0.2)
    if b.stored()["events"]:
        raise StepFailed("device B's guest workspace holds events after signing in")
    grid_of(b)
    expect_dentist_bar(b, d10)
    expect_painted(b, d11, BLUE, "blue")
    # Both devices of one account, one device id each (N).
    devices = {r["body"].get("deviceId") for r in t.service.requests()
               if r["signedIn"] and isinstance(r.get("body"), dict) and r["body"].get("deviceId")}
    if len(devices) != 2:
        raise StepFailed(f"the service saw the device ids {sorted(devices)}, expected two")


RED = 0xFFFF3B30
GREEN = 0xFF34C759


def paint_from_date_menu(d, date, colour, argb):
    """The date menu's Day colors: the one-date picker, its row of the colour."""
    body = d.grid.body(date)
    d.wait_settled(f"device {d.name} to be still before the date menu")
    d.click(body[0] + body[2] / 2, body[1] + body[3] / 2, button=3)
    d.click_words("Day colors", "the date menu's Day colors", alone=True)
    named = f"{date:%a}, {date:%b} {date.day}, {date.year}"
    title = wait_until(f"the colour picker of {named}", lambda: d.find_words(d.grab_window(), named), 10,
                       interval=0.3)
    d.wait_settled("the colour picker to be still")

    def row():
        found = d.find_words(d.grab_window(), colour, (title[0] - 20, title[1] + 20, 340, 400), alone=True)
        if not found:  # further down its list
            d.scroll(title[0] + 60, title[1] + 200, 3)
            d.wait_settled("the colour picker's list to be still")
        return found
    box = wait_until(f"the picker's {colour} row", row, 10, interval=0.2)
    d.click(box[0] + box[2] / 2, box[1] + box[3] / 2)
    wait_until(f"device {d.name} to store {date} {colour.lower()} (S)",
               lambda: account_day_colours(d).get(date.isoformat()) == argb, 10, interval=0.2)
    # Away from the date, so that its cell shows its colour and not the selection.
    other = d.grid.body(date - datetime.timedelta(days=4))
    d.click(other[0] + other[2] / 2, other[1] + other[3] / 2)


def sync_now(d):
    d.raise_window()
    d.click_words("Sync now", f"device {d.name}'s Sync now", TOOL_COLUMN, alone=True)


def step_colours(t):
    a, b = t.devices["A"], t.devices["B"]
    d11, d12, d13 = (a.today.replace(day=n) for n in (11, 12, 13))
    a.raise_window()
    paint_from_date_menu(a, d12, "Red", RED)
    wait_until("the red 12th to reach the service (N)", lambda: t.service.day_colour(EMAIL, d12) == "red", 20,
               interval=0.2)
    b.raise_window()
    paint_from_date_menu(b, d13, "Green", GREEN)
    wait_until("the green 13th to reach the service (N)", lambda: t.service.day_colour(EMAIL, d13) == "green", 20,
               interval=0.2)
    if t.service.day_colour(EMAIL, d11) != "blue" or t.service.day_colour(EMAIL, d12) != "red":
        raise StepFailed("the service lost a colour of the other device: "
                         f"11th {t.service.day_colour(EMAIL, d11)}, 12th {t.service.day_colour(EMAIL, d12)}")
    both = {d11.isoformat(): BLUE, d12.isoformat(): RED, d13.isoformat(): GREEN}
    for d in (a, b):
        sync_now(d)
        wait_until(f"device {d.name} to hold the three colours after its round (S)",
                   lambda: all(account_day_colours(d).get(k) == v for k, v in both.items()), 20, interval=0.2)
        d.raise_window()
        for date, argb, name in ((d11, BLUE, "blue"), (d12, RED, "red"), (d13, GREEN, "green")):
            expect_painted(d, date, argb, name)


def retitle(d, date, title):
    """Dentist's editor from its bar on the date: the new title, Save."""
    d.raise_window()
    panel = run_e2e.open_event(d, date, f"device {d.name}'s editor of Dentist")
    d.click_words("Dentist", "the title field", panel)
    d.key("ctrl+a")
    d.type_text(title)
    d.click_words("Save", "the editor's Save button", panel)
    wait_until(f"device {d.name} to store {title!r} (S)", lambda: [e.get("title") for e in account_objects(
        d, "EVENT").values()] == [title], 10, interval=0.2)
    d.wait_settled(f"device {d.name}'s editor to close")


def service_titles(t):
    return [o["data"].get("title") for o in t.service.objects("EVENT")]


def step_conflict(t):
    a, b = t.devices["A"], t.devices["B"]
    d10 = a.today.replace(day=10)
    t.relay.set_cut(True)
    retitle(b, d10, "Dentist B")
    retitle(a, d10, "Dentist A")
    wait_until("A's title to reach the service (N)", lambda: service_titles(t) == ["Dentist A"], 15, interval=0.2)
    if service_titles(t) != ["Dentist A"]:
        raise StepFailed(f"the service holds {service_titles(t)} while B is cut off")
    t.relay.set_cut(False)
    sync_now(b)
    # The round meets the conflict and says so.
    title = wait_until("device B's sync conflicts notice", lambda: b.find_words(b.grab_window(), "Sync conflicts"), 20,
                       interval=0.3)
    b.wait_settled("the notice to be still")
    title = b.find_words(b.grab_window(), "Sync conflicts")
    # Resolve, light on its dark button, at the notice's foot.
    b.click(title[0] + 300, title[1] + title[3] / 2 + 100)
    # View, at the far end of the conflicts' line.
    line = wait_until("the data sync page's conflicts line", lambda: b.find_words(b.grab_window(), "need your decision"),
                      10, interval=0.3)
    b.click(b.frame[2] - 88, line[1] + line[3] / 2)
    wait_until("the conflict page naming both titles (O)", lambda: b.find_words(b.grab_window(), "Cloud: Dentist A") and
               b.find_words(b.grab_window(), "This device: Dentist B"), 10, interval=0.3)
    page = b.wait_settled("the conflict page to be still")
    cloud = [box for w, box, line in b.ocr_words(page) if w == "Cloud" and not any(
        other.startswith("Dentist") for other, _, l in b.ocr_words(page) if l == line)]
    if not cloud:
        raise StepFailed("the conflict page has no Cloud choice for the title")
    b.click(cloud[0][0] + cloud[0][2] / 2, cloud[0][1] + cloud[0][3] / 2)
    # Save, light on its dark button, at the card's far end.
    heading = b.find_words(page, "Dentist B", (0, 0, 400, 120))
    if not heading:
        raise StepFailed("the conflict's card is not headed by B's title")
    b.click(b.frame[2] - 74, heading[1] + heading[3] / 2 + 222)
    question = wait_until("the question to save the choices", lambda: b.find_words(b.grab_window(),
                                                                                   "Save your choices?"), 10,
                          interval=0.3)
    b.wait_settled("the question to be still")
    question = b.find_words(b.grab_window(), "Save your choices?")
    # Confirm, light on its dark button, where the notice had its Resolve.
    b.click(question[0] + 300, question[1] + question[3] / 2 + 100)
    wait_until("the conflict page to empty", lambda: b.find_words(b.grab_window(), "There are no sync conflicts"), 15,
               interval=0.3)
    # One title on both devices and in the service.
    for d in (b, a):
        if d is a:
            sync_now(a)
        wait_until(f"device {d.name} to hold the cloud's title (S)", lambda: [
            e.get("title") for e in account_objects(d, "EVENT").values()] == ["Dentist A"], 15, interval=0.2)
    if service_titles(t) != ["Dentist A"]:
        raise StepFailed(f"the service holds {service_titles(t)} after the conflict")
    if not account_document(b).get("outbox") in (None, [], {}):
        raise StepFailed(f"device B still queues {account_document(b)['outbox']}")
    # Back to B's month, out of the two pages the notice opened.
    b.raise_window()
    for page_title in ("Sync conflicts", "Data sync"):
        b.click(24, 4)
        wait_until(f"the {page_title} page to close", lambda: not b.find_words(b.grab_window(), page_title,
                                                                                (0, -28, 400, 80)), 10, interval=0.3)


def bus_address(d):
    """The session bus the device's program runs on, from its environment."""
    pid = d.x("xdotool", "getwindowpid", d.window).stdout.strip()
    with open(f"/proc/{pid}/environ", "rb") as f:
        env = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
    address = env.get(b"DBUS_SESSION_BUS_ADDRESS")
    return address.decode() if address else None


def keyring_secret(d):
    """The device's keyring item of the account session, read on its bus, or None."""
    address = bus_address(d)
    if not address:
        return None
    r = subprocess.run(["secret-tool", "lookup", "key", "data-sync"], capture_output=True, text=True, timeout=20,
                       env={**d.base_env(), "DBUS_SESSION_BUS_ADDRESS": address})
    return r.stdout if r.returncode == 0 and r.stdout else None


def files_holding(folder, needles):
    """The files below `folder` whose bytes hold any of `needles`."""
    found = []
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except OSError:
                continue
            if any(n.encode() in data for n in needles):
                found.append(os.path.relpath(path, folder))
    return found


def restart(d):
    d.raise_window()
    d.close_program()
    d.taken = {o.window for o in d.run.devices.values() if o is not d and o.window}
    d.start_program()


def step_restart(t):
    a = t.devices["A"]
    requests_before = len(t.service.requests())
    restart(a)
    wait_until("device A's data sync page to say Signed in again", lambda: signed_in_page(a), 20, interval=0.3)
    if not a.find_words(a.grab_window(), EMAIL, TOOL_COLUMN):
        raise StepFailed(f"device A's data sync page does not name {EMAIL} after the restart")
    signed = [r for r in t.service.requests()[requests_before:] if r["signedIn"]]
    if not signed:
        raise StepFailed("device A sent no signed-in request after the restart")
    tokens = t.service.state()["issuedTokens"]
    holding = files_holding(a.home, tokens)
    if holding:
        raise StepFailed(f"the session token is in a file under A's HOME: {holding}")
    secret = keyring_secret(a)
    if not secret or not any(token in secret for token in tokens):
        raise StepFailed("device A's keyring holds no item with the session")


NO_KEYRING_TEXT = "Unable to access the sign-in information on this device. Please try again later."


def step_no_keyring(t):
    a = t.devices["A"]
    before = raw_preferences(a)
    a.raise_window()
    a.close_program()
    settled = raw_preferences(a)
    a.keyring = False
    try:
        a.start_program()
        # The notice wraps over lines: read as one text.
        wait_until("the data sync page's notice that the sign-in cannot be reached (O)",
                   lambda: NO_KEYRING_TEXT in " ".join(w for w, _, _ in a.ocr_words(a.grab_window(), TOOL_COLUMN)),
                   20, interval=0.3)
        t.shot("notice")
        a.wait_settled("device A to be still without its keyring")
        now = raw_preferences(a)
        changed = sorted(k for k in set(now) | set(settled) if now.get(k) != settled.get(k)
                         and not k.startswith("mirvo.windows."))
        if changed:
            raise StepFailed(f"device A wrote {changed} without its keyring")
        a.close_program()
    finally:
        a.keyring = True
    a.taken = {o.window for o in t.devices.values() if o is not a and o.window}
    a.start_program()
    wait_until("device A to be signed in again with its keyring", lambda: signed_in_page(a), 20, interval=0.3)
    if account_document(a)["records"].keys() != json.loads(before[account_key(a, "mirvo.calendar.account.v1.")])[
            "records"].keys():
        raise StepFailed("device A's account document lost records over the start without a keyring")


def confirm_question(d, title, wide=False):
    """A question of the kit's dialog: its confirming button, light on dark at its foot's end
    (`wide`: found by its dark ground, for a label longer than "Sign out")."""
    wait_until(f"the question {title!r}", lambda: d.find_words(d.grab_window(), title), 10, interval=0.3)
    d.wait_settled(f"the question {title!r} to be still")

    def cancel():
        # Read afresh each time: the title and the button from one picture.
        img = d.grab_window()
        box = d.find_words(img, title)
        if not box:
            return None
        foot = (box[0] - 20, box[1] + 60, 420, 200)
        found = find_fine(d, img, "Cancel", foot) or d.find_words(img, "Cancel", foot)
        return (found, foot) if found else None
    cancel, foot = wait_until("the question's Cancel", cancel, 10, interval=0.3)
    if wide:
        # The dark button right of Cancel, as wide as its label: the middle of its dark run on Cancel's line.
        img = d.grab_window()
        y = int(cancel[1] + cancel[3] / 2)
        dark = [x for x in range(int(cancel[0] + cancel[2]), int(min(foot[0] + foot[2], img.width)))
                if sum(img.getpixel((x, y))) < 150]
        if not dark:
            raise StepFailed(f"the question {title!r} shows no button right of Cancel")
        d.click((dark[0] + dark[-1]) / 2, y)
    else:
        # The confirming button stands right of Cancel.
        d.click(cancel[0] + cancel[2] / 2 + 103, cancel[1] + cancel[3] / 2)
    wait_until(f"the question {title!r} to close", lambda: not d.find_words(d.grab_window(), title), 10, interval=0.3)


def step_sign_out(t):
    a, b = t.devices["A"], t.devices["B"]
    b.raise_window()
    b.click_words("Sign out", "device B's Sign out", TOOL_COLUMN, alone=True)
    confirm_question(b, "Sign out?")
    wait_until("device B's page to offer the sign-in again", lambda: b.find_words(
        b.grab_window(), "Sign in with email", TOOL_COLUMN), 15, interval=0.3)
    # The calendar documents go; the account's personal data stays on the device for its next sign-in.
    wait_until("device B's account documents to be gone (S)", lambda: not account_key(
        b, "mirvo.calendar.account.v1."), 15, interval=0.3)
    if keyring_secret(b):
        raise StepFailed("device B's keyring still holds the session")
    if t.service.state()["signedOut"] < 1:
        raise StepFailed("the service saw no sign-out")
    # A goes on: signed in, and its next round reaches the service with its token.
    seen = len(t.service.requests())
    sync_now(a)
    wait_until("device A's round after B left (N)", lambda: any(
        r["signedIn"] and r["path"].endswith("/calendar/sync/pull") for r in t.service.requests()[seen:]), 15,
        interval=0.2)
    wait_until("device A to stay signed in and up to date", lambda: signed_in_page(a), 15, interval=0.3)


RAIL_CALENDARS_Y = 606


def step_sharing(t):
    a, b = t.devices["A"], t.devices["B"]
    a.raise_window()
    # Garden's owner view, from the calendar management's share button on its card.
    a.click(25, RAIL_CALENDARS_Y)
    card = wait_until("the calendar management's Garden", lambda: a.find_words(a.grab_window(), "Garden",
                                                                               (60, 60, 360, 400)), 10, interval=0.3)
    a.wait_settled("the calendar management to be still")
    card = a.find_words(a.grab_window(), "Garden", (60, 60, 360, 400))
    a.click(card[0] + 120, card[1] + card[3] / 2 + 40)
    wait_until("Garden's owner view", lambda: a.find_words(a.grab_window(), "Permission"), 10, interval=0.3)
    # Create invitation link, light on its dark button, below the places.
    places = a.find_words(a.wait_settled("the owner view to be still"), "Places")
    a.click(places[0] + 157, places[1] + places[3] / 2 + 50)
    wait_until("the invitation at the service (N)", lambda: [i for i in t.service.state()["invitations"]
                                                             if i["active"]], 10, interval=0.2)
    a.click_words("Share", "the invitation's Share", (60, 400, 360, 300), alone=True)
    clip = wait_until("the invitation text on the clipboard", lambda: a.x(
        "xclip", "-o", "-selection", "clipboard", check=False).stdout, 10, interval=0.3)
    link = clip.strip().splitlines()[-1]
    if "Garden" not in clip or not link.startswith(b.share_origin + "/calendar/share/"):
        raise StepFailed(f"the clipboard holds {clip!r}")
    # The link goes to the running B (as a browser would hand it over).
    subprocess.run([os.path.join(b.source, "scripts", "setup.sh"), "run", "--share-invitation", link],
                   env=b.app_env(), capture_output=True, timeout=120, check=True)
    wait_until("B's invitation screen asking to sign in", lambda: b.find_words(
        b.grab_window(), "Sign in to preview and accept this invitation"), 15, interval=0.3)
    b.click(b.frame[2] / 2, 367)
    wait_until("the invitation's sign-in page", lambda: b.find_words(b.grab_window(), "E-mail address"), 10,
               interval=0.3)
    # The field's placeholder at the page's left; the subtitle above names an "e-mail address" too.
    field = b.find_words(b.wait_settled("the invitation's sign-in page to be still"), "E-mail address",
                         (0, 0, 400, b.frame[3]))
    b.click(field[0] + field[2] / 2, field[1] + field[3] / 2)
    b.type_text(SECOND_EMAIL)
    b.click(b.frame[2] - 74, field[1] + field[3] / 2)
    code = wait_until(f"the code mailed to {SECOND_EMAIL}", lambda: t.service.code(SECOND_EMAIL), 10)
    below = (0, field[1] + field[3], 400, 300)
    box = b.click_words("6-digit code", "the invitation's code field", below)
    b.type_text(code)
    button = wait_until("the invitation's Sign in button", lambda: b.find_words(
        b.grab_window(), "Sign in", (0, box[1] + box[3], b.frame[2], 300), alone=True), 10, interval=0.2)
    b.click(button[0] + button[2] / 2, button[1] + button[3] / 2)
    owner = t.service.state()["accounts"][EMAIL]["userId"]
    t.receiving = wait_until("the receiving page naming A (O)", lambda: b.find_words(
        b.grab_window(), "Shared by"), 15, interval=0.3)
    t.shot("receiving")
    page = b.ocr_text(b.grab_window())
    if owner not in page and EMAIL not in page:
        raise StepFailed(f"the receiving page names neither {EMAIL} nor user {owner}: {page!r}")
    if "Garden" not in page:
        raise StepFailed(f"the receiving page does not name Garden: {page!r}")
    # Accept invitation: the dark button across the page, below the invitation's card.
    img = b.grab_window()
    x = int(b.frame[2] / 2)
    dark = [y for y in range(int(t.receiving[1]), min(int(t.receiving[1]) + 400, img.height))
            if sum(img.getpixel((x, y))) < 150]
    if not dark:
        raise StepFailed("the receiving page shows no Accept invitation button")
    run = [y for y in dark if y - dark[0] < 60]
    b.click(x, (run[0] + run[-1]) / 2)
    second = t.service.state()["accounts"][SECOND_EMAIL]["userId"]
    wait_until("B's role on Garden at the service (N)", lambda: [
        o for o in t.service.objects("CALENDAR") if o["data"].get("name") == "Garden" and second in o["roles"]], 15,
        interval=0.2)
    wait_until("Garden and Dentist on B (S)", lambda: account_holds(b, titles=("Dentist A",)), 20, interval=0.3)


# The account's own documents on a device: its calendars, sharing, day colours and personal data.
ACCOUNT_PREFIXES = ("mirvo.calendar.account.v1.", "mirvo.calendar.sharing.v1.", DATE_COLOURS_KEY + ".",
                    "mirvo.personal-data.sync.v1.")
# The notice's title, "Account deletion requested", wraps after its first two words in the narrow tool.
DELETION_NOTICE = "Account deletion"


def account_keys(d):
    return sorted(k for k in raw_preferences(d) if k.startswith(ACCOUNT_PREFIXES))


def notice_text(d, rect=None):
    return " ".join(w for w, _, _ in d.ocr_words(d.grab_window(), rect))


def step_deletion(t):
    a = t.devices["A"]
    a.raise_window()

    # The owner view's popover over the data sync page closes on a click beside it (the day list's blank).
    def sync_page():
        img = a.wait_settled("device A to be still")
        if a.find_words(img, "Data sync", TOOL_COLUMN) and not a.find_words(img, "Share calendar"):
            return True
        a.click(a.frame[2] - 200, 450)
        return False
    wait_until("device A's data sync page", sync_page, 15, interval=0.2)
    held = account_keys(a)
    if not any(k.startswith("mirvo.calendar.account.v1.") for k in held):
        raise StepFailed(f"device A holds no account calendar document before the deletion ({held})")
    # The page's last row, below Sign out: the column scrolls to it.
    def delete_row():
        img = a.wait_settled("the data sync page to be still")
        found = a.find_words(img, "Delete account", TOOL_COLUMN, alone=True)
        if not found:
            a.scroll(160, 400, 5)
        return found
    row = wait_until("the data sync page's Delete account", delete_row, 15, interval=0.2)
    a.click(row[0] + row[2] / 2, row[1] + row[3] / 2)
    wait_until("the deletion page", lambda: a.find_words(a.grab_window(), "Deleting your account", TOOL_COLUMN), 10,
               interval=0.3)
    page = a.wait_settled("the deletion page to be still")
    send = a.find_words(page, "Send code", TOOL_COLUMN)
    if not send:
        raise StepFailed("the deletion page offers no Send code")
    a.click(send[0] + send[2] / 2, send[1] + send[3] / 2)
    code = wait_until(f"the deletion code mailed to {EMAIL} (N)", lambda: t.service.code(EMAIL, "deletionCode"), 10)
    field = a.click_words("6-digit code", "the deletion page's code field", TOOL_COLUMN)
    a.type_text(code)
    # The page's own Delete account row, below the code; the header above bears the same words.
    below = (TOOL_COLUMN[0], field[1] + field[3], TOOL_COLUMN[2], 200)
    a.click_words("Delete account", "the deletion page's Delete account row", below, alone=True)
    confirm_question(a, "Delete this account?", wide=True)
    # The requested notice names the scheduled date: a week after the request, on the device's clock.
    wait_until("the requested notice (O)", lambda: a.find_words(a.grab_window(), DELETION_NOTICE), 20, interval=0.3)
    a.wait_settled("the notice to be still")
    t.shot("notice")
    week = datetime.datetime.now(run_e2e.zoneinfo.ZoneInfo(TIMEZONE)) + datetime.timedelta(days=7)
    dates = {f"{day:%b} {day.day}, {day.year}" for day in (week, week - datetime.timedelta(minutes=10))}
    text = notice_text(a)
    if "requested" not in text or EMAIL not in text or not any(date in text for date in dates):
        raise StepFailed(f"the notice reads {text!r}, not {EMAIL} with {' or '.join(sorted(dates))}")
    if t.service.state()["accounts"][EMAIL]["deletionStatus"] != "PENDING":
        raise StepFailed(f"the service holds the deletion as {t.service.state()['accounts'][EMAIL]['deletionStatus']}")
    box = a.find_words(a.grab_window(), DELETION_NOTICE)
    ok = wait_until("the notice's OK", lambda: find_fine(a, a.grab_window(), "OK", (
        box[0] - 20, box[1] + 40, 480, 220)), 10, interval=0.3)
    a.click(ok[0] + ok[2] / 2, ok[1] + ok[3] / 2)
    wait_until("the notice to close", lambda: not a.find_words(a.grab_window(), DELETION_NOTICE), 10, interval=0.3)
    wait_until("device A's page to offer the sign-in again", lambda: a.find_words(
        a.grab_window(), "Sign in with email", TOOL_COLUMN), 15, interval=0.3)
    wait_until("device A's calendar and personal documents to be gone (S)", lambda: not account_keys(a), 15,
               interval=0.3)
    if keyring_secret(a):
        raise StepFailed("device A's keyring still holds the session after the deletion")
    # Started again: a guest, and the notice was seen once.
    restart(a)
    a.signed_in = False
    wait_until("device A to start signed out", lambda: a.find_words(a.grab_window(), "Sign in with email",
                                                                   TOOL_COLUMN), 20, interval=0.3)
    a.wait_settled("device A to be still after the restart")
    t.shot("restarted")
    if DELETION_NOTICE in notice_text(a):
        raise StepFailed("device A shows the deletion notice again after the restart")
    if account_keys(a) or keyring_secret(a):
        raise StepFailed(f"device A holds {account_keys(a)} or a keyring item after the restart")


STEPS = [
    (1, "guest", step_guest),
    (2, "sign-in", step_sign_in),
    (3, "second-device", step_second_device),
    (4, "colours", step_colours),
    (5, "conflict", step_conflict),
    (6, "restart", step_restart),
    (7, "no-keyring", step_no_keyring),
    (8, "sign-out", step_sign_out),
    (9, "sharing", step_sharing),
    (10, "deletion", step_deletion),
]
# Steps this check does not make yet, each with what stands in the way; the
# run names them, it never counts them as passed.
PENDING = [
]
STEPS = [step for step in STEPS if step[0] not in {number for number, _, _ in PENDING}]


class Run:
    """The whole check: the display, the service, the relay and the devices."""

    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.renders = os.path.join(self.build, "renders", "e2e", "account")
        self.logs = os.path.join(self.build, "e2e-account-logs")
        for d in (self.logs, self.renders):
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d)
        self.scratch = tempfile.mkdtemp(prefix="mirvo-e2e-account-")
        self.procs = Processes()
        self.relay = None
        self.devices = {}
        self.timings = {}
        # One Session for the display itself (the X server and the manager).
        self.screen = Session(args)
        self.screen.procs, self.screen.scratch, self.screen.logs = self.procs, self.scratch, self.logs

    def shot(self, suffix):
        """A picture of the screen within the step, beside the step's own."""
        self.screen.screenshot(self.step_shot.replace(".png", f"-{suffix}.png"))

    def start_service(self):
        folder = os.path.join(self.scratch, "service")
        os.makedirs(folder)
        self.procs.spawn("service", [self.args.service, folder], {**os.environ, "QT_QPA_PLATFORM": "offscreen"},
                         os.path.join(self.logs, "service.log"))
        self.service = Service(folder)
        ready = wait_until("the fake service", self.service.ready, 20)
        self.port = ready["port"]
        # The device's trust: the authority alone, under its hash as OpenSSL looks it up.
        self.certs = os.path.join(self.scratch, "certs")
        os.makedirs(self.certs)
        shutil.copy(os.path.join(folder, "authority.pem"), os.path.join(self.certs, "mirvo-e2e-authority.pem"))
        shutil.copy(os.path.join(folder, "authority.pem"), os.path.join(self.certs, "ca-certificates.crt"))
        digest = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", os.path.join(folder, "authority.pem")],
                                capture_output=True, text=True, check=True).stdout.strip()
        os.symlink("mirvo-e2e-authority.pem", os.path.join(self.certs, f"{digest}.0"))
        self.relay = Relay(self.port)

    def device(self, name, via_relay=False):
        d = Device(self.args, name, self.scratch, f"127.0.0.1:{self.relay.port if via_relay else self.port}")
        d.procs, d.logs, d.certs = self.procs, self.logs, self.certs
        # The web origin the service's invitation links name.
        d.share_origin = self.service.ready()["shareOrigin"]
        d.today = datetime.datetime.now(run_e2e.zoneinfo.ZoneInfo(TIMEZONE)).date()
        d.taken = {o.window for o in self.devices.values() if o.window}
        d.run = self
        self.devices[name] = d
        return d

    def run(self):
        failed = None
        passed = []
        try:
            self.screen.start_display()
            self.start_service()
            failed, passed = run_e2e.run_steps(STEPS, self, self.renders, self.screen.screenshot, self.args.until)
        except (StepFailed, Deadline) as e:
            failed = (0, "harness", str(e), None)
        finally:
            left = self.end()
            self.record_timings()
        if left:
            return 1
        if failed:
            number, name, reason, shot = failed
            print(f"FAILED step {number:02d} {name}: {reason}" + (f"\n  screenshot: {shot}" if shot else ""))
            return 1
        for number, name, why in PENDING:
            print(f"step {number:02d} {name}: NOT CHECKED ({why})")
        print(f"steps {', '.join(f'{n:02d}' for n in passed)} passed; {len(PENDING)} not checked")
        return 0

    def page_timings(self):
        """The pages each device opened, in order, as (name, ms) from its own timing lines."""
        pages = {}
        for name in sorted(os.listdir(self.logs), key=lambda n: (n.split("-program-")[0], n)):
            device, sep, run = name.partition("-program-")
            if not sep:
                continue
            with open(os.path.join(self.logs, name), errors="replace") as f:
                for line in f:
                    parts = line.split()
                    if len(parts) == 3 and parts[0] == "page-open-ms":
                        with contextlib.suppress(ValueError):
                            pages.setdefault(device, []).append(
                                {"run": int(run.split(".")[0]), "page": parts[1], "ms": float(parts[2])})
        return pages

    def record_timings(self):
        """The figures of the run, printed and kept in the renders folder; none of them fails the check."""
        pages = self.page_timings()
        summary = {"timings_ms": self.timings, "page_open_ms": pages,
                   "goals": {"sign_in_tap_to_ready_ms": 2000, "page_open_ms": 16}}
        with open(os.path.join(self.renders, "timing.json"), "w") as f:
            json.dump(summary, f, indent=2)
        for device in sorted(pages):
            figures = ", ".join(f"{p['page']} {p['ms']:.1f}" for p in pages[device])
            print(f"timing: device {device} page open {figures} ms; goal < 16 ms", flush=True)
        if self.timings:
            figures = ", ".join(f"{k} {v}" for k, v in self.timings.items())
            print(f"timing: {figures} ms; goal < 2000 ms", flush=True)

    def end(self):
        run_e2e.stop_interruptions()
        if self.relay:
            self.relay.close()
        left = self.procs.end_all()
        # What the service saw and held, beside the logs.
        for name in ("requests.jsonl", "state.json"):
            with contextlib.suppress(OSError):
                shutil.copy(os.path.join(self.scratch, "service", name), os.path.join(self.logs, f"service-{name}"))
        shutil.rmtree(self.scratch, ignore_errors=True)
        if left:
            print(f"processes left behind: {', '.join(left)}")
        return bool(left)


def main():
    run_e2e.OVERALL_LIMIT_S = OVERALL_LIMIT_S
    run_e2e.main(lambda args: Run(args).run(), [("--service", "the e2e_fake_calendar_service program")])


if __name__ == "__main__":
    main()
