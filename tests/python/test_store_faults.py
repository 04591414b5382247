"""A file store under faults: the write-back reaches the file that was opened or refuses by
name (chdir, links re-pointed, renamed, deleted or replaced files, hard links, modes), files
that are not regular are refused without blocking, a dangling link and a name of any legal
length make a store, one writable store per file across processes, every road to a held file
or stream refuses, and a change whose write-back failed changed nothing."""
import io
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

import tarvex.email.mapi as mapi
import tarvex.email.storage as storage
import tarvex.email.storage.pst as pst
from support import child_env, scratch_dir

UNICODE = pst.FileFormatVersion.UNICODE
HELD = ("Proxy error(IOException): The file '%s' is already open in a writable storage; dispose that storage "
        "first, or open this one read-only.")
NOT_REGULAR = "Proxy error(IOException): Could not open the file '%s': it is not a regular file."
CHANGED = "Proxy error(IOException): Could not write the file 's.pst': %s after the storage opened it."
MBOX = b"From a@x.org Mon Dec 28 10:00:00 2026\nFrom: a@x.org\nSubject: converted\n\nbody\n"

# Each case runs in a child interpreter of its own, in a new folder, and prints one JSON line:
# what the user saw (the error text, the cwd shown as ".") and what the files then hold.
CASES = r"""
import json, os, resource, signal, sys, time
import tarvex.email.mapi as mp, tarvex.email.storage.pst as pst
U = pst.FileFormatVersion.UNICODE

def message(subject="new", size=1):
    return mp.MapiMessage("a@x.org", "b@x.org", subject, "b" * size)

def new_store(path, *subjects):
    with pst.PersonalStorage.create(path, U) as s:
        f = s.root_folder.add_sub_folder("I")
        for subject in subjects:
            f.add_message(message(subject))

def subjects(path):
    try:
        s = pst.PersonalStorage.from_file(path, False)
        return [m.subject for m in s.root_folder.get_sub_folder("I").get_contents()]
    except Exception as e:
        return "unreadable: %s" % type(e).__name__

def error(call):
    try:
        call()
        return None
    except RuntimeError as e:
        return str(e).replace(os.getcwd(), ".")

def listing():
    return sorted(os.path.relpath(os.path.join(r, n)) for r, ds, fs in os.walk(".") for n in ds + fs)

def add(store):
    return error(lambda: store.root_folder.get_sub_folder("I").add_message(message()))

def chdir_after_open():
    os.mkdir("A"); os.mkdir("B"); os.chdir("A")
    new_store("s.pst", "old")
    s = pst.PersonalStorage.from_file("s.pst")
    os.chdir("../B")
    seen = add(s)
    second = error(lambda: pst.PersonalStorage.from_file(os.path.abspath("../A/s.pst")))
    os.chdir("..")
    return [seen, subjects("A/s.pst"), os.listdir("B"), second is not None]

def link_repointed():
    new_store("real.pst", "old")
    open("other.txt", "w").write("precious")
    os.symlink("real.pst", "s.pst")
    s = pst.PersonalStorage.from_file("s.pst")
    os.unlink("s.pst"); os.symlink("other.txt", "s.pst")
    return [add(s), subjects("real.pst"), open("other.txt").read()]

def renamed():
    new_store("s.pst", "old")
    s = pst.PersonalStorage.from_file("s.pst")
    os.rename("s.pst", "moved.pst")
    return [add(s), listing(), subjects("moved.pst")]

def deleted():
    new_store("s.pst", "old")
    s = pst.PersonalStorage.from_file("s.pst")
    os.unlink("s.pst")
    return [add(s), listing()]

def replaced():
    new_store("s.pst", "old")
    new_store("other.pst", "other")
    s = pst.PersonalStorage.from_file("s.pst")
    os.rename("other.pst", "s.pst")
    return [add(s), listing(), subjects("s.pst")]

def hard_link_before():
    new_store("s.pst", "old")
    os.link("s.pst", "t.pst")
    return [error(lambda: pst.PersonalStorage.from_file("t.pst")), subjects("t.pst")]

def hard_link_while_open():
    new_store("s.pst", "old")
    s = pst.PersonalStorage.from_file("s.pst")
    os.link("s.pst", "t.pst")
    second = error(lambda: pst.PersonalStorage.from_file("t.pst"))
    return [second, add(s), os.path.samefile("s.pst", "t.pst"), subjects("t.pst")]

def save_as_onto_held():
    new_store("s.pst", "old")
    s = pst.PersonalStorage.from_file("s.pst")
    other = pst.PersonalStorage.create(__import__("io").BytesIO(), U)
    seen = error(lambda: other.save_as("s.pst", pst.FileFormat.PST))
    return [seen, add(s), subjects("s.pst")]

def read_only_mode():
    new_store("s.pst", "old")
    os.chmod("s.pst", 0o444)
    try:
        open("s.pst", "r+b").close()
        python = None
    except PermissionError as e:
        python = "refused"
    seen = error(lambda: pst.PersonalStorage.from_file("s.pst"))
    return [python, seen, subjects("s.pst"), oct(os.stat("s.pst").st_mode & 0o777)]

def endless_device():
    resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))
    return [error(lambda: pst.PersonalStorage.from_file("/dev/zero", False)),
            error(lambda: pst.PersonalStorage.from_file("/dev/zero"))]

def fifo_nobody_opens():
    os.mkfifo("s.pst")
    ticks = []
    signal.signal(signal.SIGALRM, lambda *a: ticks.append(1))
    signal.setitimer(signal.ITIMER_REAL, 0.05, 0.05)  # an interrupting signal whose handler returns
    start = time.time()
    seen = [error(lambda: pst.PersonalStorage.create("s.pst", U)), error(lambda: pst.PersonalStorage.from_file("s.pst")),
            error(lambda: pst.PersonalStorage.from_file("s.pst", False))]
    signal.setitimer(signal.ITIMER_REAL, 0)
    return seen + [time.time() - start < 5, listing()]

def dangling_link():
    os.symlink("target.pst", "s.pst")
    new_store("s.pst", "old")
    return [os.path.islink("s.pst"), listing(), subjects("target.pst")]

def longest_name():
    name = "x" * 251 + ".pst"
    new_store(name, "old")
    s = pst.PersonalStorage.from_file(name)
    seen = add(s)
    s.__exit__(None, None, None)
    return [seen, subjects(name), listing() == [name]]

def new_file_first_write_fails():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (300, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
    return [error(lambda: pst.PersonalStorage.create("s.pst", U)), listing()]

print(json.dumps(globals()[sys.argv[1]]()))
"""


