"""Balance of representative calls of tarvex.email: after a loop of calls and
gc.collect(), the reference counts of the arguments, the handles and objects
the reference managed side holds and the number of objects tracked by gc are
what they were before the loop. Every argument kind, result kind, overload
failure and managed exception of the root classes passes through here, with
representative members of the calendar, personal-information, client and MAPI
message namespaces (readers that keep a file object, enumerations of every
width, optional dates, fluent models, nested classes), and so does the list
and collection protocol of every kind of managed collection,
and every layout of the per-element callback record (items handed out, handles
taken over by the changing and searching slots, Object references consumed).

The calls are in leak_calls.py (the root classes and the collections) and
leak_namespaces.py (the namespaces and the callback record)."""
import datetime
import gc
import io
import sys
import unittest
import uuid

import _tarvex_probe as probe
import support
import tarvex.email as email
import tarvex.email.calendar as cal
import tarvex.email.calendar.recurrences as rec
import tarvex.email.clients as clients
import tarvex.email.clients.deliveryservice as ds
import tarvex.email.clients.deliveryservice.mailgun as mailgun
import tarvex.email.clients.imap as imap
import tarvex.email.clients.imap.models as models
import tarvex.email.mapi as mapi
import tarvex.email.mime as mime
import tarvex.email.personalinfo as pi
import tarvex.email.personalinfo.vcard as vc
import tarvex.email.amp as amp
import tarvex.email.antispam as antispam
import tarvex.email.clients.activity as act
import tarvex.email.clients.google as google
import tarvex.email.clients.graph as graph
import tarvex.email.clients.pop3 as pop3
import tarvex.email.clients.smtp as smtp
import tarvex.email.bounce as bounce
import tarvex.email.exceptions as exceptions
import tarvex.email.common.delegate as delegate
import tarvex.email.storage as storage
import tarvex.email.storage.mbox as mbox
import tarvex.email.storage.pst as pst
from tarvex.email.tools import logging, search, verifications
from oracle import handle_of
from support import reference, touch
from tarvex.email._glimmex import _generic
from test_generic_callbacks import (ENTRIES, LIST_SLOT, SEQ_SLOT, SEQUENCES, STEP, RaisingEq, generic, new_handle,
                                    pending, twin, wrapper)
from leak_calls import *  # noqa: F401,F403
from leak_namespaces import *  # noqa: F401,F403
from support import generic_answers  # noqa: E402

setUpModule, tearDownModule = generic_answers()


def frozen():
    """The objects gc.freeze moved out of the collector's passes (none before 3.7)."""
    return gc.get_freeze_count() if hasattr(gc, "get_freeze_count") else 0


class BalanceTest(unittest.TestCase):
    def setUp(self):
        self.ref = reference()
        self.ref.reset()

    def run_op(self, op, expected):
        try:
            op()
        except Exception as e:
            if expected is None or type(e) is not expected:
                raise
            del e
        else:
            if expected is not None:
                self.fail("no %s raised" % expected.__name__)

    def measure(self, a):
        """A tuple of ints (which the collector stops tracking, so that the
        first measurement is not among the objects the second one counts).
        The gc objects are all the objects the collector tracks, the frozen
        ones (gc.freeze) included."""
        gc.collect()
        gc.collect()
        return (self.ref.counter("live"), self.ref.counter("objects"), len(gc.get_objects()) + frozen()) + tuple(
            sys.getrefcount(value) for _, value in a.checked())

    def assertBalanced(self, table, make=Args):
        a = make()
        names = ["live handles", "managed objects", "gc objects"] + [name for name, _ in a.checked()]
        self.measure(a)  # the first measurement makes objects of its own
        # What lived before the calls (the modules, the arguments) is frozen out of the
        # collector's passes, which then look at what the calls made alone: a full pass
        # over the whole heap was most of this module's time. Freed frozen objects still
        # leave the count (gc.get_freeze_count).
        if hasattr(gc, "freeze"):
            gc.freeze()
            self.addCleanup(gc.unfreeze)
        for label, op, expected in table(a):
            with self.subTest(label):
                for _ in range(3):  # first-use creation, caches, warnings registries
                    self.run_op(op, expected)
                before = self.measure(a)
                for _ in range(ROUNDS):
                    self.run_op(op, expected)
                after = self.measure(a)
                changed = ["%s %d -> %d" % (n, b, c) for n, b, c in zip(names, before, after) if b != c]
                self.assertEqual(changed, [])
                self.assertEqual(self.ref.calls("FreeInstance"), [])  # releases are not member calls

    def test_argument_kinds(self):
        self.assertBalanced(arguments)

    def test_result_kinds(self):
        self.assertBalanced(results)

    def test_refusals_and_overload_failures(self):
        self.assertBalanced(refusals)

    def test_managed_exceptions(self):
        self.assertBalanced(lambda a: managed_exceptions(a, self.ref))

    def test_collections(self):
        self.assertBalanced(lambda a: collection_calls(a, self.ref), CollectionArgs)

    def test_collection_managed_exceptions(self):
        self.assertBalanced(lambda a: collection_raises(a, self.ref), CollectionArgs)

    def test_callback_record(self):
        self.assertBalanced(callback_calls, CallbackArgs)

    def test_namespace_members(self):
        self.assertBalanced(namespace_calls, NamespaceArgs)

    def test_namespace_refusals(self):
        self.assertBalanced(namespace_refusals, NamespaceArgs)

    def test_namespace_managed_exceptions(self):
        self.assertBalanced(lambda a: namespace_raises(a, self.ref), NamespaceArgs)

    def test_held_file_object_is_given_back(self):
        # A reader on the managed side may keep the file object; once its owner
        # is gone the reference it took is returned.
        stream = io.BytesIO(b"content")
        before = sys.getrefcount(stream)
        for _ in range(ROUNDS):
            a = email.Attachment(stream, "n")
            a.content_stream
            del a
        gc.collect()
        self.assertEqual(sys.getrefcount(stream), before)

    def test_singletons_keep_their_counts(self):
        # None, True and False cross as arguments and results on every call;
        # a missing or extra reference per call would move their counts by at
        # least the number of calls (interpreters with immortal objects see 0).
        a = Args()
        m = a.message
        n = 200

        def loop():
            for _ in range(n):
                m.subject = None
                m.subject
                m.is_body_html = True
                m.is_body_html
                m.is_draft = False
                m.is_draft
                m.from_address = None
                m.from_address
                m.save(a.out_stream)
                m.decrypt(None)
        loop()
        gc.collect()
        before = [sys.getrefcount(x) for x in (None, True, False)]
        loop()
        gc.collect()
        after = [sys.getrefcount(x) for x in (None, True, False)]
        for b, c in zip(before, after):
            self.assertLess(abs(c - b), n // 2, (before, after))


if __name__ == "__main__":
    unittest.main()
