"""Files and streams written as a store's write-back writes them: a store read from a stream
writes its changes back at dispose (or opens read-only and refuses them); a write-back keeps the
file's owner, group and every mode bit, or raises; a failed status read of the held file raises
and writes nothing; a save to a path writes beside the file and renames it over the old one, so
a save that fails leaves the old file whole and no partial file (a file of two names is written
in place once its text is whole beside it; the MBOX writer's file is put in place at dispose). A save or conversion that runs
out of memory raises OutOfMemoryException and the process goes on."""
import gc
import io
import json
import os
import subprocess
import sys
import tempfile
import unittest

import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.email.storage.pst as pst
from support import child_env, scratch_dir

UNICODE = pst.FileFormatVersion.UNICODE


def message(subject):
    return mapi.MapiMessage("a@x.org", "b@y.org", subject, "b")


def store_bytes(*subjects):
    b = io.BytesIO()
    with pst.PersonalStorage.create(b, UNICODE) as s:
        f = s.root_folder.add_sub_folder("F")
        for subject in subjects:
            f.add_message(message(subject))
    return b.getvalue()


def subjects_in(data):
    s = pst.PersonalStorage.from_stream(io.BytesIO(data), False)
    return [i.subject for i in s.root_folder.get_sub_folder("F").get_contents()]


class StoreFromStreamTest(unittest.TestCase):
    def test_a_writable_store_writes_its_changes_at_dispose(self):
        def with_block(b, **kw):
            with pst.PersonalStorage.from_stream(b, **kw) as s:
                self.assertTrue(s.can_write)
                s.root_folder.get_sub_folder("F").add_message(message("added"))

        def dropped(b):  # the last reference goes: the store is disposed then
            s = pst.PersonalStorage.from_stream(b, True)
            s.root_folder.get_sub_folder("F").add_message(message("added"))
            del s
            gc.collect()

        for name, road in (("writable", lambda b: with_block(b, writable=True)), ("default", with_block),
                           ("dropped", dropped)):
            with self.subTest(road=name):
                b = io.BytesIO(store_bytes("old"))
                road(b)
                self.assertEqual(subjects_in(b.getvalue()), ["old", "added"])

    def test_bytes_before_the_store_stay_and_the_store_is_written_from_its_start(self):
        b = io.BytesIO(b"HEAD" + store_bytes("old"))
        b.seek(4)
        with pst.PersonalStorage.from_stream(b) as s:
            s.root_folder.get_sub_folder("F").add_message(message("added"))
        self.assertEqual(b.getvalue()[:4], b"HEAD")
        self.assertEqual(subjects_in(b.getvalue()[4:]), ["old", "added"])

    def test_a_file_it_may_not_write_opens_it_read_only(self):
        data = store_bytes("old")
        path = os.path.join(tempfile.mkdtemp(dir=scratch_dir()), "s.pst")
        with open(path, "wb") as f:
            f.write(data)
        with open(path, "rb") as f:
            with pst.PersonalStorage.from_stream(f) as s:
                self.assertFalse(s.can_write)
                with self.assertRaises(RuntimeError) as cm:
                    s.root_folder.get_sub_folder("F").add_message(message("added"))
                self.assertIn("InvalidOperationException", str(cm.exception))
        with open(path, "r+b") as f:  # writable, unchanged: not written again
            with pst.PersonalStorage.from_stream(f) as s:
                self.assertTrue(s.can_write)
            f.seek(0, 2)
            f.write(b"TAIL")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), data + b"TAIL")


