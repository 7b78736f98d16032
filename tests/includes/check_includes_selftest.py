#!/usr/bin/python3
"""The include check passes a tree whose includes run downward and names every upward one."""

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
}
REFUSED = sorted(path for path in FILES if "/bad_" in path)


def main():
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        for path, text in FILES.items():
            (root / path).parent.mkdir(parents=True, exist_ok=True)
            (root / path).write_text(text)
        run = subprocess.run([sys.executable, str(SCRIPT), "--root", folder], capture_output=True, text=True)
        named = sorted(line.split(":", 1)[0] for line in run.stdout.splitlines())
        if run.returncode != 1 or named != REFUSED:
            print("exit", run.returncode, "named", named, "expected", REFUSED)
            return 1
        for path in REFUSED:
            (root / path).unlink()
        clean = subprocess.run([sys.executable, str(SCRIPT), "--root", folder], capture_output=True, text=True)
        if clean.returncode != 0:
            print("a downward tree was refused:", clean.stdout)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
