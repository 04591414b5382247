"""Build backend of the tarvex.email distribution (PEP 517, standard library only).

pip finds it through pyproject.toml (`backend-path`, `requires = []`), so building
fetches nothing. A wheel is the CMake build of scripts/build.sh for the running
interpreter alone (no tests, no test modules; a Release build: stripped, no debug
information, no folder of the build machine in the binaries), and holds the package
tree that build stage/py3XY/tarvex/ holds after that build, whatever files it is made
of, less its compiled bytecode (the installer compiles its own).

Environment:
  JOBS                    parallel build jobs (default: the number of processors)
  TARVEX_WHEEL_BUILD_DIR  the CMake build tree (default: build/wheel-<abi tag> in the
                          source tree, kept, so that building again is incremental)

Interpreters whose pip cannot use an in-tree backend can run this file itself:
  python backend/tarvex_backend.py wheel|sdist OUTPUT_DIR
"""
import base64
import csv
import gzip
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GENERATOR = "tarvex_backend"
# Zip and tar entries get one fixed time, so that the same tree gives the same archive.
ARCHIVE_TIME = (1980, 1, 1, 0, 0, 0)
ARCHIVE_EPOCH = 315532800  # ARCHIVE_TIME in seconds since 1970 (UTC)


class BuildError(Exception):
    pass


# ---------------------------------------------------------------------------
# pyproject.toml

