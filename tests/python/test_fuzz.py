"""A bounded fuzz run of the converters and the overload trial: random Python
values, hostile objects and imitations of wrappers go into every argument kind
of representative members of the root, calendar, personal-information, client,
imap model and MAPI message classes (constructors with overloads, setters of each kind,
static methods, methods, the cast family, item access) and into the list and
collection protocol of every kind of managed collection (keys at the int32 and
Py_ssize_t limits, random slices, hostile indexes and sequences, sources that
change while they are read, counts for repetition). The interpreter must
survive, and every refusal must be a clean TypeError, OverflowError,
ValueError, BufferError or the managed side's RuntimeError "Proxy error(...)";
the collections may also refuse with IndexError, with UnicodeDecodeError (a
lone surrogate read back), with MemoryError where a list of the requested size
is built, and with SystemError for a managed answer outside the protocol while
results are scripted.

The per-element callback record is called as managed code calls it: every slot
of random entries, over lists, hostile list subclasses, tuples, lying, raising,
shrinking and generating sequences, iterators that raise, non-iterators and
null, with items of every kind (wrappers of the element classes and of others,
the values above, hostile objects), int32 indexes and, for the changing and
searching slots, new handles of the element classes (of others, null, of an
item's object) or Python values. Its result code must be one of the slot's,
an error pending exactly when the code says so, the changes and searches of a
list must be those the same Python operations make, every record must describe
its item, and once the input is dropped the new objects must be back to their
counts and every handle given or held released exactly once. The record may
also refuse with IndexError, AttributeError (a list search given no list),
RecursionError (Python comparing two lists that hold themselves), SystemError
"null object reference" and "bad argument to internal function", and
RuntimeError "list changed during item conversion".

A process-wide static a target sets (STATICS) is put back after each of its
inputs, so what a later test reads does not depend on the seed.

Each run prints its seed ("test_fuzz: TARVEX_FUZZ_SEED=..."), drawn anew
unless TARVEX_FUZZ_SEED gives it, which replays that run; TARVEX_FUZZ_COUNT
sets the number of inputs (default 3000) and TARVEX_FUZZ_SECONDS the time limit
(default 10, none when a count is given), TARVEX_FUZZ_TRACE=1 prints every
input before it runs (the last line before a crash names the culprit).

The values and member targets are in fuzz_members.py, the collection draws in
fuzz_collections.py and the callback record's in fuzz_generic.py."""
import array
import ctypes
import datetime
import decimal
import enum
import faulthandler
import gc
import io
import operator
import os
import random
import re
import sys
import time
import unittest
import uuid

import _tarvex_probe as probe
import tarvex.email as email
import tarvex.email.calendar as cal
import tarvex.email.calendar.recurrences as rec
import tarvex.email.clients as clients
import tarvex.email.clients.deliveryservice as ds
import tarvex.email.clients.deliveryservice.mailgun as mailgun
import tarvex.email.clients.graph as graph
import tarvex.email.clients.pop3 as pop3
import tarvex.email.clients.smtp as smtp
import tarvex.email.bounce as bounce
import tarvex.email.exceptions as exceptions
import tarvex.email.common.delegate as delegate
import tarvex.email.clients.imap as imap
import tarvex.email.clients.imap.models as models
import tarvex.email.mapi as mapi
import tarvex.email.storage as storage
import tarvex.email.storage.mbox as mbox
import tarvex.email.storage.pst as pst
import tarvex.email.mime as mime
import tarvex.email.personalinfo as pi
import tarvex.email.personalinfo.vcard as vc
import tarvex.email.amp as amp
import tarvex.email.antispam as antispam
import tarvex.email.clients.activity as act
import tarvex.email.clients.google as google
from tarvex.email.tools import logging, search, verifications
import tarvex.pyquell as pyquell
from oracle import handle_of
from support import described_members, reference, touch
from tarvex.email._glimmex import _generic, _interop
from test_generic_callbacks import (CLASSES, ENTRIES, FULL_LIST, FULL_SEQ, LIST_SLOT, LISTS, SEQ_SLOT, SEQUENCES,
                                    STEP, TYPE_KEYS, calendar_day, python_class)
from fuzz_members import *  # noqa: F401,F403
from fuzz_collections import *  # noqa: F401,F403
from fuzz_generic import *  # noqa: F401,F403
from support import generic_answers  # noqa: E402

