"""Fuzzes the loaders of saved state with mutated own saves.

Seeds are the reference side's own saves of a MailMessage (a header, an attachment, two To
addresses), a MapiMessage with an attachment, a MapiCalendar, a MapiContact and a
PersonalStorage (3 folders, 3 messages). Each input is one seed with one or more mutations:
bit flips, a cut, a line duplicated, swapped, deleted or spliced from another seed, a number
made huge or negative, bad hex, object blocks reordered, garbage inserted, or the seed replaced
by a chain of objects (by object property or by list element) up to --max-depth deep. It goes
through MailMessage.load, MapiMessage.load or PersonalStorage.from_stream over a BytesIO (70 %
the seed's own road), 15 % of them through a reader that gives 1 to 300 bytes per readinto.

Every input must be refused with the one NotSupportedException text or load; a load is saved
again and compared with the input. Inputs run in a child process that the driver starts again
after a crash (the crash is counted with the input's number) and ends when an input runs past
--timeout seconds (a hang). Input k is made from (seed, k) alone, so --only K replays it.

    PYTHONPATH=$PWD/build/stage/py311 python3.11 bench/fuzz_loads.py --count 200000 --seed 1
    # the sanitizer build (after scripts/sanitize.sh, or TARVEX_SANITIZE=1 BUILD_DIR=build-asan
    # scripts/build.sh 3.11): the child gets the sanitizer runtime, as scripts/sanitize.sh runs it
    PYTHONPATH=$PWD/build-asan/stage/py311 python3.11 bench/fuzz_loads.py --count 50000 --asan

The last line is a JSON summary. Never run in CI."""
import argparse
import io
import json
import os
import random
import re
import select
import subprocess
import sys
import time

REFUSED = ("Proxy error(NotSupportedException): The reference managed side reads only data it saved "
           "itself; this data was not saved by it.")


# ---- the child: seeds, mutations, loads -------------------------------------------------------

def seeds():
    """[(name, road, bytes)] of the own saves the inputs start from."""
    import datetime
    import tarvex.email as email
    import tarvex.email.mapi as mapi
    import tarvex.email.storage.pst as pst

    def saved(obj, *args):
        b = io.BytesIO()
        obj.save(b, *args)
        return b.getvalue()
    m = email.MailMessage("Ann <a@x.org>", "b@x.org, c@x.org", "subject", "body")
    m.headers.add("X-Kept", "value")
    m.attachments.append(email.Attachment(io.BytesIO(b"attached data"), "a.bin"))
    mm = mapi.MapiMessage("a@x.org", "b@x.org", "subject", "body")
    mm.attachments.add("a.bin", b"attached data")
    start = datetime.datetime(2026, 1, 2, 3, 4, 5)
    calendar = mapi.MapiCalendar("room", "summary", "description", start, start + datetime.timedelta(hours=1))
    contact = mapi.MapiContact("Ann", "a@x.org", "Company")
    store_bytes = io.BytesIO()
    with pst.PersonalStorage.create(store_bytes, pst.FileFormatVersion.UNICODE) as s:
        for name in ("Inbox", "Sent", "Kept"):
            s.root_folder.add_sub_folder(name).add_message(mapi.MapiMessage("a@x.org", "b@x.org", name, "b"))
    return [("MailMessage", "mail", saved(m)), ("MapiMessage", "mapi", saved(mm)),
            ("MapiCalendar", "mapi", saved(calendar)), ("MapiContact", "mapi", saved(contact)),
            ("PersonalStorage", "store", store_bytes.getvalue())]


HUGE = [b"2147483648", b"4294967296", b"9223372036854775807", b"9223372036854775808",
        b"100000000000000000000000", b"-1"]


def chain(root_type, depth, link):
    out = [b"TarvexRefObject 2", b"object 0 " + root_type, b"o From 1", b"end"]
    for k in range(1, depth + 1):
        out.append(b"object %d Tarvex.Email.MailAddress" % k)
        if k < depth:
            out += [b"o Next %d" % (k + 1)] if link == "property" else [b"list", b"e o %d" % (k + 1)]
        out.append(b"end")
    return b"\n".join(out) + b"\n"


def blocks(lines):
    """The header line and the object blocks (lists of lines, each through its end)."""
    head, out, cur = lines[:1], [], []
    for line in lines[1:]:
        cur.append(line)
        if line == b"end":
            out.append(cur)
            cur = []
    if cur:
        out.append(cur)
    return head, out


