#!/usr/bin/python3
"""Every text of every catalog can be drawn on this machine: laid out with Pango in the desktop's
interface font, as the tray's menu and the notifications draw it, no character is left without a
glyph (drawn as a boxed code). The status lines' signs ("✅", "⏸", "⛔") need a colour-emoji
font, which scripts/install-deps brings.

Prints one line per text that cannot be drawn whole and exits 1 when there is any."""
import json
import pathlib
import sys

import gi

gi.require_version("Pango", "1.0")
gi.require_version("PangoCairo", "1.0")
from gi.repository import Pango, PangoCairo  # noqa: E402

LOCALES = pathlib.Path(__file__).resolve().parents[2] / "i18n" / "locales"
# GTK's interface font when the desktop names none.
FONT = Pango.FontDescription.from_string("Sans 10")

context = PangoCairo.FontMap.get_default().create_context()


def unknown_glyphs(text):
    layout = Pango.Layout.new(context)
    layout.set_font_description(FONT)
    layout.set_text(text, -1)
    return layout.get_unknown_glyphs_count()


def main():
    faults = []
    catalogs = sorted(LOCALES.glob("*.json"))
    for path in catalogs:
        for key, text in json.loads(path.read_text(encoding="utf-8")).items():
            if unknown_glyphs(text) == 0:
                continue
            missing = sorted({c for c in text if unknown_glyphs(c) > 0})
            signs = ", ".join(f"{c} (U+{ord(c):04X})" for c in missing)
            faults.append(f"{path.stem} {key}: no font draws {signs or 'a character of it'}")
    for fault in faults:
        print(fault)
    print(f"{len(catalogs)} catalogs, {len(faults)} texts that cannot be drawn whole")
    return 1 if faults or not catalogs else 0


if __name__ == "__main__":
    sys.exit(main())
