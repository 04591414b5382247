"""A file store under faults: the write-back reaches the file that was opened or refuses by
name (chdir, links re-pointed, renamed, deleted, replaced or rewritten files, hard links, modes, a mode
that cannot be kept), files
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

def rewritten_in_place():
    new_store("s.pst", "old")
    new_store("o.pst", "written by another process")
    s = pst.PersonalStorage.from_file("s.pst")
    first = add(s)  # the store's own write-back is no change of another's
    inode = os.stat("s.pst").st_ino
    with open("s.pst", "r+b") as f:
        f.write(open("o.pst", "rb").read())
        f.truncate()
    return [first, add(s), os.stat("s.pst").st_ino == inode, subjects("s.pst")]

def rewritten_same_size():
    new_store("s.pst", "old")
    s = pst.PersonalStorage.from_file("s.pst")
    data, st = open("s.pst", "rb").read(), os.stat("s.pst")
    with open("s.pst", "r+b") as f:
        f.write(data)
    os.utime("s.pst", ns=(st.st_atime_ns, st.st_mtime_ns + 10 ** 9))  # a clock that moved on
    return [add(s), subjects("s.pst")]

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
    # a bound on memory, should the read of an endless device grow; the address sanitizer's
    # shadow memory is far larger than any such bound, so under it the refusal alone is checked
    if "libasan" not in os.environ.get("LD_PRELOAD", ""):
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

# Makes every later fchmod of this process fail with EPERM, as on a file system without modes
# (a seccomp filter); False where this machine's system call numbers are not known.
def refuse_fchmod():
    import ctypes, platform
    arch, nr = {"x86_64": (0xC000003E, 91), "aarch64": (0xC00000B7, 52)}.get(platform.machine(), (0, 0))
    if not nr:
        return False
    class Filter(ctypes.Structure):
        _fields_ = [("code", ctypes.c_ushort), ("jt", ctypes.c_ubyte), ("jf", ctypes.c_ubyte), ("k", ctypes.c_uint)]
    class Program(ctypes.Structure):
        _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.POINTER(Filter))]
    load, jeq, ret = 0x20, 0x15, 0x06
    steps = (Filter * 6)(Filter(load, 0, 0, 4), Filter(jeq, 0, 3, arch), Filter(load, 0, 0, 0),
                         Filter(jeq, 0, 1, nr), Filter(ret, 0, 0, 0x00050000 | 1), Filter(ret, 0, 0, 0x7FFF0000))
    libc = ctypes.CDLL(None, use_errno=True)
    program = Program(6, steps)
    return (libc.prctl(38, 1, 0, 0, 0) == 0 and  # PR_SET_NO_NEW_PRIVS
            libc.prctl(22, 2, ctypes.byref(program), 0, 0) == 0)  # PR_SET_SECCOMP, a filter

def mode_not_kept():
    new_store("s.pst", "old")
    os.chmod("s.pst", 0o664)
    s = pst.PersonalStorage.from_file("s.pst")
    if not refuse_fchmod():
        return None
    seen = add(s)
    kept = [m.subject for m in s.root_folder.get_sub_folder("I").get_contents()]
    return [seen, kept, subjects("s.pst"), oct(os.stat("s.pst").st_mode & 0o777), listing()]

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
        # written in place by another process (the same file, a new size or time): refused,
        # what the other process wrote kept
        ("rewritten_in_place", [None, CHANGED % "it was rewritten in place", True, ["written by another process"]]),
        ("rewritten_same_size", [CHANGED % "it was rewritten in place", ["old"]]),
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

    def test_a_mode_the_file_system_refuses_is_raised_and_the_file_and_store_kept(self):
        rc, out, err = run_case("mode_not_kept")
        self.assertEqual(rc, 0, err)
        if json.loads(out) is None:
            self.skipTest("no seccomp filter for this machine's system calls")
        self.assertEqual(json.loads(out), [
            "Proxy error(IOException): Could not write the file 's.pst': its mode 0664 could not be kept: "
            "Operation not permitted", ["old"], ["old"], "0o664", ["s.pst"]])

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


# A writer in a process of its own: opens the store writable (or says why not), adds one
# message (a write-back: the store's file is a new one from then on), says so, and on each
# line of its input adds `count` more, reporting each add that returned.
WRITER = r"""
import sys, tarvex.email.mapi as mp, tarvex.email.storage.pst as pst
name, count = sys.argv[1], int(sys.argv[2])
try:
    s = pst.PersonalStorage.create(name, pst.FileFormatVersion.UNICODE) if sys.argv[3] == "create" \
        else pst.PersonalStorage.from_file(name)
    f = s.root_folder.get_sub_folder("I") or s.root_folder.add_sub_folder("I")
    f.add_message(mp.MapiMessage("a@x.org", "b@x.org", name + " first", "b"))
