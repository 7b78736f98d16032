#!/usr/bin/python3
"""Checks the language tables against the code.

Fails when
  - a language table is missing, is not a JSON object of texts, or holds other
    keys than the English table;
  - a key that the code looks up is missing from a table; keys are found as
    string literals passed to t(...) or marked with stringKey(...) in lib/;
  - a translation's placeholders ({name}, %@, %d, %i) differ from the English text
    (a "{name, plural, ...}" block counts as a use of name);
  - a plural block lacks its "other" form or is not well formed;
  - a user-visible text is handed to the message host (showAppMessage,
    showBarMessage) as a literal or as a failure's own text (describeError,
    .message(), .what()) instead of coming from the language tables.
"""

import argparse
import collections
import json
import pathlib
import re
import sys

LANGUAGES = ["en", "ja", "zh-Hans", "zh-Hant", "de", "fr", "ko", "tr", "it", "sv", "ru", "es"]

KEY = r"[A-Za-z][A-Za-z0-9_]*(?:\.[A-Za-z0-9_]+)+"
# t("a.b"), t(u"a.b"), t(QStringLiteral("a.b")), stringKey("a.b"), with any spacing.
USE = re.compile(r"\b(?:t|stringKey)\s*\(\s*(?:QStringLiteral\s*\(\s*|u8?|u)?\"(" + KEY + r")\"")
# The plain app-lock key is read under its mobile name.
ALIASES = {"settings.app.lock": "settings.app.lock.android"}
NAMED = re.compile(r"\{([a-zA-Z][a-zA-Z0-9_]*)\}")
PRINTF = re.compile(r"%[@di]")
PLURAL = re.compile(r"\{\s*([a-zA-Z][a-zA-Z0-9_]*)\s*,\s*plural\s*,")
# Calls that put a text on the message bar, and what they must not be given.
MESSAGE_HOST = re.compile(r"\b(showAppMessage|showBarMessage)\s*\(")
LITERAL = re.compile(r'(?:QStringLiteral\s*\(\s*)?(?:u8|u|L)?"((?:[^"\\\n]|\\.)*)"')
# A key handed to a lookup (t, stringKey, an own helper), and the names of MessageArgs.
KEYED = re.compile(r"\b(?!QStringLiteral\b|QLatin1String\b|QString\b)[A-Za-z_]\w*\s*\(\s*(?:QStringLiteral\s*\(\s*)?"
                   r"(?:u8|u)?\"" + KEY + r"\"\s*\)?")
ARG_NAME = re.compile(r"\{\s*(?:QStringLiteral\s*\(\s*)?(?:u8|u)?\"[A-Za-z][A-Za-z0-9_]*\"\s*\)?\s*,")
RAW_FAILURE = re.compile(r"\bdescribeError\s*\(|\.message\s*\(\s*\)|\bwhat\s*\(\s*\)")


def plural_blocks(text):
    """(name, {selector: form}) of each plural block, or raises ValueError."""
    blocks = []
    for m in PLURAL.finditer(text):
        i = m.end()
        forms = {}
        while True:
            while i < len(text) and text[i].isspace():
                i += 1
            if i >= len(text):
                raise ValueError(f"plural block of {m.group(1)} is not closed")
            if text[i] == "}":
                break
            start = i
            while i < len(text) and not text[i].isspace() and text[i] not in "{}":
                i += 1
            selector = text[start:i]
            while i < len(text) and text[i].isspace():
                i += 1
            if not selector or i >= len(text) or text[i] != "{":
                raise ValueError(f"plural block of {m.group(1)} has a form without braces")
            depth, begin = 0, i + 1
            while i < len(text):
                if text[i] == "{":
                    depth += 1
                elif text[i] == "}":
                    depth -= 1
                    if depth == 0:
                        break
                i += 1
            if i >= len(text):
                raise ValueError(f"plural block of {m.group(1)} is not closed")
            forms[selector] = text[begin:i]
            i += 1
        blocks.append((m.group(1), forms))
    return blocks


def placeholders(text):
    names = collections.Counter(NAMED.findall(text)) + collections.Counter(PLURAL.findall(text))
    printf = PRINTF.findall(text)
    if PLURAL.search(text):
        # Each form writes the placeholders again: which ones, not how often.
        return (collections.Counter(set(names)), sorted(set(printf)))
    return (names, printf)


