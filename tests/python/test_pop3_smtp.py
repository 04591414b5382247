"""The POP3 and SMTP clients with their data types and fluent requests, and the
common.delegate and exceptions namespaces: enumerations, overload routing of
constructors and methods, enumeration properties, the recipient exceptions, the
static ExceptionManager and handle balance, driven through the reference managed
side; its call log is the oracle."""
import enum
import gc
import io
import unittest

import tarvex.email as email
import tarvex.email.clients as clients
import tarvex.email.clients.pop3 as pop3
import tarvex.email.clients.smtp as smtp
import tarvex.email.common.delegate as delegate
import tarvex.email.exceptions as exceptions
from oracle import Oracle, binding_text, oid
import support
from support import missing_entries_child
from support import generic_answers_for  # noqa: E402


SO = clients.SecurityOptions
P3A = pop3.Pop3KnownAuthenticationType
SMA = smtp.SmtpKnownAuthenticationType
FLAG = getattr(enum, "IntFlag", enum.IntEnum)
AUTH_NAMES = ["NONE", "LOGIN", "OAUTH2", "NTLM", "PLAIN", "GSSAPI", "CRAM_MD5", "EXTERNAL", "KERBEROS_V4", "ANONYMOUS",
              "DIGEST_MD5", "GSSSPNEGO", "OTP_MD4", "OTP_MD5", "OTP_SHA1", "SKEY", "PASS_DSS_SHA_3_DES_1", "SCRAM_SHA1",
              "SCRAM_SHA_1_PLUS", "SCRAM_SHA224", "SCRAM_SHA_224_PLUS", "SCRAM_SHA256", "SCRAM_SHA_256_PLUS",
              "SCRAM_SHA384", "SCRAM_SHA_384_PLUS", "SCRAM_SHA512", "SCRAM_SHA_512_PLUS"]
AUTH = [(n, 0 if i == 0 else 1 << (i - 1)) for i, n in enumerate(AUTH_NAMES)]
STATUS = [("NOT_DEFINED", 0), ("GENERAL_FAILURE", -1), ("SYSTEM_STATUS", 211), ("HELP_MESSAGE", 214),
          ("SERVICE_READY", 220), ("SERVICE_CLOSING_TRANSMISSION_CHANNEL", 221), ("AUTHENTICATION_SUCCEEDED", 235),
          ("OK", 250), ("USER_NOT_LOCAL_WILL_FORWARD", 251), ("CANNOT_VERIFY_USER_WILL_ATTEMPT_DELIVERY", 252),
          ("BASE_64_RESPONSE", 334), ("START_MAIL_INPUT", 354), ("SERVICE_NOT_AVAILABLE", 421),
          ("PASSWORD_TRANSITION_NEEDED", 432), ("MAILBOX_BUSY", 450), ("LOCAL_ERROR_IN_PROCESSING", 451),
          ("INSUFFICIENT_STORAGE", 452), ("CLIENT_NOT_PERMITTED", 454), ("COMMAND_UNRECOGNIZED", 500),
          ("SYNTAX_ERROR", 501), ("COMMAND_NOT_IMPLEMENTED", 502), ("COMMAND_NOT_PERMITTED", 503),
          ("UNRECOGNIZED_AUTHENTICATION_TYPE", 504), ("AUTHENTICATION_REQUIRED", 530),
          ("AUTHENTICATION_MECHANISM_IS_TO_WEAK", 534), ("CREDENTIALS_INVALID", 535),
          ("ENCRYPTION_REQUIRED_REQUESTED_MECHANISM", 538), ("MAILBOX_UNAVAILABLE", 550),
          ("USER_NOT_LOCAL_TRY_ALTERNATE_PATH", 551), ("EXCEEDED_STORAGE_ALLOCATION", 552),
          ("MAILBOX_NAME_NOT_ALLOWED", 553), ("TRANSACTION_FAILED", 554)]
ENUMS = [
    (P3A, FLAG, AUTH + [("USER", 1 << 32), ("APOP", 1 << 33)]),
    (pop3.Pop3ListFields, FLAG, [("ID_ONLY", 0), ("MAIN", 1)]),
    (smtp.SmtpDeliveryMethod, enum.IntEnum,
     [("NETWORK", 0), ("SPECIFIED_PICKUP_DIRECTORY", 1), ("PICKUP_DIRECTORY_FROM_IIS", 2)]),
    (SMA, FLAG, AUTH),
    (smtp.SmtpStatusCode, FLAG, STATUS),
    (exceptions.FailureItem, enum.IntEnum,
     [("NONE", 0), ("FOLDER", 1), ("MESSAGE", 2), ("ATTACHMENT", 3), ("RECIPIENT", 4), ("PROPERTY", 5)]),
    (exceptions.FailureType, enum.IntEnum,
     [("REFERENCE_LOST", 0), ("DATA_CORRUPTED", 1), ("FILE_CORRUPTED", 2), ("FILE_HEADER_CORRUPTED", 3),
      ("UNKNOWN", 4)]),
]


