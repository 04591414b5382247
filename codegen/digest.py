"""The committed digest list of the generator's output (codegen/output.digest) and its refresh.

    python3 codegen/digest.py

runs the generator on api/ into a temporary folder and rewrites codegen/output.digest, one
`sha256  relative/path` line per generated file. Refresh it deliberately, with the change of api/,
of common/generic_tables.h (read by the generator) or of the generator that changes the output,
and commit it with that change.
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DIGEST_FILE = os.path.join(HERE, "output.digest")
REFRESH = "python3 codegen/digest.py"


def tree_digests(folder):
    """{relative path with "/": sha256 hex} of every file under folder."""
    digests = {}
    for top, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                text = f.read()
            rel = os.path.relpath(path, folder).replace(os.sep, "/")
            digests[rel] = hashlib.sha256(text).hexdigest()
    return digests


def format_digests(digests):
    return "".join("%s  %s\n" % (digests[rel], rel) for rel in sorted(digests))


def read_digests(path):
    digests = {}
    with open(path) as f:
        for line in f:
            if line.strip():
                sha, rel = line.rstrip("\n").split("  ", 1)
                digests[rel] = sha
    return digests


def differences(expected, actual):
    """(files whose text differs, files missing from the output, new files), each sorted."""
    differ = sorted(rel for rel in expected if rel in actual and actual[rel] != expected[rel])
    missing = sorted(rel for rel in expected if rel not in actual)
    new = sorted(rel for rel in actual if rel not in expected)
    return differ, missing, new


def report(expected, actual):
    """The text of a failed comparison, or None when the output matches the list."""
    differ, missing, new = differences(expected, actual)
    if not (differ or missing or new):
        return None
    lines = ["the generator's output does not match codegen/output.digest:"]
    for what, names in (("differs", differ), ("missing", missing), ("new", new)):
        lines += ["  %s: %s" % (what, rel) for rel in names]
    lines.append("if the change of api/, common/generic_tables.h or the generator is meant to change the output, "
                 "refresh the list with `%s` and commit it" % REFRESH)
    return "\n".join(lines)


def generate(api_dir, out_dir, python=sys.executable):
    """Runs the generator; (return code, stderr)."""
    proc = subprocess.run([python, os.path.join(HERE, "generate.py"), api_dir, out_dir],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    return proc.returncode, proc.stderr


def main(argv):
    if len(argv) != 1:
        sys.stderr.write("usage: %s (no arguments: rewrites codegen/output.digest)\n" % REFRESH)
        return 2
    tmp = tempfile.mkdtemp(prefix="tarvex-digest-")
    try:
        rc, err = generate(os.path.join(ROOT, "api"), tmp)
        if rc != 0:
            sys.stderr.write(err)
            return rc
        with open(DIGEST_FILE, "w") as f:
            f.write(format_digests(tree_digests(tmp)))
    finally:
        shutil.rmtree(tmp)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
