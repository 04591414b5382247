"""A personal storage's lifetime and write-back: what is taken from a store keeps
it until the last of it goes, a change after dispose is refused, a loaded folder
tree of any depth loads and one where a folder is reached twice is refused, a
store still open at interpreter exit is reported, a write-back leaves the
stream or file in one state and a failed one leaves the saved file as it was,
and one file or stream has one writable store at a time."""
import gc
import io
import json
import os
import re
import signal
import stat
import subprocess
import sys
import tempfile
import textwrap
import threading
import unittest

import tarvex.email.mapi as mapi
import tarvex.email.storage as storage
import tarvex.email.storage.pst as pst
from tarvex.email.tools import search
from oracle import Oracle
from support import child_env, run_python, scratch_dir

UNICODE = pst.FileFormatVersion.UNICODE
REFUSED = ("Proxy error(NotSupportedException): The reference managed side reads only data it saved "
           "itself; this data was not saved by it.")
DISPOSED = "Proxy error(ObjectDisposedException): Cannot access a disposed object.\nObject name: 'PersonalStorage'."


def message(subject="s"):
    return mapi.MapiMessage("a@x.org", "b@x.org", subject, "body")


def names(data):
    """Every folder name of the store saved in `data`, depth first."""
    out, work = [], [pst.PersonalStorage.from_stream(io.BytesIO(data)).root_folder]
    while work:
        folder = work.pop()
        out.append(folder.display_name)
        work.extend(reversed(list(folder.get_sub_folders())))
    return out


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def saved(store):
    b = io.BytesIO()
    store.save_as(b, pst.FileFormat.PST)
    return b.getvalue()


class LeaveStreamOpenTest(unittest.TestCase):
    """PersonalStorageLoadOptions.leave_stream_open means what it says, both ways: False (the
    default of the options) closes the stream a store was opened from at the store's Dispose,
    after a writable store wrote itself back to it; True leaves it open. The overload without
    options leaves it open."""

    def test_the_stream_is_closed_at_dispose_unless_left_open(self):
        made = io.BytesIO()
        with pst.PersonalStorage.create(made, pst.FileFormatVersion.UNICODE):
            pass
        data = made.getvalue()
        path = os.path.join(scratch_dir(), "leave_open.pst")
        for writable in (False, True):
            for leave in (None, False, True):
                with open(path, "wb") as f:
                    f.write(data)
                src = open(path, "r+b")
                try:
                    if leave is None:
                        store = pst.PersonalStorage.from_stream(src, writable)
                    else:
                        options = pst.PersonalStorageLoadOptions()
                        options.writable = writable
                        options.leave_stream_open = leave
                        store = pst.PersonalStorage.from_stream(src, options)
                    with store:
                        if writable:
                            store.root_folder.add_sub_folder("Kept")
                    with self.subTest(writable=writable, leave=leave):
                        self.assertEqual(src.closed, leave is False)
                        with open(path, "rb") as f:
                            reread = f.read()
                        # a writable store's changes reached the file before it was closed
                        self.assertEqual(reread != data, writable)
                finally:
                    src.close()


