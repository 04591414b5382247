"""The package as a user gets it, for the interpreter running this script: the
backend's archive tests (test_backend.py: a source distribution is the same
bytes whenever and wherever it is made, a wheel's RECORD), a source
distribution of the tree (a clean copy, unpacked in a folder whose path holds a
blank, a letter beyond ASCII, an apostrophe and a dollar sign), a wheel built from it by pip
whose binaries are stripped and name no folder of the build, that wheel
installed into a new venv, the example and the packaging tests run there from
another folder with nothing set, the distribution's metadata, the wheel's and
the install's sizes against README's figures (on 3.11, which README names),
then `pip uninstall`, after which the venv's site-packages is as it was.
`pip install` of the source folder itself is checked the same way. Prints one
line per check and ends with "N passed, N failed, N skipped".

  python tests/package/check_install.py [--keep]

Environment: JOBS (build jobs), TARVEX_PACKAGE_TEST_DIR (the scratch folder;
default a new temporary one, removed afterwards unless --keep)."""
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
import zipfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(ROOT, "backend"))
sys.path.insert(0, HERE)
import tarvex_backend  # noqa: E402

COUNTS = {"passed": 0, "failed": 0, "skipped": 0}


def say(text):
    sys.stdout.write("package: %s\n" % text)
    sys.stdout.flush()


class Failed(Exception):
    pass


def check(name, fn, needs=True):
    """Runs one check; a check whose prerequisite failed is skipped. Returns
    whether it passed."""
    if not needs:
        COUNTS["skipped"] += 1
        say("skipped %s (an earlier step failed)" % name)
        return False
    start = time.time()
    try:
        note = fn()
    except Failed as e:
        COUNTS["failed"] += 1
        say("FAILED %s: %s" % (name, e))
        return False
    except Exception as e:  # a fault of the check itself counts as a failure too
        COUNTS["failed"] += 1
        say("FAILED %s: %s: %s" % (name, type(e).__name__, e))
        return False
    if note == "skip":
        COUNTS["skipped"] += 1
        say("skipped %s" % name)
        return False
    COUNTS["passed"] += 1
    say("ok %s (%.1fs)%s" % (name, time.time() - start, ": " + note if note else ""))
    return True


