"""A personal storage's lifetime and write-back: what is taken from a store keeps
it until the last of it goes, a change after dispose is refused, a loaded folder
tree of any depth loads and one where a folder is reached twice is refused, a
store still open at interpreter exit is reported, and a write-back leaves the
stream or file in one state."""
import gc
import io
import os
import re
import stat
import threading
import unittest

import tarvex.email.mapi as mapi
import tarvex.email.storage.pst as pst
from oracle import Oracle
from support import run_python, scratch_dir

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


def saved(store):
    b = io.BytesIO()
    store.save_as(b, pst.FileFormat.PST)
    return b.getvalue()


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


if __name__ == "__main__":
    unittest.main()