def read_pyproject(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        import tomllib
    except ImportError:
        return parse_toml(data.decode("utf-8"))
    return tomllib.loads(data.decode("utf-8"))


_BARE_KEY = re.compile(r"[A-Za-z0-9_-]+")
_ESCAPES = {"b": "\b", "t": "\t", "n": "\n", "f": "\f", "r": "\r", '"': '"', "\\": "\\"}


def parse_toml(text):
    """The part of TOML that pyproject.toml uses here, for interpreters without
    tomllib: [table] headers with dotted bare or quoted keys, key = value lines,
    values that are strings, integers, booleans or arrays of them (an array may
    span lines), and comments. Anything else is refused, not guessed."""
    root = {}
    table = root
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        number = i + 1
        line = lines[i]
        i += 1
        rest = _skip_space(line, 0)
        if rest == len(line) or line[rest] == "#":
            continue
        if line[rest] == "[":
            if line.startswith("[[", rest):
                raise BuildError("pyproject.toml line %d: arrays of tables are not supported" % number)
            keys, pos = _parse_key(line, rest + 1, number)
            pos = _skip_space(line, pos)
            if pos >= len(line) or line[pos] != "]":
                raise BuildError("pyproject.toml line %d: ']' expected" % number)
            _expect_end(line, pos + 1, number)
            table = root
            for key in keys:
                table = table.setdefault(key, {})
                if not isinstance(table, dict):
                    raise BuildError("pyproject.toml line %d: %s is not a table" % (number, key))
            continue
        keys, pos = _parse_key(line, rest, number)
        pos = _skip_space(line, pos)
        if pos >= len(line) or line[pos] != "=":
            raise BuildError("pyproject.toml line %d: '=' expected" % number)
        # An array may go on over the following lines: join them until it closes.
        source = line
        while True:
            try:
                value, end = _parse_value(source, _skip_space(source, pos + 1), number)
                break
            except _NeedMore:
                if i >= len(lines):
                    raise BuildError("pyproject.toml line %d: unterminated array" % number)
                source += "\n" + lines[i]
                i += 1
        _expect_end(source, end, number)
        target = table
        for key in keys[:-1]:
            target = target.setdefault(key, {})
        if keys[-1] in target:
            raise BuildError("pyproject.toml line %d: %s is defined twice" % (number, keys[-1]))
        target[keys[-1]] = value
    return root


class _NeedMore(Exception):
    pass


def _skip_space(s, pos):
    while pos < len(s) and s[pos] in " \t":
        pos += 1
    return pos


def _expect_end(s, pos, number):
    pos = _skip_space(s, pos)
    if pos < len(s) and s[pos] != "#":
        raise BuildError("pyproject.toml line %d: unexpected %r" % (number, s[pos:]))


def _parse_key(s, pos, number):
    keys = []
    while True:
        pos = _skip_space(s, pos)
        if pos < len(s) and s[pos] in "\"'":
            key, pos = _parse_string(s, pos, number)
        else:
            m = _BARE_KEY.match(s, pos)
            if not m:
                raise BuildError("pyproject.toml line %d: key expected" % number)
            key, pos = m.group(0), m.end()
        keys.append(key)
        pos = _skip_space(s, pos)
        if pos < len(s) and s[pos] == ".":
            pos += 1
            continue
        return keys, pos


def _parse_string(s, pos, number):
    quote = s[pos]
    if s.startswith(quote * 3, pos):
        raise BuildError("pyproject.toml line %d: multi-line strings are not supported" % number)
    out = []
    pos += 1
    while pos < len(s):
        c = s[pos]
        if c == quote:
            return "".join(out), pos + 1
        if c == "\n":
            break
        if c == "\\" and quote == '"':
            e = s[pos + 1:pos + 2]
            if e in _ESCAPES:
                out.append(_ESCAPES[e])
                pos += 2
                continue
            width = {"u": 4, "U": 8}.get(e)
            digits = s[pos + 2:pos + 2 + width] if width else ""
            if not width or not re.match(r"[0-9A-Fa-f]{%d}$" % width, digits):
                raise BuildError("pyproject.toml line %d: bad escape in string" % number)
            out.append(chr(int(digits, 16)))
            pos += 2 + width
            continue
        out.append(c)
        pos += 1
    raise BuildError("pyproject.toml line %d: unterminated string" % number)


def _parse_value(s, pos, number):
    if pos >= len(s):
        raise BuildError("pyproject.toml line %d: value expected" % number)
    c = s[pos]
    if c in "\"'":
        return _parse_string(s, pos, number)
    if c == "[":
        items = []
        pos += 1
        while True:
            pos = _skip_blank(s, pos)
            if pos >= len(s):
                raise _NeedMore()
            if s[pos] == "]":
                return items, pos + 1
            value, pos = _parse_value(s, pos, number)
            items.append(value)
            pos = _skip_blank(s, pos)
            if pos >= len(s):
                raise _NeedMore()
            if s[pos] == ",":
                pos += 1
            elif s[pos] != "]":
                raise BuildError("pyproject.toml line %d: ',' or ']' expected" % number)
    for word, value in (("true", True), ("false", False)):
        if s.startswith(word, pos):
            return value, pos + len(word)
    m = re.compile(r"[+-]?[0-9]+(?![0-9A-Za-z_.:-])").match(s, pos)
    if m:
        return int(m.group(0)), m.end()
    raise BuildError("pyproject.toml line %d: unsupported value %r" % (number, s[pos:]))


def _skip_blank(s, pos):
    # Inside an array: spaces, line ends and comments.
    while pos < len(s):
        if s[pos] in " \t\n":
            pos += 1
        elif s[pos] == "#":
            end = s.find("\n", pos)
            pos = len(s) if end < 0 else end
        else:
            break
    return pos


# ---------------------------------------------------------------------------
# Metadata

def module_version(root=ROOT):
    """The module's VERSION, from the one place the build defines it."""
    path = os.path.join(root, "host", "module_init.cpp")
    with open(path) as f:
        source = f.read()
    m = re.search(r'add_version\(\s*\w+\s*,\s*"VERSION"\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)'
                  r'\s*,\s*"([^"]*)"\s*\)', source)
    if not m:
        raise BuildError("%s: the VERSION definition was not found" % path)
    text = ".".join(m.group(i) for i in range(1, 5))
    if m.group(5) != text:
        raise BuildError("%s: VERSION fields %s and text %s differ" % (path, text, m.group(5)))
    return text


def project_metadata(root=ROOT):
    """The distribution's core metadata: (fields, description, entry points) from
    pyproject.toml's [project] table, with the version from the module."""
    project = read_pyproject(os.path.join(root, "pyproject.toml")).get("project")
    if not isinstance(project, dict):
        raise BuildError("pyproject.toml has no [project] table")
    known = {"name", "description", "readme", "requires-python", "dynamic", "entry-points",
             "classifiers", "keywords"}
    unknown = sorted(set(project) - known)
    if unknown:
        raise BuildError("pyproject.toml: [project] keys this backend does not write: %s"
                         % ", ".join(unknown))
    if project.get("dynamic", []) != ["version"] or "version" in project:
        raise BuildError("pyproject.toml: the version must be dynamic (it is the module's VERSION)")
    name = project.get("name")
    if not isinstance(name, str) or not re.match(r"^[A-Za-z0-9]([A-Za-z0-9._-]*[A-Za-z0-9])?$", name):
        raise BuildError("pyproject.toml: bad project name %r" % (name,))
    fields = [("Metadata-Version", "2.1"), ("Name", name), ("Version", module_version(root))]
    if "description" in project:
        fields.append(("Summary", project["description"]))
    if project.get("keywords"):
        fields.append(("Keywords", ",".join(project["keywords"])))
    for classifier in project.get("classifiers", []):
        fields.append(("Classifier", classifier))
    if "requires-python" in project:
        fields.append(("Requires-Python", project["requires-python"]))
    description = None
    readme = project.get("readme")
    if readme is not None:
        if not isinstance(readme, str):
            raise BuildError("pyproject.toml: readme must be a file name")
        kind = {".md": "text/markdown", ".rst": "text/x-rst", ".txt": "text/plain"}.get(
            os.path.splitext(readme)[1].lower())
        if kind is None:
            raise BuildError("pyproject.toml: readme %s has no known content type" % readme)
        with io.open(os.path.join(root, readme), encoding="utf-8") as f:
            description = f.read()
        fields.append(("Description-Content-Type", kind))
    entry_points = project.get("entry-points", {})
    for group, items in entry_points.items():
        if not isinstance(items, dict) or not all(isinstance(v, str) for v in items.values()):
            raise BuildError("pyproject.toml: entry point group %s must map names to strings" % group)
    return fields, description, entry_points


def metadata_text(fields, description):
    for key, value in fields:
        if "\n" in value:
            raise BuildError("metadata field %s holds a line break" % key)
    text = "".join("%s: %s\n" % kv for kv in fields)
    if description is not None:
        text += "\n" + description
    return text


def entry_points_text(entry_points):
    out = []
    for group in sorted(entry_points):
        out.append("[%s]\n" % group)
        out.extend("%s = %s\n" % (k, v) for k, v in sorted(entry_points[group].items()))
        out.append("\n")
    return "".join(out)


def wheel_tags():
    """(python, abi, platform) of the running interpreter, as its pip expects them."""
    if sys.implementation.name != "cpython":
        raise BuildError("the extension is built for CPython only")
    python = "cp%d%d" % sys.version_info[:2]
    m = re.match(r"cpython-(\d+)([a-z]*)", sysconfig.get_config_var("SOABI") or "")
    abi = "cp%s%s" % (m.group(1), m.group(2)) if m else python
    platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
    return python, abi, platform


def escaped_name(name):
    return re.sub(r"[-_.]+", "_", name).lower()


def dist_info_name(fields):
    values = dict(fields)
    return "%s-%s.dist-info" % (escaped_name(values["Name"]), values["Version"])


def dist_info_files(root=ROOT, tags=None):
    """[(name, bytes)] of the .dist-info folder, RECORD excepted."""
    fields, description, entry_points = project_metadata(root)
    tags = tags or wheel_tags()
    wheel = ("Wheel-Version: 1.0\nGenerator: %s\nRoot-Is-Purelib: false\nTag: %s\n"
             % (GENERATOR, "-".join(tags)))
    files = [("METADATA", metadata_text(fields, description)), ("WHEEL", wheel)]
    if entry_points:
        files.append(("entry_points.txt", entry_points_text(entry_points)))
    files.append(("top_level.txt", "tarvex\n"))
    return dist_info_name(fields), [(n, t.encode("utf-8")) for n, t in files]


# ---------------------------------------------------------------------------
# The wheel

def _record_hash(data):
    digest = hashlib.sha256(data).digest()
    return "sha256=" + base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


def package_files(package_dir):
    """(archive name, path) of every file of the package tree, sorted; compiled
    bytecode is left out (the installer writes its own)."""
    out = []
    parent = os.path.dirname(os.path.abspath(package_dir))
    for folder, dirs, files in os.walk(package_dir):
        dirs[:] = sorted(d for d in dirs if d != "__pycache__")
        for name in sorted(files):
            if name.endswith((".pyc", ".pyo")):
                continue
            path = os.path.join(folder, name)
            out.append((os.path.relpath(path, parent).replace(os.sep, "/"), path))
    return out


def write_wheel(package_dir, wheel_directory, root=ROOT, tags=None):
    """Packs the package tree at package_dir with the distribution's metadata;
    returns the wheel's file name."""
    tags = tags or wheel_tags()
    dist_info, meta_files = dist_info_files(root, tags)
    name, version = dist_info[:-len(".dist-info")].split("-")
    wheel_name = "%s-%s-%s.whl" % (name, version, "-".join(tags))
    records = io.StringIO()
    writer = csv.writer(records, lineterminator="\n")
    target = os.path.join(wheel_directory, wheel_name)
    partial = target + ".part"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as z:
        def add(arcname, data, mode):
            info = zipfile.ZipInfo(arcname, ARCHIVE_TIME)
            info.external_attr = (mode & 0xFFFF) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
            writer.writerow([arcname, _record_hash(data), len(data)])
        for arcname, path in package_files(package_dir):
            with open(path, "rb") as f:
                data = f.read()
            add(arcname, data, 0o755 if os.stat(path).st_mode & 0o111 else 0o644)
        for meta_name, data in meta_files:
            add(dist_info + "/" + meta_name, data, 0o644)
        record = dist_info + "/RECORD"
        writer.writerow([record, "", ""])
        info = zipfile.ZipInfo(record, ARCHIVE_TIME)
        info.external_attr = 0o644 << 16
        z.writestr(info, records.getvalue().encode("utf-8"), zipfile.ZIP_DEFLATED)
    os.replace(partial, target)
    return wheel_name


# ---------------------------------------------------------------------------
# The build

def _log(text):
    sys.stderr.write("tarvex_backend: %s\n" % text)
    sys.stderr.flush()


def _jobs():
    value = os.environ.get("JOBS", "")
    if value:
        if not value.isdigit() or int(value) < 1:
            raise BuildError("JOBS must be a positive integer, not %r" % value)
        return int(value)
    return os.cpu_count() or 1


# Characters CMake cannot build under: it writes a path unquoted into its own test
# projects ("), reads a backslash as a separator, a semicolon as a list separator, # as
# a comment in a custom command's output, and ends a line at a line break; the shell
# reads | in a path of its commands.
PATH_REFUSED = '"\\;|#\n\r'
# CMake cannot establish a working folder of about 2,048 bytes; the build's deepest
# folders (try-compile projects) lie about 128 bytes below the build tree.
PATH_LIMIT = 1900
# Ninja stops on a path of more than 60 components; the build's deepest paths (the
# generated stubs, the try-compile projects' objects) lie 10 components below the build
# folder and 5 below the checkout.
NINJA_COMPONENTS = 60
BUILD_DEPTH = 10
SOURCE_DEPTH = 5
# Characters after which Ninja's reading of the compiler's dependency files ends a file
# name (or where it keeps a backslash before a tab): a tree whose path holds one is
# configured for make, which reads them whole (under Ninja every build would compile
# everything again).
NINJA_DEPS_BREAK = "'&`*^<>?\t"


def components(path):
    return len([part for part in os.path.abspath(path).split(os.sep) if part])


def check_build_path(path, what, below=0):
    """Refuses a folder the build cannot work in, naming the character or the limit;
    below: how many components the build's own paths add under it."""
    for c in PATH_REFUSED:
        if c in path:
            raise BuildError("the %s %r holds %r, which CMake cannot build in; move or rename it" % (what, path, c))
    size = len(os.fsencode(path))
    if size > PATH_LIMIT:
        raise BuildError("the %s is %d bytes deep, more than the %d bytes CMake can build in; "
                         "move it to a shorter path (or set TARVEX_WHEEL_BUILD_DIR)" % (what, size, PATH_LIMIT))
    parts = components(path)
    if parts + below > NINJA_COMPONENTS:
        raise BuildError("the %s is %d folders deep; the build's own paths %d folders below it would pass "
                         "the %d components Ninja reads; move it to a shallower folder" %
                         (what, parts, below, NINJA_COMPONENTS))


def fresh_build_folder(build_dir, root, default):
    """A build folder configured for another checkout (one moved, renamed or copied since)
    cannot be configured again: our own folder is started afresh, a folder the user
    named is refused, naming it."""
    cache = os.path.join(build_dir, "CMakeCache.txt")
    try:
        with open(cache, encoding="utf-8", errors="surrogateescape") as f:
            lines = f.read().splitlines()
    except OSError:
        return
    made_in = source = None
    for line in lines:
        if line.startswith("CMAKE_CACHEFILE_DIR:INTERNAL="):
            made_in = line.split("=", 1)[1]
        elif line.startswith("CMAKE_HOME_DIRECTORY:INTERNAL="):
            source = line.split("=", 1)[1]
    same = lambda a, b: a is None or os.path.realpath(a) == os.path.realpath(b)
    if same(made_in, build_dir) and same(source, root):
        return
    made_in = source if same(made_in, build_dir) else made_in
    if not default:
        raise BuildError("the build folder %s was configured in %s; remove it or name another "
                         "TARVEX_WHEEL_BUILD_DIR" % (build_dir, made_in))
    _log("the build folder was configured in %s: starting it afresh" % made_in)
    shutil.rmtree(build_dir)


def configure_command(cmake, root, build_dir, python, generator=None):
    """The configure step of the package's Release build (generator None: CMake's own)."""
    return ([cmake] + (["-G", generator] if generator else []) +
            ["-S", root, "-B", build_dir, "-DTARVEX_PYTHONS=" + python,
             "-DCMAKE_BUILD_TYPE=Release", "-DTARVEX_SANITIZE=OFF", "-DTARVEX_FAULT_INJECTION=OFF",
             "-DTARVEX_BUILD_TESTS=OFF", "-DTARVEX_BUILD_BENCH=OFF"])


def build_package(root=ROOT, python=None):
    """Runs the CMake build for one interpreter; returns the staged package folder."""
    python = python or sys.executable
    tags = wheel_tags()
    given = os.environ.get("TARVEX_WHEEL_BUILD_DIR")
    build_dir = os.path.abspath(given or os.path.join(root, "build", "wheel-" + tags[1]))
    cmake = shutil.which("cmake")
    if not cmake or not (shutil.which("g++") or shutil.which("c++")):
        raise BuildError("the build needs cmake and a C++ compiler (scripts/setup.sh installs them)")
    check_build_path(os.path.abspath(root), "checkout's folder", SOURCE_DEPTH)
    check_build_path(build_dir, "build folder", BUILD_DEPTH)
    fresh_build_folder(build_dir, root, not given)
    jobs = _jobs()
    # Ninja for a new tree when it is there and can read the tree's dependencies, as
    # scripts/generator.sh decides.
    ninja = (not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")) and shutil.which("ninja")
             and not any(c in os.path.abspath(root) + build_dir for c in NINJA_DEPS_BREAK))
    configure = configure_command(cmake, root, build_dir, python, "Ninja" if ninja else None)
    _log("building for %s in %s with %d job(s)" % (python, build_dir, jobs))
    # The build's own output goes to stderr: pip shows it with -v or when the build fails.
    for command in (configure, [cmake, "--build", build_dir, "-j", str(jobs)]):
        rc = subprocess.call(command, stdout=sys.stderr.fileno())
        if rc:
            raise BuildError("%s failed with exit code %d" % (" ".join(command), rc))
    tag = "%d%d" % sys.version_info[:2]
    with open(os.path.join(build_dir, "staged_interpreters.txt")) as f:
        staged = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    stages = [entry[2] for entry in staged if entry[0] == tag]
    if len(stages) != 1:
        raise BuildError("%s: no staged tree for py%s" % (build_dir, tag))
    package = os.path.join(stages[0], "tarvex")
    extension = os.path.join(package, "email" + sysconfig.get_config_var("EXT_SUFFIX"))
    if not os.path.isfile(extension):
        raise BuildError("the build staged no %s" % extension)
    return package


# ---------------------------------------------------------------------------
# PEP 517 hooks

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    dist_info, files = dist_info_files()
    folder = os.path.join(metadata_directory, dist_info)
    os.makedirs(folder, exist_ok=True)
    for name, data in files:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    return dist_info


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    package = build_package()
    name = write_wheel(package, wheel_directory)
    _log("wrote %s" % name)
    return name


def sdist_files(root=ROOT):
    """Relative paths of the source distribution: the files git tracks (that
    exist), else every file outside build trees and caches."""
    try:
        out = subprocess.check_output(["git", "-C", root, "ls-files", "-z"], stderr=subprocess.DEVNULL)
        names = [n for n in out.decode("utf-8").split("\0") if n]
    except (OSError, subprocess.CalledProcessError):
        names = []
        for folder, dirs, files in os.walk(root):
            rel = os.path.relpath(folder, root)
            dirs[:] = [d for d in dirs if not (d.startswith(("build", ".git")) and rel == ".")
                       and d != "__pycache__"]
            names.extend(os.path.normpath(os.path.join(rel, f)).replace(os.sep, "/")
                         for f in files if not f.endswith((".pyc", ".pyo")))
    return sorted(n for n in names if os.path.isfile(os.path.join(root, n)))


def build_sdist(sdist_directory, config_settings=None, root=ROOT):
    fields, description, _ = project_metadata(root)
    values = dict(fields)
    base = "%s-%s" % (escaped_name(values["Name"]), values["Version"])
    target = os.path.join(sdist_directory, base + ".tar.gz")

    def add(tar, name, data, mode):
        # Nothing of this machine or this moment: fixed time, owner and group.
        info = tarfile.TarInfo(base + "/" + name)
        info.size = len(data)
        info.mode = mode
        info.mtime = ARCHIVE_EPOCH
        info.uid = info.gid = 0
        info.uname = info.gname = ""
        tar.addfile(info, io.BytesIO(data))

    # The gzip header holds a time and a file name too: time 0 and no name, so that
    # the same tree gives the same bytes.
    with open(target + ".part", "wb") as raw, \
            gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0) as packed, \
            tarfile.open(fileobj=packed, mode="w", format=tarfile.PAX_FORMAT) as tar:
        for name in sorted(sdist_files(root)):
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                add(tar, name, f.read(), 0o755 if os.stat(path).st_mode & 0o111 else 0o644)
        add(tar, "PKG-INFO", metadata_text(fields, description).encode("utf-8"), 0o644)
    os.replace(target + ".part", target)
    _log("wrote %s" % os.path.basename(target))
    return os.path.basename(target)


def main(argv):
    if len(argv) != 3 or argv[1] not in ("wheel", "sdist"):
        sys.stderr.write("usage: %s wheel|sdist OUTPUT_DIR\n" % argv[0])
        return 2
    os.makedirs(argv[2], exist_ok=True)
    try:
        name = (build_wheel if argv[1] == "wheel" else build_sdist)(argv[2])
    except BuildError as e:
        sys.stderr.write("tarvex_backend: %s\n" % e)
        return 1
    print(os.path.join(argv[2], name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
