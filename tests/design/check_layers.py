#!/usr/bin/env python3
"""Checks the includes and link lines of the layer folders against docs/design.md.

Usage: check_layers.py [ROOT]   (no argument: the project this file belongs to)

Every library exports the project root as its include folder, so the compiler lets any file
include any header. This check reads the layer table (the indented block under "## Layers" in
docs/design.md) and fails on an include (#include, #include_next or #import) or a link that is
not one of its arrows. It also keeps
the split of platform/ that the note describes:

- platform/*.hpp and *.cpp (vond_platform) include no implementation and no system library
  header, and vond_platform links nothing but project libraries;
- the implementation folders below platform/ are the ones the note names;
- platform/fake/ is for tests: no library of a layer folder includes or links it;
- only platform/gtk and app/main.cpp see GTK or WebKit: their headers, platform/gtk's headers,
  vond_platform_gtk and the libraries checked under if(VOND_WITH_GUI) appear nowhere else, in
  no CMakeLists.txt of the project either (tests included);
- outside platform/, a folder includes and links no system library but the C++ and C standard
  libraries, POSIX, threads and the one library the note gives it ("`tools/` reads property lists
  with libplist"), found among the pkg_check_modules of the top CMakeLists.txt by its name;
- no layer includes test or benchmark code, and no layer links but through target_link_libraries
  or vond_link, whose lines this check reads (no link_libraries, no LINK_LIBRARIES property);
- inside a folder the files point one way too: taking a header and its source as one, no include
  leads back to where it started.

Exits with status 1 and one line per fault, or when the note cannot be read.
"""
import os
import pathlib
import re
import sys

NOTE = "docs/design.md"
# Built folders that are not layers: the test and benchmark programs may link any layer.
NOT_LAYERS = {"tests", "bench"}
SPLIT = "platform"
GUI_UNIT = "platform/gtk"
GUI_FILES = {"app/main.cpp"}
FAKE_UNIT = "platform/fake"
# Every spelling of C and C++ sources and headers, and the generated ones (.in, .inc).
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".cc", ".c", ".cxx", ".hxx", ".hh", ".c++", ".h++", ".ipp", ".tpp",
                   ".tcc", ".inl", ".ixx", ".cppm", ".mm", ".m", ".inc", ".in")
# Header folders of GTK, WebKit and the desktop libraries built on them (libraries checked under
# if(VOND_WITH_GUI)).
GUI_HEADERS = re.compile(
    r"^(gtk|gdk|gdk-pixbuf|webkit2|webkit|jsc|JavaScriptCore|libayatana-appindicator|"
    r"libappindicator|libnotify)/")
# What the platform interfaces may include from outside the project: the C++ and C standard
# libraries and POSIX.
CXX_HEADERS = set("""
algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex concepts
condition_variable coroutine deque exception execution expected filesystem format forward_list
fstream functional future initializer_list iomanip ios iosfwd iostream istream iterator latch
limits list locale map memory memory_resource mutex new numbers numeric optional ostream queue
random ranges ratio regex scoped_allocator semaphore set shared_mutex source_location span
sstream stack stdexcept stop_token streambuf string string_view syncstream system_error thread
tuple type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector
version cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal
cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype
""".split())
POSIX_HEADERS = set("""
aio.h arpa/inet.h assert.h complex.h cpio.h ctype.h dirent.h dlfcn.h errno.h fcntl.h fenv.h
float.h fmtmsg.h fnmatch.h ftw.h glob.h grp.h iconv.h inttypes.h iso646.h langinfo.h libgen.h
limits.h locale.h math.h monetary.h mqueue.h ndbm.h net/if.h netdb.h netinet/in.h netinet/tcp.h
nl_types.h poll.h pthread.h pwd.h regex.h sched.h search.h semaphore.h setjmp.h signal.h spawn.h
stdarg.h stdbool.h stddef.h stdint.h stdio.h stdlib.h string.h strings.h syslog.h tar.h
termios.h tgmath.h time.h uchar.h ulimit.h unistd.h utime.h utmpx.h wchar.h wctype.h wordexp.h
""".split())
# Linking threads is part of the C++ standard library (<thread>).
STANDARD_LIBRARIES = {"Threads::Threads"}
# Every directive that g++ compiles as an include: #include_next and #import (a deprecated extension
# it still obeys) name a header as #include does.
INCLUDE = re.compile(r'^\s*#\s*(include_next|include|import)\b(.*)$')
INCLUDE_NAME = re.compile(r'^\s*([<"])([^>"]+)[>"]')
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE",
                 "LINK_INTERFACE_LIBRARIES", "debug", "optimized", "general"}