def members(cls):
    # every declared name in order, aliases included (__members__ keeps them)
    return [(k, int(v.value)) for k, v in cls.__members__.items()]


class EnumerationTest(Oracle):
    def test_members_in_builder_order(self):
        for cls, base, expected in ENUMS:
            with self.subTest(cls=cls.__name__):
                self.assertTrue(issubclass(cls, base))
                self.assertEqual(members(cls), expected)
                self.assertIs(vars(cls)["_tarvex_clr_castable_obj"], Ellipsis)

    def test_values_and_lookups(self):
        self.assertEqual(smtp.SmtpStatusCode(250).name, "OK")
        self.assertEqual(smtp.SmtpStatusCode.GENERAL_FAILURE.value, -1)
        self.assertEqual(exceptions.FailureItem(3).name, "ATTACHMENT")
        self.assertFalse(pop3.Pop3ListFields.ID_ONLY)
        with self.assertRaises(ValueError):
            smtp.SmtpDeliveryMethod(3)

    def test_strong_reference_survives_the_module_attribute(self):
        code = ("import gc, tarvex.email as e\nfrom tarvex.email.clients import smtp\n"
                "x = e.SmtpException(smtp.SmtpStatusCode.OK)\ndel smtp.SmtpStatusCode\ngc.collect()\n"
                "print(type(x.status_code).__name__, int(x.status_code))\n")
        from support import run_python
        rc, out, err = run_python(code)
        self.assertEqual(rc, 0, err)
        self.assertEqual(out.split(), ["SmtpStatusCode", "250"])


