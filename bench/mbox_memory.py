"""Peak memory of the MBOX roads on a large mbox: the readers read one message at a time and
mbox_to_pst converts one message at a time, so neither should hold the text whole; every message
of the mbox read into a list; and what one held message costs on each road it is loaded by.

    PYTHONPATH=$PWD/build/stage/py311 python3.11 bench/mbox_memory.py [--mb 100] [--keep DIR] [--case NAME ...]

Writes an mbox of about --mb MB (messages of 10 KB) in a temporary folder, then runs each case
in a child process of its own and prints its peak RSS (resource.getrusage, ru_maxrss) and the
growth over a child that only imports the module, with the call log on (the default) and off.
Standard library only; gates nothing."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

CHILD = r"""
import io, resource, sys
import tarvex.email.storage as storage
import tarvex.email.storage.mbox as mbox
case, path = sys.argv[1], sys.argv[2]
if case == "read by path":
    r = mbox.MboxrdStorageReader(path, None)
    n = 0
    while r.read_next_message() is not None:
        n += 1
elif case == "read from a file object":
    with open(path, "rb") as f:
        r = mbox.MboxrdStorageReader(f, None)
        n = 0
        while r.read_next_message() is not None:
            n += 1
        del r
elif case == "mbox_to_pst":
    storage.MailStorageConverter.mbox_to_pst(path, path + ".pst")
elif case == "read into a list":
    r = mbox.MboxrdStorageReader(path, None)
    held = []
    while True:
        m = r.read_next_message()
        if m is None:
            break
        held.append(m)
elif case.startswith("held: "):
    # one 10 kB message loaded HELD times and every copy kept: the RSS grown a message, in bytes
    import tarvex.email as email
    road = case[len("held: "):]
    eml = path + ".eml"
    with open(eml, "rb") as f:
        data = f.read()
    box = b"From a@example.com Mon Dec 28 10:00:00 2026\n" + data + b"\n"
    def rss():
        with open("/proc/self/status") as f:
            return int([l for l in f if l.startswith("VmRSS")][0].split()[1])
    load = {"by path": lambda: email.MailMessage.load(eml),
            "from io.BytesIO": lambda: email.MailMessage.load(io.BytesIO(data)),
            "from the MBOX reader": lambda: mbox.MboxrdStorageReader(io.BytesIO(box), None).read_next_message()}[road]
    load()
    before = rss()
    held = [load() for _ in range(HELD)]
    print((rss() - before) * 1024 // HELD)
    sys.exit(0)
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
""".replace("HELD", "2000")

CASES = ("import only", "read by path", "read from a file object", "mbox_to_pst", "read into a list")
HELD_ROADS = ("by path", "from io.BytesIO", "from the MBOX reader")


def write_message(path):
    """A 10 kB message as Python's email writes it: a text of 400 lines."""
    from email.message import EmailMessage
    m = EmailMessage()
    m["From"], m["To"], m["Subject"] = "Ann <ann@example.com>", "bob@example.com", "Hi"
    m.set_content("The figures are attached.\n" * 400)
    with open(path, "wb") as f:
        f.write(m.as_bytes())


def write_mbox(path, megabytes):
    line = "x" * 75 + "\n"
    body = line * (10 * 1024 // len(line))
    count = 0
    with open(path, "w") as f:
        while f.tell() < megabytes * 1000 * 1000:
            f.write("From sender%d@example.com Mon Dec 28 10:00:00 2026\nFrom: Sender <sender%d@example.com>\n"
                    "To: rcpt@example.com\nSubject: message %d\n\n%s\n" % (count, count, count, body))
            count += 1
    return count


def peak_kb(case, path, call_log):
    env = dict(os.environ, TARVEX_REF_CALL_LOG="1" if call_log else "0")
    out = subprocess.run([sys.executable, "-c", CHILD, case, path], env=env, check=True,
                         stdout=subprocess.PIPE, universal_newlines=True).stdout
    return int(out.split()[-1])


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--mb", type=int, default=100)
    p.add_argument("--keep", help="write the mbox and the PST here and keep them")
    p.add_argument("--case", action="append", help="only this case (a name of CASES, or 'held'); repeatable")
    args = p.parse_args()
    folder = args.keep or tempfile.mkdtemp(prefix="tarvex-mbox-")
    try:
        path = os.path.join(folder, "big.mbox")
        count = write_mbox(path, args.mb)
        print("mbox: %d messages, %.1f MB" % (count, os.path.getsize(path) / 1e6))
        print("%-26s %14s %14s %14s %14s" % ("case", "log on (MB)", "growth", "log off (MB)", "growth"))
        base = {log: peak_kb("import only", path, log) for log in (True, False)}
        for case in CASES:
            if args.case and case not in args.case and case != "import only":
                continue
            row = []
            for log in (True, False):
                kb = base[log] if case == "import only" else peak_kb(case, path, log)
                row += [kb / 1024.0, (kb - base[log]) / 1024.0]
            print("%-26s %14.1f %+14.1f %14.1f %+14.1f" % ((case,) + tuple(row)))
        pst = path + ".pst"
        if os.path.exists(pst):
            print("PST written: %.1f MB" % (os.path.getsize(pst) / 1e6))
        if args.case and "held" not in args.case:
            return
        write_message(path + ".eml")
        print("a %d-byte message loaded 2,000 times and every copy held (KB a message, call log off):" %
              os.path.getsize(path + ".eml"))
        for road in HELD_ROADS:
            print("  %-24s %8.1f" % (road, peak_kb("held: " + road, path, False) / 1024.0))
    finally:
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