def clean_env(**extra):
    # No PYTHONPATH and none of the package's variables: the install alone must do.
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "PYTHONHOME", "NETCORE_WRAPPER_NETCORE_DIR_tarvex",
                        "NETCORE_WRAPPER_ASSEMBLY_DIR_tarvex", "COREHOST_TRACE", "TARVEX_WHEEL_BUILD_DIR",
                        "TARVEX_BUILD_DIR", "PIP_FIND_LINKS", "PIP_INDEX_URL")}
    env["PIP_NO_INDEX"] = "1"
    env["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"
    env.update(extra)
    return env


def run(command, cwd, timeout=1800, **extra):
    proc = subprocess.run(command, cwd=cwd, env=clean_env(**extra), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, universal_newlines=True, timeout=timeout)
    if proc.returncode:
        tail = "\n".join(proc.stdout.splitlines()[-40:])
        raise Failed("%s exited with %d:\n%s" % (" ".join(command), proc.returncode, tail))
    return proc.stdout


def unit_tests(module):
    """Runs a unittest module of this folder; each of its tests counts as one check."""
    suite = unittest.defaultTestLoader.loadTestsFromName(module)
    result = unittest.TextTestRunner(stream=io.StringIO(), verbosity=0).run(suite)
    bad = {test.id(): text for test, text in result.failures + result.errors}
    skipped = len(result.skipped)
    for name, text in sorted(bad.items()):
        say("FAILED %s:\n%s" % (name, text))
    COUNTS["failed"] += len(bad)
    COUNTS["skipped"] += skipped
    COUNTS["passed"] += result.testsRun - len(bad) - skipped
    say("%s: %d tests, %d failed, %d skipped" % (module, result.testsRun, len(bad), skipped))


def elf_sections(data):
    """The section names of a 64-bit little-endian ELF file."""
    if data[:6] != b"\x7fELF\x02\x01":
        raise Failed("not a 64-bit little-endian ELF file")
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    headers = [struct.unpack_from("<IIQQQQ", data, shoff + i * shentsize) for i in range(shnum)]
    strings = headers[shstrndx][4]
    names = []
    for h in headers:
        end = data.index(b"\0", strings + h[0])
        names.append(data[strings + h[0]:end].decode("ascii"))
    return names


def tree(top):
    """Every path under top (folders too), relative to it."""
    out = set()
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            out.add(os.path.relpath(os.path.join(folder, name), top))
    return out


# The reference side's interop assembly, in a build tree.
ASSEMBLY = os.path.join("refclr", "VekInterop.Tarvex.Email.so")


def compiler_words(command, cwd, compiler):
    """The folder the compiler runs in and the arguments it gets from a command line
    of a build (the shell runs the line with the compiler's name replaced by a printf
    of them, so quoting and escapes are read as the build reads them)."""
    pattern = r"(^|[\s&;(])%s(?=\s)" % re.escape(compiler)
    if not re.search(pattern, command):
        raise Failed("no %s in the command %s" % (compiler, command[:200]))
    line = re.sub(pattern, lambda m: m.group(1) + "printf '%s\\0' \"$PWD\"", command, count=1)
    out = subprocess.run(["/bin/sh", "-c", line], cwd=cwd, stdout=subprocess.PIPE, check=True).stdout
    words = [w.decode("utf-8", "surrogateescape") for w in out.split(b"\0")[:-1]]
    return words[0], words[1:]


def tree_words(cwd, words, build):
    """A compile's or link's arguments with the tree's own paths made relative to the
    tree ("<build>/..."), and the dependency-file options (which name no input and
    change no output) left out: what two trees must agree on to give the same bytes."""
    def place(path):
        full = os.path.normpath(os.path.join(cwd, path))
        if full == build or full.startswith(build + os.sep):
            return "<build>" + full[len(build):]
        return full
    out = []
    words = iter(words)
    for w in words:
        if w in ("-MT", "-MF"):
            next(words, None)
        elif w == "-MD":
            pass
        elif w == "-o":
            out += [w, place(next(words, ""))]
        elif w.startswith("-Wl,--version-script="):
            out.append("-Wl,--version-script=" + place(w.split("=", 1)[1]))
        elif not w.startswith("-"):
            out.append(place(w))
        else:
            out.append(w.replace(build, "<build>"))
    return out


def output_of(words):
    return words[words.index("-o") + 1] if "-o" in words else None


def same_assembly_under_ninja(src, make_dir, ninja_dir, python, cwd):
    """Checks that the interop assembly make built in make_dir is what Ninja builds from
    the same source in ninja_dir, without building it all again: the same tree
    configured for Ninja links the same objects in the same order with the same options
    (objects of object libraries alone, none of the assembly's own), compiles each of
    them with the same command from the same generated sources, compiles one object of
    each object library to make's bytes, and links make's objects to make's bytes."""
    cmake = shutil.which("cmake")
    run(tarvex_backend.configure_command(cmake, src, ninja_dir, python, "Ninja"), cwd)
    with open(os.path.join(make_dir, "CMakeCache.txt"), encoding="utf-8", errors="surrogateescape") as f:
        cache = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line and not line.startswith("#"))
    compiler = cache["CMAKE_CXX_COMPILER:FILEPATH"]
    make = cache.get("CMAKE_MAKE_PROGRAM:FILEPATH") or shutil.which("make")
    # make's commands: the link script of the assembly's target, and every compile a
    # build of the target from nothing runs (a dry run, -n -B, which runs no compiler)
    target_dir = os.path.join(make_dir, os.path.dirname(ASSEMBLY))
    with open(os.path.join(target_dir, "CMakeFiles", "tarvex_interop.dir", "link.txt"), encoding="utf-8",
              errors="surrogateescape") as f:
        make_link = tree_words(*compiler_words(f.read().strip(), target_dir, compiler), make_dir)
    dry = run([make, "-n", "-B", "tarvex_interop"], make_dir)
    make_compiles = {}
    for line in dry.splitlines():
        if " -c " in line and compiler in line:
            words = tree_words(*compiler_words(line, make_dir, compiler), make_dir)
            make_compiles[output_of(words)] = words
    # Ninja's, from the tree's build file (the link is the line that writes the assembly)
    commands = run(["ninja", "-C", ninja_dir, "-t", "commands", "tarvex_interop"], cwd).splitlines()
    ninja_compiles = {}
    ninja_link = None
    link_line = None
    for line in commands:
        if compiler not in line:
            continue
        words = tree_words(*compiler_words(line, ninja_dir, compiler), ninja_dir)
        if " -c " in line:
            ninja_compiles[output_of(words)] = words
        elif output_of(words) == "<build>/" + ASSEMBLY:
            ninja_link, link_line = words, line
    if ninja_link is None:
        raise Failed("Ninja's build file has no link of %s" % ASSEMBLY)
    if make_link != ninja_link:
        pad = [""] * max(len(make_link), len(ninja_link))
        diff = next(i for i, (a, b) in enumerate(zip(make_link + pad, ninja_link + pad)) if a != b)
        raise Failed("make and Ninja link the interop assembly differently, from argument %d: make %s, Ninja %s"
                     % (diff, make_link[diff:diff + 3], ninja_link[diff:diff + 3]))
    objects = [w for w in ninja_link if w.endswith(".o")]
    own = [o for o in objects if "/CMakeFiles/tarvex_interop.dir/" in o]
    if own:
        raise Failed("the interop assembly links objects of its own target, not of object libraries: %s" % own[:3])
    for o in objects:
        if o not in make_compiles or o not in ninja_compiles:
            raise Failed("%s is not compiled by %s" % (o, "make" if o not in make_compiles else "Ninja"))
        if make_compiles[o] != ninja_compiles[o]:
            diff = [w for w in make_compiles[o] if w not in ninja_compiles[o]] + ["/"] + \
                   [w for w in ninja_compiles[o] if w not in make_compiles[o]]
            raise Failed("make and Ninja compile %s differently (make's only / Ninja's only): %s" % (o, diff))
    # the sources the generator wrote into each tree, which those commands compile
    generated = sorted(set(w for o in objects for w in ninja_compiles[o][ninja_compiles[o].index("-c") + 1:]
                           if w.startswith("<build>/")))
    generated_files = []
    for folder, _, files in os.walk(os.path.join(make_dir, "generated")):
        generated_files += [os.path.relpath(os.path.join(folder, n), make_dir) for n in files]
    for rel in sorted(set(generated_files) | set(g[len("<build>/"):] for g in generated)):
        with open(os.path.join(make_dir, rel), "rb") as a, open(os.path.join(ninja_dir, rel), "rb") as b:
            if a.read() != b.read():
                raise Failed("the generator wrote %s differently in the two trees" % rel)

    def tree_file(tree, word):
        return os.path.join(tree, word[len("<build>/"):])
    # one object of each object library compiled by Ninja: make's bytes
    libraries = {}
    for o in objects:
        source = ninja_compiles[o][ninja_compiles[o].index("-c") + 1]
        size = os.path.getsize(tree_file(ninja_dir, source) if source.startswith("<build>/") else source)
        folder = o.split(".dir/", 1)[0]
        if folder not in libraries or size < libraries[folder][0]:
            libraries[folder] = (size, o)
    for _, o in sorted(libraries.values()):
        run(["ninja", "-C", ninja_dir, o[len("<build>/"):]], cwd)
        with open(tree_file(make_dir, o), "rb") as a, open(tree_file(ninja_dir, o), "rb") as b:
            if a.read() != b.read():
                raise Failed("make and Ninja compile %s to different bytes" % o)
    # make's objects linked by Ninja's command: make's assembly
    for o in objects:
        os.makedirs(os.path.dirname(tree_file(ninja_dir, o)), exist_ok=True)
        shutil.copyfile(tree_file(make_dir, o), tree_file(ninja_dir, o))
    subprocess.run(["/bin/sh", "-c", link_line], cwd=ninja_dir, check=True)
    with open(os.path.join(make_dir, ASSEMBLY), "rb") as a, open(os.path.join(ninja_dir, ASSEMBLY), "rb") as b:
        if a.read() != b.read():
            raise Failed("the interop assembly linked by make and by Ninja from the same objects differ")
    return "%d objects, the same commands, %d compiled again, the same bytes" % (len(objects), len(libraries))