@generic_answers_for
class Pop3ClientTest(Oracle):
    def test_constructor_routing(self):
        cases = [((), "ctor_000_Pop3Client"),
                 (("h",), 'ctor_001_Pop3Client "h"'),
                 (("h", SO.SSL_EXPLICIT), 'ctor_002_Pop3Client "h" 2'),
                 (("h", 995), 'ctor_003_Pop3Client "h" 995'),
                 (("h", 995, SO.AUTO), 'ctor_004_Pop3Client "h" 995 7'),
                 (("h", "u", "p"), 'ctor_005_Pop3Client "h" "u" "p"'),
                 (("h", "u", "p", SO.NONE), 'ctor_006_Pop3Client "h" "u" "p" 1'),
                 (("h", 995, "u", "p"), 'ctor_007_Pop3Client "h" 995 "u" "p"'),
                 (("h", 995, "u", None, SO.NONE), 'ctor_008_Pop3Client "h" 995 "u" null 1'),
                 (("h", 995, "u", "t", True, SO.SSL_IMPLICIT), 'ctor_009_Pop3Client "h" 995 "u" "t" true 4')]
        for args, line in cases:
            with self.subTest(args=args):
                self.ref.reset()
                c = pop3.Pop3Client(*args)
                self.assertCalls(line)
                self.assertIsInstance(c, clients.EmailClient)
        t = clients.TokenProvider.Google.get_instance("id", "secret", "refresh")
        self.ref.reset()
        pop3.Pop3Client("h", 995, "u", t, SO.AUTO)
        self.assertCalls('ctor_010_Pop3Client "h" 995 "u" {0:%s} 7' % oid(t))
        with self.assertRaises(TypeError) as cm:
            pop3.Pop3Client("h", 995, True)
        self.assertErrorList(cm, 11)

    def test_method_routing(self):
        c = pop3.Pop3Client()
        h = oid(c)
        cases = [("fetch_message", (7,), {}, "call_003_FetchMessage %s 7"),
                 ("fetch_message", ("u",), {}, 'call_002_FetchMessage %s "u"'),
                 ("fetch_message", (None,), {}, "call_002_FetchMessage %s null"),
                 ("commit_deletes", (), {}, "call_002_CommitDeletes %s"),
                 ("commit_deletes", (500,), {}, "call_000_CommitDeletes %s 500"),
                 ("commit_deletes", (None,), {}, "call_001_CommitDeletes %s {0:null}"),
                 ("get_mailbox_info", (True,), {}, "call_002_GetMailboxInfo %s true"),
                 ("get_mailbox_info", (None,), {}, "call_000_GetMailboxInfo %s {0:null}"),
                 ("get_mailbox_info", (), {}, "call_003_GetMailboxInfo %s"),
                 ("get_message_count", (True,), {}, "call_003_GetMessageCount %s true"),
                 ("list_messages", (), {}, "call_009_ListMessages %s"),
                 ("list_messages", (), {"fields": pop3.Pop3ListFields.MAIN}, "call_012_ListMessages %s 1"),
                 ("list_messages", (True,), {}, "call_010_ListMessages %s true"),
                 ("list_messages", (None,), {}, "call_000_ListMessages %s generic{0}"),
                 ("list_messages", ([1, 2],), {}, "call_000_ListMessages %s generic{2}"),
                 ("list_messages", (), {"sequence_number_lst": [1]}, "call_001_ListMessages %s generic{2}"),
                 ("list_messages", (), {"query": None}, "call_011_ListMessages %s null"),
                 ("fetch_messages", (["a"],), {}, "call_000_FetchMessages %s generic{2}"),
                 ("fetch_messages", (), {"uids": ["a"]}, "call_001_FetchMessages %s generic{2}"),
                 ("save_message", ("u", "f.eml"), {}, 'call_005_SaveMessage %s "u" "f.eml"'),
                 ("save_message", ("u", io.BytesIO()), {}, 'call_004_SaveMessage %s "u" stream{2}'),
                 ("save_message", (3, io.BytesIO()), {}, "call_006_SaveMessage %s 3 stream{2}"),
                 ("load_message_info_list", ([],), {}, "call_000_LoadMessageInfoList %s generic{2}")]
        for name, args, kwargs, line in cases:
            with self.subTest(method=name, args=args, kwargs=kwargs):
                self.ref.reset()
                self.neutral(line.split(" ", 1)[0])
                getattr(c, name)(*args, **kwargs)
                self.assertEqual(self.ref.calls()[0], line % h)
        for name, args, count in (("list_messages", (1,), 14), ("get_message_info", (object(),), 8)):
            with self.subTest(refused=name):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    getattr(c, name)(*args)
                self.assertErrorList(cm, count)
                self.assertNoCalls()

    def test_close_transaction_overloads_by_keyword(self):
        # the two methods number their close_transaction forms differently
        c = pop3.Pop3Client()
        h = oid(c)
        cases = [("get_message_count", (), {"close_transaction": True}, "call_003_GetMessageCount %s true"),
                 ("get_message_count", (False,), {}, "call_003_GetMessageCount %s false"),
                 ("get_message_count", (), {}, "call_002_GetMessageCount %s"),
                 ("get_message_count", (None,), {}, "call_000_GetMessageCount %s {0:null}"),
                 ("get_message_count", (None, True), {}, "call_001_GetMessageCount %s {0:null} true"),
                 ("get_mailbox_info", (), {"close_transaction": False}, "call_002_GetMailboxInfo %s false"),
                 ("get_mailbox_info", (None,), {"close_transaction": True}, "call_001_GetMailboxInfo %s {0:null} true")]
        for name, args, kwargs, line in cases:
            with self.subTest(method=name, args=args, kwargs=kwargs):
                self.ref.reset()
                self.neutral(line.split(" ", 1)[0])
                getattr(c, name)(*args, **kwargs)
                self.assertEqual(self.ref.calls()[-1], line % h)
        for name, count in (("get_message_count", 4), ("get_mailbox_info", 4)):
            with self.subTest(refused=name):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    getattr(c, name)(close_transaction=1)
                self.assertErrorList(cm, count)
                self.assertNoCalls()

    def test_results_keep_their_declared_types(self):
        user = support.new_user()
        smtp.SmtpClient("mail.example.com").send(email.MailMessage("a@example.com", user, "s", "b"))
        c = pop3.Pop3Client("mail.example.com", 995, user, "p")
        self.assertIs(type(c.get_mailbox_info()), pop3.Pop3MailboxInfo)
        self.assertIs(type(c.list_messages()), pop3.Pop3MessageInfoCollection)
        self.assertIs(type(c.validate_credentials()), bool)
        self.assertIs(type(c.fetch_message(1)), email.MailMessage)

    def test_authentication_is_sixty_four_bit(self):
        c = pop3.Pop3Client()
        self.ref.reset()
        c.allowed_authentication = P3A.USER | P3A.APOP
        self.assertCalls("set_AllowedAuthentication %s 12884901888" % oid(c))
        self.assertIsInstance(c.allowed_authentication, P3A)
        for bad in (1, None):
            with self.subTest(bad=bad):
                with self.assertRaises(TypeError) as cm:
                    c.allowed_authentication = bad
                self.assertEqual(str(cm.exception),
                                 "can't build Pop3KnownAuthenticationType value from '%s'" % type(bad).__name__)

    def test_data_types(self):
        self.ref.reset()
        info = pop3.Pop3MailboxInfo(3, 10 ** 12)
        info.occupied_size
        self.assertCalls("ctor_000_Pop3MailboxInfo 3 1000000000000", "get_OccupiedSize %s" % oid(info))
        with self.assertRaises(TypeError) as cm:
            pop3.Pop3MailboxInfo(3)
        self.assertParserError(cm)
        col = pop3.Pop3MessageInfoCollection()
        self.assertEqual(col.length, 0)
        h = oid(col)
        self.ref.reset()
        col.get_message("u")
        col.get_message(4)
        self.assertCalls('call_000_GetMessage %s "u"' % h, "call_001_GetMessage %s 4" % h)
        with self.assertRaises(TypeError) as cm:
            1 in col
        self.assertEqual(str(cm.exception), "can't build Pop3MessageInfo value from 'int'")
        with self.assertRaises(TypeError) as cm:
            pop3.Pop3Client().get_message_info("u", 1)
        self.assertErrorList(cm, 8)

    def test_models_chain(self):
        m = pop3.models.Pop3SaveMessage.create()
        self.neutral("call_000_SetFileName")
        nxt = m.set_sequence_number(1).set_file_name("f")
        self.assertIs(type(nxt), pop3.models.Pop3SaveMessage)
        self.assertIsNot(nxt, m)
        lm = pop3.models.Pop3LoadMessageInfoList.create()
        h = oid(lm)
        self.ref.reset()
        lm.add_sequence_numbers([1, 2])
        lm.add_message_info(None)
        self.assertCalls("call_000_AddSequenceNumbers %s generic{2}" % h, "call_000_AddMessageInfo %s null" % h)
        for cls in (pop3.Pop3MessageInfo, pop3.models.Pop3SaveMessage, pop3.IAsyncPop3Client):
            with self.subTest(cls=cls.__name__):
                with self.assertRaises(TypeError) as cm:
                    cls()
                self.assertEqual(str(cm.exception), "type has no available constructor")


