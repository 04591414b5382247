"""Result widths of the entries the shared slots and cast families read: the
reference side is scripted to answer with values that only the declared width
reads correctly ("btp_IsAssignable" an int32 truth value, "GetHashOfObj" a
signed int32, "IsEqualsOfObj" one byte with undefined bits above it)."""
import unittest

import tarvex.email as email
import tarvex.email.mime as mime
from oracle import Oracle, oid
from support import touch

_generic = email._glimmex._generic
_interop = email._glimmex._interop


class IsAssignableWidthTest(Oracle):
    """0x100 has no bit in the low byte: a reader of one byte would see false."""

    TARGETS = (  # (target, the log token of the argument: handle or record)
        (email.MailMessage, "%s"),                        # class table
        (email.IMessage, "{0:%s}"),                       # interface table
        (email.MailPriority, "%s"),                       # enumeration table
        (_generic._ListWrapper_B80952C0, "%s"),           # generic list (class form)
        (_generic._ArrayWrapper_CBE911FC, "%s"),          # generic array (class form)
        (_generic._IListWrapper_B80952C0, "{0:%s}"),      # generic interface (record form)
        (_generic._IterableWrapper_B80952C0, "{0:%s}"),   # generic enumerable
        (_interop._ArrListWrapper, "{0:%s}"),             # runtime adapter
        (_interop._StreamWrapper, "{0:%s}"),              # stream table
    )

    def test_is_assignable_reads_an_int32(self):
        a = email.MailAddress("a@x")
        for target, token in self.TARGETS:
            for answer, expected in ((0x100, True), (0x80000000, True), (0, False)):
                with self.subTest(target=target.__name__, answer=hex(answer)):
                    self.ref.reset()
                    self.ref.script("btp_IsAssignable", "assignable", answer)
                    self.assertIs(target._is_assignable(a), expected)
                    self.assertCalls("btp_IsAssignable " + token % oid(a))

    def test_converters_read_an_int32(self):
        # class converter (a setter of a class-typed property)
        touch("f.txt")  # an attachment made from a file reads it
        at = email.Attachment("f.txt")
        cd = mime.ContentDisposition()
        self.ref.reset()
        self.ref.script("btp_IsAssignable", "assignable", 0x100)
        at.content_type = cd
        self.assertCalls("btp_IsAssignable %s" % oid(cd), "set_ContentType %s %s" % (oid(at), oid(cd)))
        # interface converter (a setter of an interface-typed property)
        m = email.MailMessage()
        im = email.IMessage._cast_as(m).value
        other = email.SignatureOptions()
        self.ref.reset()
        self.ref.script("btp_IsAssignable", "assignable", 0x100)
        im.from_address = other
        self.assertCalls("btp_IsAssignable {0:%s}" % oid(other),
                         "set_From %s {0:%s}" % (oid(m), oid(other)))

    def test_stream_converter_reads_an_int32(self):
        m = email.MailMessage()
        other = email.MailAddress("a@x")
        options = email.SaveOptions.default_eml
        self.ref.reset()
        self.ref.script("btp_IsAssignable", "assignable", 0x100)
        # Accepted as a managed stream: the reference side then refuses the object itself.
        with self.assertRaises(RuntimeError):
            m.save(other, options)
        self.assertCalls("btp_IsAssignable {0:%s}" % oid(other),
                         "call_002_Save %s stream{0} %s" % (oid(m), oid(options)))


class HashWidthTest(Oracle):
    def test_hash_is_a_sign_extended_int32(self):
        m = email.MailMessage()
        cases = ((-1, -2), (0x80000000, -0x80000000), (0xFFFFFFFE, -2), (0x7FFFFFFF, 0x7FFFFFFF),
                 (0x100000005, 5), (0, 0))
        for answer, expected in cases:
            with self.subTest(answer=hex(answer)):
                self.ref.script("GetHashOfObj", "int", answer)
                self.assertEqual(hash(m), expected)

    def test_a_pending_error_gives_minus_one_to_the_interpreter(self):
        m = email.MailMessage()
        self.ref.raise_next("GetHashOfObj", "InvalidOperationException", "no hash")
        with self.assertRaises(RuntimeError) as cm:
            hash(m)
        self.assertEqual(str(cm.exception), "Proxy error(InvalidOperationException): no hash")


class EqualityWidthTest(Oracle):
    """Only the low byte is the answer: 1 equal, 0 not, any other byte neither."""

    def test_only_the_low_byte_decides(self):
        a, b = email.MailMessage(), email.MailMessage()
        cases = (  # (32-bit value handed back, ==, !=)
            (1, True, False),
            (0, False, True),
            (0xFFFFFF00, False, True),   # "not equal" with every bit above the byte set
            (0x100, False, True),
            (0xFFFFFF01, True, False),
            (2, False, False),
        )
        for value, eq, ne in cases:
            with self.subTest(value=hex(value)):
                self.ref.reset()
                self.ref.script("IsEqualsOfObj", "int", value)
                self.assertIs(a == b, eq)
                self.ref.script("IsEqualsOfObj", "int", value)
                self.assertIs(a != b, ne)
                self.assertCalls(*["IsEqualsOfObj %s {0:%s}" % (oid(a), oid(b))] * 2)

    def test_unscripted_answers(self):
        a, b = email.MailMessage(), email.MailMessage()
        self.assertIs(a == b, False)
        self.assertIs(a != b, True)
        self.assertIs(a == a, True)
        self.assertIs(a == None, False)  # noqa: E711


if __name__ == "__main__":
    unittest.main()
