#!/usr/bin/env python3
"""Checks text catalogs (i18n/locales/<code>.json) for the form and rules every catalog keeps.

Usage: check_catalog.py FILE...   (no arguments: every catalog in i18n/locales)

A catalog other than English is also compared with en.json beside it: the same areas (the
first word of a key) in the same order, the same plain keys, the same placeholders per key, the
same status symbol at the start, and the product named in the same texts. Nothing is counted and
no area is listed here: English fixes the keys and their areas, the plural stems below and the
language's rule in i18n/languages.json fix the variants. Exits with status 1 and one line per
fault when any check fails.
"""
import json
import pathlib
import re
import sys

STEMS = [
    "menu.status_pending", "notif.scan_clean", "notif.scan_found", "ui.pending_hero",
    "ui.ok_sub", "ui.mail_scanned", "ev.paused", "ev.volume_scanned", "ev.scan_done",
    "dash.rt_on", "clean.to_remove", "clean.removed", "clean.files", "clean.errors",
    "tools.uninstalled", "tools.leftovers",
]
# Placeholders every variant of a family carries.
STEM_PLACEHOLDERS = {
    "ev.volume_scanned": {"n", "path"},
    "ev.scan_done": {"n", "files", "target"},
    "clean.to_remove": {"n", "size"},
    "clean.removed": {"n", "size"},
    "tools.leftovers": {"n", "size"},
    "tools.uninstalled": {"n", "name"},
}
# The plural variants each language's catalog carries, from its rule in i18n/languages.json.
RULE_SUFFIXES = {
    "one": ("one", "other"),
    "zero-one": ("one", "other"),
    "romanian": ("one", "few", "other"),
    "polish": ("one", "few", "many"),
    "east-slavic": ("one", "few", "many"),
}
LANGUAGES = json.loads((pathlib.Path(__file__).resolve().parents[2] / "i18n" / "languages.json").read_text("utf-8"))
SUFFIXES = {row["code"]: RULE_SUFFIXES[row["plural"]] for row in LANGUAGES}
ALL_SUFFIXES = {"one", "few", "many", "other"}
STATUS_SYMBOLS = ("✅", "⏸", "⚠", "🔍", "⛔")

PLACEHOLDER = re.compile(r"\{([A-Za-z0-9_]+)\}")
PRODUCT = re.compile(r"(?<![A-Za-z])vond(?![A-Za-z])", re.IGNORECASE)


def placeholders(text):
    return set(PLACEHOLDER.findall(text))


def stray_braces(text):
    return "{" in PLACEHOLDER.sub("", text) or "}" in PLACEHOLDER.sub("", text)


def names_product(text):
    return PRODUCT.search(text) is not None


def plural_stem(key):
    head, _, last = key.rpartition(".")
    return head if last in ALL_SUFFIXES and head in STEMS else None


def area_of(key):
    return key.split(".")[0]


def areas_in_order(keys):
    """The areas of keys, each once, in the order they first come."""
    return list(dict.fromkeys(area_of(key) for key in keys))


def check_form(raw, faults, areas=None):
    """Two-space indent, one member per line, one blank line between areas, final line feed; with
    areas (English's, in its order), no other area and none out of that order."""
    if not raw.endswith("}\n") or raw.endswith("\n\n"):
        faults.append("file must end with '}' and one line feed")
    if "\\u" in raw:
        faults.append("texts must be written as UTF-8, not \\u escapes")
    if "\r" in raw:
        faults.append("carriage return in file")
    lines = raw.split("\n")[:-1]
    if not lines or lines[0] != "{" or lines[-1] != "}":
        faults.append("file must open with '{' and close with '}' on lines of their own")
        return
    member = re.compile(r'^  ("(?:[^"\\]|\\.)*"): ("(?:[^"\\]|\\.)*")(,?)$')
    seen_areas, area, previous_blank = [], None, False
    body = lines[1:-1]
    for number, line in enumerate(body, start=2):
        if line == "":
            if previous_blank or area is None:
                faults.append(f"line {number}: stray empty line")
            previous_blank = True
            continue
        match = member.match(line)
        if not match:
            faults.append(f"line {number}: not one member on a two-space-indented line")
            previous_blank = False
            continue
        key = json.loads(match.group(1))
        last_member = number == len(body) + 1
        if (match.group(3) == ",") == last_member:
            faults.append(f"line {number}: comma misplaced")
        key_area = area_of(key)
        if key_area != area:
            if area is not None and not previous_blank:
                faults.append(f"line {number}: area '{key_area}' must follow an empty line")
            if key_area in seen_areas:
                faults.append(f"line {number}: area '{key_area}' is split into several groups")
            seen_areas.append(key_area)
            area = key_area
        elif previous_blank:
            faults.append(f"line {number}: empty line inside area '{area}'")
        previous_blank = False
    if areas is None:
        return
    known = [a for a in seen_areas if a in areas]
    if known != sorted(known, key=areas.index):
        faults.append("areas are not in the order of en.json")
    for name in seen_areas:
        if name not in areas:
            faults.append(f"unknown area '{name}' (en.json has none such)")


def load_members(raw, faults):
    def no_duplicates(pairs):
        seen = {}
        for key, value in pairs:
            if key in seen:
                faults.append(f"duplicate key '{key}'")
            seen[key] = value
        return seen

    catalog = json.loads(raw, object_pairs_hook=no_duplicates)
    if not isinstance(catalog, dict):
        raise ValueError("catalog is not a JSON object")
    return catalog