@generic_answers_for
class SmtpClientTest(Oracle):
    def test_constructor_routing(self):
        # every constructor by position and by its keywords: the kinds alone pick the overload
        t = clients.TokenProvider.Google.get_instance("id", "secret", "refresh")
        values = {"host": ("h", '"h"'), "port": (25, "25"), "username": ("u", '"u"'), "password": ("p", '"p"'),
                  "auth_info": ("t", '"t"'), "use_o_auth": (True, "true"),
                  "security_options": (SO.SSL_EXPLICIT, "2"), "token_provider": (t, "{0:%s}" % oid(t))}
        rows = [(0, ()), (1, ("host",)), (2, ("host", "security_options")), (3, ("host", "port")),
                (4, ("host", "port", "security_options")), (5, ("host", "username", "password")),
                (6, ("host", "username", "password", "security_options")),
                (7, ("host", "port", "username", "password")),
                (8, ("host", "port", "username", "password", "security_options")),
                (9, ("host", "username", "auth_info", "use_o_auth")),
                (10, ("host", "username", "auth_info", "use_o_auth", "security_options")),
                (11, ("host", "port", "username", "auth_info", "use_o_auth")),
                (12, ("host", "port", "username", "auth_info", "use_o_auth", "security_options")),
                (13, ("host", "username", "token_provider")),
                (14, ("host", "username", "token_provider", "security_options")),
                (15, ("host", "port", "username", "token_provider")),
                (16, ("host", "port", "username", "token_provider", "security_options"))]
        for number, keywords in rows:
            line = " ".join(["ctor_%03d_SmtpClient" % number] + [values[k][1] for k in keywords])
            for form in ("positional", "keywords"):
                with self.subTest(constructor=number, form=form):
                    self.ref.reset()
                    if form == "positional":
                        c = smtp.SmtpClient(*[values[k][0] for k in keywords])
                    else:
                        c = smtp.SmtpClient(**{k: values[k][0] for k in reversed(keywords)})
                    self.assertCalls(line)
                    self.assertIs(type(c), smtp.SmtpClient)
        self.ref.reset()
        for args in (("h", "u", "t", 1), ("h", 25, True)):  # use_o_auth takes only a bool
            with self.subTest(args=args), self.assertRaises(TypeError) as cm:
                smtp.SmtpClient(*args)
            self.assertErrorList(cm, 17)
        self.assertNoCalls()

    def test_send_dispatch(self):
        c = smtp.SmtpClient()
        h = oid(c)
        m1, m2 = email.MailMessage(), email.MailMessage()
        coll = email.MailMessageCollection() if hasattr(email, "MailMessageCollection") else None
        cases = [((m1,), "call_001_Send %s #%s" % (h, oid(m1)[1:])),
                 ((None,), "call_001_Send %s null" % h),
                 (([m1, m2],), "call_002_Send %s generic{2}" % h),
                 (((m1, m2),), "call_002_Send %s generic{3}" % h),
                 (("abc",), "call_002_Send %s generic{3}" % h),
                 (((x for x in [m1]),), "call_004_Send %s generic{2}" % h),
                 (({m1},), "call_004_Send %s generic{2}" % h),
                 (("f", "t", "s", "b"), 'call_000_Send %s "f" "t" "s" "b"' % h),
                 ((None, "f", "t", "s", "b"), 'call_005_Send %s {0:null} "f" "t" "s" "b"' % h)]
        if coll is not None:
            cases.append(((coll,), "call_003_Send %s %s" % (h, oid(coll))))
        for args, line in cases:
            with self.subTest(args=args):
                self.ref.reset()
                self.neutral(line.split(" ", 1)[0])
                c.send(*args)
                self.assertEqual(self.ref.calls()[-1], line)
        with self.assertRaises(TypeError) as cm:
            c.send(5)
        self.assertErrorList(cm, 10)

    def test_forward_and_small_methods(self):
        c = smtp.SmtpClient()
        h = oid(c)
        m = email.MailMessage()
        rc = email.MailAddressCollection()
        with open(__file__, "rb") as f:
            cases = [(("s", "r", m), 'call_002_Forward %s "s" "r" %s' % (h, oid(m))),
                     (("s", rc, m), 'call_003_Forward %s "s" %s %s' % (h, oid(rc), oid(m))),
                     (("s", rc, f), 'call_005_Forward %s "s" %s stream{2}' % (h, oid(rc)))]
            for args, line in cases:
                with self.subTest(args=args):
                    self.ref.reset()
                    self.neutral(line.split(" ", 1)[0])
                    c.forward(*args)
                    self.assertEqual(self.ref.calls()[-1], line)
            with self.assertRaises(TypeError):
                c.forward("s", "r", f)
        self.ref.reset()
        c.noop()
        c.noop(None)
        self.assertCalls("call_001_Noop %s" % h, "call_000_Noop %s {0:null}" % h)
        self.assertIs(type(c.validate_credentials()), bool)

    def test_properties(self):
        c = smtp.SmtpClient("h", 25)
        c.delivery_method = smtp.SmtpDeliveryMethod.NETWORK
        self.ref.reset()
        c.allowed_authentication = SMA.LOGIN | SMA.PLAIN
        c.hello_message = None
        self.assertCalls("set_AllowedAuthentication %s 9" % oid(c), "set_HelloMessage %s null" % oid(c))
        self.assertIsInstance(c.allowed_authentication, SMA)
        self.assertIsInstance(c.delivery_method, smtp.SmtpDeliveryMethod)
        for prop, bad, msg in (("delivery_method", 0, "can't build SmtpDeliveryMethod value from 'int'"),
                               ("allowed_authentication", None,
                                "can't build SmtpKnownAuthenticationType value from 'NoneType'")):
            with self.subTest(prop=prop):
                with self.assertRaises(TypeError) as cm:
                    setattr(c, prop, bad)
                self.assertEqual(str(cm.exception), msg)
        with self.assertRaises(TypeError):
            c.use_tnef = 1
        self.assertFalse(isinstance(c, smtp.IMailTransferAgent))
        self.assertEqual(vars(smtp.SmtpClient)["_implicit_interfaces"],
                         {smtp.IMailTransferAgent, smtp.IAsyncSmtpClient, email._glimmex._interop._IDisposableWrapper})

    def test_recipient_exceptions(self):
        e = smtp.SmtpFailedRecipientException(smtp.SmtpStatusCode.MAILBOX_UNAVAILABLE, "r@x")
        self.assertEqual(self.ref.calls()[-1], 'ctor_002_SmtpFailedRecipientException 550 "r@x"')
        self.assertIsInstance(e, email.SmtpException)
        with self.assertRaises(TypeError) as cm:
            smtp.SmtpFailedRecipientException(550, "r@x")
        self.assertErrorList(cm, 4)
        self.ref.reset()
        smtp.SmtpFailedRecipientsException("m", [e, e])
        self.assertCalls('ctor_002_SmtpFailedRecipientsException "m" generic{2}')
        with self.assertRaises(TypeError):
            raise e
        self.assertIsInstance(smtp.SmtpFailedRecipientsException(), email.SmtpException)

    def test_root_smtp_exception_takes_and_gives_members(self):
        x = email.SmtpException(smtp.SmtpStatusCode.OK)
        self.assertEqual(self.ref.calls()[-1], "ctor_000_SmtpException 250")
        x.status_code = smtp.SmtpStatusCode.GENERAL_FAILURE
        self.assertEqual(self.ref.calls()[-1], "set_StatusCode %s -1" % oid(x))
        self.assertIsInstance(x.status_code, smtp.SmtpStatusCode)

    def test_root_smtp_exception_status_overloads(self):
        st = smtp.SmtpStatusCode
        cases = [((st.OK,), {}, "ctor_000_SmtpException 250"),
                 ((), {"status_code": st.GENERAL_FAILURE}, "ctor_000_SmtpException -1"),
                 ((st.MAILBOX_UNAVAILABLE, "gone"), {}, 'ctor_001_SmtpException 550 "gone"'),
                 ((st.GENERAL_FAILURE,), {"message": None}, "ctor_001_SmtpException -1 null"),
                 ((), {"status_code": st.NOT_DEFINED, "message": "m"}, 'ctor_001_SmtpException 0 "m"')]
        for args, kwargs, line in cases:
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                x = email.SmtpException(*args, **kwargs)
                self.assertCalls(line)
                self.assertIs(type(x), email.SmtpException)
        with self.assertRaises(TypeError) as cm:
            email.SmtpException(250, "m")
        self.assertEqual(self.assertErrorList(cm, 6)[1], "can't build SmtpStatusCode value from 'int'")
        with self.assertRaises(TypeError) as cm:
            email.SmtpException(smtp.SmtpDeliveryMethod.NETWORK, "m")
        self.assertEqual(self.assertErrorList(cm, 6)[1], "can't build SmtpStatusCode value from 'SmtpDeliveryMethod'")

    def test_root_smtp_exception_status_reads_members(self):
        x = email.SmtpException(smtp.SmtpStatusCode.OK)
        for value, name in ((554, "TRANSACTION_FAILED"), (-1, "GENERAL_FAILURE"), (0, "NOT_DEFINED"), (250, "OK")):
            with self.subTest(value=value):
                self.ref.reset()
                x.status_code = smtp.SmtpStatusCode[name]
                got = x.status_code
                self.assertCalls("set_StatusCode %s %d" % (oid(x), value), "get_StatusCode %s" % oid(x))
                self.assertIs(type(got), smtp.SmtpStatusCode)
                self.assertEqual((got.name, got.value), (name, value))
        sub = smtp.SmtpFailedRecipientException(smtp.SmtpStatusCode.MAILBOX_BUSY, "r@x")
        self.ref.reset()
        sub.status_code = smtp.SmtpStatusCode.SYNTAX_ERROR
        self.assertCalls("set_StatusCode %s 501" % oid(sub))
        for bad in (501, None, "OK"):
            with self.subTest(bad=bad), self.assertRaises(TypeError) as cm:
                x.status_code = bad
            self.assertEqual(str(cm.exception), "can't build SmtpStatusCode value from '%s'" % type(bad).__name__)

    def test_models(self):
        s = smtp.models.SmtpSend.create()
        nxt = s.add_message("f", "t", "s", "b").set_connection(None)
        self.assertIs(type(nxt), smtp.models.SmtpSend)
        f = smtp.models.SmtpForward.create()
        h = oid(f)
        self.ref.reset()
        f.add_recipients(["a", "b"])
        f.add_recipient(None)
        with open(__file__, "rb") as fh:
            self.neutral("call_001_SetMessage")
            f.set_message(fh)
        self.assertCalls("call_001_AddRecipients %s generic{2}" % h, "call_000_AddRecipient %s null" % h,
                         "call_001_SetMessage %s stream{2}" % h)
        for cls in (smtp.models.SmtpSend, smtp.FailedMailMessageEventArgs):
            with self.subTest(cls=cls.__name__):
                with self.assertRaises(TypeError) as cm:
                    cls()
                self.assertEqual(str(cm.exception), "type has no available constructor")