TARGET_KEYWORDS = {"STATIC", "SHARED", "MODULE", "OBJECT", "INTERFACE", "EXCLUDE_FROM_ALL",
                   "WIN32", "MACOSX_BUNDLE"}


class NoteError(Exception):
    """The note cannot be read the way this check needs it."""


class TableError(NoteError):
    def __str__(self):
        return f"cannot read the layer table: {self.args[0]}"


class SplitError(NoteError):
    def __str__(self):
        return f"cannot read how {SPLIT}/ is split: {self.args[0]}"


class OwnLibraryError(NoteError):
    def __str__(self):
        return f"cannot read which folders use a system library outside {SPLIT}/: {self.args[0]}"


def read_layer_table(note_text):
    """{folder: the folders it may use, in the note's order} from the block under "## Layers"."""
    lines = note_text.splitlines()
    start = next((i for i, l in enumerate(lines) if re.match(r"^##\s+Layers\s*$", l)), None)
    if start is None:
        raise TableError('no "## Layers" heading')
    # The table is the first code block (lines indented by four spaces) below the heading.
    block, number = [], start + 1
    for number, line in enumerate(lines[start + 1:], start + 2):
        if re.match(r"^#{1,2}\s", line):
            break
        if line.startswith(("    ", "\t")) and line.strip():
            if block and block[-1][0] != number - 1:
                raise TableError(f"line {number}: the table is cut by a blank line")
            block.append((number, line))
        elif re.match(r"^\s*\S+/\s*(?:→|->)", line):
            raise TableError(f"line {number}: a row outside the table (indent it by four spaces): {line.strip()!r}")
    table = {}
    for number, line in block:
        m = re.match(r"^\s+(\S+)\s*(?:→|->)\s*(.*)$", line)
        if not m:
            raise TableError(f"line {number}: a line of the table without an arrow: {line.strip()!r}")
        head, rest = m.group(1), re.sub(r"\(.*\)\s*$", "", m.group(2)).split()
        for word in [head] + rest:
            if not re.match(r"^[a-z0-9_]+/$", word):
                raise TableError(f"line {number}: {word!r} is not a folder (written as name/)")
        if head[:-1] in table:
            raise TableError(f"line {number}: {head} has a second row")
        table[head[:-1]] = [w[:-1] for w in rest]
    if not table:
        raise TableError('no block of "folder/ → folder/ ..." lines, indented by four spaces, under "## Layers"')
    check_acyclic(table)
    return table


def check_acyclic(table):
    done, path = set(), []

    def visit(layer):
        if layer in path:
            cycle = path[path.index(layer):] + [layer]
            raise TableError("it points back up: " + " → ".join(f"{c}/" for c in cycle))
        if layer in done:
            return
        path.append(layer)
        for below in sorted(table.get(layer, ())):
            visit(below)
        path.pop()
        done.add(layer)

    for layer in sorted(table):
        visit(layer)


