#!/usr/bin/python3
"""The include check passes a tree whose includes run downward and names every upward one,
every include against the rooms' order and every folder cycle."""

import pathlib
import subprocess
import sys
import tempfile

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-includes.py"

FILES = {
    # allowed
    "lib/shared/utils/a.h": '#include "shared/models/b.h"\n',
    "lib/shared/models/b.h": '#include "shared/utils/a.h"\n',
    "lib/shared/services/c.cpp": '#include "shared/models/b.h"\n#include <QString>\n',
    "lib/shared/app/d.cpp": '#include "engine/method_channel.h"\n#include "shared/services/c.h"\n',
    "lib/app/e.cpp": '#include "platforms/windows/f.h"\n#include "shared/presentation/g.h"\n',
    "runner/h.cpp": '#include "engine/engine.h"\n#include "protocol/channel_names.h"\n',
    # refused, one each
    "lib/shared/models/bad_model.cpp": '#include "shared/services/c.h"\n',
    "lib/shared/services/bad_service.cpp": '#include "shared/presentation/g.h"\n',
    "lib/shared/presentation/bad_view.cpp": '#include "app/e.h"\n',
    "lib/shared/services/bad_engine.cpp": '#include "engine/method_channel.h"\n',
    "lib/platforms/bad_runner.cpp": '#include "runner/h.h"\n',
    "runner/bad_host.cpp": '#include "shared/app/d.h"\n',
    "engine/bad_engine.cpp": '#include "shared/utils/a.h"\n',
    # the rooms: allowed
    "lib/shared/presentation/calendar/day/v.cpp": '#include "shared/presentation/calendar/cards/c.h"\n'
    '#include "shared/presentation/calendar/dates/g.h"\n#include "shared/presentation/common/kit/k.h"\n',
    "lib/shared/presentation/calendar/cards/c.cpp": '#include "shared/presentation/common/dialogs/m.h"\n',
    "lib/shared/presentation/common/dialogs/m.cpp": '#include "shared/presentation/common/kit/k.h"\n',
    "lib/shared/presentation/settings/s.cpp": '#include "shared/presentation/toolbar/t.h"\n',
    "lib/shared/services/a/x.cpp": '#include "shared/services/b/y.h"\n',
    # the rooms: refused, one each
    "lib/shared/presentation/calendar/day/bad_view.cpp": '#include "shared/presentation/calendar/month/w.h"\n',
    "lib/shared/presentation/calendar/cards/bad_card.cpp": '#include "shared/presentation/calendar/agenda/l.h"\n',
    "lib/shared/presentation/common/kit/bad_kit.cpp": '#include "shared/presentation/calendar/cards/c.h"\n',
    "lib/shared/presentation/common/kit/bad_dialog.cpp": '#include "shared/presentation/common/dialogs/m.h"\n',
    # folder cycles: within one rank, and between service rooms
    "lib/shared/presentation/toolbar/back.cpp": '#include "shared/presentation/settings/s.h"\n',
    "lib/shared/services/b/back.cpp": '#include "shared/services/a/x.h"\n',
}
REFUSED = sorted(path for path in FILES if "/bad_" in path)
CLOSING = sorted(path for path in FILES if path.endswith("/back.cpp"))
CYCLES = ["folder cycle: services/a -> services/b -> services/a", "folder cycle: settings -> toolbar -> settings"]


def main():
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        for path, text in FILES.items():
            (root / path).parent.mkdir(parents=True, exist_ok=True)
            (root / path).write_text(text)
        run = subprocess.run([sys.executable, str(SCRIPT), "--root", folder], capture_output=True, text=True)
        lines = run.stdout.splitlines()
        named = sorted(line.split(":", 1)[0] for line in lines if not line.startswith("folder cycle"))
        cycles = sorted(line for line in lines if line.startswith("folder cycle"))
        if run.returncode != 1 or named != REFUSED or cycles != CYCLES:
            print("exit", run.returncode, "named", named, "expected", REFUSED, "cycles", cycles, "expected", CYCLES)
            return 1
        for path in REFUSED + CLOSING:
            (root / path).unlink()
        clean = subprocess.run([sys.executable, str(SCRIPT), "--root", folder], capture_output=True, text=True)
        if clean.returncode != 0:
            print("a downward tree was refused:", clean.stdout)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