@generic_answers_for
class RouteTest(Oracle):
    """Overloads and members reached by no other routing table: the whole call log of each."""

    def test_routes(self):
        p, s = pop3.Pop3Client(), smtp.SmtpClient()
        infos, m = pop3.Pop3MessageInfoCollection(), email.MailMessage()
        addresses, address = email.MailAddressCollection(), email.MailAddress("a@b")
        forward = smtp.models.SmtpForward.create()
        agent = smtp.IMailTransferAgent._cast_to(s).value
        self.assertIs(type(agent), smtp.IMailTransferAgent)
        P, S, I, F = oid(p), oid(s), oid(infos), oid(forward)
        cases = [
            # an enumerable of int, a connection, then the enumerable of message infos takes the collection
            (lambda: p.load_message_info_list(infos), pop3.Pop3MessageInfoCollection,
             ["btp_IsAssignable {0:%s}" % I] * 3 + ["call_002_LoadMessageInfoList %s generic{0:%s}" % (P, I)]),
            (lambda: p.load_message_info_list([1, 2]), pop3.Pop3MessageInfoCollection,
             ["call_000_LoadMessageInfoList %s generic{2}" % P]),
            (lambda: p.get_message_info("u"), pop3.Pop3MessageInfo, ['call_002_GetMessageInfo %s "u"' % P]),
            (lambda: p.get_message_info(7, pop3.Pop3ListFields.MAIN), pop3.Pop3MessageInfo,
             ["call_007_GetMessageInfo %s 7 1" % P]),
            (lambda: p.get_message_info(None, "u", pop3.Pop3ListFields.MAIN), pop3.Pop3MessageInfo,
             ['call_000_GetMessageInfo %s {0:null} "u" 1' % P]),
            (lambda: p.get_message_info(None, 7), pop3.Pop3MessageInfo,
             ["call_005_GetMessageInfo %s {0:null} 7" % P]),
            (lambda: s.send_to_queue([m]), type(None), ["call_000_SendToQueue %s generic{2}" % S]),
            (lambda: agent.send(m), type(None), ["call_000_Send %s %s" % (oid(agent), oid(m))]),
            (lambda: forward.add_recipients(addresses), smtp.models.SmtpForward,
             ["call_000_AddRecipients %s %s" % (F, oid(addresses))]),
            (lambda: forward.add_recipients(["a"]), smtp.models.SmtpForward,
             ["call_001_AddRecipients %s generic{2}" % F]),
            (lambda: forward.add_recipient(address), smtp.models.SmtpForward,
             ["call_001_AddRecipient %s %s" % (F, oid(address))]),
            (lambda: forward.add_recipient(None), smtp.models.SmtpForward, ["call_000_AddRecipient %s null" % F]),
        ]
        for call, result, lines in cases:
            with self.subTest(lines=lines):
                self.ref.reset()
                self.assertIs(type(call()), result)
                self.assertEqual(self.ref.calls(), lines)
        # a null stream reaches its overload (the reference side then refuses it)
        self.ref.reset()
        with self.assertRaises(RuntimeError):
            p.save_message(3, None)
        self.assertEqual(self.ref.calls(), ["call_006_SaveMessage %s 3 stream{0}" % P])
        self.ref.reset()
        args = smtp.MailMessageEventArgs(None)
        self.assertEqual(self.ref.calls(), ["ctor_000_MailMessageEventArgs null"])
        self.ref.reset()
        self.assertIs(type(args.message), email.MailMessage)
        self.assertEqual(self.ref.entries(), ["get_Message"])

    def test_interface_casts_of_the_clients(self):
        p = pop3.Pop3Client()
        for cls in (pop3.IAsyncPop3Client, smtp.IMailTransferAgent, smtp.IAsyncSmtpClient):
            with self.subTest(cls=cls.__name__):
                client = p if cls is pop3.IAsyncPop3Client else smtp.SmtpClient()
                self.ref.reset()
                self.assertIs(cls._is_assignable(client), True)
                self.assertEqual(self.ref.calls(), ["btp_IsAssignable {0:%s}" % oid(client)])
                self.ref.reset()
                r = cls._cast_to(client)
                self.assertEqual((r.status, type(r.value)), (1, cls))
                self.assertEqual(self.ref.calls(), ["btp_CastTo {0:%s}" % oid(client)])

    def test_result_types(self):
        result = smtp.SendMessagesResult()
        e = smtp.SmtpFailedRecipientsException("m", [smtp.SmtpFailedRecipientException()])
        cases = [(lambda: result.succeeded, "get_Succeeded", "_ListWrapper_B80952C0"),
                 (lambda: result.not_handled, "get_NotHandled", "_ListWrapper_B80952C0"),
                 (lambda: e.inner_exceptions, "get_InnerExceptions", "_ArrayWrapper_3F93F448")]
        for read, entry, name in cases:
            with self.subTest(entry=entry):
                self.ref.reset()
                self.assertEqual(type(read()).__name__, name)
                self.assertEqual(self.ref.entries(), [entry])