def read_implementation_folders(note_text):
    """The folders below platform/ that the note names in the bullet on the implementations."""
    paragraphs = re.split(r"\n\s*\n", note_text)
    at = next((i for i, p in enumerate(paragraphs) if f"`{SPLIT}/` is split" in p), None)
    if at is None:
        raise SplitError(f"no paragraph saying how `{SPLIT}/` is split")
    for paragraph in paragraphs[at:]:
        for bullet in re.split(r"\n(?=- )", paragraph):
            if bullet.startswith("- ") and "implementations" in bullet:
                folders = set(re.findall(r"`([a-z0-9_]+)/`", bullet))
                if folders:
                    return folders
    raise SplitError(f"no bullet naming the implementation folders (`name/`) of `{SPLIT}/`")


def read_own_libraries(note_text, layers):
    """{folder: library name} from the note's sentence "Outside `platform/`, ...: `tools/` reads
    property lists with libplist, ..."; folders it does not name use none."""
    paragraph = next((p for p in re.split(r"\n\s*\n", note_text) if f"Outside `{SPLIT}/`" in p), None)
    if paragraph is None:
        raise OwnLibraryError(f'no sentence beginning "Outside `{SPLIT}/`"')
    text = paragraph[paragraph.index(f"Outside `{SPLIT}/`"):]
    own = {}
    for folder, library in re.findall(r"`([a-z0-9_]+)/`[^`.]*?\bwith\s+([A-Za-z0-9_+-]+)", text):
        if folder not in layers or folder == SPLIT:
            raise OwnLibraryError(f"{folder}/ is no layer outside {SPLIT}/")
        own[folder] = library
    return own


def library_word(name):
    """How a library's headers and pkg-config module are recognised: "libplist" and "plist/plist.h"
    both give "plist"."""
    word = name.lower()
    return word[3:] if word.startswith("lib") else word


def cmake_commands(text):
    """(line, name, args) for every command call; comments dropped, quotes taken off."""
    commands, i, line = [], 0, 1
    call = re.compile(r"([A-Za-z_][A-Za-z0-9_]*)[ \t]*\(")
    while i < len(text):
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif c == "#":
            i, line = skip_comment(text, i, line)
        elif (m := call.match(text, i)) and (i == 0 or text[i - 1] in " \t\n"):
            start_line, name = line, m.group(1)
            i, line, args = read_args(text, m.end(), line)
            commands.append((start_line, name, args))
        else:
            i += 1
    return commands


def skip_comment(text, i, line):
    bracket = re.match(r"#\[(=*)\[", text[i:i + 40])
    end = text.find("]" + bracket.group(1) + "]", i) if bracket else text.find("\n", i)
    end = len(text) if end < 0 else end + (len(bracket.group(0)) if bracket else 0)
    return end, line + text.count("\n", i, end)


def read_args(text, i, line):
    args, depth, word = [], 1, ""
    while i < len(text):
        c = text[i]
        if c == '"':
            end = i + 1
            while end < len(text) and text[end] != '"':
                end += 2 if text[end] == "\\" else 1
            word += text[i + 1:end]
            line += text.count("\n", i, end)
            i = end + 1
            continue
        if c == "#":
            i, line = skip_comment(text, i, line)
            continue
        if c in " \t\n()":
            if word:
                args.append(word)
                word = ""
            if c == "\n":
                line += 1
            depth += {"(": 1, ")": -1}.get(c, 0)
            i += 1
            if depth == 0:
                return i, line, args
            continue
        word += c
        i += 1
    return i, line, args


def unit_of_dir(folder):
    """The layer of a folder, or platform/<implementation> below platform/."""
    parts = folder.split("/")
    if parts[0] == SPLIT and len(parts) >= 2:
        return f"{SPLIT}/{parts[1]}"
    return parts[0]


def layer_of(unit):
    return unit.split("/")[0]