# Each case runs in a child interpreter of its own, in a new folder, and prints one JSON line.
CASES = r"""
import ctypes, io, json, os, platform, resource, signal, sys
import tarvex.email as email, tarvex.email.mapi as mp, tarvex.email.storage.pst as pst
U = pst.FileFormatVersion.UNICODE
ARCH = {"x86_64": (0xC000003E, {"fchown": 93, "fstat": 5, "newfstatat": 262, "statx": 332, "fallocate": 285}),
        "aarch64": (0xC00000B7, {"fchown": 55, "fstat": 80, "newfstatat": 79, "statx": 291, "fallocate": 47})}

def message(subject="new"):
    return mp.MapiMessage("a@x.org", "b@x.org", subject, "b")

def new_store(path, *subjects):
    with pst.PersonalStorage.create(path, U) as s:
        f = s.root_folder.add_sub_folder("I")
        for subject in subjects:
            f.add_message(message(subject))

def subjects(path):
    s = pst.PersonalStorage.from_file(path, False)
    return [m.subject for m in s.root_folder.get_sub_folder("I").get_contents()]

def error(call):
    try:
        call()
        return None
    except RuntimeError as e:
        return str(e)

def add(s):
    return error(lambda: s.root_folder.get_sub_folder("I").add_message(message()))

# A seccomp filter: the system calls named fail with EIO (5) or EPERM (1), for any descriptor or
# only for `fd` (their first argument). False where this machine's numbers are not known.
def refuse(names, errno_value, fd=None):
    arch, numbers = ARCH.get(platform.machine(), (0, None))
    if not numbers:
        return False
    class Filter(ctypes.Structure):
        _fields_ = [("code", ctypes.c_ushort), ("jt", ctypes.c_ubyte), ("jf", ctypes.c_ubyte), ("k", ctypes.c_uint)]
    class Program(ctypes.Structure):
        _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.POINTER(Filter))]
    load, jeq, ret = 0x20, 0x15, 0x06
    nrs = [numbers[n] for n in names]
    tail = [Filter(load, 0, 0, 16), Filter(jeq, 0, 1, fd)] if fd is not None else []
    allow_at = len(nrs) + len(tail) + 1  # steps from the last number's test to the allow
    steps = [Filter(load, 0, 0, 4), Filter(jeq, 0, 2 + len(nrs) + len(tail), arch), Filter(load, 0, 0, 0)]
    for i, nr in enumerate(nrs):
        left = len(nrs) - 1 - i
        steps.append(Filter(jeq, left, 0 if left else len(tail) + 1, nr))
    steps += tail + [Filter(ret, 0, 0, 0x00050000 | errno_value), Filter(ret, 0, 0, 0x7FFF0000)]
    libc = ctypes.CDLL(None, use_errno=True)
    program = Program(len(steps), (Filter * len(steps))(*steps))
    return (libc.prctl(38, 1, 0, 0, 0) == 0 and  # PR_SET_NO_NEW_PRIVS
            libc.prctl(22, 2, ctypes.byref(program), 0, 0) == 0)  # PR_SET_SECCOMP, a filter

def held_fd(name):
    for fd in os.listdir("/proc/self/fd"):
        try:
            if os.readlink("/proc/self/fd/" + fd) == os.path.abspath(name):
                return int(fd)
        except OSError:
            pass
    return None

def status(path):
    st = os.stat(path)
    return [oct(st.st_mode & 0o7777), st.st_uid, st.st_gid]

def owner_and_mode_kept():
    new_store("s.pst", "old")
    owner = [1000, 1000] if os.getuid() == 0 else [os.getuid(), os.getgid()]
    os.chown("s.pst", *owner)
    os.chmod("s.pst", 0o2664)  # a group's shared folder
    s = pst.PersonalStorage.from_file("s.pst")
    return [add(s), status("s.pst") == ["0o2664"] + owner, subjects("s.pst")]

def owner_not_kept():
    if os.getuid() != 0:
        return "skip"
    new_store("s.pst", "old")
    os.chown("s.pst", 1000, 1000)
    os.chmod("s.pst", 0o664)
    s = pst.PersonalStorage.from_file("s.pst")
    if not refuse(["fchown"], 1):
        return "skip"
    return [add(s), status("s.pst"), subjects("s.pst"), sorted(os.listdir("."))]

def status_read_fails():
    new_store("s.pst", "old")
    os.chmod("s.pst", 0o600)
    s = pst.PersonalStorage.from_file("s.pst")
    fd = held_fd("s.pst")
    if fd is None or not refuse(["fstat", "newfstatat", "statx"], 5, fd):
        return "skip"
    return [add(s), status("s.pst")[0], subjects("s.pst"), sorted(os.listdir("."))]

def save_fails_part_way():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    big = email.MailMessage("a@x.org", "b@y.org", "new", "line\n" * 20000)
    rich = mp.MapiMessage("a@x.org", "b@y.org", "new", "line\n" * 20000)
    att = email.Attachment.create_attachment_from_string("x" * 100000, "a.txt")
    with open("m.eml", "wb") as f:
        f.write(b"Subject: old\n\nthe old message\n")
    message("old").save("x.msg")
    with open("a.txt", "wb") as f:
        f.write(b"old bytes")
    os.chmod("m.eml", 0o640)
    before = {n: open(n, "rb").read() for n in ("m.eml", "x.msg", "a.txt")}
    resource.setrlimit(resource.RLIMIT_FSIZE, (40000, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
    seen = [error(lambda: big.save("m.eml")), error(lambda: rich.save("x.msg")), error(lambda: att.save("a.txt")),
            error(lambda: big.save("new.eml"))]
    resource.setrlimit(resource.RLIMIT_FSIZE, (resource.RLIM_INFINITY,) * 2)
    whole = [open(n, "rb").read() == data for n, data in sorted(before.items())]
    return [seen, whole, oct(os.stat("m.eml").st_mode & 0o777), sorted(os.listdir("."))]

def save_keeps_the_file_it_replaces():
    with open("m.eml", "wb") as f:
        f.write(b"Subject: old\n\nb\n")
    owner = [1000, 1000] if os.getuid() == 0 else [os.getuid(), os.getgid()]
    os.chown("m.eml", *owner)
    os.chmod("m.eml", 0o2640)
    os.symlink("m.eml", "link.eml")
    email.MailMessage("a@x.org", "b@y.org", "new", "b").save("link.eml")
    return [os.path.islink("link.eml"), email.MailMessage.load("m.eml").subject, status("m.eml") == ["0o2640"] + owner,
            sorted(os.listdir("."))]

def limited(call, size=40000):
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (size, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
    try:
        return error(call)
    finally:
        resource.setrlimit(resource.RLIMIT_FSIZE, (resource.RLIM_INFINITY,) * 2)

def read(name):
    with open(name, "rb") as f:
        return f.read()

def save_over_two_names():
    big = email.MailMessage("a@x.org", "b@y.org", "new", "line\n" * 20000)
    rich = mp.MapiMessage("a@x.org", "b@y.org", "new", "line\n" * 20000)
    with open("m.eml", "wb") as f:
        f.write(b"Subject: old\n\nthe old message\n")
    message("old").save("x.msg")
    os.link("m.eml", "other.eml")
    os.link("x.msg", "other.msg")
    before = {n: read(n) for n in ("m.eml", "x.msg")}
    seen = [limited(lambda: big.save("m.eml")), limited(lambda: rich.save("x.msg"))]
    whole = [read(n) == before[n] and read(o) == before[n] for n, o in (("m.eml", "other.eml"), ("x.msg", "other.msg"))]
    names = sorted(os.listdir("."))
    big.save("m.eml")  # no fault: written in place, both names read it
    rich.save("x.msg")
    return [seen, whole, names, email.MailMessage.load("other.eml").subject, mp.MapiMessage.load("other.msg").subject,
            [os.stat(n).st_nlink for n in ("m.eml", "x.msg")], sorted(os.listdir("."))]

def shorter_save_over_two_names():
    with open("m.eml", "wb") as f:
        f.write(b"Subject: old\n\n" + b"the old message\n" * 1200)
    os.link("m.eml", "other.eml")
    m = email.MailMessage("a@x.org", "b@y.org", "new", "b")
    m.save("m.eml")
    text = io.BytesIO()
    m.save(text)
    return [read("m.eml") == text.getvalue(), read("other.eml") == text.getvalue(), os.stat("m.eml").st_nlink]

def no_room_over_two_names():
    with open("m.eml", "wb") as f:
        f.write(b"Subject: old\n\nthe old message\n")
    os.link("m.eml", "other.eml")
    old = read("m.eml")
    if not refuse(["fallocate"], 28):  # ENOSPC: no room for the new text in the old file
        return "skip"
    seen = error(lambda: email.MailMessage("a@x.org", "b@y.org", "new", "line\n" * 20000).save("m.eml"))
    return [seen, read("m.eml") == old, read("other.eml") == old, sorted(os.listdir("."))]

def mbox_writer_keeps_the_old_mailbox():
    from tarvex.email.storage import mbox
    def write_box(name, *subjects):
        w = mbox.MboxrdStorageWriter(name, False)
        for subject in subjects:
            w.write_message(email.MailMessage("a@x.org", "b@y.org", subject, "b"))
        w.__exit__(None, None, None)
    def subjects(name):
        r = mbox.MboxrdStorageReader(name, None)
        return [m.subject for m in iter(r.read_next_message, None)]
    write_box("box.mbox", "OLD")
    os.chmod("box.mbox", 0o640)
    old = read("box.mbox")
    w = mbox.MboxrdStorageWriter("box.mbox", False)
    kept_while_open = read("box.mbox") == old
    w.write_message(email.MailMessage("a@x.org", "b@y.org", "first", "b"))
    seen = [limited(lambda: w.write_message(email.MailMessage("a@x.org", "b@y.org", "big", "N" * 50000))),
            error(lambda: w.write_message(email.MailMessage("a@x.org", "b@y.org", "after", "b")))]
    w.__exit__(None, None, None)
    failed = [kept_while_open, read("box.mbox") == old, sorted(os.listdir("."))]
    write_box("box.mbox", "one", "two")
    os.link("box.mbox", "other.mbox")
    write_box("box.mbox", "three")  # a mailbox of two names: written in place
    return [seen, failed, subjects("other.mbox"), oct(os.stat("box.mbox").st_mode & 0o777), sorted(os.listdir("."))]

def vm_size():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024

def out_of_memory():
    big = email.MailMessage("a@x.org", "b@y.org", "s", "y" * (16 << 20))
    # the MAPI road shares a body's text (no copy of it to run out of memory for) and copies an
    # attachment's bytes
    attached = email.MailMessage("a@x.org", "b@y.org", "s", "b")
    attached.attachments.append(email.Attachment(io.BytesIO(b"y" * (64 << 20)), "a.bin"))
    email.MailMessage("a@x.org", "b@y.org", "s", "b").save(io.BytesIO())  # first use before the limit
    roads = [("stream", lambda: big.save(io.BytesIO())), ("path", lambda: big.save("big.eml")),
             ("mapi", lambda: mp.MapiMessage.from_mail_message(attached))]
    seen = []
    hard = resource.getrlimit(resource.RLIMIT_AS)[1]
    for name, road in roads:  # room for a few MB more than the process holds: not for a copy of the body
        resource.setrlimit(resource.RLIMIT_AS, (vm_size() + (8 << 20), hard))
        seen.append([name, error(road)])
        resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
    saved = io.BytesIO()
    big.save(saved)
    return [seen, len(saved.getvalue()) > 16 << 20, sorted(os.listdir("."))]

print(json.dumps(globals()[sys.argv[1]]()))
"""


