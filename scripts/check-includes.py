#!/usr/bin/python3
"""Checks that includes run downward only.

The layers of lib/, lowest first:
  shared/utils and shared/models (one layer: records and their helpers),
  shared/services, shared/app (the UI toolkit), shared/controllers,
  shared/presentation, platforms, app.
A file may include its own layer and the layers below it, never one above.
Besides:
  - engine/ includes only engine/ and protocol/;
  - runner/ never includes lib/; lib/ never includes runner/;
  - below shared/app, nothing includes engine/ (models, services and utils run
    without the engine).

Inside shared/presentation the rooms are ordered too, lowest first (ROOMS):
common/input, common/popover, common/kit, common/dialogs, the feature folders,
then the calendar's shared rooms (dates and weather, cards, decorations,
actions, agenda, workspace) and above them the views (day, week, month, year,
event). A room includes its own rank and those below; no view includes another
view. Rooms of one rank, and the rooms of shared/services, are not ordered, but
no chain of includes between rooms (of either layer) may come back to where it
started. ALLOWED lists the includes that break these rules today, each with why.

Fails with one line per wrong include (file:line: what it includes) and one per
folder cycle.
"""

import argparse
import pathlib
import re
import sys

LAYERS = [
    ("shared/utils", "shared/models"),
    "shared/services",
    "shared/app",
    "shared/controllers",
    "shared/presentation",
    "platforms",
    "app",
]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

PRESENTATION = "shared/presentation/"
SERVICES = "shared/services/"
# The rooms of shared/presentation, lowest first; a tuple is one rank.
ROOMS = [
    "common/input",
    "common/popover",
    "common/kit",
    "common/dialogs",
    ("ai", "export", "settings", "sharing", "timezone", "toolbar", "update", "voice", "web_view"),
    ("calendar", "calendar/dates", "calendar/weather"),
    "calendar/cards",
    "calendar/decorations",
    "calendar/actions",
    "calendar/agenda",
    "calendar/workspace",
    ("calendar/day", "calendar/week", "calendar/month", "calendar/year", "calendar/event"),
]
VIEWS = ROOMS[-1]
# Includes that break the rooms' rules today and need more than a move to go:
# (the including room, the included file below lib/) -> why.
_EDITOR = "every card, menu and view opens the event editor through it"
ALLOWED = {
    ("calendar/cards", "shared/presentation/calendar/event/event_editor_host.h"): _EDITOR,
    ("calendar/cards", "shared/presentation/calendar/event/event_recurrence_scope.h"): "the tile asks the scope before it deletes",
    ("calendar/actions", "shared/presentation/calendar/event/event_editor_host.h"): _EDITOR,
    ("calendar/actions", "shared/presentation/calendar/event/event_recurrence_scope.h"): "the hub asks the scope before it edits or deletes",
    ("calendar/actions", "shared/presentation/calendar/event/event_creation_presets.h"): "the hub creates with the editor's presets",
    ("calendar/actions", "shared/presentation/calendar/event/event_template_picker.h"): "the date menu offers the editor's templates",
    ("calendar/agenda", "shared/presentation/calendar/event/event_editor_host.h"): _EDITOR,
    ("calendar/day", "shared/presentation/calendar/event/event_editor_host.h"): _EDITOR,
    ("calendar/month", "shared/presentation/calendar/event/event_editor_host.h"): _EDITOR,
    ("calendar/month", "shared/presentation/calendar/event/event_recurrence_scope.h"): "the month asks the scope before it deletes",
    ("calendar/week", "shared/presentation/calendar/event/event_editor_host.h"): _EDITOR,
    ("calendar/day", "shared/presentation/calendar/week/week_calendar_route.h"): "the day screen opens the week page",
    ("calendar/day", "shared/presentation/calendar/year/year_calendar_screen.h"): "the day screen opens the year page",
    ("calendar/week", "shared/presentation/calendar/year/year_calendar_screen.h"): "the week page opens the year page",
    ("calendar/actions", "shared/presentation/calendar/year/year_calendar_screen.h"): "the week-number header opens the year's weeks",
    ("services/text", "shared/services/events/event_trash_store.h"): "the formatters word the trash's entries",
    ("services/events", "shared/services/account/data_sync_service.h"): "the event service reads the account's source",
    ("services/events", "shared/services/layout/month_calendar_layout.h"): "the event service orders occurrences by the grids' rules",
    ("settings", "shared/presentation/calendar/event/event_recurrence_text.h"):
        "the sync conflict page words repeat rules as the editor labels them",
    ("sharing", "shared/presentation/settings/email_sign_in_alert.h"): "the sharing page asks for an e-mail sign-in",
    ("sharing", "shared/presentation/settings/data_sync_settings_screen.h"):
        "the sharing page signs in on the data sync page when no shell takes the request",
}