class Checker:
    def __init__(self, root):
        self.root = pathlib.Path(root)
        self.faults = []
        note_path = self.root / NOTE
        if not note_path.is_file():
            raise TableError(f"{NOTE} does not exist")
        note = note_path.read_text(encoding="utf-8")
        self.table = read_layer_table(note)
        self.layers = set(self.table) | {b for below in self.table.values() for b in below}
        for layer in sorted(self.layers):
            if not (self.root / layer).is_dir():
                raise TableError(f"it names {layer}/, which is not a folder of the project")
        self.implementations = read_implementation_folders(note)
        self.own_libraries = read_own_libraries(note, self.layers)
        self.modules = {}  # pkg_check_modules prefix: module names
        self.rows = {layer: " ".join(f"{b}/" for b in below) for layer, below in self.table.items()}
        self.gui_libraries = set()
        self.targets = {}  # name: (unit, set of source files, or None when not known one by one)
        self.counts = {"includes": 0, "links": 0}
        self.module_edges = {}  # module (path without suffix): {module it includes: where}

    def fault(self, where, text):
        self.faults.append(f"{where}: {text}")

    # --- the arrows of the table
    def arrow_fault(self, where, what, source_unit, target_unit):
        """Adds a fault when source_unit may not use target_unit; True when it did."""
        src, dst = layer_of(source_unit), layer_of(target_unit)
        if src == dst or dst in self.table.get(src, []):
            return False
        row = self.rows.get(src)
        allowed = f"{src}/ → {row}" if row else f"{src}/ uses no other folder"
        self.fault(where, f"{what}: {src}/ → {dst}/ is not in the layer table of {NOTE} ({allowed})")
        return True

    # --- folders
    def check_folders(self):
        for line, name, args in cmake_commands(self.read("CMakeLists.txt")):
            if name == "add_subdirectory" and args:
                folder = args[0].split("/")[0]
                if folder not in self.layers and folder not in NOT_LAYERS:
                    self.fault(f"CMakeLists.txt:{line}",
                               f"{folder}/ is built but the layer table of {NOTE} has no row for it")
        split = self.root / SPLIT
        if SPLIT in self.layers and split.is_dir():
            present = {p.name for p in split.iterdir() if p.is_dir() and any(self.sources_in(p))}
            for folder in sorted(present - self.implementations):
                self.fault(f"{SPLIT}/{folder}/", f"an implementation folder that {NOTE} does not name "
                           f"(it names {', '.join(sorted(self.implementations))})")
            for folder in sorted(self.implementations - present):
                self.fault(NOTE, f"names the implementation folder {SPLIT}/{folder}/, which holds no source")

    def read_gui_libraries(self):
        """PkgConfig::<NAME> for every pkg_check_modules under if(VOND_WITH_GUI) at the top."""
        conditions = []
        for _, name, args in cmake_commands(self.read("CMakeLists.txt")):
            if name == "if":
                conditions.append(" ".join(args))
            elif name == "endif" and conditions:
                conditions.pop()
            elif name == "pkg_check_modules" and args:
                self.modules[args[0]] = [a for a in args[1:] if a not in ("REQUIRED", "QUIET", "IMPORTED_TARGET",
                                                                          "GLOBAL", "NO_CMAKE_PATH",
                                                                          "NO_CMAKE_ENVIRONMENT_PATH")]
                if any("VOND_WITH_GUI" in c for c in conditions):
                    self.gui_libraries.add(f"PkgConfig::{args[0]}")
        if not self.gui_libraries:
            self.fault("CMakeLists.txt", "no pkg_check_modules under if(VOND_WITH_GUI): "
                       "cannot tell the GTK and WebKit libraries")
        self.gui_libraries.add("vond_platform_gtk")

    # --- includes
    def sources_in(self, folder):
        for dirpath, dirnames, filenames in os.walk(folder):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    yield pathlib.Path(dirpath) / name

    def check_includes(self):
        for layer in sorted(self.layers):
            for path in self.sources_in(self.root / layer):
                rel = path.relative_to(self.root).as_posix()
                text = path.read_text(encoding="utf-8", errors="replace")
                for number, line in enumerate(text.splitlines(), 1):
                    m = INCLUDE.match(line)
                    if m:
                        self.counts["includes"] += 1
                        self.check_include(rel, number, m.group(1), m.group(2))

    def check_include(self, rel, number, directive, spelled):
        where, unit = f"{rel}:{number}", unit_of_dir(os.path.dirname(rel))
        m = INCLUDE_NAME.match(spelled)
        if not m:
            self.fault(where, f"an include this check cannot read: #{directive}{spelled}")
            return
        quote, name = m.groups()
        header = self.project_header(rel, quote, name)
        if header is None and quote == '"':
            self.fault(where, f'includes "{name}", which is no header of a layer folder '
                       "(system headers are written with <>)")
            return
        if header is None:
            self.check_system_header(where, rel, unit, name)
            return
        what = f"includes {header}"
        target = unit_of_dir(os.path.dirname(header))
        if self.arrow_fault(where, what, unit, target):
            return
        if unit == SPLIT and layer_of(target) == SPLIT and target != SPLIT:
            self.fault(where, f"{what}: the interfaces of {SPLIT}/ include no implementation")
        elif target == FAKE_UNIT and unit != FAKE_UNIT:
            self.fault(where, f"{what}: {FAKE_UNIT}/ is for tests only")
        elif target == GUI_UNIT and not self.sees_gui(unit, {rel}):
            self.fault(where, f"{what}: only {GUI_UNIT}/ and {', '.join(sorted(GUI_FILES))} see GTK or WebKit")
        if target == unit:
            source, header_module = os.path.splitext(rel)[0], os.path.splitext(header)[0]
            if source != header_module:
                self.module_edges.setdefault(source, {}).setdefault(header_module, where)

    def check_module_circles(self):
        """A circle of includes between the files of one folder, a header and its source taken as one."""
        done, path, reported = set(), [], set()

        def visit(module):
            path.append(module)
            for below, where in sorted(self.module_edges.get(module, {}).items()):
                if below in path:
                    circle = path[path.index(below):]
                    start = circle.index(min(circle))
                    circle = circle[start:] + circle[:start]
                    if tuple(circle) not in reported:
                        reported.add(tuple(circle))
                        first = self.module_edges[circle[0]][circle[1 % len(circle)]]
                        self.fault(first, "includes lead back: " + " → ".join(circle + [circle[0]]) +
                                   " (inside a folder the files point one way, a header and its source as one)")
                elif below not in done:
                    visit(below)
            path.pop()
            done.add(module)

        for module in sorted(self.module_edges):
            if module not in done:
                visit(module)

    def project_header(self, rel, quote, name):
        if "/" in name and name.split("/")[0] in self.layers | NOT_LAYERS:
            return os.path.normpath(name)
        if quote == '"' and (self.root / os.path.dirname(rel) / name).is_file():
            return os.path.normpath(os.path.join(os.path.dirname(rel), name))
        return None

    def check_system_header(self, where, rel, unit, name):
        standard = name in CXX_HEADERS or name in POSIX_HEADERS or name.startswith("sys/")
        if GUI_HEADERS.match(name):
            if not self.sees_gui(unit, {rel}):
                self.fault(where, f"includes <{name}>: only {GUI_UNIT}/ and {', '.join(sorted(GUI_FILES))} "
                           "see GTK or WebKit")
        elif unit == SPLIT and not standard:
            self.fault(where, f"includes <{name}>: the interfaces of {SPLIT}/ use no system library")
        elif layer_of(unit) != SPLIT and not standard and not self.own_header(layer_of(unit), name):
            self.fault(where, f"includes <{name}>: {self.own_library_text(layer_of(unit))}")

    def own_header(self, layer, name):
        library = self.own_libraries.get(layer)
        head = re.split(r"[/.]", name)[0]
        return library is not None and library_word(head).startswith(library_word(library))

    def own_library_text(self, layer):
        library = self.own_libraries.get(layer)
        uses = f"{layer}/ uses {library} alone" if library else f"{layer}/ uses none"
        return f"outside {SPLIT}/ a folder uses no system library but the one {NOTE} gives it ({uses})"

    def own_links(self, layer):
        """The pkg-config targets of the library the note gives the layer."""
        library = self.own_libraries.get(layer)
        if library is None:
            return set()
        word = library_word(library)
        return {f"PkgConfig::{prefix}" for prefix, modules in self.modules.items()
                if any(word in m.lower() for m in modules)}

    def check_own_libraries_found(self):
        for layer, library in sorted(self.own_libraries.items()):
            if not self.own_links(layer):
                self.fault(NOTE, f"gives {layer}/ the library {library}, which no pkg_check_modules of "
                           "CMakeLists.txt finds")

    @staticmethod
    def sees_gui(unit, files):
        return unit == GUI_UNIT or (files is not None and files and files <= GUI_FILES)

    # --- link lines
    def layer_cmake_files(self):
        for layer in sorted(self.layers):
            for dirpath, dirnames, filenames in os.walk(self.root / layer):
                dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
                if "CMakeLists.txt" in filenames:
                    path = pathlib.Path(dirpath) / "CMakeLists.txt"
                    yield path.relative_to(self.root).as_posix()

    def read_targets(self):
        for rel in self.layer_cmake_files():
            folder = os.path.dirname(rel)
            globs = {}
            for line, name, args in cmake_commands(self.read(rel)):
                if name == "file" and len(args) >= 2 and args[0] in ("GLOB", "GLOB_RECURSE"):
                    globs[args[1]] = {self.pattern_dir(folder, a) for a in args[2:] if a != "CONFIGURE_DEPENDS"}
                elif name in ("vond_library", "add_library", "add_executable") and args:
                    self.add_target(rel, line, folder, args[0], args[1:], globs)

    @staticmethod
    def pattern_dir(folder, pattern):
        pattern = pattern.replace("${CMAKE_CURRENT_SOURCE_DIR}", folder)
        return os.path.normpath(os.path.dirname(pattern))

    def add_target(self, rel, line, folder, target, args, globs):
        dirs, files = set(), set()
        for arg in args:
            if arg in TARGET_KEYWORDS:
                continue
            var = re.fullmatch(r"\$\{(\w+)\}", arg)
            if var and var.group(1) in globs:
                dirs |= globs[var.group(1)]
                files = None
            elif arg.startswith("${CMAKE_CURRENT_BINARY_DIR}"):
                dirs.add(folder)  # generated into the build tree for this folder
            elif "$" not in arg:
                path = os.path.normpath(os.path.join(folder, arg.replace("${CMAKE_CURRENT_SOURCE_DIR}/", "")))
                dirs.add(os.path.dirname(path))
                if files is not None:
                    files.add(path)
            else:
                self.fault(f"{rel}:{line}", f"{target}: a source this check cannot place: {arg}")
        units = {unit_of_dir(d) for d in dirs} or {unit_of_dir(folder)}
        if len(units) > 1:
            self.fault(f"{rel}:{line}", f"{target} takes sources from {', '.join(sorted(units))}: "
                       "one library per folder")
        self.targets[target] = (sorted(units)[0], files)

    def check_links(self):
        for rel in self.layer_cmake_files():
            for line, name, args in cmake_commands(self.read(rel)):
                if name in ("target_link_libraries", "vond_link") and args:
                    self.check_link_line(f"{rel}:{line}", args[0], [a for a in args[1:] if a not in LINK_KEYWORDS])
        # Links this check could not tie to a target, also from the top, which every layer inherits.
        for rel in ["CMakeLists.txt"] + list(self.layer_cmake_files()):
            for line, name, args in cmake_commands(self.read(rel)):
                if name == "link_libraries" or (name in ("set_property", "set_target_properties") and
                                                any(a.endswith("LINK_LIBRARIES") for a in args)):
                    self.fault(f"{rel}:{line}", f"{name}(...) links no target by name: link each library "
                               "of a layer folder with target_link_libraries or vond_link, which this check reads")

    def check_link_line(self, where, target, libraries):
        if target not in self.targets:
            self.fault(where, f"links {target}, which no vond_library, add_library or add_executable "
                       "of a layer folder defines")
            return
        unit, files = self.targets[target]
        for lib in libraries:
            self.counts["links"] += 1
            what = f"{target} links {lib}"
            if "$" in lib:
                self.fault(where, f"{what}: a library this check cannot place")
            elif lib in self.targets:
                lib_unit = self.targets[lib][0]
                if self.arrow_fault(where, what, unit, lib_unit):
                    continue
                if unit == SPLIT and layer_of(lib_unit) == SPLIT and lib_unit != SPLIT:
                    self.fault(where, f"{what}: the interfaces of {SPLIT}/ link no implementation")
                elif lib_unit == FAKE_UNIT and unit != FAKE_UNIT:
                    self.fault(where, f"{what}: {FAKE_UNIT}/ is for tests only")
            elif re.match(r"^vond[_-]", lib):
                self.fault(where, f"{what}, which is no library of a layer folder")
            elif unit == SPLIT:
                self.fault(where, f"{what}: the interfaces of {SPLIT}/ use no system library")
            elif layer_of(unit) != SPLIT and lib not in self.gui_libraries | STANDARD_LIBRARIES \
                    and lib not in self.own_links(layer_of(unit)):
                self.fault(where, f"{what}: {self.own_library_text(layer_of(unit))}")
            if lib in self.gui_libraries and not self.sees_gui(unit, files):
                self.fault(where, f"{what}: only {GUI_UNIT}/ and {', '.join(sorted(GUI_FILES))} see GTK or WebKit")

    def check_gui_names_elsewhere(self):
        """GTK and WebKit libraries named by any other CMakeLists.txt command (tests, benchmarks)."""
        layer_files = set(self.layer_cmake_files())
        for rel in self.all_cmake_files():
            for line, name, args in cmake_commands(self.read(rel)):
                if not args or name == "pkg_check_modules":
                    continue
                if rel in layer_files and name in ("target_link_libraries", "vond_link"):
                    continue  # checked line by line above
                if name in ("vond_library", "add_library") and args[0] == "vond_platform_gtk":
                    continue
                for lib in sorted(set(args[1:]) & self.gui_libraries):
                    self.fault(f"{rel}:{line}", f"{name}({args[0]} ...) names {lib}: only {GUI_UNIT}/ and "
                               f"{', '.join(sorted(GUI_FILES))} see GTK or WebKit; the rest builds and "
                               "is tested without a display")

    def all_cmake_files(self):
        for dirpath, dirnames, filenames in os.walk(self.root):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith(".") and d != "node_modules"
                                 and not (pathlib.Path(dirpath) / d / "CMakeCache.txt").exists())
            if "CMakeLists.txt" in filenames:
                yield (pathlib.Path(dirpath) / "CMakeLists.txt").relative_to(self.root).as_posix()

    def read(self, rel):
        return (self.root / rel).read_text(encoding="utf-8")

    def run(self):
        self.check_folders()
        self.read_gui_libraries()
        self.check_own_libraries_found()
        self.check_includes()
        self.check_module_circles()
        self.read_targets()
        self.check_links()
        self.check_gui_names_elsewhere()
        return self.faults


def check(root):
    """The faults of the tree at root; raises NoteError when the note cannot be read."""
    checker = Checker(root)
    faults = checker.run()
    return faults, checker


def main(argv):
    root = pathlib.Path(argv[1]) if len(argv) > 1 else pathlib.Path(__file__).resolve().parents[2]
    try:
        faults, checker = check(root)
    except NoteError as e:
        print(f"{NOTE}: {e}")
        return 1
    for fault in faults:
        print(fault)
    if faults:
        return 1
    arrows = sum(len(below) for below in checker.table.values())
    print(f"{NOTE}: {arrows} arrows; {checker.counts['includes']} includes and "
          f"{checker.counts['links']} linked libraries follow them")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