def run_case(name):
    here = tempfile.mkdtemp(dir=scratch_dir())
    proc = subprocess.run([sys.executable, "-c", CASES, name], cwd=here, env=child_env(), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, universal_newlines=True, timeout=60)
    if proc.returncode != 0:
        raise AssertionError(proc.stderr)
    return json.loads(proc.stdout)


class WriteBackTest(unittest.TestCase):
    def test_the_owner_group_and_every_mode_bit_are_kept(self):
        self.assertEqual(run_case("owner_and_mode_kept"), [None, True, ["old", "new"]])

    def test_an_owner_that_cannot_be_kept_raises_and_the_file_is_kept(self):
        out = run_case("owner_not_kept")
        if out == "skip":
            self.skipTest("needs root and a known seccomp system call table")
        self.assertEqual(out, ["Proxy error(IOException): Could not write the file 's.pst': its owner 1000:1000 "
                               "could not be kept: Operation not permitted", ["0o664", 1000, 1000], ["old"],
                               ["s.pst"]])

    def test_a_failed_status_read_of_the_held_file_raises_and_writes_nothing(self):
        out = run_case("status_read_fails")
        if out == "skip":
            self.skipTest("needs a known seccomp system call table")
        self.assertEqual(out, ["Proxy error(IOException): Could not write the file 's.pst': Input/output error.",
                               "0o600", ["old"], ["s.pst"]])