def mutate(rng, data, others, max_depth):
    lines = data.split(b"\n")
    kind = rng.randrange(13)
    if kind == 0 and data:  # bit flips
        b = bytearray(data)
        for _ in range(rng.randint(1, 8)):
            i = rng.randrange(len(b))
            b[i] ^= 1 << rng.randrange(8)
        return bytes(b)
    if kind == 1:  # a cut
        return data[:rng.randrange(len(data) + 1)]
    if kind == 2 and len(lines) > 1:  # a line duplicated
        i = rng.randrange(len(lines))
        return b"\n".join(lines[:i + 1] + [lines[i]] + lines[i + 1:])
    if kind == 3 and len(lines) > 2:  # two lines swapped
        i, j = rng.randrange(len(lines)), rng.randrange(len(lines))
        lines[i], lines[j] = lines[j], lines[i]
        return b"\n".join(lines)
    if kind == 4 and len(lines) > 1:  # a line deleted
        del lines[rng.randrange(len(lines))]
        return b"\n".join(lines)
    if kind == 5:  # a number made huge
        spots = [m.span() for m in re.finditer(rb"(?<= )\d+", data)]
        if spots:
            a, z = rng.choice(spots)
            return data[:a] + rng.choice(HUGE) + data[z:]
    if kind == 6:  # a chain of objects in place of the seed
        depth = int(round(10 ** rng.uniform(2, max(2.0, __import__("math").log10(max_depth)))))
        root = lines[1].split(b" ", 2)[2] if len(lines) > 1 and lines[1].count(b" ") >= 2 else b"System.Object"
        return chain(root, depth, rng.choice(("property", "element")))
    if kind == 7 and lines:  # a line spliced from another seed
        other = rng.choice(others).split(b"\n")
        i = rng.randrange(len(lines))
        return b"\n".join(lines[:i] + [rng.choice(other)] + lines[i:])
    if kind == 8:  # bad hex or text escapes
        spots = [m.span() for m in re.finditer(rb"(?<= [ux])[0-9a-f]+", data)]
        if spots:
            a, z = rng.choice(spots)
            i = rng.randrange(a, z)
            return data[:i] + rng.choice([b"g", b"", b"0", b"G0", b"\xff"]) + data[i + 1:]
    if kind == 9:  # object blocks reordered
        head, bl = blocks(lines)
        if len(bl) > 1:
            rng.shuffle(bl)
            return b"\n".join(head + [l for b in bl for l in b])
    if kind == 10:  # garbage inserted
        i = rng.randrange(len(data) + 1)
        junk = bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 16)))
        return data[:i] + rng.choice([junk, b"\n", b"list\n", b"e o 0\n", b"o X 0\n", b"end\n", b"x x00\n"]) + data[i:]
    if kind == 11:  # a reference pointed elsewhere
        spots = [m.span(1) for m in re.finditer(rb"^(?:o \S+|e o) (\d+)", data, re.M)]
        if spots:
            a, z = rng.choice(spots)
            return data[:a] + str(rng.randrange(0, 40)).encode() + data[z:]
    return data + rng.choice([b"x", b"\n", b"end\n", b""])  # damaged at its end


class Trickle(io.RawIOBase):
    """A reader that gives 1 to 300 bytes per readinto."""

    def __init__(self, data, rng):
        self.data, self.at, self.rng = data, 0, rng

    def readable(self):
        return True

    def readinto(self, b):
        n = min(len(b), self.rng.randint(1, 300), len(self.data) - self.at)
        b[:n] = self.data[self.at:self.at + n]
        self.at += n
        return n


def make_input(seed, k, bank, max_depth):
    rng = random.Random(seed * 1000003 + k)
    name, road, data = rng.choice(bank)
    others = [d for _, _, d in bank]
    for _ in range(1 if rng.random() < 0.7 else rng.randint(2, 4)):
        data = mutate(rng, data, others, max_depth)
    if rng.random() >= 0.7:
        road = rng.choice(("mail", "mapi", "store"))
    stream = Trickle(data, rng) if rng.random() < 0.15 else io.BytesIO(data)
    return name, road, data, stream


