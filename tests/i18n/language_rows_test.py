#!/usr/bin/env python3
"""A language is one row of i18n/languages.json: its reader (i18n/languages.cmake) writes any own
name as a C++ literal and refuses a code of another shape, and the catalog check follows the
table and en.json, counting nothing. Each case works on a scratch copy."""
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CMAKE = os.environ.get("CMAKE", "cmake")
CXX = os.environ.get("CXX", "c++")

ROWS_PROGRAM = r"""
#include <cstdio>
enum class PluralRule { one };
struct Row { const char* code; const char* name; PluralRule plural; };
const Row rows[] = {
#include "languages.inc"
};
int main() {
  for (const Row& row : rows) std::fwrite(row.name, 1, __builtin_strlen(row.name) + 1, stdout);
}
"""


def read_rows(test, rows):
    """Runs the reader in script mode on rows; (exit status, its output, languages.inc or None)."""
    tmp = tempfile.TemporaryDirectory()
    test.addCleanup(tmp.cleanup)
    folder = pathlib.Path(tmp.name)
    (folder / "languages.json").write_text(json.dumps(rows, ensure_ascii=False), encoding="utf-8")
    done = subprocess.run([CMAKE, f"-DIN={folder / 'languages.json'}", f"-DOUT={folder / 'languages.inc'}",
                           "-P", str(ROOT / "i18n" / "languages.cmake")], capture_output=True, text=True)
    inc = folder / "languages.inc"
    return done.returncode, done.stdout + done.stderr, inc if inc.exists() else None


def no_language_tag():
    """The tag the C++ tests use for a language that can be no row."""
    text = (ROOT / "tests" / "support" / "no_language.hpp").read_text(encoding="utf-8")
    return re.search(r'kNoLanguage\[\] = "([^"]*)"', text).group(1)


class Reader(unittest.TestCase):
    def test_the_project_table_reads(self):
        rows = json.loads((ROOT / "i18n" / "languages.json").read_text(encoding="utf-8"))
        status, output, inc = read_rows(self, rows)
        self.assertEqual(status, 0, output)
        self.assertEqual(len(inc.read_text(encoding="utf-8").splitlines()), 1 + len(rows))

    def test_an_own_name_is_written_as_a_cxx_literal(self):
        names = ['Quote " and back\\slash', "tab\tline\nreturn\r", "@CMAKE_COMMAND@ ${x} ;[[", "Română"]
        status, output, inc = read_rows(self, [{"code": c, "name": n, "plural": "one"}
                                               for c, n in zip(("aa", "bb", "cc", "dd"), names)])
        self.assertEqual(status, 0, output)
        folder = inc.parent
        (folder / "rows.cpp").write_text(ROWS_PROGRAM, encoding="utf-8")
        subprocess.run([CXX, "-std=c++20", "-o", str(folder / "rows"), str(folder / "rows.cpp")],
                       check=True, cwd=folder)
        shown = subprocess.run([str(folder / "rows")], capture_output=True, check=True).stdout
        self.assertEqual(shown.split(b"\0")[:-1], [n.encode("utf-8") for n in names])

    def test_a_code_of_another_shape_stops_the_build(self):
        for code in ["EN", "eng", "e", "", "e1", "e-", no_language_tag()]:
            with self.subTest(code=code):
                status, output, _ = read_rows(self, [{"code": "en", "name": "English", "plural": "one"},
                                                     {"code": code, "name": "X", "plural": "one"}])
                self.assertNotEqual(status, 0)
                self.assertIn(f'row 1: the code "{code}" is not two lower-case letters', output)

    def test_a_code_with_two_rows_stops_the_build(self):
        status, output, _ = read_rows(self, [{"code": "en", "name": "English", "plural": "one"},
                                             {"code": "en", "name": "Other", "plural": "one"}])
        self.assertNotEqual(status, 0)
        self.assertIn('row 1: the code "en" has a second row', output)