class SaveToPathTest(unittest.TestCase):
    def test_a_save_that_fails_leaves_the_old_file_whole_and_no_partial_file(self):
        seen, whole, mode, names = run_case("save_fails_part_way")
        too_large = "Proxy error(IOException): Could not write the file '%s': File too large"
        self.assertEqual(seen, [too_large % n for n in ("m.eml", "x.msg", "a.txt", "new.eml")])
        self.assertEqual(whole, [True, True, True])
        self.assertEqual(mode, "0o640")
        self.assertEqual(names, ["a.txt", "m.eml", "x.msg"])

    def test_a_save_over_a_file_of_two_names_that_fails_leaves_it_whole_under_both(self):
        seen, whole, names, subject_eml, subject_msg, links, after = run_case("save_over_two_names")
        too_large = "Proxy error(IOException): Could not write the file '%s': File too large"
        self.assertEqual(seen, [too_large % "m.eml", too_large % "x.msg"])
        self.assertEqual(whole, [True, True])
        self.assertEqual(names, ["m.eml", "other.eml", "other.msg", "x.msg"])
        # a save that succeeds writes the file in place: the other name reads it too
        self.assertEqual([subject_eml, subject_msg, links], ["new", "new", [2, 2]])
        self.assertEqual(after, names)

    def test_a_shorter_save_over_a_file_of_two_names_leaves_no_old_tail_under_either(self):
        self.assertEqual(run_case("shorter_save_over_two_names"), [True, True, 2])

    def test_a_save_over_a_file_of_two_names_with_no_room_for_it_raises_and_keeps_it_whole(self):
        got = run_case("no_room_over_two_names")
        if got == "skip":
            self.skipTest("no seccomp filter of this machine's system call numbers")
        self.assertEqual(got, ["Proxy error(IOException): Could not write the file 'm.eml': No space left on device",
                               True, True, ["m.eml", "other.eml"]])

    def test_the_mbox_writer_keeps_the_old_mailbox_until_its_text_is_whole(self):
        seen, failed, other, mode, names = run_case("mbox_writer_keeps_the_old_mailbox")
        self.assertEqual(seen, ["Proxy error(IOException): Could not write the file 'box.mbox': File too large",
                                "Proxy error(IOException): Could not write the file 'box.mbox': a message before "
                                "this one could not be written."])
        # the old mailbox while the writer was open, and after the dispose of a writer that failed
        self.assertEqual(failed, [True, True, ["box.mbox"]])
        self.assertEqual(other, ["three"])
        self.assertEqual(mode, "0o640")
        self.assertEqual(names, ["box.mbox", "other.mbox"])

    def test_a_save_keeps_the_link_owner_group_and_mode_of_the_file_it_replaces(self):
        self.assertEqual(run_case("save_keeps_the_file_it_replaces"), [True, "new", True, ["link.eml", "m.eml"]])


@unittest.skipIf("libasan" in os.environ.get("LD_PRELOAD", ""),
                 "the address sanitizer's allocator ends the process on an allocation it cannot make")
class OutOfMemoryTest(unittest.TestCase):
    def test_a_save_or_conversion_that_runs_out_of_memory_raises_and_the_process_goes_on(self):
        # run_case fails on a child that did not exit normally (an abort is 134)
        seen, saved_later, names = run_case("out_of_memory")
        refused = "Proxy error(OutOfMemoryException): Insufficient memory to continue the execution."
        self.assertEqual(seen, [["stream", refused], ["path", refused], ["mapi", refused]])
        self.assertTrue(saved_later)
        self.assertEqual(names, [])


if __name__ == "__main__":
    unittest.main()