setUpModule, tearDownModule = generic_answers()


class FuzzTest(unittest.TestCase):
    def setUp(self):
        self.ref = reference()
        self.ref.reset()

    def tearDown(self):
        self.ref.reset()  # drops scripted raises not taken

    def classify(self, label, error, extra=(), scripted=False):
        """None for a clean refusal, else what is wrong with it. `extra`: the
        further exceptions the target may raise; `scripted`: managed results are
        scripted."""
        kind = type(error)
        if kind is Wrong:
            return error.args[0]
        if kind is IndexError and label in ("MailAddress[]", "MapiPropertyCollection[]",
                                            "MapiPropertyCollection[] =", "MapiRecipientCollection[]"):
            return None  # "list index out of range", or the interpreter's own index conversion
        if kind is MemoryError and kind in extra:
            return None  # a list of the requested size cannot be made, as Python's own list says
        if kind is SystemError and scripted:
            return None if SCRIPTED_FAILURE.search(str(error)) else "SystemError for a scripted answer"
        if kind is Hostile:
            return None  # the hostile object's own error, passed on
        if kind is NotImplementedError and str(error) == "multi-dimensional sub-views are not implemented":
            return None  # the interpreter's own refusal to iterate a 2-D memoryview that a member reads
        if kind is RuntimeError:
            return None if str(error).startswith("Proxy error(") else "RuntimeError that is not a managed error"
        if kind not in ALLOWED + tuple(extra):
            return "%s is not a clean refusal" % kind.__name__
        if kind is TypeError and error.args and isinstance(error.args[0], list):
            if not error.args[0] or not all(isinstance(x, str) for x in error.args[0]):
                return "TypeError list holds something other than messages"
        elif not error.args or not isinstance(error.args[0], str):
            return "%s without a message" % kind.__name__
        return None

    def test_random_arguments(self):
        seed = env_int("TARVEX_FUZZ_SEED", int.from_bytes(os.urandom(4), "big"))
        count = env_int("TARVEX_FUZZ_COUNT", 3000)
        seconds = env_int("TARVEX_FUZZ_SECONDS", 0 if os.environ.get("TARVEX_FUZZ_COUNT") else 10)
        trace = os.environ.get("TARVEX_FUZZ_TRACE") == "1"
        print("\ntest_fuzz: TARVEX_FUZZ_SEED=%d TARVEX_FUZZ_COUNT=%d TARVEX_FUZZ_SECONDS=%d"
              % (seed, count, seconds))
        sys.stdout.flush()
        had_faulthandler = faulthandler.is_enabled()
        faulthandler.enable()
        try:
            done, problems = self.run_inputs(random.Random(seed), count, seconds, trace)
        finally:
            if not had_faulthandler:
                faulthandler.disable()
        print("test_fuzz: %d inputs" % done)
        self.assertEqual(problems, [], "replay with TARVEX_FUZZ_SEED=%d TARVEX_FUZZ_COUNT=%d" % (seed, done))

    def test_described_members_take_their_shape_from_the_description(self):
        # no row of a described member carries a shape of its own, and the shapes are the
        # description's: every overload's keywords, one more argument than the longest takes
        table = targets(Fixtures())
        shapes = {}
        for row in table:
            try:
                shapes[row[0]] = described(row[0], row[1])[2:]
            except AssertionError:
                continue
            self.assertEqual(row[2:], shapes[row[0]], row[0])
        self.assertGreater(len(shapes), 150)
        self.assertEqual(shapes["MailMessage()"], (5, ("from_address", "to", "subject", "body")))
        self.assertEqual(shapes["Contact.load"], (3, ("file_path", "format", "stream")))
        self.assertEqual(shapes["ImapClient.create_folder"], (3, ("connection", "folder_name")))

    def test_repetition_counts_are_capped(self):
        """x * n, n * x and x *= n with every count of the table on every
        collection: the list a result could be sized from stays small, with
        the storage's own length and with the largest scripted length answer
        pending (a count of 2**31 on a length of 1 would be a 16 GB list)."""
        lists = Collections(self.ref)
        repeats = [t for t in collection_targets(lists) if t[0] in ("x * n", "n * x", "x *= n")]
        self.assertEqual(len(repeats), 3)
        self.addCleanup(self.ref.reset)
        for label, call, _, _, draw in repeats:
            for name in draw.names:
                for count_label, count in COUNTS:
                    for scripted in (False, True):
                        with self.subTest(target=label, collection=name, count=count_label, scripted=scripted):
                            self.ref.reset()
                            lists.tidy(None)
                            lists.scripted = scripted
                            if scripted:
                                self.ref.script("SqLength", "int", SCRIPTED_LENGTH_LIMIT)
                            x = lists.items[name]
                            try:
                                result = call(x, count())
                            except MemoryError:
                                # refused at once: the count is beyond what any list can hold
                                k = operator.index(count())
                                self.assertGreaterEqual(k, 2 ** 31 if label == "x *= n" else 2 ** 40)
                                continue
                            except Exception:
                                continue  # an element read the scripted length does not cover, a bad count
                            if label == "x *= n":  # repeated in the managed storage itself
                                self.assertLessEqual(lists.storage.count(x), PRODUCT_LIMIT)
                            else:
                                limit = SCRIPTED_PLACES_LIMIT if scripted else PRODUCT_LIMIT
                                self.assertLessEqual(len(result), limit)
        lists.scripted = False
        self.ref.reset()
        lists.check()

    def test_fixtures_made_again_past_the_object_limit(self):
        """A call that doubles a fixture's object graph (a message added to
        its own attachments) is the only target: the loop makes the fixtures
        again whenever the reference side's managed objects pass the limit, so
        they stay bounded and every handle is still given back."""
        ref = self.ref
        limit = 1000
        made = []  # the managed object count just after each making of the fixtures
        peak = [0]
        ceiling = ref.counter("objects") + 20 * limit  # without the bound, growth stops here

        ref.reset()
        self.addCleanup(ref.reset)
        Fixtures()
        first = ref.entries()[0]  # the first entry that making the fixtures calls

        def growing(f):
            made.append(ref.counter("objects"))

            def grow():
                if ref.counter("objects") < ceiling:
                    f.mapi_attachments.add("a", f.mapi_message)
                peak[0] = max(peak[0], ref.counter("objects"))
                ref.raise_next(first, "ArgumentException", "left over")  # as an unused scripted raise is
            return [("grow", grow, 0, ())]

        gc.collect()
        live = ref.counter("live")
        lists = Collections(ref)
        callbacks = GenericCallbacks(ref)
        done, problems, fixtures = self.loop(lists, callbacks, random.Random(1), 40, 0, False,
                                             object_limit=limit, table_of=growing)
        self.assertEqual((done, problems), (40, []))
        self.assertGreaterEqual(len(made), 4)  # one growth to past the limit takes about 8 inputs
        self.assertLess(peak[0], max(made) + 3 * limit)
        del fixtures, lists, callbacks
        gc.collect()
        self.assertEqual(ref.counter("live"), live)

    def test_statics_set_by_inputs_are_put_back(self):
        """Inputs that set a process-wide static (a lone surrogate among the values drawn)
        leave it as it was, after each input and after the run."""
        label, cls, name = STATICS[0]
        before = getattr(cls, name)
        found, set_to = [], []

        def setting(f):
            def set_it(*args):
                found.append(getattr(cls, name))  # what the input before left
                getattr(cls, "set_" + name)(*args)
                set_to.append(args[0])
            return [(label, set_it, 1, ())]
        lists = Collections(self.ref)
        callbacks = GenericCallbacks(self.ref)
        done, problems, fixtures = self.loop(lists, callbacks, random.Random(3), 300, 0, False,
                                             table_of=setting)
        self.assertEqual((done, problems), (300, []))
        self.assertEqual(getattr(cls, name), before)
        self.assertEqual(set(found), {before})
        # the draw did set a lone surrogate, and other values
        self.assertTrue(any(isinstance(v, str) and re.search("[\ud800-\udfff]", v) for v in set_to))
        self.assertGreater(len(set_to), 10)

    def run_inputs(self, rng, count, seconds, trace):
        gc.collect()
        live = self.ref.counter("live")
        lists = Collections(self.ref)
        callbacks = GenericCallbacks(self.ref)
        done, problems, fixtures = self.loop(lists, callbacks, rng, count, seconds, trace)
        self.ref.reset()
        # the objects the run used still work, and every handle is given back
        fixtures.message.subject = "after"
        self.assertEqual(fixtures.message.subject, "after")
        lists.check()
        del fixtures, lists, callbacks
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)
        return done, problems

    def loop(self, lists, callbacks, rng, count, seconds, trace, object_limit=FIXTURE_OBJECT_LIMIT,
             table_of=None):
        """Runs the inputs; gives (inputs run, problems, the fixtures in use at the end).
        table_of(fixtures), when given, makes the targets in place of the whole table."""
        def arm():
            fixtures = Fixtures()
            if table_of is None:
                table = targets(fixtures) + collection_targets(lists) + generic_targets(callbacks)
            else:
                table = table_of(fixtures)
            pool = int_values() + plain_values() + fixtures.values() + lists.values()
            lists.pool = callbacks.pool = pool
            return fixtures, table, pool, self.ref.counter("objects") + object_limit

        fixtures, table, pool, most_objects = arm()
        statics = dict((label, (cls, name, getattr(cls, name))) for label, cls, name in STATICS)
        scripted = False  # results scripted since the last reset
        entries = []  # entry names seen in the call log, for scripted managed failures
        accepted = {}  # (target, position) -> values a call was made with, so that half
        # of the picks go deeper than the first converter
        problems = []
        seen = set()
        deadline = time.time() + seconds if seconds else None
        done = 0
        while done < count and (deadline is None or time.time() < deadline):
            done += 1
            target = rng.choice(table)
            label, call, most, keywords = target[:4]
            draw = target[4] if len(target) > 4 else None
            if draw is not None:
                draw.prepare(rng)
                picks = draw.choose(rng)
            else:
                picks = []
                for position in range(rng.randint(0, most)):
                    known = accepted.get((label, position))
                    picks.append(rng.choice(known) if known and rng.random() < 0.5 else rng.choice(pool))
            named = {}
            if keywords and rng.random() < 0.3:
                for _ in range(rng.randint(1, 2)):
                    named[rng.choice(keywords + ("bogus",))] = rng.choice(pool)
            raise_entry = rng.choice(entries) if entries and rng.random() < 0.05 else None
            script = (rng.choice(entries),) + rng.choice(SCRIPTED_RESULTS) if entries and rng.random() < 0.1 else None
            if script:
                script = bounded_length(script)
            text = "#%d %s(%s)%s%s" % (done, label, ", ".join(p[0] for p in picks + [
                ("%s=%s" % (k, v[0]), None) for k, v in sorted(named.items())]),
                " raising in %s" % raise_entry if raise_entry else "",
                " with %s giving %s %r %r" % script if script else "")
            if trace:
                print(text)
                sys.stdout.flush()
            args = [factory() for _, factory in picks]
            kwargs = {k: factory() for k, (_, factory) in named.items()}
            if raise_entry:
                self.ref.raise_next(raise_entry, "ArgumentException", "scripted")
            if script:
                self.ref.script(*script)
                scripted = True
            lists.scripted = scripted
            try:
                call(*args, **kwargs)
                for position, pick in enumerate(picks if draw is None else ()):
                    known = accepted.setdefault((label, position), [])
                    if pick not in known:
                        known.append(pick)
            except Exception as e:
                why = self.classify(label, e, draw.extra if draw is not None else (), scripted)
                if why and (label, why) not in seen:
                    seen.add((label, why))
                    problems.append("%s: %s: %s: %s" % (text, why, type(e).__name__, str(e)[:200]))
                del e
            del args, kwargs
            if label in statics:
                put_back(*statics[label])
            CHANGING.clear()
            if self.ref.counter("objects") > most_objects:
                # the old fixtures (and the picks that name them) go before the new ones are made,
                # and no raise or result scripted for this input is left to fall on their making
                del fixtures, table, pool, picks, named, target, call, draw
                accepted.clear()
                lists.pool = callbacks.pool = []
                gc.collect()
                self.ref.reset()
                scripted = False
                fixtures, table, pool, most_objects = arm()
            if len(entries) < 200 and done % 50 == 0:
                entries = sorted(set(entries) | set(l.split(" ", 1)[0] for l in self.ref.calls()[-50:]))
                self.ref.reset()
                scripted = False
        return done, problems, fixtures


if __name__ == "__main__":
    unittest.main()
