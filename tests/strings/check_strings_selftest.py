#!/usr/bin/python3
"""The strings check itself: it must fail on each kind of fault it exists for."""

import json
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-strings.py"
LANGUAGES = ["en", "ja", "zh-Hans", "zh-Hant", "de", "fr", "ko", "tr", "it", "sv", "ru", "es"]


def run(tables, source):
    with tempfile.TemporaryDirectory() as d:
        root = pathlib.Path(d)
        folder = root / "resources" / "assets" / "i18n"
        folder.mkdir(parents=True)
        for code, table in tables.items():
            (folder / f"{code}.json").write_text(json.dumps(table, ensure_ascii=False), encoding="utf-8")
        (root / "lib").mkdir()
        (root / "lib" / "use.cpp").write_text(source, encoding="utf-8")
        p = subprocess.run([sys.executable, str(SCRIPT), "--root", str(root)], capture_output=True, text=True)
        return p.returncode, p.stderr


def complete(table):
    return {code: dict(table) for code in LANGUAGES}


class CheckStrings(unittest.TestCase):
    def test_consistent_tables_pass(self):
        code, err = run(complete({"a.b": "{count} x %@"}), 'strings.t(QStringLiteral("a.b"));')
        self.assertEqual(code, 0, err)

    def test_key_used_in_code_but_missing(self):
        for source in ('s.t("a.missing")', 's.t(u"a.missing", args)', 'stringKey("a.missing")',
                       "t( QStringLiteral( \"a.missing\" ) )"):
            code, err = run(complete({"a.b": "x"}), source)
            self.assertEqual(code, 1, source)
            self.assertIn("a.missing", err)

    def test_app_lock_key_reads_its_mobile_name(self):
        code, err = run(complete({"a.b": "x"}), 's.t("settings.app.lock")')
        self.assertIn("settings.app.lock.android", err)

    def test_translation_missing_a_key(self):
        tables = complete({"a.b": "x", "a.c": "y"})
        del tables["ko"]["a.c"]
        code, err = run(tables, "")
        self.assertEqual(code, 1)
        self.assertIn("ko.json lacks a.c", err)

    def test_placeholders_differ(self):
        for wrong in ("{cnt} Tage", "Tage", "%d Tage {count}", "{count} {count} Tage"):
            tables = complete({"a.b": "{count} days %@"})
            tables["de"]["a.b"] = wrong
            code, err = run(tables, "")
            self.assertEqual(code, 1, wrong)
            self.assertIn("placeholders", err)

    def test_a_count_written_in_every_form(self):
        # "%d" in each form counts once; a language of one form keeps the block with "other".
        tables = complete({"a.b": "{count, plural, one {%d person} other {%d people}}"})
        tables["ja"]["a.b"] = "{count, plural, other {%d人}}"
        code, err = run(tables, "")
        self.assertEqual(code, 0, err)
        tables["ko"]["a.b"] = "%d명"
        code, err = run(tables, "")
        self.assertEqual(code, 1)
        self.assertIn("ko.json a.b: placeholders", err)

    def test_missing_table_and_non_text_value(self):
        tables = complete({"a.b": "x"})
        del tables["sv"]
        tables["it"]["a.b"] = 3
        code, err = run(tables, "")
        self.assertEqual(code, 1)
        self.assertIn("sv.json", err)
        self.assertIn("not text", err)

    def test_plural_forms_pass_and_a_block_needs_its_other_form(self):
        tables = complete({"a.n": "{value, plural, one {# day} other {# days}}"})
        tables["ja"]["a.n"] = "{value}日"
        tables["ru"]["a.n"] = "{value, plural, one {# день} few {# дня} many {# дней} other {# дня}}"
        code, err = run(tables, 's.t("a.n", args)')
        self.assertEqual(code, 0, err)
        tables["de"]["a.n"] = "{value, plural, one {# Tag}}"
        code, err = run(tables, "")
        self.assertEqual(code, 1)
        self.assertIn("other", err)
        tables["de"]["a.n"] = "{count, plural, one {# Tag} other {# Tage}}"
        code, err = run(tables, "")
        self.assertEqual(code, 1)
        self.assertIn("placeholders", err)

    def test_user_visible_literal_passed_to_the_message_host(self):
        tables = complete({"a.b": "x"})
        for source in ('showAppMessage(this, QStringLiteral("Saved it"));',
                       'showAppMessage(view,\n    "Could not save");',
                       'self->showBarMessage(QStringLiteral("Not allowed"));',
                       'showAppMessage(this, describeError(failure));',
                       'showAppMessage(this, e.message());',
                       'showAppMessage(this, QString::fromUtf8(e.what()));'):
            code, err = run(tables, source)
            self.assertEqual(code, 1, source)
            self.assertIn("message host", err)
        for source in ('showAppMessage(this, strings.t(QStringLiteral("a.b")));',
                       'showAppMessage(this, s.t("a.b") + QStringLiteral(": ") + detail);',
                       'showAppMessage(this, text_(QStringLiteral("a.b")));',
                       'showAppMessage(this, s.t(QStringLiteral("a.b"), {{QStringLiteral("value"), n}}));',
                       'showAppMessage(this, text, std::nullopt, 1000);',
                       'ui::MessageHandle showAppMessage(QWidget *context, const QString &text);'):
            code, err = run(tables, source)
            self.assertEqual(code, 0, source + err)


if __name__ == "__main__":
    unittest.main()