class CatalogCheck(unittest.TestCase):
    """check_catalog.py on a scratch copy of the table and the catalogs."""

    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.root = pathlib.Path(tmp.name).resolve()
        shutil.copytree(ROOT / "i18n" / "locales", self.root / "i18n" / "locales")
        shutil.copy(ROOT / "i18n" / "languages.json", self.root / "i18n" / "languages.json")
        (self.root / "tests" / "i18n").mkdir(parents=True)
        shutil.copy(ROOT / "tests" / "i18n" / "check_catalog.py", self.root / "tests" / "i18n")

    def run_check(self):
        return subprocess.run([sys.executable, "-B", str(self.root / "tests" / "i18n" / "check_catalog.py")],
                              capture_output=True, text=True)

    def catalogs(self):
        return sorted((self.root / "i18n" / "locales").glob("*.json"))

    def add_member(self, path, key, text):
        """Adds a member at the end of the last area, as a writer of the catalog would."""
        raw = path.read_text(encoding="utf-8")
        assert raw.endswith('"\n}\n')
        path.write_text(raw[:-3] + f',\n  {json.dumps(key)}: {json.dumps(text, ensure_ascii=False)}\n}}\n',
                        encoding="utf-8")

    def add_area(self, path, key, text):
        """Adds a member in an area of its own at the end, as a new view's texts come."""
        raw = path.read_text(encoding="utf-8")
        assert raw.endswith('"\n}\n')
        path.write_text(raw[:-3] + f',\n\n  {json.dumps(key)}: {json.dumps(text, ensure_ascii=False)}\n}}\n',
                        encoding="utf-8")

    def swap_first_areas(self, path):
        raw = path.read_text(encoding="utf-8")
        areas = raw[len("{\n"):-len("\n}\n")].split("\n\n")
        areas[0], areas[1] = areas[1], areas[0]
        path.write_text("{\n" + "\n\n".join(areas) + "\n}\n", encoding="utf-8")

    def last_area(self, path):
        return list(json.loads(path.read_text(encoding="utf-8")))[-1].split(".")[0]

    def test_the_scratch_copy_passes(self):
        done = self.run_check()
        self.assertEqual(done.returncode, 0, done.stdout)

    def test_a_key_added_to_every_catalog_passes(self):
        for path in self.catalogs():
            self.add_member(path, f"{self.last_area(path)}.added_everywhere", "Vond — added")
        done = self.run_check()
        self.assertEqual(done.returncode, 0, done.stdout)

    def test_a_key_added_to_one_catalog_fails(self):
        de = self.root / "i18n" / "locales" / "de.json"
        self.add_member(de, f"{self.last_area(de)}.only_here", "nur hier")
        done = self.run_check()
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout.splitlines(),
                         [f"{de}: '{self.last_area(de)}.only_here': not in en.json"])

    def test_a_key_added_to_english_alone_fails_every_other_catalog(self):
        en = self.root / "i18n" / "locales" / "en.json"
        key = f"{self.last_area(en)}.english_only"
        self.add_member(en, key, "English only")
        done = self.run_check()
        self.assertEqual(done.returncode, 1)
        others = [p for p in self.catalogs() if p.name != "en.json"]
        self.assertEqual(done.stdout.splitlines(), [f"{p}: '{key}': missing (present in en.json)" for p in others])

    def test_a_new_area_in_every_catalog_passes(self):
        for path in self.catalogs():
            self.add_area(path, "newview.title", "Vond — new view")
        done = self.run_check()
        self.assertEqual(done.returncode, 0, done.stdout)

    def test_areas_in_another_order_in_every_catalog_pass(self):
        for path in self.catalogs():
            self.swap_first_areas(path)
        done = self.run_check()
        self.assertEqual(done.returncode, 0, done.stdout)

    def test_areas_in_another_order_than_english_fail(self):
        de = self.root / "i18n" / "locales" / "de.json"
        self.swap_first_areas(de)
        done = self.run_check()
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout.splitlines(), [f"{de}: areas are not in the order of en.json"])

    def test_an_area_english_has_not_fails(self):
        de = self.root / "i18n" / "locales" / "de.json"
        self.add_area(de, "newview.title", "Neue Ansicht")
        done = self.run_check()
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout.splitlines(), [f"{de}: unknown area 'newview' (en.json has none such)",
                                                    f"{de}: 'newview.title': not in en.json"])

    def test_a_variant_outside_the_rule_fails(self):
        en = self.root / "i18n" / "locales" / "en.json"
        raw = en.read_text(encoding="utf-8")
        at = raw.index('  "clean.files.one"')
        en.write_text(raw[:at] + '  "clean.files.zero": "no files",\n' + raw[at:], encoding="utf-8")
        done = self.run_check()
        self.assertEqual(done.returncode, 1)
        self.assertIn(f"{en}: 'clean.files.zero': 'clean.files' is a plural stem, whose variants end in "
                      ".one, .other", done.stdout.splitlines())

    def test_rows_in_another_order_pass(self):
        table = self.root / "i18n" / "languages.json"
        rows = json.loads(table.read_text(encoding="utf-8"))
        english = next(r for r in rows if r["code"] == "en")
        rows.remove(english)
        rows.insert(2, english)
        rows.insert(1, rows.pop())
        table.write_text(json.dumps(rows, ensure_ascii=False, indent=2), encoding="utf-8")
        done = self.run_check()
        self.assertEqual(done.returncode, 0, done.stdout)


if __name__ == "__main__":
    unittest.main()
