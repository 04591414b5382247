"""The folders include one way only: every edge scripts/include_graph.py finds in the sources
(the build tree's generated ones too: TARVEX_BUILD_DIR names the tree, else build/) is one that
the "includes from" column of README's Layout table allows, and no folder reaches itself. The
folders of refclr/interop/ are floors in FLOORS' order: a source sits in one of them and includes
only its own floor and those below; no two of its files include each other but the pairs
known. The script searches every include folder the build's compile
commands give. The script's own reading (angle-bracket includes, sub-folders as nodes) is held on
small trees."""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "include_graph.py")
# "includes from" texts that name no folder of the project
NOTHING = ("nothing of the project", "(no C++)")
ANYTHING = "anything"
OWN = "its own folders"
# The floors of the reference side's interop assembly, lowest first.
INTEROP = "refclr/interop"
FLOORS = ("core", "objects", "mime", "mapi", "store", "hosts", "behaviours")


def build_dir():
    return os.environ.get("TARVEX_BUILD_DIR") or os.path.join(ROOT, "build")


def node(name):
    """The include graph's node of a table folder: `python/tarvex/` -> python,
    `build/generated/ext/` -> generated/ext, `refclr/common/` -> refclr/common,
    `refclr/interop/core/` -> refclr/interop/core."""
    parts = name.strip("/").split("/")
    if parts[0] == "build":
        parts = parts[1:]
    if parts[:2] == ["refclr", "interop"]:
        return "/".join(parts[:3])
    return "/".join(parts[:2]) if parts[0] in ("refclr", "generated") else parts[0]


def allowed_includes(readme):
    """{folder: set of folders it may include (a folder allows its sub-folders), or None for any}
    from the Layout table; a row whose text says "its own folders" allows its own sub-folders."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    section = text.split("\n## Layout\n", 1)[1].split("\n## ", 1)[0]
    rows = [line for line in section.splitlines() if line.startswith("| `")]
    allowed = {}
    for row in rows:
        cells = [c.strip() for c in row.strip("|").split("|")]
        name, includes = node(cells[0].strip("`")), cells[-1]
        if includes == ANYTHING:
            allowed[name] = None
            continue
        folders = re.findall(r"`([^`]+/)`", includes)
        if not folders and includes not in NOTHING:
            raise AssertionError("README.md Layout: %s: can't read the includes %r" % (cells[0], includes))
        allowed[name] = {node(f) for f in folders} | ({name} if OWN in includes else set())
    return allowed


def rule_of(allowed, source):
    """The row a node follows: its own, else its parent folder's; None without one."""
    while source not in allowed and "/" in source:
        source = source.rsplit("/", 1)[0]
    return source if source in allowed else None


def permits(targets, target):
    return targets is None or any(target == t or target.startswith(t + "/") for t in targets)


def climbs(found):
    """The edges of found (include_graph.edges) between refclr/interop/ floors that run up the
    floor order, and those from or to a folder of it that is no floor: [(from, to)]."""
    out = []
    for a, b in sorted(found):
        floors = [n[len(INTEROP) + 1:] for n in (a, b) if n == INTEROP or n.startswith(INTEROP + "/")]
        if len(floors) < 2 and (not floors or floors[0] in FLOORS):
            continue
        if any(f not in FLOORS for f in floors) or FLOORS.index(floors[1]) > FLOORS.index(floors[0]):
            out.append((a, b))
    return out


# mime/'s face, the headers other folders include of it; its other headers are its own. The unit
# test of its pieces (the base64 decoder fed in pieces, the line splitter) reads them too.
MIME = INTEROP + "/mime"
MIME_FACE = ("mime.h", "mbox_framing.h")
MIME_OWN_TESTS = ("refclr/tests/mime_tests.cpp",)


def private_mime_includes(found):
    """The includes behind found's edges (include_graph.edges) of a header of mime/ other than its
    face, from a file outside mime/: ["file: include"]."""
    out = []
    for (a, b), behind in found.items():
        if b != MIME or a == MIME:
            continue
        for entry in behind:
            source, name = entry.split(": ", 1)
            if os.path.basename(name) not in MIME_FACE and source not in MIME_OWN_TESTS:
                out.append(entry)
    return sorted(out)