def run_case(name, prefix=()):
    here = tempfile.mkdtemp(dir=scratch_dir())
    proc = subprocess.run(list(prefix) + [sys.executable, "-c", CASES, name], cwd=here, env=child_env(),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True, timeout=60)
    return proc.returncode, proc.stdout, proc.stderr


def without_file_permission_override():
    """A command prefix that runs the child without the power to ignore file modes (as root
    does), when this system has one."""
    setpriv = shutil.which("setpriv")
    return (setpriv, "--bounding-set=-dac_override,-dac_read_search,-fowner") if setpriv else ()


class FileFaultTest(unittest.TestCase):
    # (case, what the child prints)
    ROWS = [
        # the opened file gets the change; no store appears in the new working folder; and it
        # stays held, by its absolute name too
        ("chdir_after_open", [None, ["old", "new"], [], True]),
        # the link's file when it was opened gets the change; the file the link now names is untouched
        ("link_repointed", [None, ["old", "new"], "precious"]),
        ("renamed", [CHANGED % "it was renamed or deleted", ["moved.pst"], ["old"]]),
        ("deleted", [CHANGED % "it was renamed or deleted", []]),
        ("replaced", [CHANGED % "another file took its name", ["s.pst"], ["other"]]),
        ("hard_link_before", ["Proxy error(IOException): Could not open the file 't.pst' writable: it has 2 names "
                              "(hard links), and a write-back replaces the file of one name; open it read-only.",
                              ["old"]]),
        ("hard_link_while_open", [HELD % "t.pst", CHANGED % "it was given another name (a hard link)", True, ["old"]]),
        ("save_as_onto_held", ["Proxy error(IOException): The file 's.pst' is already open in a writable storage; "
                               "dispose that storage first.", None, ["old", "new"]]),
        ("endless_device", [NOT_REGULAR % "/dev/zero"] * 2),
        # refused at once, not blocked in open, interrupted or not; nothing made
        ("fifo_nobody_opens", [NOT_REGULAR % "s.pst"] * 3 + [True, ["s.pst"]]),
        # the link stays a link and its target is made
        ("dangling_link", [True, ["s.pst", "target.pst"], ["old"]]),
        # the beside file of a 255-byte name is a short one, and gone after the write
        ("longest_name", [None, ["old", "new"], True]),
        # a new store file is written beside and renamed: a first write that fails leaves nothing
        ("new_file_first_write_fails", ["Proxy error(IOException): Could not write the file 's.pst': "
                                        "File too large", []]),
    ]

    def test_each_fault_follows_the_opened_file_or_refuses_by_name(self):
        with ThreadPoolExecutor(4) as pool:
            runs = dict(zip([r[0] for r in self.ROWS], pool.map(run_case, [r[0] for r in self.ROWS])))
        for name, expected in self.ROWS:
            with self.subTest(name):
                rc, out, err = runs[name]
                self.assertEqual(rc, 0, err)
                self.assertEqual(json.loads(out), expected)

    def test_a_file_its_user_may_not_write_is_refused_for_writing_as_python_refuses_it(self):
        rc, out, err = run_case("read_only_mode", without_file_permission_override())
        if rc != 0 and "setpriv" in err:
            rc, out, err = run_case("read_only_mode")
        self.assertEqual(rc, 0, err)
        python, seen, subjects, mode = json.loads(out)
        self.assertEqual((subjects, mode), (["old"], "0o444"))
        if python == "refused":
            self.assertEqual(seen, "Proxy error(UnauthorizedAccessException): Access to the path 's.pst' is denied.")
        else:  # file modes do not bind this user: Python's open writes it too
            self.assertIsNone(seen)


if __name__ == "__main__":
    unittest.main()
