#!/usr/bin/python3
"""The style check passes a tree whose views take their colours from the theme and
their sizes from the kit, and names every literal colour and hand-set font size."""

import pathlib
import subprocess
import sys
import tempfile

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-style.py"

# Each refused file holds one literal; each allowed file holds the accepted forms.
FILES = {
    # allowed: roles, tokens, shades, no paint, the kit, the theme, data below the views
    "lib/shared/presentation/calendar/day/ok_view.cpp":
        "p.fillRect(r, ui::roleColor(scheme.surface));\n"
        "p.setPen(ui::roleColor(ui::tokens::todayRed));\n"
        "p.fillPath(shadow, ui::shade(0.16));\n"
        "const QColor none = QColor(Qt::transparent);\n"
        "QFont f = pixelFont(base, 12);\n"
        "const quint32 solid = opaque(color); // 0xFF000000 in a comment, Qt::white, setPixelSize(3)\n"
        "/* QColor(1, 2, 3)\n   \"#ffffff\" */\n",
    "lib/shared/presentation/common/kit/ok_kit.cpp": "font.setPixelSize(12);\np.setPen(Qt::white);\n",
    "lib/shared/app/theme.cpp": "const QColor c = QColor(0, 0, 0, 0x8A);\n",
    "lib/shared/services/decorations/ok_palette.cpp": "constexpr quint32 kRed = 0xFFF44336u;\n",
    "lib/shared/models/ok_model.cpp": "constexpr quint32 kDefault = 0xFF526B4E;\n",
    # refused, one each
    "lib/shared/presentation/calendar/day/bad_rgb.cpp": "p.setBrush(QColor(0, 0, 0, 40));\n",
    "lib/shared/presentation/calendar/day/bad_hex_color.cpp": "p.setBrush(QColor(0x30, 0x30, 0x30));\n",
    "lib/shared/presentation/calendar/month/bad_named.cpp": "p.setPen(Qt::blue);\n",
    "lib/shared/presentation/calendar/month/bad_from.cpp": "return QColor::fromRgba(0xCC333333);\n",
    "lib/shared/presentation/calendar/cards/bad_argb.cpp": "constexpr quint32 kWash = 0xCCCCCCCCu;\n",
    "lib/shared/presentation/common/dialogs/bad_string.cpp": 'const QColor c(QStringLiteral("#ff0000"));\n',
    "lib/shared/presentation/common/popover/bad_sheet.cpp": 'w->setStyleSheet("color: rgb(255, 0, 0)");\n',
    "lib/app/bad_app.cpp": "scheme = seed(0xFF526B4Eu);\n",
    "lib/shared/presentation/calendar/day/bad_pixels.cpp": "font.setPixelSize(14);\n",
    "lib/shared/presentation/calendar/event/bad_points.cpp": "font.setPointSizeF(9.5);\n",
}
REFUSED = sorted(path for path in FILES if "/bad_" in path)


def run(folder):
    return subprocess.run([sys.executable, str(SCRIPT), "--root", folder], capture_output=True, text=True)


def main():
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        for path, text in FILES.items():
            (root / path).parent.mkdir(parents=True, exist_ok=True)
            (root / path).write_text(text)
        refused = run(folder)
        named = sorted(line.split(":", 1)[0] for line in refused.stdout.splitlines())
        if refused.returncode != 1 or named != REFUSED:
            print("exit", refused.returncode, "named", named, "expected", REFUSED)
            return 1
        for path in REFUSED:
            (root / path).unlink()
        clean = run(folder)
        if clean.returncode != 0:
            print("a tree without literals was refused:", clean.stdout)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