class ExceptionsNamespaceTest(Oracle):
    def test_exception_manager_is_static(self):
        em = exceptions.ExceptionManager
        self.assertStaticCastFamily(em, [None, 5, email.MailMessage()], "tarvex.email.exceptions.ExceptionManager")
        self.ref.reset()
        em.ignore_all
        em.ignore_all
        em.set_ignore_all(True)
        self.assertEntries("getsa_IgnoreAll", "getsa_IgnoreAll", "setsa_IgnoreAll")
        with self.assertRaises(TypeError) as cm:
            em.set_ignore_all(1)
        self.assertEqual(str(cm.exception), "can't build bool from 'int'")
        self.assertEqual(type(em.ignore_list).__name__, "_ListWrapper_CBE911FC")
        with self.assertRaises((TypeError, AttributeError)):
            em.ignore_all = True

    def test_exception_constructors(self):
        for cls in (exceptions.ObjectDisposedException, exceptions.OperationCanceledException):
            name = cls.__name__
            with self.subTest(cls=name):
                self.ref.reset()
                # a message is data no property keeps: the routing alone
                self.neutral("ctor_001_" + name, "ctor_001_" + name, "ctor_002_" + name)
                cls()
                cls("m")
                cls(message="m")
                cls("f {0}", [1])
                self.assertCalls("ctor_000_%s" % name, 'ctor_001_%s "m"' % name, 'ctor_001_%s "m"' % name,
                                 'ctor_002_%s "f {0}" generic{2}' % name)
                with self.assertRaises(TypeError) as cm:
                    cls(5)
                self.assertErrorList(cm, 3)

    def test_traversal_kind_and_item_callback(self):
        for cls in (exceptions.TraversalFailureKind, exceptions.TraversalTarvexException):
            with self.assertRaises(TypeError):
                cls()
        for item in (None, 5, "s"):
            with self.subTest(item=item):
                self.ref.reset()
                self.neutral("ctor_000_ItemCallbackArgs")  # an item is data no property keeps: the routing alone
                a = delegate.ItemCallbackArgs(item)
                self.assertEqual(self.ref.entries(), ["ctor_000_ItemCallbackArgs"])
                with self.assertRaises(RuntimeError) as cm:  # an object item is not kept: refused
                    a.item = item
                self.assertEqual(support.refusal("ItemCallbackArgs", "Item"), str(cm.exception))
                self.neutral("set_Item")
                a.item = item  # the routing alone