def include_folders(build):
    """The include folders (-I, -iquote, -isystem) of the build's compile commands that lie in the
    project, named as include_graph.SEARCH names them ("" the root, "generated/tags", ...); None
    when the build has no compile database (compile_commands.json, or Ninja's)."""
    path = os.path.join(build, "compile_commands.json")
    if os.path.exists(path):
        with open(path) as f:
            commands = json.load(f)
    elif os.path.exists(os.path.join(build, "build.ninja")) and shutil.which("ninja"):
        commands = json.loads(subprocess.run(["ninja", "-C", build, "-t", "compdb"], stdout=subprocess.PIPE,
                                             check=True, universal_newlines=True).stdout)
    else:
        return None
    generated, root = os.path.realpath(os.path.join(build, "generated")), os.path.realpath(ROOT)
    folders = set()
    for command in commands:
        args = command.get("arguments") or shlex.split(command["command"])
        for i, a in enumerate(args):
            for flag in ("-I", "-iquote", "-isystem"):
                if a.startswith(flag):
                    given = a[len(flag):] or (args[i + 1] if i + 1 < len(args) else "")
                    full = os.path.realpath(os.path.join(command["directory"], given))
                    if full == generated or full.startswith(generated + os.sep):
                        folders.add(os.path.relpath(full, os.path.dirname(generated)))
                    elif full == root or (full.startswith(root + os.sep)
                                          and not full.startswith(os.path.realpath(build) + os.sep)):
                        folders.add("" if full == root else os.path.relpath(full, root))
                    break
    return folders


def load_script():
    """scripts/include_graph.py as a module, so its reading of includes is tested on fixtures."""
    sys.path.insert(0, os.path.dirname(SCRIPT))
    try:
        import include_graph
    finally:
        sys.path.remove(os.path.dirname(SCRIPT))
    return include_graph