def check_catalog(path):
    faults = []
    code = path.stem
    if code not in SUFFIXES:
        return [f"unknown language code '{code}'"]
    raw = path.read_bytes()
    try:
        text = raw.decode("utf-8")
        catalog = load_members(text, faults)
    except (UnicodeDecodeError, ValueError) as error:
        return [f"does not parse: {error}"]
    en_path = path.with_name("en.json")
    english_areas = None
    if code != "en" and en_path.exists():
        english_areas = areas_in_order(json.loads(en_path.read_text(encoding="utf-8")))
    check_form(text, faults, english_areas)

    plain, families = {}, {stem: {} for stem in STEMS}
    for key, value in catalog.items():
        if not isinstance(value, str):
            faults.append(f"'{key}': text is not a string")
            continue
        if value.strip() == "":
            faults.append(f"'{key}': empty text")
        if stray_braces(value):
            faults.append(f"'{key}': brace outside a {{name}} placeholder")
        for word in PRODUCT.findall(value):
            if word not in ("Vond", "vond"):
                faults.append(f"'{key}': product written as '{word}'")
        stem = plural_stem(key)
        if stem:
            families[stem][key.rpartition(".")[2]] = value
        else:
            plain[key] = value
        if key in STEMS:
            faults.append(f"'{key}': a plural stem is not itself a key")

    for key in plain:
        head = key.rpartition(".")[0]
        if head in STEMS:
            faults.append(f"'{key}': '{head}' is a plural stem, whose variants end in "
                          f"{', '.join('.' + s for s in SUFFIXES[code])}")

    for stem, variants in families.items():
        if set(variants) != set(SUFFIXES[code]):
            faults.append(f"'{stem}': variants {sorted(variants)}, expected {sorted(SUFFIXES[code])}")
        want = STEM_PLACEHOLDERS.get(stem, {"n"})
        for suffix, value in variants.items():
            if placeholders(value) != want:
                faults.append(f"'{stem}.{suffix}': placeholders {sorted(placeholders(value))}, "
                              f"expected {sorted(want)}")

    for key, value in plain.items():
        if key.startswith("menu.status_") and not value.startswith(STATUS_SYMBOLS):
            faults.append(f"'{key}': tray status line must begin with a status symbol")
    for stem in STEMS:
        if stem.startswith("menu.status_"):
            for suffix, value in families[stem].items():
                if not value.startswith(STATUS_SYMBOLS):
                    faults.append(f"'{stem}.{suffix}': tray status line must begin with a status symbol")

    faults += check_wording(catalog)

    product_keys = {k for k, v in catalog.items() if isinstance(v, str) and names_product(v)}
    if code != "en":
        faults += compare_with_english(en_path, plain, families, product_keys)
    return faults


# Texts that send the user to the Full Disk Access setting, whose own name is `set.fda`.
FDA_TEXTS = ("clean.fda_hint", "ev.watch_failed_fda")
QUOTES = (("«", "»"), ("“", "”"))


def check_wording(catalog):
    """Dashboard lines begin with a capital letter; once one text quotes the setting's name,
    every text that sends the user there quotes it the same way."""
    faults = []
    for key, value in catalog.items():
        if key.startswith("dash.") and isinstance(value, str) and value[:1].isalpha() and not value[0].isupper():
            faults.append(f"'{key}': a dashboard line must begin with a capital letter")
    name = catalog.get("set.fda")
    if isinstance(name, str):
        quoted = [opening + name + closing for opening, closing in QUOTES]
        texts = {k: catalog[k] for k in FDA_TEXTS if isinstance(catalog.get(k), str)}
        if any(q in text for text in texts.values() for q in quoted):
            for key, text in texts.items():
                if not any(q in text for q in quoted):
                    faults.append(f"'{key}': must quote the setting as '{name}', as the other texts do")
    return faults


def compare_with_english(en_path, plain, families, product_keys):
    if not en_path.exists():
        return []
    faults = []
    english = json.loads(en_path.read_text(encoding="utf-8"))
    en_plain = {k: v for k, v in english.items() if not plural_stem(k)}
    for key in sorted(en_plain.keys() - plain.keys()):
        faults.append(f"'{key}': missing (present in en.json)")
    for key in sorted(plain.keys() - en_plain.keys()):
        faults.append(f"'{key}': not in en.json")
    for key in sorted(en_plain.keys() & plain.keys()):
        if placeholders(en_plain[key]) != placeholders(plain[key]):
            faults.append(f"'{key}': placeholders {sorted(placeholders(plain[key]))}, "
                          f"en.json has {sorted(placeholders(en_plain[key]))}")
        symbol = next((s for s in STATUS_SYMBOLS if en_plain[key].startswith(s)), None)
        if symbol and not plain[key].startswith(symbol):
            faults.append(f"'{key}': must begin with '{symbol}' as in en.json")
    en_product = {plural_stem(k) or k for k, v in english.items() if names_product(v)}
    ours = {plural_stem(k) or k for k in product_keys}
    for key in sorted(en_product - ours):
        faults.append(f"'{key}': names the product in en.json but not here")
    for key in sorted(ours - en_product):
        faults.append(f"'{key}': names the product here but not in en.json")
    return faults


def main(argv):
    if len(argv) > 1:
        paths = [pathlib.Path(p) for p in argv[1:]]
    else:
        root = pathlib.Path(__file__).resolve().parents[2]
        paths = sorted((root / "i18n" / "locales").glob("*.json"))
        # One catalog for each row of the language table, and no other.
        if sorted(p.stem for p in paths) != sorted(SUFFIXES):
            print(f"i18n/locales holds {sorted(p.stem for p in paths)}, languages.json names {sorted(SUFFIXES)}")
            return 1
    failed = False
    for path in paths:
        faults = check_catalog(path)
        for fault in faults:
            print(f"{path}: {fault}")
        failed = failed or bool(faults)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