class BindingFailureTest(Oracle):
    def test_own_and_referenced_failures(self):
        base = ("VekNs_Tarvex.VekNs_Email.VekNs_Clients.VekCs_EmailCli_9BD3F3DE", "call_000_Noop")
        em = ("VekNs_Tarvex.VekNs_Email.VekNs_Exceptions.VekCs_Exceptio_EC110BB0", "getsa_IgnoreList")
        code = """
import json, tarvex.email.clients.pop3 as pop3, tarvex.email.clients.smtp as smtp, tarvex.email.exceptions as ex
out = {}
out["pop3"] = run(pop3.Pop3Client)
out["smtp"] = run(smtp.SmtpClient)
out["em"] = run(lambda: ex.ExceptionManager.ignore_all)
out["cast"] = [ex.ExceptionManager._cast_to(None).status]
print("OUT " + json.dumps(out))
"""
        results = missing_entries_child(code, [base, em])
        for case in ("pop3", "smtp"):
            with self.subTest(case=case):
                self.assertEqual(results[case], [["TypeError", "one or more refereced type is not initialized"],
                                                 ["TypeError", binding_text(*base)]])
        self.assertEqual(results["em"], [["TypeError", binding_text(*em)]])
        self.assertEqual(results["cast"], [0])


@generic_answers_for
class LeakTest(Oracle):
    def test_members_give_every_handle_back(self):
        user = support.new_user()
        smtp.SmtpClient("mail.example.com").send(email.MailMessage("a@example.com", user, "s", "b"))
        gc.collect()
        live = self.ref.counter("live")
        for _ in range(20):
            p = pop3.Pop3Client("mail.example.com", 995, user, "p")
            results = (p.get_mailbox_info(), p.list_messages([1]), p.fetch_message(1), p.fetch_messages([1]),
                       pop3.models.Pop3SaveMessage.create().set_unique_id("u"))
            s = smtp.SmtpClient()
            s.send([email.MailMessage()])
            e = smtp.SmtpFailedRecipientsException("m", [smtp.SmtpFailedRecipientException()])
            more = (e.inner_exceptions, smtp.SendMessagesResult().succeeded, exceptions.ExceptionManager.ignore_list,
                    smtp.models.SmtpForward.create().add_recipients(["a"]), exceptions.ObjectDisposedException("f", []))
            try:
                p.list_messages(1)
            except TypeError:
                pass
            del p, results, s, e, more
        gc.collect()
        self.assertEqual(self.ref.counter("live"), live)


if __name__ == "__main__":
    unittest.main()