@unittest.skipUnless(os.path.exists(os.path.join(ROOT, ".git")), "not a git checkout")
class IncludeLayoutTest(unittest.TestCase):
    def test_every_edge_is_one_readme_allows_and_there_is_no_cycle(self):
        allowed = allowed_includes(os.path.join(ROOT, "README.md"))
        self.assertIn("runtime", allowed)
        generated = os.path.join(build_dir(), "generated")
        self.assertTrue(os.path.isdir(os.path.join(generated, "ext")),
                        "no generated sources in %s: build first, or name the build tree in "
                        "TARVEX_BUILD_DIR" % generated)
        proc = subprocess.run([sys.executable, SCRIPT, "--generated", generated], cwd=ROOT,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
        self.assertEqual(proc.returncode, 0, proc.stdout)
        lines = proc.stdout.splitlines()
        self.assertEqual(lines[-1], "no cycle")
        sources = set()
        for line in lines[:-1]:
            source, target = line.split(" (")[0].split(" -> ")
            sources.add(source)
            row = rule_of(allowed, source)
            self.assertIsNotNone(row, "%s: no row in README.md's Layout" % line)
            self.assertTrue(permits(allowed[row], target), "%s: README.md's Layout does not allow it" % line)
        # the generated half was walked, each side as its own folder
        self.assertLessEqual({"generated/ext", "generated/refclr"}, sources)


    def test_every_interop_source_sits_on_a_floor(self):
        names = subprocess.check_output(["git", "ls-files", INTEROP], cwd=ROOT, universal_newlines=True).split()
        self.assertTrue(names)
        for name in names:
            with self.subTest(name):
                self.assertIn(name[len(INTEROP) + 1:].split("/")[0], FLOORS)

    def test_no_include_runs_back_up_the_floors(self):
        script = load_script()
        generated = os.path.join(build_dir(), "generated")
        found = script.edges(script.sources(generated if os.path.isdir(generated) else None))
        self.assertTrue(any(a.startswith(INTEROP + "/") for a, _ in found))
        self.assertEqual(climbs(found), [], "includes that run back up refclr/interop/'s floors %s: %s"
                         % (" < ".join(FLOORS), sorted(s for e in climbs(found) for s in found[e])))

    def test_mime_private_headers_are_included_only_inside_mime(self):
        script = load_script()
        generated = os.path.join(build_dir(), "generated")
        found = script.edges(script.sources(generated if os.path.isdir(generated) else None))
        self.assertTrue(any(b == MIME for _, b in found))
        self.assertEqual(private_mime_includes(found), [],
                         "files outside %s/ that include its private headers (declare what they call in "
                         "mime.h)" % MIME)

    def test_what_makes_a_message_signed_or_encrypted_is_spelt_in_mime_alone(self):
        # the reader keeps or refuses those bodies and MailMessage.is_signed / is_encrypted answer
        # them by one list (mime::seal_of): a media type of it named in a text literal elsewhere
        # is a second list, which a shape added to the reader would leave behind
        sealed = re.compile(r'"[^"\n]*(multipart/signed|multipart/encrypted|pkcs7-mime)[^"\n]*"')
        found, spelt = [], []
        for folder, _, files in os.walk(os.path.join(ROOT, INTEROP)):
            for name in sorted(files):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                rel = os.path.relpath(path, ROOT)
                for m in sealed.finditer(text):
                    (spelt if rel.startswith(MIME + "/") else found).append("%s: %s" % (rel, m.group(0)))
        self.assertTrue(spelt)
        self.assertEqual(found, [], "media types of signed or encrypted messages named outside %s/" % MIME)

    def test_readme_rows_follow_the_floors(self):
        allowed = allowed_includes(os.path.join(ROOT, "README.md"))
        for i, floor in enumerate(FLOORS):
            with self.subTest(floor):
                row = allowed.get(INTEROP + "/" + floor)
                self.assertIsNotNone(row, "README.md's Layout has no row for %s/%s/" % (INTEROP, floor))
                self.assertEqual({n for n in row if n.startswith(INTEROP + "/")},
                                 {INTEROP + "/" + f for f in FLOORS[:i]})

    def test_refclr_readme_names_every_file_in_its_folder(self):
        with open(os.path.join(ROOT, "refclr", "README.md"), encoding="utf-8") as f:
            rows = [line for line in f.read().split("\n### Files (`interop/`)\n", 1)[1].split("\n### ", 1)[0]
                    .splitlines() if line.startswith("| `interop/")]
        table = {}
        for row in rows:
            cells = [c.strip() for c in row.strip("|").split("|")]
            table[cells[0].strip("`")[len("interop/"):].strip("/")] = set(re.findall(r"`([^`]+)`", cells[-1]))
        self.assertEqual(list(table), list(FLOORS))
        names = subprocess.check_output(["git", "ls-files", INTEROP], cwd=ROOT, universal_newlines=True).split()
        tracked = {}
        for name in names:
            floor, rest = name[len(INTEROP) + 1:].split("/", 1)
            tracked.setdefault(floor, set()).add(rest)
        self.assertEqual(table, tracked)

    def test_the_script_searches_every_include_folder_of_the_build(self):
        folders = include_folders(build_dir())
        if folders is None:
            self.skipTest("no compile database in %s" % build_dir())
        self.assertIn("generated/ext", folders)
        self.assertEqual(folders - set(load_script().SEARCH), set(),
                         "include folders of the build that scripts/include_graph.py does not search")

    # Pairs of interop files (a header and its source) that use each other; any other pair fails.
    KNOWN_PAIRS = {("core/refusal_texts", "core/registry"), ("objects/elements", "objects/model"),
                   ("objects/model", "objects/saved_state"), ("mime/kept_tree", "mime/mime_tree")}

    def test_no_two_interop_files_use_each_other_but_the_known_pairs(self):
        quoted = re.compile(r'\s*#\s*include\s+"([^"]+)"')
        names = subprocess.check_output(["git", "ls-files", INTEROP], cwd=ROOT, universal_newlines=True).split()
        uses = {}
        for name in names:
            unit = os.path.splitext(name[len(INTEROP) + 1:])[0]
            with open(os.path.join(ROOT, name), errors="replace") as f:
                for line in f:
                    m = quoted.match(line)
                    if m and os.path.exists(os.path.join(ROOT, INTEROP, m.group(1))):
                        used = os.path.splitext(os.path.normpath(m.group(1)))[0]
                        if used != unit:
                            uses.setdefault(unit, set()).add(used)
        pairs = {tuple(sorted((a, b))) for a in uses for b in uses[a] if a in uses.get(b, ())}
        self.assertIn(("objects/elements", "objects/model"), pairs)  # the reading finds a pair
        self.assertEqual(pairs - self.KNOWN_PAIRS, set())


# What counts as a source file of the house: code and build files, wherever they sit;
# api/'s description files are data, READMEs are prose.
SOURCE_SUFFIXES = (".cpp", ".h", ".c", ".py", ".pyi", ".sh", ".cmake", ".toml")
SOURCE_NAMES = ("CMakeLists.txt",)
MAX_LINES = 1200


def source_files(root):
    """Every source file of the checkout, relative to root: what git tracks, or, in a tree
    that is no checkout, every file outside the build trees."""
    try:
        names = subprocess.run(["git", "ls-files", "-z"], cwd=root, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, check=True).stdout.decode("utf-8", "surrogateescape")
        names = [n for n in names.split("\0") if n]
    except (OSError, subprocess.CalledProcessError):
        names = []
        for folder, dirs, files in os.walk(root):
            rel = os.path.relpath(folder, root)
            dirs[:] = [d for d in dirs if not (rel == "." and d.startswith("build")) and d not in (".git", "__pycache__")]
            names += [os.path.normpath(os.path.join(rel, f)) for f in files]
    out = []
    for name in names:
        path = os.path.join(root, name)
        base = os.path.basename(name)
        script = False
        if not base.endswith(SOURCE_SUFFIXES) and base not in SOURCE_NAMES and os.path.isfile(path):
            with open(path, "rb") as f:
                script = f.read(2) == b"#!"
        if base.endswith(SOURCE_SUFFIXES) or base in SOURCE_NAMES or script:
            out.append(name)
    return sorted(out)


class FileSizeTest(unittest.TestCase):
    def test_no_source_file_is_over_the_cap(self):
        # Every folder, C++, Python, scripts and build files alike: a file that grows past
        # the cap is split by concern.
        over, seen = [], set()
        for name in source_files(ROOT):
            with open(os.path.join(ROOT, name), "rb") as f:
                lines = f.read().count(b"\n")
            seen.add(name.split("/")[0])
            if lines > MAX_LINES:
                over.append("%s: %d lines" % (name, lines))
        self.assertEqual(over, [], "over %d lines" % MAX_LINES)
        # the walk sees every source folder of the house
        self.assertTrue({"refclr", "runtime", "host", "codegen", "tests", "scripts", "backend"} <= seen, seen)

    def test_the_walk_counts_what_it_claims(self):
        # a tree that is no checkout: every kind of source counts, data and prose do not,
        # and nothing of a build tree does
        top = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, top)
        files = {"a/x.cpp": "", "a/x.h": "", "b/y.py": "", "CMakeLists.txt": "", "s/run": "#!/bin/sh\n",
                 "api/z.data": "", "README.md": "", "build/g.cpp": "", "build-asan/h.cpp": "", "s/notes": "x"}
        for name, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(top, name)), exist_ok=True)
            with open(os.path.join(top, name), "w") as f:
                f.write(text)
        self.assertEqual(source_files(top), ["CMakeLists.txt", "a/x.cpp", "a/x.h", "b/y.py", "s/run"])