except RuntimeError as e:
    print("refused:", e, flush=True)
    sys.exit(0)
print("open", flush=True)
for line in sys.stdin:
    for i in range(count):
        try:
            f.add_message(mp.MapiMessage("a@x.org", "b@x.org", "%s %d" % (sys.argv[4], i), "b" * 2000))
            print("added %s %d" % (sys.argv[4], i), flush=True)
        except RuntimeError as e:
            print("error:", e, flush=True)
    print("done", flush=True)
"""


def subjects(path):
    s = pst.PersonalStorage.from_file(path, False)
    return [m.subject for m in s.root_folder.get_sub_folder("I").get_contents()]


class TwoProcessesTest(unittest.TestCase):
    def writer(self, folder, how, tag, count=30):
        p = subprocess.Popen([sys.executable, "-c", WRITER, "s.pst", str(count), how, tag], cwd=folder,
                             env=child_env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, universal_newlines=True)
        self.addCleanup(lambda: (p.kill(), p.wait(), p.stdin.close(), p.stdout.close(), p.stderr.close())
                        if p.poll() is None else (p.stdin.close(), p.stdout.close(), p.stderr.close()))
        return p

    def test_one_writable_store_per_file_across_processes(self):
        folder = tempfile.mkdtemp(dir=scratch_dir())
        path = os.path.join(folder, "s.pst")
        refused = "refused: " + HELD % "s.pst" + "\n"
        for how in ("create", "from_file"):
            with self.subTest(how):
                p = self.writer(folder, how, "P")
                self.assertEqual(p.stdout.readline(), "open\n", p.stderr.read() if p.poll() is not None else "")
                # after the holder's write-back renamed a new file over the store, the lock is held still
                for second in ("from_file", "create"):
                    q = self.writer(folder, second, "Q")
                    self.assertEqual(q.stdout.readline(), refused)
                    self.assertEqual(q.wait(timeout=60), 0)
                self.assertIn("s.pst first", subjects(path))  # a reader may open it
                p.stdin.write("\n")
                p.stdin.flush()
                added = [p.stdout.readline() for _ in range(31)]
                self.assertEqual(added[-1], "done\n")
                q = self.writer(folder, "from_file", "Q")  # while P is at work and after
                self.assertEqual(q.stdout.readline(), refused)
                q.wait(timeout=60)
                p.stdin.close()
                self.assertEqual(p.wait(timeout=60), 0)
                reported = [line.split(" ", 1)[1].strip() for line in added if line.startswith("added ")]
                self.assertEqual(len(reported), 30)
                self.assertEqual(subjects(path)[-30:], reported)  # nothing reported as added is lost
                q = self.writer(folder, "from_file", "Q", 1)  # the lock goes with its process
                self.assertEqual(q.stdout.readline(), "open\n")
                q.stdin.close()
                q.wait(timeout=60)

    PROBE = """
        import json, sys, tarvex.email.storage.pst as pst
        print("ready", flush=True)
        sys.stdin.readline()
        seen = set()
        for _ in range(200):  # writable opens while the holder writes back again and again
            try:
                pst.PersonalStorage.from_file("s.pst").__exit__(None, None, None)
                seen.add("opened")
            except RuntimeError as e:
                seen.add(str(e))
        print(json.dumps(sorted(seen)), flush=True)
    """

    def test_opens_during_write_backs_all_find_the_file_held(self):
        folder = tempfile.mkdtemp(dir=scratch_dir())
        p = self.writer(folder, "create", "P", 300)
        self.assertEqual(p.stdout.readline(), "open\n")
        probe = subprocess.Popen([sys.executable, "-c", textwrap.dedent(self.PROBE)], cwd=folder, env=child_env(),
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, universal_newlines=True)
        try:
            self.assertEqual(probe.stdout.readline(), "ready\n")
            p.stdin.write("\n")
            p.stdin.flush()
            probe.stdin.write("\n")
            probe.stdin.flush()
            seen = json.loads(probe.stdout.readline())
        finally:
            probe.stdin.close()
            probe.wait(timeout=60)
            probe.stdout.close()
        lines = [p.stdout.readline() for _ in range(301)]
        self.assertEqual(lines[-1], "done\n")
        self.assertEqual(seen, [HELD % "s.pst"])  # never a second writer, nor another error

    def test_two_writers_at_once_lose_nothing_either_was_told_was_added(self):
        folder = tempfile.mkdtemp(dir=scratch_dir())
        path = os.path.join(folder, "s.pst")
        pst.PersonalStorage.create(path, UNICODE).__exit__(None, None, None)
        writers = [self.writer(folder, "from_file", tag) for tag in "PQ"]
        firsts = [w.stdout.readline() for w in writers]
        self.assertEqual(sorted(firsts), ["open\n", "refused: " + HELD % "s.pst" + "\n"])
        reported = []
        for w, first in zip(writers, firsts):
            if first == "open\n":
                w.stdin.write("\n")
                w.stdin.close()
                reported = [line.split(" ", 1)[1].strip() for line in w.stdout if line.startswith("added ")]
            w.wait(timeout=60)
        self.assertEqual(len(reported), 30)
        self.assertEqual(subjects(path)[-30:], reported)


# A write-back that another process interferes with: the child adds a large message; once its
# beside file appears, this process stops it, takes the beside name for a file of its own, and
# lets it go on. The rename must not put that file over the store.
class BesideFileTakenTest(unittest.TestCase):
    CHILD = """
        import sys, tarvex.email.mapi as mp, tarvex.email.storage.pst as pst
        s = pst.PersonalStorage.from_file("s.pst")
        print("open", flush=True)
        sys.stdin.readline()
        try:
            s.root_folder.get_sub_folder("I").add_message(mp.MapiMessage("a@x.org", "b@x.org", "big", "b" * 20000000))
            print("saved", flush=True)
        except RuntimeError as e:
            print(e, flush=True)
    """

    def test_a_beside_file_taken_while_written_is_never_renamed_over_the_store(self):
        folder = tempfile.mkdtemp(dir=scratch_dir())
        path, beside = os.path.join(folder, "s.pst"), os.path.join(folder, "s.pst.tarvex-new")
        with pst.PersonalStorage.create(path, UNICODE) as s:
            s.root_folder.add_sub_folder("I").add_message(mapi.MapiMessage("a@x.org", "b@x.org", "kept", "b"))
        child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(self.CHILD)], cwd=folder, env=child_env(),
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 universal_newlines=True)
        try:
            self.assertEqual(child.stdout.readline(), "open\n")
            child.stdin.write("\n")
            child.stdin.flush()
            deadline = time.time() + 30
            while not os.path.exists(beside) and time.time() < deadline:
                time.sleep(0.0005)
            child.send_signal(signal.SIGSTOP)
            self.assertTrue(os.path.exists(beside), "the write ended before it could be caught")
            os.unlink(beside)
            with open(beside, "w") as f:
                f.write("junk")
            child.send_signal(signal.SIGCONT)
            said = child.stdout.readline()
            self.assertEqual(child.wait(timeout=60), 0, child.stderr.read())
        finally:
            if child.poll() is None:
                child.send_signal(signal.SIGCONT)
                child.kill()
                child.wait()
            for f in (child.stdin, child.stdout, child.stderr):
                f.close()
        self.assertEqual(said, "Proxy error(IOException): Could not write the file 's.pst': No such file or directory\n")
        self.assertEqual(subjects(path), ["kept"])
        with open(beside) as f:
            self.assertEqual(f.read(), "junk")  # not ours: left where it is


def summary(store):
    """What a user can read of a store: each folder depth first with its entry id, name, counts
    and messages (entry id, subject), and its predefined Inbox."""
    out, work = [], [store.root_folder]
    while work:
        f = work.pop()
        out.append((f.entry_id_string, f.display_name, f.content_count, f.has_sub_folders,
                    [(m.entry_id_string, m.subject) for m in f.get_contents()]))
        work.extend(reversed(list(f.get_sub_folders())))
    inbox = store.get_predefined_folder(pst.StandardIpmFolder.INBOX)
    return [out, inbox and inbox.entry_id_string]


class FailedChangeTest(unittest.TestCase):
    # (change, how it is made on a store holding folders A (messages a1, a2) and B (folder B1))
    ROWS = [
        ("add_message", lambda s, a, b: a.add_message(mapi.MapiMessage("a@x.org", "b@x.org", "new", "b"))),
        ("add_messages", lambda s, a, b: a.add_messages([mapi.MapiMessage("a@x.org", "b@x.org", n, "b")
                                                         for n in ("n1", "n2")])),
        ("add_sub_folder", lambda s, a, b: a.add_sub_folder("New")),
        ("delete_child_item", lambda s, a, b: a.delete_child_item(a.get_contents()[0].entry_id)),
        ("delete_child_items", lambda s, a, b: a.delete_child_items([m.entry_id_string for m in a.get_contents()])),
        ("delete_item", lambda s, a, b: s.delete_item(a.get_contents()[1].entry_id_string)),
        ("move_item (message)", lambda s, a, b: s.move_item(a.get_contents()[0], b)),
        ("move_item (folder)", lambda s, a, b: s.move_item(b.get_sub_folder("B1"), a)),
        ("change_display_name", lambda s, a, b: a.change_display_name("Renamed")),
        ("create_predefined_folder", lambda s, a, b: s.create_predefined_folder("A", pst.StandardIpmFolder.INBOX)),
    ]

    CHILD = """
        import io, resource, signal, sys
        sys.path.insert(0, %r)
        import test_store_faults as t, tarvex.email.mapi as mapi, tarvex.email.storage.pst as pst
        def filled(s):
            a, b = s.root_folder.add_sub_folder("A"), s.root_folder.add_sub_folder("B")
            a.add_messages([mapi.MapiMessage("a@x.org", "b@x.org", n, "b") for n in ("a1", "a2")])
            b.add_sub_folder("B1")
            return a, b
        out = []
        for name, change in t.FailedChangeTest.ROWS:
            with pst.PersonalStorage.create(name + "-once.pst", pst.FileFormatVersion.UNICODE) as s:
                change(s, *filled(s))  # the same change on a store that never failed
                once = t.summary(s)
            with pst.PersonalStorage.create(name + ".pst", pst.FileFormatVersion.UNICODE) as s:
                a, b = filled(s)
                before = t.summary(s)
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
                resource.setrlimit(resource.RLIMIT_FSIZE, (100, hard))  # every write-back fails
                try:
                    change(s, a, b)
                    error = None
                except RuntimeError as e:
                    error = str(e)
                resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))
                unchanged = t.summary(s) == before
                change(s, a, b)  # the retry is the change made once, with the entry ids it gets there
                retried = t.summary(s)
            on_file = t.summary(pst.PersonalStorage.from_file(name + ".pst", False))
            out.append([name, error, unchanged, on_file == retried, retried == once])
        print(t.json.dumps(out))
    """

    def test_a_change_whose_write_back_failed_changed_nothing(self):
        here = tempfile.mkdtemp(dir=scratch_dir())
        proc = subprocess.run([sys.executable, "-c", textwrap.dedent(self.CHILD % os.path.dirname(
            os.path.abspath(__file__)))], cwd=here, env=child_env(), stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, universal_newlines=True, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        got = {row[0]: row[1:] for row in json.loads(proc.stdout)}
        for name, _ in self.ROWS:
            with self.subTest(name):
                self.assertEqual(got[name], ["Proxy error(IOException): Could not write the file '%s.pst': File too "
                                             "large" % name, True, True, True])


class OneWriterRoadsTest(unittest.TestCase):
    def test_every_road_to_a_held_file_or_stream_refuses(self):
        folder = tempfile.mkdtemp(dir=scratch_dir())
        path, link = os.path.join(folder, "one.pst"), os.path.join(folder, "hard.pst")
        stream_held = ("Proxy error(IOException): The stream is already open in a writable storage; dispose that "
                       "storage first.")
        # (road, the first store's place, the second writer, its refusal)
        rows = [
            ("mbox_to_pst onto a held stream", "stream",
             lambda b: storage.MailStorageConverter.mbox_to_pst(io.BytesIO(MBOX), b), stream_held),
            ("save_as onto a held stream", "stream",
             lambda b: pst.PersonalStorage.create(io.BytesIO(), UNICODE).save_as(b, pst.FileFormat.PST), stream_held),
            ("from_file of a hard link", "file", lambda b: pst.PersonalStorage.from_file(link), HELD % link),
            ("create over a hard link", "file", lambda b: pst.PersonalStorage.create(link, UNICODE), HELD % link),
            ("mbox_to_pst onto a hard link", "file",
             lambda b: storage.MailStorageConverter.mbox_to_pst(io.BytesIO(MBOX), link), HELD % link),
            ("save_as onto a hard link", "file", lambda b: pst.PersonalStorage.create(io.BytesIO(), UNICODE).save_as(
                link, pst.FileFormat.PST), (HELD % link).replace(", or open this one read-only", "")),
        ]
        for road, place, second, text in rows:
            with self.subTest(road):
                b = io.BytesIO()
                first = pst.PersonalStorage.create(b if place == "stream" else path, UNICODE)
                if place == "file":
                    os.link(path, link)
                with self.assertRaises(RuntimeError) as cm:
                    second(b)
                self.assertEqual(str(cm.exception), text)
                if place == "file":
                    os.unlink(link)  # one name again: the holder writes on
                first.root_folder.add_sub_folder("Mine")
                first.__exit__(None, None, None)
                data = b.getvalue() if place == "stream" else open(path, "rb").read()
                back = pst.PersonalStorage.from_stream(io.BytesIO(data), False)
                self.assertEqual([f.display_name for f in back.root_folder.get_sub_folders()], ["Mine"])


if __name__ == "__main__":
    unittest.main()
