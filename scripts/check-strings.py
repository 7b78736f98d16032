#!/usr/bin/python3
"""Checks the language tables against the code.

Fails when
  - a language table is missing, is not a JSON object of texts, or holds other
    keys than the English table;
  - a key that the code looks up is missing from a table; keys are found as
    string literals passed to t(...) or marked with stringKey(...) in lib/;
  - a translation's placeholders ({name}, %@, %d, %i) differ from the English text;
  - a count's plural block ("{name, plural, one {...} other {...}}") is malformed,
    has no "other" form or a form the language does not have. A block counts as
    the placeholders of its forms, and as {name} where a form shows the count ("#").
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
PLURAL = re.compile(r"\{([A-Za-z0-9_]+)\s*,\s*plural\s*,")
# The plural categories each language's numbers fall into (CLDR).
CATEGORIES = {
    "en": {"one", "other"}, "de": {"one", "other"}, "it": {"one", "many", "other"}, "sv": {"one", "other"},
    "es": {"one", "many", "other"}, "fr": {"one", "many", "other"}, "tr": {"one", "other"},
    "ru": {"one", "few", "many", "other"}, "ja": {"other"}, "ko": {"other"}, "zh-Hans": {"other"},
    "zh-Hant": {"other"},
}


ALL_CATEGORIES = {"zero", "one", "two", "few", "many", "other"}


def plural_blocks(text):
    """The text with each plural block replaced by its {name} and its forms' text,
    the forms of each block, and the problems of the blocks."""
    out, blocks, problems, i = [], [], [], 0
    while True:
        m = PLURAL.search(text, i)
        if not m:
            out.append(text[i:])
            return "".join(out), blocks, problems
        out.append(text[i:m.start()])
        k, forms = m.end(), {}
        while True:
            while k < len(text) and text[k].isspace():
                k += 1
            if k < len(text) and text[k] == "}":
                k += 1
                break
            sel = re.match(r"(=\d+|[a-z]+)\s*\{", text[k:])
            if not sel:
                problems.append(f"a malformed plural block of {m.group(1)}")
                return "".join(out), blocks, problems
            depth, j = 0, k + sel.end() - 1
            while j < len(text):
                depth += {"{": 1, "}": -1}.get(text[j], 0)
                if depth == 0:
                    break
                j += 1
            forms[sel.group(1)] = text[k + sel.end():j]
            k = j + 1
        if "other" not in forms:
            problems.append(f"the plural block of {m.group(1)} has no 'other' form")
        # The count shows where a form writes "#": then it counts as the block's {name}.
        shown = "{" + m.group(1) + "}" if any("#" in f for f in forms.values()) else ""
        out.append(shown + " ".join(forms.values()))
        blocks.append(set(forms))
        i = k


def placeholders(text):
    flat, blocks, _ = plural_blocks(text)
    if blocks:
        # Forms repeat the placeholders: compare which ones, not how often.
        return (collections.Counter(set(NAMED.findall(flat))), sorted(set(PRINTF.findall(flat))))
    return (collections.Counter(NAMED.findall(text)), PRINTF.findall(text))


def plural_problems(code, text):
    _, blocks, problems = plural_blocks(text)
    for forms in blocks:
        for form in sorted(forms):
            if not form.startswith("=") and form not in CATEGORIES.get(code, ALL_CATEGORIES):
                problems.append(f"plural form '{form}', which {code} does not have")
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
        for key, text in sorted(table.items()):
            if isinstance(text, str):
                for problem in plural_problems(code, text):
                    errors.append(f"{code}.json {key}: {problem}")
        if code == "en":
            continue
        for key in sorted(set(english) - set(table)):
            errors.append(f"{code}.json lacks {key}, which en.json has")
        for key in sorted(set(table) - set(english)):
            errors.append(f"{code}.json has {key}, which en.json lacks")
        for key in sorted(set(table) & set(english)):
            if not isinstance(table[key], str) or not isinstance(english[key], str):
                continue
            want, got = placeholders(english[key]), placeholders(table[key])
            if PLURAL.search(english[key]) or PLURAL.search(table[key]):
                want = (collections.Counter(set(want[0])), sorted(set(want[1])))
                got = (collections.Counter(set(got[0])), sorted(set(got[1])))
            if want[0] != got[0] or sorted(want[1]) != sorted(got[1]):
                errors.append(f"{code}.json {key}: placeholders {dict(got[0])} {got[1]} differ from English "
                              f"{dict(want[0])} {want[1]}")

    for e in errors:
        print(e, file=sys.stderr)
    if errors:
        print(f"check-strings: {len(errors)} problem(s)", file=sys.stderr)
        return 1
    print(f"check-strings: {len(tables)} tables, {len(english)} keys, all consistent")
    return 0


if __name__ == "__main__":
    sys.exit(main())
