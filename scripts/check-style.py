#!/usr/bin/python3
"""Checks that views take their colours and text sizes from the theme and the kit.

Below lib/ (but the records, utilities and services, which hold data, not
looks), a colour written as a literal is refused: QColor(...) of numbers, a
hex string or a named Qt colour, QColor::fromRgb...(numbers), a named Qt
colour alone (Qt::white), an ARGB number of eight hex digits, "#RRGGBB" and
rgb()/rgba() in strings. So is a font size set by hand (setPixelSize,
setPointSize, setPointSizeF). Qt::transparent (no paint at all) is no colour.

Where they belong instead: the theme files (THEME_FILES: the scheme, the text
styles, the tokens of ui::tokens, ui::shade for shadows and barriers) and the
widget kit (KIT), whose pixelFont is the one hand-set size. ALLOWED names the
literals that are no look (masks, a colour space's own ends), each with why.

Fails with one line per refused literal: file:line: what (the rule).
"""

import argparse
import pathlib
import re
import sys

SCANNED = ("lib/",)
NOT_SCANNED = ("lib/shared/models/", "lib/shared/utils/", "lib/shared/services/")
THEME_FILES = (
    "lib/shared/app/theme.h",
    "lib/shared/app/theme.cpp",
    "lib/app/theme.h",
    "lib/app/theme.cpp",
    "lib/shared/presentation/common/popover/desktop_panel_theme.h",
    "lib/shared/presentation/common/popover/desktop_panel_theme.cpp",
    "lib/shared/presentation/settings/settings_grouped_colors.h",
)
KIT = ("lib/shared/presentation/common/kit/",)

NAMED = ("color0|color1|black|white|darkGray|gray|lightGray|red|green|blue|cyan|magenta|yellow|"
         "darkRed|darkGreen|darkBlue|darkCyan|darkMagenta|darkYellow")
RULES = [
    (re.compile(r'\bQColor\s*[({]\s*(?:[0-9.]|"|QStringLiteral|QLatin1String|Qt::(?!transparent\b))'),
     "a literal colour: take a scheme role or a token"),
    (re.compile(r"\bQColor::from(?:Rgb|Rgba|RgbF|Rgba64|Hsv|HsvF|Hsl|HslF|Cmyk|CmykF|String)\s*\(\s*[0-9.\"]"),
     "a literal colour: take a scheme role or a token"),
    (re.compile(r"\bQt::(?:%s)\b" % NAMED), "a named Qt colour: take a scheme role or a token"),
    (re.compile(r"\b0[xX][0-9a-fA-F]{8}(?![0-9a-fA-F])"), "an ARGB literal: take a scheme role or a token"),
    (re.compile(r'"#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})"|\brgba?\s*\(\s*\d'),
     "a colour in a string: take a scheme role or a token"),
    (re.compile(r"\bset(?:PixelSize|PointSize|PointSizeF)\s*\("),
     "a font size set by hand: a text style (Theme::font, styledFont) or the kit's pixelFont"),
]

# (file, the literal as written) -> why it is no look.
ALLOWED = {
    ("lib/shared/app/text_measurer.cpp", "setPixelSize("): "the toolkit's text scale, which every view's size goes through",
    ("lib/shared/app/text_measurer.cpp", "setPointSizeF("): "the toolkit's text scale, which every view's size goes through",
    ("lib/shared/presentation/common/popover/popover_surface.cpp", "Qt::black"): "coverage drawn into an alpha mask",
    ("lib/shared/presentation/calendar/dates/calendar_strip_bottom_aligned_text.cpp", "Qt::black"):
        "ink drawn into an image only to find its rows",
    ("lib/shared/presentation/common/popover/desktop_popover_geometry.h", "Qt::black"):
        "the colour a border value holds before it is given one",
    ("lib/shared/presentation/common/dialogs/calendar_color_picker.cpp", "Qt::white"):
        "the spectrum's own end: no saturation is white",
    ("lib/shared/presentation/common/dialogs/calendar_color_picker.cpp", "Qt::black"):
        "the spectrum's own end: no brightness is black",
    ("lib/shared/presentation/common/dialogs/calendar_color_picker.cpp", "QColor(0"):
        "the spectrum's own end: brightness fades from nothing",
    ("lib/platforms/desktop/desktop_channel_values.cpp", "0xFF000000"): "the range of an opaque ARGB value read back",
    ("lib/platforms/desktop/desktop_channel_values.cpp", "0xFFFFFFFF"): "the range of an opaque ARGB value read back",
    ("lib/platforms/desktop/desktop_window_chrome.h", "0x4D495256"): "a device id, no colour",
    ("lib/shared/app/text_line.cpp", "0x01000000"): "a line's width wide enough never to wrap, no colour",
}

COMMENT = re.compile(r"//.*$")
BLOCK = re.compile(r"/\*.*?\*/", re.S)


def code_lines(text):
    """The lines of a source with its comments blanked (line numbers kept)."""
    text = BLOCK.sub(lambda m: "\n" * m.group(0).count("\n"), text)
    return [COMMENT.sub("", line) for line in text.splitlines()]


def exempt(rel):
    return rel in THEME_FILES or rel.startswith(KIT) or not rel.startswith(SCANNED) or rel.startswith(NOT_SCANNED)


def problems(root):
    found = []
    base = root / "lib"
    if not base.is_dir():
        return found
    for file in sorted(base.rglob("*")):
        if file.suffix not in (".h", ".cpp"):
            continue
        rel = file.relative_to(root).as_posix()
        if exempt(rel):
            continue
        for number, line in enumerate(code_lines(file.read_text(encoding="utf-8")), 1):
            refused = [(match.group(0), why) for rule, why in RULES for match in rule.finditer(line)
                       if not any(rel == f and match.group(0).startswith(t) for (f, t) in ALLOWED)]
            if refused:  # one line each, named by its first literal
                found.append("%s:%d: %s (%s)" % (rel, number, refused[0][0].strip(), refused[0][1]))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=pathlib.Path(__file__).resolve().parent.parent, type=pathlib.Path)
    args = parser.parse_args()
    found = problems(args.root)
    for line in found:
        print(line)
    if found:
        print("%d literal colour(s) or hand-set font size(s) outside the theme and the kit" % len(found),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