class TestsMapTest(unittest.TestCase):
    def test_the_tests_readme_names_every_test_module(self):
        # by its name or a pattern of names (`test_root_*`, `*_scenario`)
        with open(os.path.join(ROOT, "tests", "README.md"), encoding="utf-8") as f:
            words = set(re.findall(r"`([\w*]+)`", f.read()))
        patterns = [re.compile(re.escape(w).replace(r"\*", r"\w*") + "$") for w in words if "*" in w]
        folder = os.path.join(ROOT, "tests", "python")
        modules = sorted(n[:-3] for n in os.listdir(folder) if n.startswith("test_") and n.endswith(".py"))
        self.assertGreater(len(modules), 100)
        self.assertEqual([m for m in modules if m not in words and not any(p.match(m) for p in patterns)], [])


class IncludeGraphReadingTest(unittest.TestCase):
    """The script's reading of includes, on small trees: (files {name: text}, edges expected
    beside any others, the cycle expected or None)."""
    CASES = [
        ("angle brackets resolve against the include folders",
         {"runtime/a.h": "#include <platform.h>\n", "platform/platform.h": ""},
         {("runtime", "platform")}, None),
        ("angle brackets do not search the including file's folder",
         {"runtime/a.h": "#include <b.h>\n", "refclr/interop/x.h": "", "refclr/wrap/b.h": ""}, set(), None),
        ("a system header is no edge",
         {"runtime/a.h": "#include <vector>\n#include <string.h>\n"}, set(), None),
        ("a cycle inside refclr/",
         {"refclr/common/text.h": '#include "../interop/mail_types.h"\n',
          "refclr/interop/mail_types.h": '#include "../common/text.h"\n'},
         {("refclr/common", "refclr/interop"), ("refclr/interop", "refclr/common")},
         ["refclr/common", "refclr/interop", "refclr/common"]),
        ("the generated halves are folders of their own",
         {"generated/ext/a.cpp": '#include "mail_types.h"\n', "refclr/interop/mail_types.h": "",
          "generated/refclr/b.cpp": '#include "mail_types.h"\n'},
         {("generated/ext", "refclr/interop"), ("generated/refclr", "refclr/interop")}, None),
        ("the floors of refclr/interop/ are folders of their own",
         {"refclr/interop/objects/model.h": '#include "mime/mime.h"\n#include "core/registry.h"\n',
          "refclr/interop/mime/mime.h": "", "refclr/interop/core/registry.h": "",
          "generated/refclr/e.cpp": '#include "objects/model.h"\n'},
         {("refclr/interop/objects", "refclr/interop/mime"), ("refclr/interop/objects", "refclr/interop/core"),
          ("generated/refclr", "refclr/interop/objects")}, None),
        ("a file at the top and one in a folder",
         {"x.h": '#include "common/u.h"\n', "common/u.h": ""}, {(".", "common")}, None),
    ]

    def test_cases(self):
        script = load_script()
        for what, texts, edges, loop in self.CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as d:
                files = {}
                for name, text in texts.items():
                    path = os.path.join(d, name.replace("/", "_"))
                    with open(path, "w") as f:
                        f.write(text)
                    files[name] = path
                found = script.edges(files)
                self.assertEqual(set(found), edges)
                graph = {}
                for a, b in found:
                    graph.setdefault(a, set()).add(b)
                self.assertEqual(script.cycle(graph), loop)

    def test_climbs(self):
        found = {("refclr/interop/objects", "refclr/interop/mime"): 1, ("refclr/interop/mime", "refclr/interop/core"): 1,
                 ("refclr/interop/behaviours", "refclr/interop/hosts"): 1, ("refclr/interop/store", "refclr/interop/hosts"): 1,
                 ("refclr/interop/misc", "refclr/interop/core"): 1, ("generated/refclr", "refclr/interop/behaviours"): 1,
                 ("refclr/interop/core", "refclr/common"): 1}
        self.assertEqual(climbs(found), [("refclr/interop/misc", "refclr/interop/core"),
                                         ("refclr/interop/objects", "refclr/interop/mime"),
                                         ("refclr/interop/store", "refclr/interop/hosts")])

    def test_private_mime_includes(self):
        script = load_script()
        texts = {"refclr/interop/behaviours/a.cpp": '#include "mime/mime.h"\n#include "mime/mime_tree.h"\n',
                 "refclr/interop/mapi/b.cpp": '#include "../mime/mime_internal.h"\n#include "mime/mbox_framing.h"\n',
                 "refclr/interop/mime/c.cpp": '#include "mime_internal.h"\n#include "mime/mime_tree.h"\n',
                 "refclr/tests/mime_tests.cpp": '#include "mime/mime_internal.h"\n',
                 "refclr/interop/mime/mime.h": "", "refclr/interop/mime/mime_tree.h": "",
                 "refclr/interop/mime/mime_internal.h": "", "refclr/interop/mime/mbox_framing.h": ""}
        with tempfile.TemporaryDirectory() as d:
            files = {}
            for name, text in texts.items():
                files[name] = os.path.join(d, name.replace("/", "_"))
                with open(files[name], "w") as f:
                    f.write(text)
            self.assertEqual(private_mime_includes(script.edges(files)),
                             ["refclr/interop/behaviours/a.cpp: mime/mime_tree.h",
                              "refclr/interop/mapi/b.cpp: ../mime/mime_internal.h"])

    def test_readme_rules(self):
        allowed = allowed_includes(os.path.join(ROOT, "README.md"))
        for source, target, ok in [("refclr/interop", "refclr/common", True), ("refclr/common", "refclr/interop", False),
                                   ("refclr/wrap", "common", True), ("generated/ext", "refclr/interop", False),
                                   ("generated/refclr", "refclr/interop", True), ("runtime", "platform", False),
                                   ("tests", "refclr/interop", True),
                                   ("refclr/interop/mime", "refclr/interop/objects", True),
                                   ("refclr/interop/objects", "refclr/interop/mime", False),
                                   ("refclr/interop/mapi", "generated/tags", True),
                                   ("refclr/interop/objects", "generated/tags", False),
                                   ("generated/tags", "refclr/interop/core", False)]:
            with self.subTest(source=source, target=target):
                self.assertEqual(permits(allowed[rule_of(allowed, source)], target), ok)


if __name__ == "__main__":
    unittest.main()