class TakenObjectsKeepTheStoreTest(Oracle):
    # (what is taken from a store whose own wrapper is dropped at once, a change through it,
    # what the stream then holds: the folder names or the root's message count)
    ROWS = [
        ("root folder", lambda s: s.root_folder, lambda f: f.add_sub_folder("x"), ["Root", "x"]),
        ("added folder", lambda s: s.root_folder.add_sub_folder("A"), lambda f: f.add_sub_folder("x"),
         ["Root", "A", "x"]),
        ("found folder", lambda s: (s.root_folder.add_sub_folder("A"), s.root_folder.get_sub_folder("A"))[1],
         lambda f: f.add_sub_folder("x"), ["Root", "A", "x"]),
        ("element of get_sub_folders",
         lambda s: (s.root_folder.add_sub_folder("A"), s.root_folder.get_sub_folders()[0])[1],
         lambda f: f.add_sub_folder("x"), ["Root", "A", "x"]),
        ("collection of get_sub_folders",
         lambda s: (s.root_folder.add_sub_folder("A"), s.root_folder.get_sub_folders())[1],
         lambda c: c[0].add_sub_folder("x"), ["Root", "A", "x"]),
        ("collection of get_contents",
         lambda s: (s.root_folder.add_message(message()), s.root_folder.get_contents())[1], lambda c: None, 1),
        ("element of a search, its collection gone",
         lambda s: (s.root_folder.add_messages([message(), message()]),
                    s.root_folder.get_contents(search.MailQuery("Subject contains ''"))[1])[1], lambda e: None, 2),
        ("list of enumerate_messages",
         lambda s: (s.root_folder.add_message(message()), s.root_folder.enumerate_messages())[1],
         lambda c: None, 1),
    ]

    def test_the_store_is_written_when_the_last_taken_object_goes(self):
        for label, take, change, expected in self.ROWS:
            with self.subTest(label):
                stream = io.BytesIO()
                taken = take(pst.PersonalStorage.create(stream, UNICODE))
                gc.collect()
                self.assertEqual(names(stream.getvalue()), ["Root"])  # not written yet: the store lives on
                change(taken)
                del taken
                gc.collect()
                data = stream.getvalue()
                if isinstance(expected, list):
                    self.assertEqual(names(data), expected)
                else:
                    self.assertEqual(pst.PersonalStorage.from_stream(io.BytesIO(data)).root_folder.content_count,
                                     expected)

    def test_a_change_after_dispose_raises_on_both_roads(self):
        changes = [
            ("add_sub_folder", lambda f: f.add_sub_folder("late")),
            ("add_message", lambda f: f.add_message(message("late"))),
            ("add_messages", lambda f: f.add_messages([message("late")])),
            ("delete_child_item", lambda f: f.delete_child_item(f.get_contents()[0].entry_id)),
        ]
        roads = [("stream", io.BytesIO), ("path", lambda: os.path.join(scratch_dir(), "disposed.pst"))]
        for road, target in roads:
            for label, change in changes:
                with self.subTest(road=road, change=label):
                    where = target()
                    with pst.PersonalStorage.create(where, UNICODE) as s:
                        folder = s.root_folder.add_sub_folder("A")
                        folder.add_message(message("kept"))
                    with self.assertRaises(RuntimeError) as cm:
                        change(folder)
                    self.assertEqual(str(cm.exception), DISPOSED)
                    self.assertEqual([i.subject for i in folder.get_contents()], ["kept"])  # reads still work
                    if road == "stream":
                        data = where.getvalue()
                    else:
                        with open(where, "rb") as f:
                            data = f.read()
                    back = pst.PersonalStorage.from_stream(io.BytesIO(data)).root_folder.get_sub_folder("A")
                    self.assertEqual(([f.display_name for f in back.get_sub_folders()],
                                      [i.subject for i in back.get_contents()]), ([], ["kept"]))


class FolderTreeLoadTest(Oracle):
    def two_levels(self):
        s = pst.PersonalStorage.create(io.BytesIO(), UNICODE)
        s.root_folder.add_sub_folder("A").add_sub_folder("B")
        s.root_folder.add_sub_folder("C")
        return saved(s).decode()

    def test_a_folder_reached_twice_is_refused(self):
        text = self.two_levels()
        lists = re.findall(r"o SubFolderList \d+", text)  # root, A, B, C in save order
        self.assertEqual(len(lists), 4)
        damaged = [
            ("B's sub-folders are the root's: a cycle", text.replace(lists[2], lists[0])),
            ("C's sub-folders are A's: B under two parents", text.replace(lists[3], lists[1])),
        ]
        path = os.path.join(scratch_dir(), "damaged.pst")
        for label, data in damaged:
            with open(path, "wb") as f:
                f.write(data.encode())
            for road, load in (("stream", lambda: pst.PersonalStorage.from_stream(io.BytesIO(data.encode()))),
                               ("path", lambda: pst.PersonalStorage.from_file(path))):
                with self.subTest(label, road=road):
                    with self.assertRaises(RuntimeError) as cm:
                        load()
                    self.assertEqual(str(cm.exception), REFUSED)

    def test_its_own_deep_tree_loads_back_on_a_small_stack(self):
        depth = 100000
        s = pst.PersonalStorage.create(io.BytesIO(), UNICODE)
        folder = s.root_folder
        for i in range(depth):
            folder = folder.add_sub_folder("F%d" % i)
        entry = folder.add_message(message("deepest"))
        data = saved(s)
        results = []

        def load():  # the walks over the loaded tree and a teardown of one run here too, on the small stack
            try:
                dropped = pst.PersonalStorage.from_stream(io.BytesIO(data))
                del dropped
                back = pst.PersonalStorage.from_stream(io.BytesIO(data))
                results.append((back, back.extract_message(entry).subject))
                back.delete_item(entry)
                results.append(back.extract_message)
            except BaseException as e:
                results.append(e)
        old = threading.stack_size(512 * 1024)
        try:
            t = threading.Thread(target=load)
            t.start()
            t.join()
        finally:
            threading.stack_size(old)
        self.assertEqual(len(results), 2, results)
        back, subject = results[0]
        self.assertEqual(subject, "deepest")
        with self.assertRaises(RuntimeError):
            back.extract_message(entry)  # deleted from the deepest folder
        at, level = back.root_folder, 0
        while level < depth:
            (at,) = at.get_sub_folders()
            level += 1
        self.assertEqual((at.display_name, list(at.get_sub_folders())), ("F%d" % (depth - 1), []))