def lib_layer(path):
    """The layer index of a path below lib/ (or of an include written from lib/)."""
    for index, layer in enumerate(LAYERS):
        folders = layer if isinstance(layer, tuple) else (layer,)
        if any(path == f or path.startswith(f + "/") for f in folders):
            return index
    return None


def name(index):
    layer = LAYERS[index]
    return " and ".join(layer) if isinstance(layer, tuple) else layer


def room(path):
    """The room of a path below lib/: a presentation room, "services/<room>", or None."""
    if path.startswith(SERVICES):
        rest = path[len(SERVICES):].split("/")
        return "services/" + rest[0] if len(rest) > 1 else None
    if not path.startswith(PRESENTATION):
        return None
    parts = path[len(PRESENTATION):].split("/")[:-1]
    best = None
    for length in range(1, len(parts) + 1):
        if room_rank("/".join(parts[:length])) is not None:
            best = "/".join(parts[:length])
    return best


def room_rank(folder):
    for index, rank in enumerate(ROOMS):
        if folder in (rank if isinstance(rank, tuple) else (rank,)):
            return index
    return None


def room_problem(own, theirs):
    """Why room `own` may not include room `theirs`, or None."""
    if own == theirs or own.startswith("services/") or theirs.startswith("services/"):
        return None
    mine, other = room_rank(own), room_rank(theirs)
    if own in VIEWS and theirs in VIEWS:
        return "the view %s may not include the view %s" % (own, theirs)
    if other > mine:
        return "%s may not include %s, a room above it" % (own, theirs)
    return None


def cycles(edges):
    """Every folder cycle of the room graph, each as the rooms along it (found once)."""
    found, state, stack = [], {}, []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == "open":
                found.append(stack[stack.index(nxt):] + [nxt])
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = "done"

    for node in sorted(edges):
        if node not in state:
            visit(node)
    return found


def problems(root):
    found = []
    edges = {}
    for area in ("lib", "engine", "runner", "protocol"):
        base = root / area
        if not base.is_dir():
            continue
        for file in sorted(base.rglob("*")):
            if file.suffix not in (".h", ".cpp"):
                continue
            rel = file.relative_to(root).as_posix()
            own = lib_layer(rel[len("lib/"):]) if area == "lib" else None
            for number, line in enumerate(file.read_text(encoding="utf-8").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                top = target.split("/", 1)[0]
                wrong = None
                if area == "engine" and top not in ("engine", "protocol"):
                    wrong = "the engine includes only itself"
                elif area == "runner" and lib_layer(target) is not None:
                    wrong = "the host program never includes the application module"
                elif area == "lib" and top == "runner":
                    wrong = "the application module never includes the host program"
                elif area == "lib" and top == "engine" and own is not None and own < lib_layer("shared/app"):
                    wrong = "models, services and utils never include the engine"
                elif area == "lib" and own is not None:
                    theirs = lib_layer(target)
                    if theirs is not None and theirs > own:
                        wrong = "%s may not include %s, a layer above it" % (name(own), name(theirs))
                if not wrong and area == "lib":
                    mine, theirs = room(rel[len("lib/"):]), room(target)
                    if mine and theirs and mine != theirs and (mine, target) not in ALLOWED:
                        wrong = room_problem(mine, theirs)
                        if not wrong:  # a wrong include is named once, not again in a cycle
                            edges.setdefault(mine, set()).add(theirs)
                if wrong:
                    found.append("%s:%d: %s (%s)" % (rel, number, target, wrong))
    for cycle in cycles(edges):
        found.append("folder cycle: %s" % " -> ".join(cycle))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=pathlib.Path(__file__).resolve().parent.parent, type=pathlib.Path)
    args = parser.parse_args()
    found = problems(args.root)
    for line in found:
        print(line)
    if found:
        print("%d wrong include(s) or folder cycle(s)" % len(found), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
