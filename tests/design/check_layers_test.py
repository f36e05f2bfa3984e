#!/usr/bin/env python3
"""The layer check: the project keeps its layer table, and the check catches each kind of fault
on a small tree built for the case."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.dont_write_bytecode = True  # nothing written into the source tree
import check_layers  # noqa: E402

NOTE = """# Design

## Layers

    app/       → tools/ platform/ base/
    tools/     → platform/ base/
    platform/  → base/ (and, for the implementations, the system libraries)

Each folder uses only the ones listed after it.

`platform/` is split in two:

- `vond_platform`: the interfaces.
  Anything may link it.
- the implementations, one library per folder: `posix/` (the Trash), `gtk/` (the window) and
  `fake/`, the recording fakes the tests use.

Outside `platform/`, one folder uses a system library for its own job: `tools/` reads property
lists with libplist.

## Seams
"""

TREE = {
    "docs/design.md": NOTE,
    "CMakeLists.txt": """
if(VOND_WITH_GUI)
  pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
endif()
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
add_subdirectory(base)
add_subdirectory(platform)
add_subdirectory(tools)
add_subdirectory(app)
add_subdirectory(tests)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
""",
    "base/CMakeLists.txt": """file(GLOB S CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
vond_library(vond_base ${S})
target_link_libraries(vond_base PUBLIC Threads::Threads)
""",
    "base/result.hpp": "#pragma once\n#include <variant>\n",
    "base/result.cpp": '#include "base/result.hpp"\n',
    "platform/CMakeLists.txt": """# The interfaces.
file(GLOB P CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
vond_library(vond_platform ${P})
vond_link(vond_platform vond_base)
file(GLOB X CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/posix/*.cpp)
vond_library(vond_platform_posix ${X})
vond_link(vond_platform_posix vond_platform Threads::Threads)
file(GLOB F CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fake/*.cpp)
vond_library(vond_platform_fake ${F})
vond_link(vond_platform_fake vond_platform)
if(VOND_WITH_GUI)
  file(GLOB G CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/gtk/*.cpp)
  vond_library(vond_platform_gtk ${G})
  vond_link(vond_platform_gtk vond_platform_posix
            PkgConfig::GTK)
endif()
""",
    "platform/trash.hpp": "#pragma once\n#include <cstdint>\n#include \"base/result.hpp\"\n",
    "platform/trash.cpp": '#include "platform/trash.hpp"\n',
    "platform/posix/trash.cpp": '#include "platform/trash.hpp"\n#include <sys/stat.h>\n',
    "platform/fake/fake_trash.hpp": '#include "platform/trash.hpp"\n',
    "platform/fake/fake_trash.cpp": '#include "platform/fake/fake_trash.hpp"\n',
    "platform/gtk/gtk_app.hpp": '#include "platform/trash.hpp"\n',
    "platform/gtk/gtk_app.cpp": '#include <gtk/gtk.h>\n#include "gtk_app.hpp"\n',
    "tools/CMakeLists.txt": """file(GLOB S CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
vond_library(vond_tools ${S})
vond_link(vond_tools vond_base vond_platform_posix PkgConfig::PLIST)
""",
    "tools/trash.hpp": '#pragma once\n#include "base/result.hpp"\n',
    "tools/trash.cpp": '#include "tools/trash.hpp"\n#include "platform/trash.hpp"\n#include <plist/plist.h>\n',
    "app/CMakeLists.txt": """file(GLOB S CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
list(FILTER S EXCLUDE REGEX "/main\\\\.cpp$")
vond_library(vond_app ${S})
vond_link(vond_app vond_base vond_tools)
add_executable(vond-tray main.cpp)
target_link_libraries(vond-tray PRIVATE vond_app vond_platform_gtk)
""",
    "app/commands.hpp": '#pragma once\n#include "tools/trash.hpp"\n',
    "app/commands.cpp": '#include "app/commands.hpp"\n',
    "app/main.cpp": '#include <gtk/gtk.h>\n#include "app/commands.hpp"\n#include "platform/gtk/gtk_app.hpp"\n',
    "tests/CMakeLists.txt": "vond_test_dir(tools vond_tools vond_platform_fake)\n",
}


def write(root, files):
    for rel, text in files.items():
        path = root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


def append(rel, text):
    return lambda root: (root / rel).write_text((root / rel).read_text(encoding="utf-8") + text,
                                                encoding="utf-8")


def replace(rel, old, new):
    def edit(root):
        text = (root / rel).read_text(encoding="utf-8")
        assert old in text, (rel, old)
        (root / rel).write_text(text.replace(old, new), encoding="utf-8")
    return edit


def add(rel, text):
    return lambda root: write(root, {rel: text})


TABLE_ROW = "    tools/     → platform/ base/\n"

# (case, edit of the clean tree, the faults it causes: one substring per fault)
FAULTS = [
    ("a header of a higher layer", append("tools/trash.cpp", '#include "app/commands.hpp"\n'),
     ["tools/trash.cpp:4: includes app/commands.hpp: tools/ → app/ is not in the layer table of "
      "docs/design.md (tools/ → platform/ base/)"]),
    ("the same, spelled relative", append("tools/trash.hpp", '#include "../app/commands.hpp"\n'),
     ["tools/trash.hpp:3: includes app/commands.hpp: tools/ → app/"]),
    ("the same, spelled with <>", append("tools/trash.hpp", "#include <app/commands.hpp>\n"),
     ["tools/trash.hpp:3: includes app/commands.hpp: tools/ → app/"]),
    ("the lowest layer uses another", append("base/result.hpp", '#include "platform/trash.hpp"\n'),
     ["base/result.hpp:3: includes platform/trash.hpp: base/ → platform/ is not in the layer table "
      "of docs/design.md (base/ uses no other folder)"]),
    ("a link upwards", replace("tools/CMakeLists.txt", "vond_link(vond_tools vond_base",
                               "vond_link(vond_tools vond_app vond_base"),
     ["tools/CMakeLists.txt:3: vond_tools links vond_app: tools/ → app/ is not in the layer table"]),
    ("a link upwards on a later line", replace("platform/CMakeLists.txt", "PkgConfig::GTK)",
                                               "PkgConfig::GTK vond_tools)"),
     ["platform/CMakeLists.txt:14: vond_platform_gtk links vond_tools: platform/ → tools/"]),
    ("a link to test code", append("tools/CMakeLists.txt", "target_link_libraries(vond_tools PRIVATE vond_test_support)\n"),
     ["tools/CMakeLists.txt:4: vond_tools links vond_test_support, which is no library of a layer folder"]),
    ("a link line of an unknown target", append("tools/CMakeLists.txt", "vond_link(vond_other vond_base)\n"),
     ["tools/CMakeLists.txt:4: links vond_other, which no vond_library"]),
    ("a library named through a variable", append("tools/CMakeLists.txt", "vond_link(vond_tools ${MORE})\n"),
     ["vond_tools links ${MORE}: a library this check cannot place"]),
    ("a GTK header outside platform/gtk", append("tools/trash.cpp", "#include <gtk/gtk.h>\n"),
     ["tools/trash.cpp:4: includes <gtk/gtk.h>: only platform/gtk/ and app/main.cpp see GTK or WebKit"]),
    ("a WebKit header in the app library", append("app/commands.cpp", "#include <webkit2/webkit2.h>\n"),
     ["app/commands.cpp:2: includes <webkit2/webkit2.h>: only platform/gtk/"]),
    ("a platform/gtk header outside main.cpp", append("app/commands.cpp", '#include "platform/gtk/gtk_app.hpp"\n'),
     ["app/commands.cpp:2: includes platform/gtk/gtk_app.hpp: only platform/gtk/ and app/main.cpp"]),
    ("the app library links GTK", replace("app/CMakeLists.txt", "vond_link(vond_app vond_base",
                                          "vond_link(vond_app vond_platform_gtk vond_base"),
     ["app/CMakeLists.txt:4: vond_app links vond_platform_gtk: only platform/gtk/ and app/main.cpp"]),
    ("a layer links a GUI library", replace("tools/CMakeLists.txt", "PkgConfig::PLIST", "PkgConfig::PLIST PkgConfig::GTK"),
     ["vond_tools links PkgConfig::GTK: only platform/gtk/"]),
    ("a test program links GTK", append("tests/CMakeLists.txt", "vond_test_dir(app vond_app\n  vond_platform_gtk)\n"),
     ["tests/CMakeLists.txt:2: vond_test_dir(app ...) names vond_platform_gtk: only platform/gtk/ and "
      "app/main.cpp see GTK or WebKit; the rest builds and is tested without a display"]),
    ("an interface includes a system library", append("platform/trash.hpp", "#include <plist/plist.h>\n"),
     ["platform/trash.hpp:4: includes <plist/plist.h>: the interfaces of platform/ use no system library"]),
    ("an interface includes an implementation", append("platform/trash.cpp", '#include "platform/fake/fake_trash.hpp"\n'),
     ["platform/trash.cpp:2: includes platform/fake/fake_trash.hpp: the interfaces of platform/ include "
      "no implementation"]),
    ("the interfaces link a system library", replace("platform/CMakeLists.txt", "vond_link(vond_platform vond_base)",
                                                    "vond_link(vond_platform vond_base Threads::Threads)"),
     ["platform/CMakeLists.txt:4: vond_platform links Threads::Threads: the interfaces of platform/ use no "
      "system library"]),
    ("the interfaces link an implementation", replace("platform/CMakeLists.txt", "vond_link(vond_platform vond_base)",
                                                     "vond_link(vond_platform vond_base vond_platform_posix)"),
     ["vond_platform links vond_platform_posix: the interfaces of platform/ link no implementation"]),
    ("a library of a layer links the fakes", replace("tools/CMakeLists.txt", "vond_platform_posix", "vond_platform_fake"),
     ["tools/CMakeLists.txt:3: vond_tools links vond_platform_fake: platform/fake/ is for tests only"]),
    ("a layer includes a fake", append("tools/trash.cpp", '#include "platform/fake/fake_trash.hpp"\n'),
     ["tools/trash.cpp:4: includes platform/fake/fake_trash.hpp: platform/fake/ is for tests only"]),
    ("an implementation folder the note does not name", add("platform/dbus/bus.cpp", '#include "platform/trash.hpp"\n'),
     ["platform/dbus/: an implementation folder that docs/design.md does not name (it names fake, gtk, posix)"]),
    ("a named implementation folder that is gone",
     replace("docs/design.md", "`fake/`, the", "`fake/` and `dbus/`, the"),
     ["docs/design.md: names the implementation folder platform/dbus/, which holds no source"]),
    ("a library taking sources from two folders",
     replace("platform/CMakeLists.txt", "vond_library(vond_platform_fake ${F})", "vond_library(vond_platform_fake ${F} ${X})"),
     ["platform/CMakeLists.txt:9: vond_platform_fake takes sources from platform/fake, platform/posix"]),
    ("a built folder without a row", replace("CMakeLists.txt", "add_subdirectory(tests)",
                                             "add_subdirectory(tests)\nadd_subdirectory(extra)"),
     ["CMakeLists.txt:11: extra/ is built but the layer table of docs/design.md has no row for it"]),
    ("an include through a macro", append("tools/trash.cpp", "#include TRASH_HEADER\n"),
     ["tools/trash.cpp:4: an include this check cannot read: #include TRASH_HEADER"]),
    ("an upward #include_next", append("tools/trash.cpp", '#include_next "app/commands.hpp"\n'),
     ["tools/trash.cpp:4: includes app/commands.hpp: tools/ → app/ is not in the layer table"]),
    ("an upward #import", append("tools/trash.hpp", "#import <app/commands.hpp>\n"),
     ["tools/trash.hpp:3: includes app/commands.hpp: tools/ → app/ is not in the layer table"]),
    ("a GTK header through #include_next", append("app/commands.cpp", "  #  include_next <gtk/gtk.h>\n"),
     ["app/commands.cpp:2: includes <gtk/gtk.h>: only platform/gtk/ and app/main.cpp see GTK or WebKit"]),
    ("an #import through a macro", append("tools/trash.cpp", "#import TRASH_HEADER\n"),
     ["tools/trash.cpp:4: an include this check cannot read: #import TRASH_HEADER"]),
    ("a quoted include of no project header", append("tools/trash.cpp", '#include "plist.h"\n'),
     ['tools/trash.cpp:4: includes "plist.h", which is no header of a layer folder']),
    ("no GUI libraries to tell", replace("CMakeLists.txt", "if(VOND_WITH_GUI)", "if(VOND_ALWAYS)"),
     ["CMakeLists.txt: no pkg_check_modules under if(VOND_WITH_GUI)"]),
    ("test code spelled with <>", append("tools/trash.cpp", "#include <tests/support/fake_trash.hpp>\n"),
     ["tools/trash.cpp:4: includes tests/support/fake_trash.hpp: tools/ → tests/ is not in the layer table of "
      "docs/design.md (tools/ → platform/ base/)"]),
    ("benchmark code spelled with <>", append("app/commands.cpp", "#include <bench/timing.hpp>\n"),
     ["app/commands.cpp:2: includes bench/timing.hpp: app/ → bench/ is not in the layer table"]),
    ("an upward include in a .cxx file", add("tools/extra.cxx", '#include "app/commands.hpp"\n'),
     ["tools/extra.cxx:1: includes app/commands.hpp: tools/ → app/"]),
    ("an upward include in a .ipp file", add("tools/detail/walk.ipp", "#include <app/commands.hpp>\n"),
     ["tools/detail/walk.ipp:1: includes app/commands.hpp: tools/ → app/"]),
    ("link_libraries in a layer folder", append("tools/CMakeLists.txt", "link_libraries(vond_app)\n"),
     ["tools/CMakeLists.txt:4: link_libraries(...) links no target by name: link each library of a layer folder "
      "with target_link_libraries or vond_link, which this check reads"]),
    ("link_libraries at the top", replace("CMakeLists.txt", "add_subdirectory(base)",
                                          "link_libraries(PkgConfig::GIO)\nadd_subdirectory(base)"),
     ["CMakeLists.txt:6: link_libraries(...) links no target by name"]),
    ("a link set as a property", append("tools/CMakeLists.txt",
                                        "set_property(TARGET vond_tools APPEND PROPERTY LINK_LIBRARIES vond_app)\n"),
     ["tools/CMakeLists.txt:4: set_property(...) links no target by name"]),
    ("another system library's header outside platform/", append("tools/trash.cpp", "#include <glib.h>\n"),
     ["tools/trash.cpp:4: includes <glib.h>: outside platform/ a folder uses no system library but the one "
      "docs/design.md gives it (tools/ uses libplist alone)"]),
    ("a folder's own library in another folder", append("app/commands.cpp", "#include <plist/plist.h>\n"),
     ["app/commands.cpp:2: includes <plist/plist.h>: outside platform/ a folder uses no system library but the "
      "one docs/design.md gives it (app/ uses none)"]),
    ("another system library linked outside platform/",
     replace("tools/CMakeLists.txt", "PkgConfig::PLIST)", "PkgConfig::PLIST PkgConfig::GIO)"),
     ["tools/CMakeLists.txt:3: vond_tools links PkgConfig::GIO: outside platform/ a folder uses no system "
      "library but the one docs/design.md gives it (tools/ uses libplist alone)"]),
    ("a plain system library linked outside platform/",
     append("app/CMakeLists.txt", "target_link_libraries(vond_app PRIVATE dl)\n"),
     ["app/CMakeLists.txt:7: vond_app links dl: outside platform/ a folder uses no system library"]),
    ("files of a folder that include each other",
     lambda root: (write(root, {"tools/walk.hpp": "#pragma once\n",
                                "tools/walk.cpp": '#include "tools/walk.hpp"\n#include "tools/trash.hpp"\n'}),
                   append("tools/trash.cpp", '#include "tools/walk.hpp"\n')(root)),
     ["tools/trash.cpp:4: includes lead back: tools/trash → tools/walk → tools/trash (inside a folder the files "
      "point one way, a header and its source as one)"]),
    ("a library the note gives that no module finds", replace("docs/design.md", "with libplist", "with libyaml"),
     ["docs/design.md: gives tools/ the library libyaml, which no pkg_check_modules of CMakeLists.txt finds",
      "tools/trash.cpp:3: includes <plist/plist.h>: outside platform/",
      "tools/CMakeLists.txt:3: vond_tools links PkgConfig::PLIST: outside platform/"]),
]

# (case, edit of the clean tree, the start of the one line the check prints)
NOTE_FAULTS = [
    ("no heading", replace("docs/design.md", "## Layers", "## Folders"),
     'docs/design.md: cannot read the layer table: no "## Layers" heading'),
    ("a row not indented", replace("docs/design.md", "    app/ ", "app/ "),
     "docs/design.md: cannot read the layer table: line 5: a row outside the table (indent it by four "
     "spaces): 'app/       → tools/ platform/ base/'"),
    ("a line without an arrow", replace("docs/design.md", TABLE_ROW, TABLE_ROW + "    and the rest\n"),
     "docs/design.md: cannot read the layer table: line 7: a line of the table without an arrow: 'and the rest'"),
    ("a table cut in two", replace("docs/design.md", TABLE_ROW, TABLE_ROW + "\n"),
     "docs/design.md: cannot read the layer table: line 8: the table is cut by a blank line"),
    ("no block at all", lambda root: write(root, {"docs/design.md": "# Design\n\n## Layers\n\nSee below.\n"}),
     'docs/design.md: cannot read the layer table: no block of "folder/ → folder/ ..." lines'),
    ("a word that is no folder", replace("docs/design.md", TABLE_ROW, "    tools/     → platform base/\n"),
     "docs/design.md: cannot read the layer table: line 6: 'platform' is not a folder (written as name/)"),
    ("a second row", replace("docs/design.md", TABLE_ROW, TABLE_ROW + TABLE_ROW),
     "docs/design.md: cannot read the layer table: line 7: tools/ has a second row"),
    ("a folder that does not exist", replace("docs/design.md", TABLE_ROW, "    tools/     → platform/ base/ net/\n"),
     "docs/design.md: cannot read the layer table: it names net/, which is not a folder of the project"),
    ("a row pointing back up", replace("docs/design.md", TABLE_ROW, TABLE_ROW + "    base/      → tools/\n"),
     "docs/design.md: cannot read the layer table: it points back up: base/ → tools/ → base/"),
    ("no platform split", replace("docs/design.md", "`platform/` is split in two", "The platform folder has two parts"),
     "docs/design.md: cannot read how platform/ is split: no paragraph saying how `platform/` is split"),
    ("no bullet on the implementations", replace("docs/design.md", "the implementations, one", "one"),
     "docs/design.md: cannot read how platform/ is split: no bullet naming the implementation folders"),
    ("no sentence on the folders' own libraries", replace("docs/design.md", "Outside `platform/`", "Elsewhere"),
     'docs/design.md: cannot read which folders use a system library outside platform/: no sentence beginning '
     '"Outside `platform/`"'),
    ("an own library for no layer", replace("docs/design.md", "`tools/` reads", "`net/` reads"),
     "docs/design.md: cannot read which folders use a system library outside platform/: net/ is no layer outside "
     "platform/"),
]


class LayerCheck(unittest.TestCase):
    def tree(self, edit=None):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        root = pathlib.Path(tmp.name)
        write(root, TREE)
        if edit:
            edit(root)
        return root

    def run_check(self, root):
        return subprocess.run([sys.executable, str(HERE / "check_layers.py"), str(root)],
                              capture_output=True, text=True, check=False)

    def test_project_follows_its_layer_table(self):
        faults, _ = check_layers.check(HERE.parents[1])
        if faults:
            self.fail("the project breaks its layer table:\n" + "\n".join(faults))

    def test_clean_tree_passes_and_says_what_it_checked(self):
        done = self.run_check(self.tree())
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(done.stdout, "docs/design.md: 6 arrows; 21 includes and 14 linked libraries follow them\n")

    def test_each_fault_is_reported_once_with_its_place(self):
        for case, edit, expected in FAULTS:
            with self.subTest(case):
                faults, _ = check_layers.check(self.tree(edit))
                self.assertEqual(len(faults), len(expected), "\n".join(faults))
                for want, got in zip(expected, faults):
                    self.assertIn(want, got)

    def test_faults_fail_the_run_one_line_each(self):
        edit = lambda root: (append("tools/trash.cpp", '#include "app/commands.hpp"\n')(root),
                             append("tools/trash.hpp", "#include <gtk/gtk.h>\n")(root))
        done = self.run_check(self.tree(edit))
        self.assertEqual(done.returncode, 1)
        self.assertEqual(len(done.stdout.splitlines()), 2, done.stdout)

    def test_a_note_that_cannot_be_read_fails_with_why(self):
        for case, edit, expected in NOTE_FAULTS:
            with self.subTest(case):
                done = self.run_check(self.tree(edit))
                self.assertEqual(done.returncode, 1)
                self.assertEqual(len(done.stdout.splitlines()), 1, done.stdout)
                self.assertTrue(done.stdout.startswith(expected), done.stdout)


if __name__ == "__main__":
    unittest.main()