class ExitTest(unittest.TestCase):
    # a store on a file object whose class is defined in the main script, left open
    SCRIPT = """
        import io, tarvex.email.storage.pst as pst
        class W(io.FileIO):
            def write(self, b):
                return super().write(b)
        w = W(%r, "w+")
        s = pst.PersonalStorage.create(w, pst.FileFormatVersion.UNICODE)
        s.root_folder.add_sub_folder("Inbox")
        %s
    """

    def test_a_store_open_at_exit_is_written_or_reported(self):
        path = os.path.join(scratch_dir(), "exit.bin")
        for ending, told, folders in (("pass", True, ["Root"]), ("s.__exit__(None, None, None)", False,
                                                                 ["Root", "Inbox"])):
            with self.subTest(ending=ending):
                rc, out, err = run_python(self.SCRIPT % (path, ending))
                self.assertEqual(rc, 0, err)
                self.assertEqual("was still open at interpreter exit" in err, told, err)
                with open(path, "rb") as f:
                    self.assertEqual(names(f.read()), folders)


class HalfWriter(io.BytesIO):
    """Writes half of a piece and raises, once armed; `first` raises before writing anything."""
    armed = False
    first = False

    def write(self, b):
        if self.armed:
            if not self.first:
                super().write(bytes(b)[:len(b) // 2])
            raise OSError("write failed")
        return super().write(b)


class WriteBackTest(Oracle):
    def test_a_failed_stream_write_back_leaves_a_prefix_of_the_new_state(self):
        for first in (False, True):
            with self.subTest(raises_before_writing=first):
                w = HalfWriter()
                s = pst.PersonalStorage.create(w, UNICODE)
                inbox = s.root_folder.add_sub_folder("Inbox")
                for i in range(50):
                    inbox.add_message(message("m%d" % i))
                new = saved(s)
                self.assertGreater(len(new), len(w.getvalue()))
                w.armed, w.first = True, first
                with self.assertRaises(OSError):
                    s.__exit__(None, None, None)
                data = w.getvalue()
                self.assertEqual(data, new[:len(data)])  # no old bytes after what was written
                if data:
                    with self.assertRaises(RuntimeError) as cm:
                        pst.PersonalStorage.from_stream(io.BytesIO(data))
                    self.assertEqual(str(cm.exception), REFUSED)
                else:
                    self.assertEqual(names(data), ["Root"])

    def test_a_store_made_over_longer_bytes_cuts_them(self):
        stream = io.BytesIO(b"z" * 5000)
        with pst.PersonalStorage.create(stream, UNICODE) as s:
            s.root_folder.add_sub_folder("A")
        data = stream.getvalue()
        self.assertFalse(data.endswith(b"z"))
        self.assertEqual(names(data), ["Root", "A"])

    def test_a_file_is_replaced_whole(self):
        path = os.path.join(scratch_dir(), "replaced.pst")
        s = pst.PersonalStorage.create(path, UNICODE)
        os.chmod(path, 0o640)
        with open(path, "rb") as before:
            old = os.stat(path)
            s.root_folder.add_sub_folder("A")
            self.assertEqual(names(before.read()), ["Root"])  # a reader of the old file keeps it whole
        now = os.stat(path)
        self.assertNotEqual(now.st_ino, old.st_ino)
        self.assertEqual(stat.S_IMODE(now.st_mode), 0o640)
        with open(path, "rb") as f:
            self.assertEqual(names(f.read()), ["Root", "A"])
        self.assertEqual([n for n in os.listdir(scratch_dir()) if n.startswith("replaced.pst")], ["replaced.pst"])

    @unittest.skipUnless(os.path.exists("/dev/full"), "no /dev/full")
    def test_a_device_is_written_in_place(self):
        with self.assertRaises(RuntimeError) as cm:
            pst.PersonalStorage.create("/dev/full", UNICODE)
        self.assertEqual(str(cm.exception), "Proxy error(IOException): Could not write the file '/dev/full': "
                                            "No space left on device")
        self.assertTrue(stat.S_ISCHR(os.stat("/dev/full").st_mode))
        self.assertFalse(os.path.exists("/dev/full.tarvex-new"))


# Each row in a folder of its own: a file store with one saved message is opened (by `s.pst`,
# which may be a link), the fixture is made, and a 300 KB message is added (under a soft
# RLIMIT_FSIZE of 200,000 bytes when limited). Printed per row: the error, the subjects the
# file then holds, every name in the folder, whether s.pst is a link, and other.txt.
FAILURE_SCRIPT = r"""
import fcntl, json, os, resource, signal, tarvex.email.mapi as mp, tarvex.email.storage.pst as pst

def message(subject, size=1):
    return mp.MapiMessage("a@x.org", "b@x.org", subject, "b" * size)

def held():  # a beside file another write holds
    f = open("s.pst.tarvex-new", "w")
    f.write("live")
    f.flush()
    fcntl.flock(f, fcntl.LOCK_EX)
    return f

FIXTURES = {
    "none": lambda: None,
    "folder": lambda: os.mkdir("s.pst.tarvex-new"),
    "link": lambda: os.symlink(os.path.abspath("other.txt"), "s.pst.tarvex-new"),
    "held": held,
    "stale": lambda: open("s.pst.tarvex-new", "w").write("left by a killed write"),
}
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
top = os.getcwd()
for name, fixture, through_link, limited in %r:
    os.mkdir(os.path.join(top, name))
    os.chdir(os.path.join(top, name))
    open("other.txt", "w").write("precious")
    target = "real/s.pst" if through_link else "s.pst"
    if through_link:
        os.mkdir("real")
    with pst.PersonalStorage.create(target, pst.FileFormatVersion.UNICODE) as s:
        s.root_folder.add_sub_folder("I").add_message(message("kept"))
    if through_link:
        os.symlink(target, "s.pst")
    s = pst.PersonalStorage.from_file("s.pst")
    keep = FIXTURES[fixture]()
    if limited:
        resource.setrlimit(resource.RLIMIT_FSIZE, (200000, hard))
    try:
        s.root_folder.get_sub_folder("I").add_message(message("big", 300000))
        error = None
    except RuntimeError as e:
        error = str(e).replace(os.getcwd(), ".")
    resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))
    s.__exit__(None, None, None)
    back = pst.PersonalStorage.from_file("s.pst", False)
    subjects = [i.subject for i in back.root_folder.get_sub_folder("I").get_contents()]
    names = sorted(os.path.relpath(os.path.join(r, n)) for r, ds, fs in os.walk(".") for n in ds + fs)
    print(json.dumps([name, error, subjects, names, os.path.islink("s.pst"), open("other.txt").read()]))
"""
TOO_LARGE = "Proxy error(IOException): Could not write the file 's.pst': File too large"
IN_THE_WAY = "Proxy error(IOException): Could not write the file 's.pst': './s.pst.tarvex-new' is in the way."


class WriteBackFailureTest(unittest.TestCase):
    # (row, fixture, opened through a link, size limit, error, subjects after, names in the folder)
    ROWS = [
        ("plain folder", "none", False, True, TOO_LARGE, ["kept"], ["other.txt", "s.pst"]),
        ("beside name taken by a folder", "folder", False, True, IN_THE_WAY, ["kept"],
         ["other.txt", "s.pst", "s.pst.tarvex-new"]),
        ("store opened through a link", "none", True, True, TOO_LARGE, ["kept"],
         ["other.txt", "real", "real/s.pst", "s.pst"]),
        ("beside name a link to another file", "link", False, False, None, ["kept", "big"], ["other.txt", "s.pst"]),
        ("beside name held by a live write", "held", False, False, IN_THE_WAY, ["kept"],
         ["other.txt", "s.pst", "s.pst.tarvex-new"]),
        ("stale beside file", "stale", False, False, None, ["kept", "big"], ["other.txt", "s.pst"]),
    ]

    def test_a_failed_write_back_leaves_the_saved_file_as_it_was(self):
        rows = [(r[0], r[1], r[2], r[3]) for r in self.ROWS]
        here = tempfile.mkdtemp(dir=scratch_dir())
        proc = subprocess.run([sys.executable, "-c", FAILURE_SCRIPT % (rows,)], cwd=here, env=child_env(),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        got = {row[0]: row[1:] for row in map(json.loads, proc.stdout.splitlines())}
        for name, fixture, link, limited, error, subjects, names in self.ROWS:
            with self.subTest(name):
                # the store's own path stays what it was (a link stays a link); other.txt is never written
                self.assertEqual(got[name], [error, subjects, names, link, "precious"])


class StaleBesideFileTest(unittest.TestCase):
    HOLD = """
        import fcntl, sys, time
        f = open(sys.argv[1], "w")
        fcntl.flock(f, fcntl.LOCK_EX)
        print("held", flush=True)
        time.sleep(60)
    """

    def test_a_beside_file_left_by_a_killed_write_goes_at_the_next_writable_open(self):
        path = os.path.join(tempfile.mkdtemp(dir=scratch_dir()), "k.pst")
        beside = path + ".tarvex-new"
        pst.PersonalStorage.create(path, UNICODE).__exit__(None, None, None)
        writer = subprocess.Popen([sys.executable, "-c", textwrap.dedent(self.HOLD), beside], env=child_env(),
                                  stdout=subprocess.PIPE, universal_newlines=True)
        try:
            self.assertEqual(writer.stdout.readline(), "held\n")
            pst.PersonalStorage.from_file(path).__exit__(None, None, None)
            self.assertTrue(os.path.exists(beside))  # a write still at work keeps its file
            writer.send_signal(signal.SIGKILL)
            writer.wait()
        finally:
            if writer.poll() is None:
                writer.kill()
            writer.stdout.close()
        pst.PersonalStorage.from_file(path, False).__exit__(None, None, None)
        self.assertTrue(os.path.exists(beside))  # a read-only open writes nothing
        for opened in (lambda: pst.PersonalStorage.from_file(path),
                       lambda: pst.PersonalStorage.create(path, UNICODE)):
            opened().__exit__(None, None, None)
            self.assertEqual(sorted(os.listdir(os.path.dirname(path))), ["k.pst"])
            os.symlink(path, beside)  # a link there goes as well


class OneWriterTest(Oracle):
    SHARED = "Proxy error(IOException): The %s is already open in a writable storage; dispose that storage first%s"
    MBOX = b"From a@x.org Mon Dec 28 10:00:00 2026\nFrom: a@x.org\nSubject: s\n\nbody\n"

    def test_a_second_writable_store_over_one_file_or_stream_is_refused(self):
        folder = tempfile.mkdtemp(dir=scratch_dir())
        path, link = os.path.join(folder, "one.pst"), os.path.join(folder, "link.pst")
        os.symlink(path, link)
        options = pst.PersonalStorageLoadOptions()
        options.writable = True
        file_text = self.SHARED % ("file '%s'", ", or open this one read-only.")
        stream = io.BytesIO()
        # (road, the first store's place, the second store, its refusal)
        for road, place, second, text in (
                ("create, create", path, lambda: pst.PersonalStorage.create(path, UNICODE), file_text % path),
                ("create, from_file", path, lambda: pst.PersonalStorage.from_file(path), file_text % path),
                ("create, from_file(options)", path, lambda: pst.PersonalStorage.from_file(path, options),
                 file_text % path),
                ("create, from_file through a link", path, lambda: pst.PersonalStorage.from_file(link, True),
                 file_text % link),
                ("create, mbox_to_pst", path,
                 lambda: storage.MailStorageConverter.mbox_to_pst(io.BytesIO(self.MBOX), path), file_text % path),
                ("create, create on one stream", stream, lambda: pst.PersonalStorage.create(stream, UNICODE),
                 self.SHARED % ("stream", "."))):
            with self.subTest(road):
                if place is stream:
                    stream.seek(0)
                    stream.truncate()
                first = pst.PersonalStorage.create(place, UNICODE)
                with self.assertRaises(RuntimeError) as cm:
                    second()
                self.assertEqual(str(cm.exception), text)
                first.root_folder.add_sub_folder("One")
                first.__exit__(None, None, None)
                data = stream.getvalue() if place is stream else file_bytes(path)
                self.assertEqual(names(data), ["Root", "One"])  # the first store's changes are kept
                again = second()  # once the first is disposed
                self.assertIs(again.can_write, True)
                again.__exit__(None, None, None)
        first = pst.PersonalStorage.create(path, UNICODE)
        readers = [pst.PersonalStorage.from_file(path, False), pst.PersonalStorage.from_file(link, False)]
        self.assertEqual([r.can_write for r in readers], [False, False])  # read-only stores write nothing
        first.root_folder.add_sub_folder("One")
        del first
        gc.collect()
        self.assertEqual(names(file_bytes(path)), ["Root", "One"])
        pst.PersonalStorage.from_file(path).__exit__(None, None, None)  # the dropped store no longer holds it


if __name__ == "__main__":
    unittest.main()