def same_placeholders(english, other):
    want, got = placeholders(english), placeholders(other)
    if PLURAL.search(english) or PLURAL.search(other):
        # The forms repeat what they hold: the names must match, not their counts.
        return set(want[0]) == set(got[0]) and set(want[1]) == set(got[1])
    return want[0] == got[0] and sorted(want[1]) == sorted(got[1])


def call_arguments(text, open_paren):
    """The text between a call's parentheses, strings and nesting respected."""
    depth, i, quote = 0, open_paren, None
    while i < len(text):
        c = text[i]
        if quote:
            if c == "\\":
                i += 1
            elif c == quote:
                quote = None
        elif c in "\"'":
            quote = c
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                return text[open_paren + 1:i]
        i += 1
    return text[open_paren + 1:]


def message_host_problems(lib):
    problems = []
    for path in sorted(lib.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in MESSAGE_HOST.finditer(text):
            args = call_arguments(text, match.end() - 1)
            # A declaration or definition names its parameters' types.
            if re.search(r"\bconst\s+QString\s*&", args):
                continue
            shown = ARG_NAME.sub("{", KEYED.sub("", args))
            line = text.count("\n", 0, match.start()) + 1
            where = f"{path.relative_to(lib.parent)}:{line}"
            literals = [lit for lit in LITERAL.findall(shown) if any(ch.isalpha() for ch in lit)]
            if literals:
                problems.append(f"{where}: the message host is given the literal \"{literals[0]}\"; "
                                "take the text from the language tables")
            if RAW_FAILURE.search(shown):
                problems.append(f"{where}: the message host is given a failure's own text; "
                                "use failureMessage (the text of its family from the tables)")
    return problems


def used_keys(lib):
    found = collections.defaultdict(set)
    for path in sorted(lib.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in USE.finditer(text):
            key = ALIASES.get(match.group(1), match.group(1))
            line = text.count("\n", 0, match.start()) + 1
            found[key].add(f"{path.relative_to(lib.parent)}:{line}")
    return found


def load_tables(folder, errors):
    tables = {}
    for code in LANGUAGES:
        path = folder / f"{code}.json"
        try:
            data = json.loads(path.read_text(encoding="utf-8"))
        except (OSError, ValueError) as e:
            errors.append(f"{path}: cannot be read as JSON ({e})")
            continue
        if not isinstance(data, dict):
            errors.append(f"{path}: not a JSON object")
            continue
        bad = [k for k, v in data.items() if not isinstance(v, str)]
        for k in bad:
            errors.append(f"{path}: value of {k} is not text")
        tables[code] = data
    return tables


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", default=pathlib.Path(__file__).resolve().parent.parent, type=pathlib.Path)
    args = parser.parse_args()
    root = args.root
    folder = root / "resources" / "assets" / "i18n"
    errors = []
    tables = load_tables(folder, errors)
    english = tables.get("en", {})

    for key, places in sorted(used_keys(root / "lib").items()):
        for code in LANGUAGES:
            if code in tables and key not in tables[code]:
                errors.append(f"{code}.json lacks {key} (used at {', '.join(sorted(places))})")

    for code, table in tables.items():
        if code == "en":
            continue
        for key in sorted(set(english) - set(table)):
            errors.append(f"{code}.json lacks {key}, which en.json has")
        for key in sorted(set(table) - set(english)):
            errors.append(f"{code}.json has {key}, which en.json lacks")
        for key in sorted(set(table) & set(english)):
            if not isinstance(table[key], str) or not isinstance(english[key], str):
                continue
            if not same_placeholders(english[key], table[key]):
                want, got = placeholders(english[key]), placeholders(table[key])
                errors.append(f"{code}.json {key}: placeholders {dict(got[0])} {got[1]} differ from English "
                              f"{dict(want[0])} {want[1]}")

    for code, table in tables.items():
        for key, text in sorted(table.items()):
            if not isinstance(text, str):
                continue
            try:
                for name, forms in plural_blocks(text):
                    if "other" not in forms:
                        errors.append(f"{code}.json {key}: the plural block of {name} has no \"other\" form")
            except ValueError as e:
                errors.append(f"{code}.json {key}: {e}")

    errors.extend(message_host_problems(root / "lib"))

    for e in errors:
        print(e, file=sys.stderr)
    if errors:
        print(f"check-strings: {len(errors)} problem(s)", file=sys.stderr)
        return 1
    print(f"check-strings: {len(tables)} tables, {len(english)} keys, all consistent")
    return 0


if __name__ == "__main__":
    sys.exit(main())
