"""Deep object graphs in saved state: a chain of objects, by object property or
by list element, loads, saves back as it was read, copies and is let go on a
thread with a small stack, so that no walk over the graph and no teardown of
it nests one object in another.

TARVEX_SLOW_TESTS=1 also runs a chain of 1,000,000 objects on the main thread."""
import gc
import io
import os
import threading
import unittest

import tarvex.email as email
import tarvex.email.mapi as mapi
from oracle import Oracle
from support import scratch_dir

REFUSED = ("Proxy error(NotSupportedException): The reference managed side reads only data it saved "
           "itself; this data was not saved by it.")
SMALL_STACK = 512 << 10
# Far deeper than a teardown that nests one object in the next can go on SMALL_STACK.
DEPTH = 20000


def chain(root_type, depth, link):
    """Saved state whose root holds a chain of `depth` addresses, each holding the next by
    `link` ("property" or "element"), written as the reference side saves it."""
    lines = ["TarvexRefObject 2", "object 0 " + root_type, "o From 1", "end"]
    for k in range(1, depth + 1):
        lines.append("object %d Tarvex.Email.MailAddress" % k)
        if k < depth:
            lines += ["o Next %d" % (k + 1)] if link == "property" else ["list", "e o %d" % (k + 1)]
        lines.append("end")
    return ("\n".join(lines) + "\n").encode()


def saved(obj):
    """The object's saved state (a message's through the MSG options: its plain save is MIME)."""
    out = io.BytesIO()
    if isinstance(obj, email.MailMessage):
        obj.save(out, email.SaveOptions.default_msg)
    else:
        obj.save(out)
    return out.getvalue()


def on_small_stack(work):
    """Runs work() on a new thread with SMALL_STACK; its exception is raised here."""
    failure = []

    def run():
        try:
            work()
        except BaseException as e:
            failure.append(e)
    old = threading.stack_size(SMALL_STACK)
    try:
        t = threading.Thread(target=run)
        t.start()
        t.join()
    finally:
        threading.stack_size(old)
    if failure:
        raise failure[0]


class DeepChainTest(Oracle):
    def roads(self, data):
        """(label, load) pairs: a stream read in pieces as it is parsed, a file read whole."""
        path = os.path.join(scratch_dir(), "deep.state")
        with open(path, "wb") as f:
            f.write(data)
        return [
            ("MailMessage stream", lambda: email.MailMessage.load(io.BytesIO(data))),
            ("MailMessage path", lambda: email.MailMessage.load(path)),
        ]

    def test_a_deep_chain_loads_saves_back_and_is_let_go_on_a_small_stack(self):
        for link in ("property", "element"):
            data = chain("Tarvex.Email.MailMessage", DEPTH, link)
            for label, load in self.roads(data):
                with self.subTest(link=link, road=label):
                    gc.collect()
                    before = self.ref.counter("objects")
                    got = []

                    def work():
                        m = load()
                        got.append(saved(m) == data)
                        del m  # the whole chain dies here, on the small stack
                    on_small_stack(work)
                    self.assertEqual(got, [True])
                    gc.collect()
                    self.assertEqual(self.ref.counter("objects"), before)

    def test_a_deep_chain_is_copied_and_both_copies_let_go_on_a_small_stack(self):
        for link in ("property", "element"):
            with self.subTest(link=link):
                data = chain("Tarvex.Email.Mapi.MapiMessage", DEPTH, link)
                gc.collect()
                before = self.ref.counter("objects")
                got = []

                def work():
                    m = mapi.MapiMessage.load(io.BytesIO(data))
                    copy = m.clone()
                    del m
                    got.append(saved(copy) == data)
                    del copy
                on_small_stack(work)
                self.assertEqual(got, [True])
                gc.collect()
                self.assertEqual(self.ref.counter("objects"), before)

    def test_a_refused_deep_chain_leaves_no_object_on_a_small_stack(self):
        # cut before the last object's lines: every object made for the chain is let go
        data = chain("Tarvex.Email.MailMessage", DEPTH, "property")
        cut = data[:data.rindex(b"object ")]
        gc.collect()
        before = self.ref.counter("objects")
        refused = []

        def work():
            try:
                email.MailMessage.load(io.BytesIO(cut))
            except RuntimeError as e:
                refused.append(str(e))
        on_small_stack(work)
        self.assertEqual(refused, [REFUSED])
        gc.collect()
        self.assertEqual(self.ref.counter("objects"), before)

    @unittest.skipUnless(os.environ.get("TARVEX_SLOW_TESTS") == "1", "set TARVEX_SLOW_TESTS=1 to run")
    def test_a_chain_of_a_million_objects(self):
        data = chain("Tarvex.Email.MailMessage", 1000000, "property")
        gc.collect()
        before = self.ref.counter("objects")
        m = email.MailMessage.load(io.BytesIO(data))
        self.assertEqual(saved(m), data)
        del m
        gc.collect()
        self.assertEqual(self.ref.counter("objects"), before)


if __name__ == "__main__":
    unittest.main()