def child(args):
    import resource
    import tarvex.email as email
    import tarvex.email.mapi as mapi
    import tarvex.email.storage.pst as pst
    loads = {"mail": email.MailMessage.load, "mapi": mapi.MapiMessage.load,
             "store": pst.PersonalStorage.from_stream}
    bank = seeds()
    out = sys.stdout
    k = args.start
    while k < args.count:
        out.write("at %d\n" % k)
        out.flush()
        name, road, data, stream = make_input(args.seed, k, bank, args.max_depth)
        t0 = time.time()
        try:
            obj = loads[road](stream)
        except RuntimeError as e:
            result = "refused" if str(e) == REFUSED else "other error"
            if result != "refused":
                out.write("other %d %s\n" % (k, str(e)[:160].replace("\n", " ")))
        except Exception as e:
            result = "other error"
            out.write("other %d %s: %s\n" % (k, type(e).__name__, str(e)[:160].replace("\n", " ")))
        else:
            b = io.BytesIO()
            if road == "store":
                obj.save_as(b, pst.FileFormat.PST)
            else:
                obj.save(b)
            result = "as saved" if b.getvalue() == data else "saved differently"
            del obj
        out.write("r %s\n" % result)
        spent = time.time() - t0
        if spent > 1:
            out.write("slow %d %.2f\n" % (k, spent))
        if args.only is not None:
            break
        k += 1
    out.write("done %d\n" % (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024))
    out.flush()


# ---- the driver ---------------------------------------------------------------------------------

def sanitizer_env():
    env = dict(os.environ)
    libs = [subprocess.check_output(["g++", "-print-file-name=" + lib]).decode().strip()
            for lib in ("libasan.so", "libubsan.so")]
    env["LD_PRELOAD"] = " ".join(libs + ([env["LD_PRELOAD"]] if env.get("LD_PRELOAD") else []))
    env["ASAN_OPTIONS"] = "detect_leaks=0:halt_on_error=1:abort_on_error=1:allocator_may_return_null=1"
    env["UBSAN_OPTIONS"] = "halt_on_error=1:print_stacktrace=1"
    env["PYTHONMALLOC"] = "malloc"
    return env


def drive(args):
    env = sanitizer_env() if args.asan else dict(os.environ)
    env.setdefault("TARVEX_REF_CALL_LOG", "0")
    log = open(args.log, "w") if args.log else open(os.devnull, "w")
    start = args.only if args.only is not None else 0
    count = start + 1 if args.only is not None else args.count
    crashes, hangs, slow, reports = [], [], [], 0
    totals, other, peak = {}, {}, 0
    t_start = time.time()
    while start < count:
        cmd = [sys.executable, os.path.abspath(__file__), "--child", "--seed", str(args.seed),
               "--count", str(count), "--start", str(start), "--max-depth", str(args.max_depth)]
        if args.only is not None:
            cmd += ["--only", str(args.only)]
        p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=log, env=env)
        current, last, buf, finished = start, time.time(), b"", False
        while True:
            ready, _, _ = select.select([p.stdout], [], [], 1.0)
            if ready:
                chunk = os.read(p.stdout.fileno(), 65536)
                if not chunk:
                    break
                buf += chunk
                *lines, buf = buf.split(b"\n")
                for line in lines:
                    word, _, rest = line.decode().partition(" ")
                    if word == "at":
                        current, last = int(rest), time.time()
                        if current % 10000 == 0 and current:
                            print("fuzz_loads: %d inputs, %.0f s" % (current, time.time() - t_start), flush=True)
                    elif word == "r":
                        totals[rest] = totals.get(rest, 0) + 1
                    elif word == "other":
                        number, _, text = rest.partition(" ")
                        other.setdefault(text, int(number))
                    elif word == "slow":
                        slow.append(rest)
                    elif word == "done":
                        peak = max(peak, int(rest))
                        finished = True
            elif time.time() - last > args.timeout:
                p.kill()
                hangs.append(current)
                break
        rc = p.wait()
        if finished and rc == 0:
            break
        if current not in hangs:
            crashes.append((current, rc))
        start = current + 1
    log.close()
    if args.log:
        with open(args.log, errors="replace") as f:
            text = f.read()
        reports = len(re.findall(r"ERROR: AddressSanitizer|runtime error:", text))
    print(json.dumps({"seed": args.seed, "inputs": count - (args.only or 0), "crashes": crashes, "hangs": hangs,
                      "sanitizer reports": reports, "slow inputs (> 1 s)": slow[:20], "results": totals,
                      "other errors": other, "peak RSS MB (children that ended)": peak,
                      "seconds": round(time.time() - t_start)}))
    return 1 if crashes or hangs or reports else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=10000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--max-depth", type=int, default=100000)
    ap.add_argument("--timeout", type=float, default=30.0, help="seconds one input may run")
    ap.add_argument("--only", type=int, help="replay input K alone")
    ap.add_argument("--asan", action="store_true", help="run the child with the sanitizer runtime")
    ap.add_argument("--log", help="the child's stderr (sanitizer reports are counted from it)")
    ap.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    ap.add_argument("--start", type=int, default=0, help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.child:
        child(args)
        return 0
    if args.asan and not args.log:
        args.log = "fuzz_loads.asan.log"
    return drive(args)


if __name__ == "__main__":
    sys.exit(main())
