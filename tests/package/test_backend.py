"""The archives the build backend writes, without a build: the source
distribution is the same bytes whenever and wherever it is made, and a wheel
packs the package tree less its compiled bytecode, with a RECORD that lists
exactly what it holds."""
import base64
import csv
import hashlib
import io
import os
import shutil
import sys
import tarfile
import tempfile
import time
import unittest
import zipfile
from unittest import mock

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "backend"))
import tarvex_backend  # noqa: E402


class Scratch(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tarvex-backend-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def folder(self, name):
        path = os.path.join(self.tmp, name)
        os.makedirs(path)
        return path


class SourceDistribution(Scratch):
    def sdist(self, name, root=None, at=None):
        out = self.folder(name)
        # The moment of the run must not reach the archive: run it a day apart.
        with mock.patch("time.time", return_value=at if at is not None else time.time()):
            archive = (tarvex_backend.build_sdist(out) if root is None else
                       tarvex_backend.build_sdist(out, root=root))
        with open(os.path.join(out, archive), "rb") as f:
            return archive, f.read()

    def test_two_runs_a_day_apart_give_the_same_bytes(self):
        now = time.time()
        name_a, a = self.sdist("a", at=now)
        name_b, b = self.sdist("b", at=now + 86400)
        self.assertEqual(name_a, name_b)
        self.assertTrue(a == b, "the two source distributions differ")

    def test_a_copy_of_the_tree_elsewhere_gives_the_same_bytes(self):
        # New file times, another folder, no git: only the files' names, contents
        # and executable bits may reach the archive.
        copy = self.folder("copy")
        for name in tarvex_backend.sdist_files(ROOT):
            target = os.path.join(copy, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(os.path.join(ROOT, name), target)
            if os.stat(os.path.join(ROOT, name)).st_mode & 0o111:
                os.chmod(target, 0o775)
            else:
                os.chmod(target, 0o664)
        _, original = self.sdist("original")
        _, copied = self.sdist("copied", root=copy)
        self.assertTrue(original == copied, "the copy's source distribution differs")

    def test_the_header_and_every_entry_hold_fixed_values(self):
        name, data = self.sdist("fields")
        # gzip header: magic, method, flags (no file name, no comment), mtime 0
        self.assertEqual(data[:3], b"\x1f\x8b\x08")
        self.assertEqual(data[3], 0, "gzip header flags")
        self.assertEqual(data[4:8], b"\0\0\0\0", "gzip header time")
        with tarfile.open(fileobj=io.BytesIO(data)) as tar:
            members = tar.getmembers()
        names = [m.name for m in members]
        base = name[:-len(".tar.gz")] + "/"
        self.assertEqual(names[-1], base + "PKG-INFO")
        self.assertEqual(names[:-1], sorted(names[:-1]))
        self.assertIn(base + "pyproject.toml", names)
        odd = [(m.name, m.mtime, m.uid, m.gid, m.uname, m.gname, oct(m.mode), m.type) for m in members
               if (m.mtime, m.uid, m.gid, m.uname, m.gname, m.type) !=
               (tarvex_backend.ARCHIVE_EPOCH, 0, 0, "", "", tarfile.REGTYPE)
               or m.mode not in (0o644, 0o755) or not m.name.startswith(base)]
        self.assertEqual(odd, [])


class Wheel(Scratch):
    TAGS = ("cp311", "cp311", "linux_x86_64")

    def test_bytecode_is_left_out_and_record_lists_every_entry(self):
        package = os.path.join(self.folder("stage"), "tarvex")
        files = {
            "__init__.py": b"X = 1\n",
            "__pycache__/__init__.cpython-311.pyc": b"compiled",
            "stray.pyc": b"compiled",
            "email.cpython-311-x86_64-linux-gnu.so": b"\x7fELF",
            "_clr/netcore8.0/libcoreclr.so": b"\x7fELF",
            "email/__init__.pyi": b"X: int\n",
            "__pyinstaller/hook-tarvex.email.py": b"datas = []\n",
            "__pyinstaller/__pycache__/hook-tarvex.email.cpython-311.pyc": b"compiled",
        }
        for name, data in files.items():
            path = os.path.join(package, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        os.chmod(os.path.join(package, "email.cpython-311-x86_64-linux-gnu.so"), 0o755)
        out = self.folder("dist")
        wheel = tarvex_backend.write_wheel(package, out, root=ROOT, tags=self.TAGS)
        with zipfile.ZipFile(os.path.join(out, wheel)) as z:
            entries = {i.filename: (z.read(i), i.external_attr >> 16) for i in z.infolist()}
        dist_info = [n.split("/")[0] for n in entries if n.endswith("/RECORD")]
        self.assertEqual(len(dist_info), 1)
        record_name = dist_info[0] + "/RECORD"
        package_entries = sorted(n[len("tarvex/"):] for n in entries if n.startswith("tarvex/"))
        self.assertEqual(package_entries, sorted(n for n in files if not n.endswith(".pyc")))
        self.assertEqual(entries["tarvex/email.cpython-311-x86_64-linux-gnu.so"][1], 0o755)
        self.assertEqual(entries["tarvex/__init__.py"][1], 0o644)
        rows = list(csv.reader(io.StringIO(entries[record_name][0].decode("utf-8"))))
        self.assertEqual(sorted(r[0] for r in rows), sorted(entries))
        for path, digest, size in rows:
            if path == record_name:
                self.assertEqual((digest, size), ("", ""))
                continue
            data = entries[path][0]
            expected = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            self.assertEqual((digest, size), ("sha256=" + expected, str(len(data))), path)


if __name__ == "__main__":
    unittest.main()


class BuildFolders(Scratch):
    """A folder the build cannot work in is refused before CMake starts, naming the
    character or the limit; one whose dependencies Ninja would misread goes to make."""

    def build(self, root, build_dir=None):
        calls = []

        def call(command, **kwargs):
            calls.append(command)
            return 1  # stop at the configure step

        env = {"TARVEX_WHEEL_BUILD_DIR": build_dir} if build_dir else {}
        with mock.patch.dict(os.environ, env), mock.patch("subprocess.call", call), \
                mock.patch("shutil.which", lambda name: "/usr/bin/" + name):
            with self.assertRaises(tarvex_backend.BuildError) as raised:
                tarvex_backend.build_package(root=root)
        return calls, str(raised.exception)

    def test_refused_characters_name_themselves_and_start_nothing(self):
        for c in ('"', "\\", ";", "|", "#", "\n", "\r"):
            with self.subTest(c=c):
                root = os.path.join(self.tmp, "say %sq" % c, "tarvex")
                calls, message = self.build(root)
                self.assertEqual(calls, [])
                self.assertIn("holds %r, which CMake cannot build in" % c, message)
                # the same character in the build folder alone
                calls, message = self.build(os.path.join(self.tmp, "ok"), os.path.join(root, "b"))
                self.assertEqual(calls, [])
                self.assertIn("build folder", message)

    def test_the_depth_limit_is_exact(self):
        base = os.path.join(self.tmp, "d")
        at = base + "/" + "x" * (tarvex_backend.PATH_LIMIT - len(os.fsencode(base)) - 1)
        self.assertEqual(len(os.fsencode(at)), tarvex_backend.PATH_LIMIT)
        tarvex_backend.check_build_path(at, "build folder")
        with self.assertRaises(tarvex_backend.BuildError) as raised:
            tarvex_backend.check_build_path(at + "y", "build folder")
        self.assertIn("%d bytes deep" % (tarvex_backend.PATH_LIMIT + 1), str(raised.exception))
        # counted in bytes: a letter beyond ASCII is two
        with self.assertRaises(tarvex_backend.BuildError):
            tarvex_backend.check_build_path(at[:-1] + "\u00e9", "build folder")

    def test_the_component_limit_is_exact(self):
        # The deepest path the build writes lies BUILD_DEPTH components below the build
        # folder: one more component than Ninja reads is refused before anything starts.
        top = tarvex_backend.NINJA_COMPONENTS - tarvex_backend.BUILD_DEPTH
        base = self.tmp
        at = base + "/x" * (top - tarvex_backend.components(base))
        self.assertEqual(tarvex_backend.components(at), top)
        tarvex_backend.check_build_path(at, "build folder", tarvex_backend.BUILD_DEPTH)
        with self.assertRaises(tarvex_backend.BuildError) as raised:
            tarvex_backend.check_build_path(at + "/y", "build folder", tarvex_backend.BUILD_DEPTH)
        self.assertIn("%d folders deep" % (top + 1), str(raised.exception))
        # a checkout that deep is refused before the build starts
        calls, message = self.build(at + "/y")
        self.assertEqual(calls, [])
        self.assertIn("components Ninja reads", message)

    def test_a_build_folder_made_for_another_checkout(self):
        # A checkout moved, renamed or copied after an install keeps a build folder whose
        # cache names the old place: our own folder is started afresh, a folder the user
        # named is refused, naming it.
        for given in (False, True):
            with self.subTest(given=given):
                root = self.folder("moved%d/tarvex" % given)
                build_dir = (os.path.join(self.tmp, "mine%d" % given) if given else
                             os.path.join(root, "build", "wheel-" + tarvex_backend.wheel_tags()[1]))
                os.makedirs(build_dir)
                old = os.path.join(self.tmp, "before", "tarvex")
                with open(os.path.join(build_dir, "CMakeCache.txt"), "w") as f:
                    f.write("CMAKE_CACHEFILE_DIR:INTERNAL=%s/build/x\nCMAKE_HOME_DIRECTORY:INTERNAL=%s\n" % (old, old))
                calls, message = self.build(root, build_dir if given else None)
                if given:
                    self.assertEqual(calls, [])
                    self.assertIn("was configured in %s/build/x" % old, message)
                    self.assertTrue(os.path.exists(os.path.join(build_dir, "CMakeCache.txt")))
                else:
                    self.assertEqual(len(calls), 1, message)
                    self.assertFalse(os.path.exists(build_dir))
        # a cache made in the folder itself for this checkout is kept
        root = self.folder("kept/tarvex")
        build_dir = os.path.join(root, "build", "wheel-" + tarvex_backend.wheel_tags()[1])
        os.makedirs(build_dir)
        with open(os.path.join(build_dir, "CMakeCache.txt"), "w") as f:
            f.write("CMAKE_CACHEFILE_DIR:INTERNAL=%s\nCMAKE_HOME_DIRECTORY:INTERNAL=%s\n" % (build_dir, root))
        calls, message = self.build(root)
        self.assertEqual(len(calls), 1, message)
        self.assertTrue(os.path.exists(os.path.join(build_dir, "CMakeCache.txt")))

    def test_generator_follows_what_ninja_can_read(self):
        cases = [("plain", True), ("blank \u00e9t\u00e9 $HOME %1 (x) a:b", True), ("l'\u00e9t\u00e9", False),
                 ("a&b", False), ("a>b", False), ("a?b", False), ("a\tb", False)]
        for name, ninja in cases:
            with self.subTest(name=name):
                calls, message = self.build(os.path.join(self.tmp, name, "tarvex"))
                self.assertEqual(len(calls), 1, message)
                self.assertEqual("Ninja" in calls[0], ninja, calls[0])
                self.assertIn("failed with exit code 1", message)

    def test_the_scripts_choose_the_generator_by_the_same_characters(self):
        import subprocess
        script = os.path.join(ROOT, "scripts", "generator.sh")
        for c in tarvex_backend.NINJA_DEPS_BREAK:
            out = subprocess.check_output(["bash", script, os.path.join(self.tmp, "a%sb" % c)])
            self.assertEqual(out, b"", c)