def main():
    keep = "--keep" in sys.argv[1:]
    scratch = os.environ.get("TARVEX_PACKAGE_TEST_DIR") or tempfile.mkdtemp(prefix="tarvex-package-")
    scratch = os.path.abspath(scratch)
    os.makedirs(scratch, exist_ok=True)
    say("%s, scratch folder %s" % (sys.executable, scratch))
    state = {}
    venv = os.path.join(scratch, "venv")
    py = os.path.join(venv, "bin", "python")
    elsewhere = os.path.join(scratch, "elsewhere")
    dist = os.path.join(scratch, "dist")
    # the copy the wheel and the install are built from: a folder of a desktop machine, whose
    # name holds a blank, a letter beyond ASCII, an apostrophe and a dollar sign (which a
    # shell command line must quote)
    checkouts = os.path.join(scratch, "My Projects", "tarv\u00e9x l'\u00e9t\u00e9 $HOME")
    for folder in (elsewhere, dist, checkouts):
        os.makedirs(folder, exist_ok=True)
    version = tarvex_backend.module_version(ROOT)
    pip_builds = sys.version_info >= (3, 7)  # 3.6's bundled pip knows no PEP 517 backend

    def sdist():
        name = tarvex_backend.build_sdist(dist)
        with tarfile.open(os.path.join(dist, name)) as tar:
            # The data filter where the interpreter has it (3.12 warns without one).
            tar.extractall(checkouts, **({"filter": "data"} if hasattr(tarfile, "data_filter") else {}))
        state["src"] = os.path.join(checkouts, name[:-len(".tar.gz")])
        for needed in ("pyproject.toml", "PKG-INFO", "CMakeLists.txt", "backend/tarvex_backend.py",
                       "examples/example.py"):
            if not os.path.isfile(os.path.join(state["src"], needed)):
                raise Failed("the source distribution has no %s" % needed)
        if os.path.exists(os.path.join(state["src"], "build")):
            raise Failed("the source distribution holds a build tree")
        return name

    def make_venv():
        run([sys.executable, "-m", "venv", venv], scratch)
        state["site"] = run([py, "-c", "import sysconfig; print(sysconfig.get_paths()['purelib'])"],
                            elsewhere).strip()
        state["before"] = tree(state["site"])

    def wheel():
        if pip_builds:
            # -v: pip passes on the build's own output, read for compiler warnings below
            state["build_log"] = run([py, "-m", "pip", "wheel", "-v", "--no-deps", "-w", dist, state["src"]],
                                     elsewhere)
        else:
            state["build_log"] = run([py, os.path.join(state["src"], "backend", "tarvex_backend.py"), "wheel",
                                      dist], elsewhere)
        xy = "%d%d" % sys.version_info[:2]
        expected = "tarvex_email-%s-cp%s-cp%s%s-linux_x86_64.whl" % (version, xy, xy, sys.abiflags)
        wheels = sorted(n for n in os.listdir(dist) if n.endswith(".whl"))
        if wheels != [expected]:
            raise Failed("wheels %s, expected [%s]" % (wheels, expected))
        state["wheel"] = os.path.join(dist, expected)
        state["built"] = built_libraries()
        return expected

    def built_libraries():
        # the shared libraries the build tree in the copy staged, with their times
        top = os.path.join(state["src"], "build")
        found = {}
        for folder, _, files in os.walk(top):
            for name in files:
                if name.endswith(".so"):
                    path = os.path.join(folder, name)
                    found[os.path.relpath(path, top)] = os.stat(path).st_mtime_ns
        return found

    def incremental():
        # Installing again from the folder the wheel was built in builds nothing anew.
        if not state.get("built"):
            raise Failed("the wheel's build left no library in %s" % os.path.join(state["src"], "build"))
        now = built_libraries()
        again = sorted(name for name, when in state["built"].items() if now.get(name) != when)
        if again:
            raise Failed("built again: %s" % ", ".join(again[:5]))
        return "%d libraries kept" % len(now)

    def no_warnings():
        # A newcomer's first build shows no compiler warning.
        found = [line for line in state["build_log"].splitlines() if re.search(r": warning: ", line)]
        if found:
            raise Failed("%d compiler warnings, the first: %s" % (len(found), found[0][:300]))
        if "Building CXX object" not in state["build_log"] and "Linking CXX" not in state["build_log"]:
            raise Failed("the build's output did not reach the log")

    def one_assembly_whatever_the_generator():
        # The copy's path holds an apostrophe, so the wheel was built by make; the same
        # tree's interop assembly built by Ninja (the generator of a plain folder) must be
        # the same bytes, so a wheel does not depend on the folder it was built in.
        if not shutil.which("ninja"):
            return "skip"
        made = [name for name in sorted(state["built"]) if name.endswith(ASSEMBLY)]
        if len(made) != 1:
            raise Failed("the wheel's build holds %d interop assemblies" % len(made))
        make_dir = os.path.join(state["src"], "build", made[0][:-len(ASSEMBLY)].rstrip(os.sep))
        if not os.path.isfile(os.path.join(make_dir, "Makefile")):
            raise Failed("the wheel's build in %s was not made by make" % make_dir)
        ninja_dir = os.path.join(scratch, "ninja-build")
        note = same_assembly_under_ninja(state["src"], make_dir, ninja_dir, py, elsewhere)
        shutil.rmtree(ninja_dir, ignore_errors=True)
        return note

    def binaries():
        # Release binaries: no debug information, no symbol table, and no folder of
        # the machine that built them (the source copy and its build tree are under
        # the scratch folder; the checkout may be named through a symbolic link).
        folders = {scratch, os.path.realpath(scratch), ROOT, os.path.realpath(ROOT)}
        found = []
        with zipfile.ZipFile(state["wheel"]) as z:
            names = [n for n in z.namelist() if n.endswith(".so")]
            for name in names:
                data = z.read(name)
                extra = [s for s in elf_sections(data) if s.startswith(".debug") or s == ".symtab"]
                if extra:
                    found.append("%s has %s" % (name, ", ".join(extra)))
                for folder in sorted(folders):
                    if folder.encode() in data:
                        found.append("%s names %s" % (name, folder))
        if len(names) < 5:
            raise Failed("the wheel holds %d binaries: %s" % (len(names), names))
        if found:
            raise Failed("; ".join(found))
        return "%d binaries; the wheel is %d bytes" % (len(names), os.path.getsize(state["wheel"]))

    def install(target):
        def step():
            run([py, "-m", "pip", "install", "--no-deps", target], elsewhere)
            out = run([py, "-I", "-c", "import tarvex, tarvex.email; print(tarvex.__file__); "
                                       "print(tarvex.email.VERSION)"], "/")
            where, got = out.split()
            if not where.startswith(state["site"] + os.sep) or got != version:
                raise Failed("imported %s %s" % (where, got))
        return step

    def example():
        # From a folder that holds nothing of the project, with nothing set.
        shutil.copy(os.path.join(state["src"], "examples", "example.py"), elsewhere)
        out = run([py, "example.py"], elsewhere)
        first = out.splitlines()[0] if out else ""
        if first != "tarvex.email %s" % version:
            raise Failed("the example printed %r first" % first)

    def suite_modules():
        # The example's expected output, the module's hook folders and the hook's
        # lists, checked against the installed package.
        tests = os.path.join(state["src"], "tests", "python")
        out = run([py, "-m", "unittest", "discover", "-s", tests, "-t", tests, "-p", "test_example.py"],
                  elsewhere)
        out += run([py, "-m", "unittest", "test_module", "test_packaging"], elsewhere, PYTHONPATH=tests)
        return " ".join(line for line in out.splitlines() if line.startswith(("Ran ", "OK")))

    def metadata():
        if sys.version_info < (3, 8):
            return "skip"
        out = run([py, "-c", "import importlib.metadata as m; print(m.version('tarvex-email')); "
                             "print([e.value for e in m.distribution('tarvex-email').entry_points "
                             "if e.group == 'pyinstaller40' and e.name == 'hook-dirs'])"], elsewhere)
        expected = "%s\n['tarvex.email:get_pyinstaller_hook_dirs']" % version
        if out.strip() != expected:
            raise Failed("metadata %r" % out)

    def record():
        # Every installed file is in RECORD, and RECORD names no file that is not there.
        info = os.path.join(state["site"], "tarvex_email-%s.dist-info" % version)
        with open(os.path.join(info, "RECORD")) as f:
            listed = {os.path.normpath(os.path.join(state["site"], line.rsplit(",", 2)[0]))
                      for line in f if line.strip()}
        added = tree(state["site"]) - state["before"]
        files = {os.path.join(state["site"], p) for p in added
                 if os.path.isfile(os.path.join(state["site"], p))}
        if files != listed:
            raise Failed("not in RECORD: %s; in RECORD, not installed: %s"
                         % (sorted(files - listed)[:5], sorted(listed - files)[:5]))
        return "%d files" % len(files)

    def sizes():
        # README's "(about 3.4 MB, 12.9 MB installed with its bytecode, on 3.11)", within 3 %
        if sys.version_info[:2] != (3, 11):
            return "skip"
        with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
            found = re.search(r"about ([0-9.]+) MB,\s+([0-9.]+) MB installed", f.read())
        if not found:
            raise Failed("README states no wheel and install sizes")
        wheel_mb = os.path.getsize(state["wheel"]) / 1e6
        added = [os.path.join(state["site"], p) for p in tree(state["site"]) - state["before"]]
        installed_mb = sum(os.path.getsize(p) for p in added if os.path.isfile(p)) / 1e6
        faults = ["%s %.2f MB, README %s MB" % (what, got, said)
                  for what, got, said in (("the wheel", wheel_mb, found.group(1)),
                                          ("the install", installed_mb, found.group(2)))
                  if abs(got - float(said)) > 0.03 * float(said)]
        if faults:
            raise Failed("; ".join(faults))
        return "the wheel %.2f MB, the install %.2f MB" % (wheel_mb, installed_mb)

    def uninstall():
        run([py, "-m", "pip", "uninstall", "-y", "tarvex-email"], elsewhere)
        left = sorted(tree(state["site"]) - state["before"])
        if left:
            raise Failed("left in site-packages: %s" % left[:10])

    unit_tests("test_backend")
    ok_src = check("source distribution of the tree", sdist)
    ok_venv = check("new venv", make_venv)
    ok_wheel = check("pip wheel from the clean copy" if pip_builds else
                     "wheel from the clean copy by the backend (this pip has no PEP 517)",
                     wheel, ok_src and ok_venv)
    check("the wheel's binaries are stripped and name no build folder", binaries, ok_wheel)
    check("the build printed no compiler warning", no_warnings, ok_wheel)
    check("the interop assembly is the same bytes built by make and by Ninja",
          one_assembly_whatever_the_generator, ok_wheel)
    ok_inst = check("pip install of the wheel; import with -I from /", install(state.get("wheel", "")),
                    ok_wheel)
    check("examples/example.py from another folder", example, ok_inst)
    check("test_example, test_module, test_packaging on the install", suite_modules, ok_inst)
    check("importlib.metadata version and entry point", metadata, ok_inst)
    check("RECORD lists every installed file", record, ok_inst)
    check("the wheel's and the install's sizes are README's", sizes, ok_inst)
    ok_un = check("pip uninstall leaves nothing", uninstall, ok_inst)
    if pip_builds:
        ok_dir = check("pip install of the source folder", lambda: install(state["src"])(),
                       ok_src and ok_venv and ok_un)
        check("the install from the source folder built nothing again", incremental, ok_dir)
        check("pip uninstall leaves nothing, again", uninstall, ok_dir)
    else:
        check("pip install of the source folder (this pip has no PEP 517)", lambda: "skip")
    if not keep and not os.environ.get("TARVEX_PACKAGE_TEST_DIR"):
        shutil.rmtree(scratch, ignore_errors=True)
    print("%d passed, %d failed, %d skipped" % (COUNTS["passed"], COUNTS["failed"], COUNTS["skipped"]))
    return 1 if COUNTS["failed"] or not COUNTS["passed"] else 0


if __name__ == "__main__":
    sys.exit(main())
