"""The tools namespaces driven through the reference managed side: file format
detection and the response builders, search queries and comparison fields,
logging, the address validator's out list and the template engine. The call
log is the oracle for which entry ran and with what."""
import datetime
import io
import unittest

import tarvex.email as email
import tarvex.email.mapi as mapi
import tarvex.email.tools as tools
from tarvex.email.tools import logging, merging, search, verifications
from oracle import Oracle, binding_text, oid, ticks, type_name
import support
from support import missing_entries_child
from support import generic_answers_for  # noqa: E402


D = datetime.datetime(2024, 1, 2)
DT = "dt:%d" % ticks(D.date())
SEARCH = "Tarvex.Email.Tools.Search."


class ToolsModuleTest(unittest.TestCase):
    def test_attributes_in_build_order(self):
        own = [k for k in vars(tools) if not (k.startswith("__") and k.endswith("__"))]
        self.assertEqual(own, ["logging", "merging", "search", "verifications", "OriginalMessageAdditionMode",
                               "FileFormatUtil", "ForwardMessageBuilder", "ReplyMessageBuilder",
                               "ResponseMessageBuilder"])
        self.assertEqual((tools.__package__, tools.__path__), ("tarvex.email.tools", []))
        for m in (logging, merging, search, verifications):
            with self.subTest(module=m.__name__):
                self.assertEqual(m.__package__, "tarvex.email.tools")
                self.assertFalse(hasattr(m, "__path__"))

    def test_enumerations(self):
        cases = ((tools.OriginalMessageAdditionMode, [("NONE", 0), ("ATTACHMENT", 1), ("TEXTPART", 2)]),
                 (search.DateComparisonType, [("BY_DATE", 0), ("BY_DATE_TIME", 1)]),
                 (verifications.ValidationResponseCode,
                  [("VALIDATION_SUCCESS", 0), ("SYNTAX_VALIDATION_FAILED", -1), ("DOMAIN_VALIDATION_FAILED", -2),
                   ("MAIL_SERVER_VALIDATION_ERROR", -3)]),
                 (verifications.ValidationPolicy, [("SYNTAX_ONLY", 0), ("SYNTAX_AND_DOMAIN", 1)]),
                 (verifications.MessageValidationErrorType,
                  [("MESSAGE_STRUCTURE_ERROR", 0), ("EMAIL_ADDRESS_ERROR", 1), ("TRANSFER_ENCODING_ERROR", 2),
                   ("EMPTY_MESSAGE_CLASS_ERROR", 3), ("UNKNOWN_FORMAT", 4)]))
        for cls, members in cases:
            with self.subTest(enum=cls.__name__):
                self.assertEqual([(k, int(v)) for k, v in cls.__members__.items()], members)
                self.assertIs(vars(cls)["_tarvex_clr_castable_obj"], Ellipsis)

    def test_bases(self):
        cases = ((tools.ReplyMessageBuilder, tools.ResponseMessageBuilder),
                 (tools.ForwardMessageBuilder, tools.ResponseMessageBuilder),
                 (search.ComparisonField, search.QueryField),
                 (search.IntComparisonField, search.ComparisonField),
                 (logging.FileAppender, logging.Appender),
                 (logging.StandardFormatter, logging.Formatter),
                 (verifications.MailServerValidatingEventArgs, verifications.DomainValidatingEventArgs),
                 (verifications.DomainValidatingEventArgs, verifications.SyntaxValidatingEventArgs))
        for cls, base in cases:
            with self.subTest(cls=cls.__name__):
                self.assertIs(cls.__base__, base)


@generic_answers_for
class FileFormatAndBuildersTest(Oracle):
    def test_detect_file_format_routing(self):
        F = tools.FileFormatUtil
        for args, kwargs, entry in (((None,), {}, "call_000_DetectFileFormat"),
                                    ((io.BytesIO(b"x"),), {}, "call_000_DetectFileFormat"),
                                    (("a.eml",), {}, "call_001_DetectFileFormat"),
                                    ((), {"file_path": "a.eml"}, "call_001_DetectFileFormat")):
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                self.neutral(entry)
                F.detect_file_format(*args, **kwargs)
                self.assertEntries(entry)
        self.ref.reset()
        with self.assertRaises(TypeError) as cm:
            F.detect_file_format(5)
        self.assertErrorList(cm, 2)
        self.assertNoCalls()

    def test_builders(self):
        for cls in (tools.FileFormatUtil, tools.ResponseMessageBuilder):
            with self.assertRaises(TypeError) as cm:
                cls()
            self.assertEqual(str(cm.exception), "type has no available constructor")
        with self.assertRaises(TypeError):
            tools.ReplyMessageBuilder(1)
        r = tools.ReplyMessageBuilder()
        self.assertIsInstance(r, tools.ResponseMessageBuilder)
        self.ref.reset()
        r.addition_mode = tools.OriginalMessageAdditionMode.TEXTPART
        r.response_text = "thanks"
        r.reply_all = True
        self.assertCalls("set_AdditionMode %s 2" % oid(r), 'set_ResponseText %s "thanks"' % oid(r),
                         "set_ReplyAll %s true" % oid(r))
        for value in (1, None, 2.0):
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as cm:
                    r.addition_mode = value
                self.assertEqual(str(cm.exception),
                                 "can't build OriginalMessageAdditionMode value from '%s'" % type(value).__name__)
        with self.assertRaises(TypeError) as cm:
            r.reply_all = 1
        self.assertEqual(str(cm.exception), "can't build bool from 'int'")

    def test_build_response_overloads(self):
        r = tools.ForwardMessageBuilder()
        m = mapi.MapiMessage()
        self.ref.reset()
        self.assertIsInstance(r.build_response(None), email.MailMessage)
        self.assertIsInstance(r.build_response(msg=m), mapi.MapiMessage)
        self.assertIsInstance(r.build_response(email.MailMessage()), email.MailMessage)
        self.assertEqual([e for e in self.ref.entries() if "BuildResponse" in e],
                         ["call_000_BuildResponse", "call_001_BuildResponse", "call_000_BuildResponse"])


@generic_answers_for
class SearchTest(Oracle):
    def test_query_built_field_condition_either(self):
        b = search.MailQueryBuilder()
        subject, since = b.subject, b.internal_date
        self.assertIsInstance(subject, search.StringComparisonField)
        self.assertIsInstance(since, search.DateComparisonField)
        self.assertIsNot(b.subject, b.subject)
        self.ref.reset()
        q1 = subject.contains("report", True)
        q2 = since.since(D, search.DateComparisonType.BY_DATE)
        q3 = since.before(D)
        q = b.either(q1, q2)
        self.assertIsInstance(q, search.MailQuery)
        self.assertIsInstance(b.get_query(), search.MailQuery)
        self.assertCalls('call_001_Contains %s "report" true' % oid(subject),
                         "call_001_Since %s %s 0" % (oid(since), DT),
                         "call_000_Before %s %s" % (oid(since), DT),
                         "call_000_Or %s %s %s" % (oid(b), oid(q1), oid(q2)),
                         "call_000_GetQuery %s" % oid(b))
        self.assertIsInstance(q3, search.MailQuery)

    def test_mail_query_constructors_and_equals(self):
        with self.assertRaises(TypeError) as cm:
            search.MailQuery()
        self.assertErrorList(cm, 2)
        self.ref.reset()
        q = search.MailQuery("a", None)
        search.MailQuery(None)
        self.assertEqual(q.equals(None), False)
        self.assertEntries("ctor_001_MailQuery", "ctor_000_MailQuery", "call_000_Equals")
        with self.assertRaises(TypeError) as cm:
            q.equals("a")
        self.assertEqual(str(cm.exception), "can't build MailQuery value from 'str'")

    def field(self, cls):
        return self.retyped(SEARCH + cls.__name__, cls)

    def test_comparison_field_refusals(self):
        cases = (
            (search.IntComparisonField, "equals", (2 ** 31,), OverflowError, None),
            (search.IntComparisonField, "less", (-2 ** 31 - 1,), OverflowError, None),
            (search.IntComparisonField, "equals", (True,), TypeError, "integer argument expected, got 'bool'"),
            (search.BoolComparisonField, "equals", (1,), TypeError, "can't build bool from 'int'"),
            (search.DoubleComparisonField, "less", ("1",), TypeError, "numeric argument expected, got 'str'"),
            (search.LongComparisonField, "greater", (2 ** 63,), OverflowError, None),
        )
        for cls, name, args, exc, text in cases:
            with self.subTest(cls=cls.__name__, method=name, args=args):
                f = self.field(cls)
                with self.assertRaises(exc) as cm:
                    getattr(f, name)(*args)
                if text:
                    self.assertEqual(str(cm.exception), text)
                self.assertNoCalls()

    def test_comparison_field_overloads(self):
        cases = (
            (search.IntComparisonField, "greater_or_equal", (2 ** 31 - 1,), "call_000_GreaterOrEqual %s 2147483647"),
            (search.LongComparisonField, "equals", (2 ** 40,), "call_000_Equals %s 1099511627776"),
            (search.BinaryComparisonField, "equals", ("ab",), 'call_001_Equals %s "ab"'),
            (search.StringComparisonField, "not_contains", ("x",), 'call_000_NotContains %s "x"'),
            (search.StringComparisonField, "empty", (), "call_000_Empty %s"),
            (search.DateComparisonField, "on", (D, search.DateComparisonType.BY_DATE_TIME),
             "call_001_On %s " + DT + " 1"),
            (search.BoolComparisonField, "order_by", (False,), "call_000_OrderBy %s false"),
        )
        for cls, name, args, line in cases:
            with self.subTest(cls=cls.__name__, method=name):
                f = self.field(cls)
                getattr(f, name)(*args)
                self.assertCalls(line % oid(f))
        f = self.field(search.StringComparisonField)
        with self.assertRaises(TypeError) as cm:
            f.contains("x", 1)
        self.assertErrorList(cm, 2)
        f = self.field(search.DateComparisonField)
        with self.assertRaises(TypeError) as cm:
            f.since(D, 0)
        self.assertErrorList(cm, 2)
        self.assertNoCalls()


@generic_answers_for
class LoggingTest(Oracle):
    def test_logging_run(self):
        appender = logging.FileAppender("run.log", True)
        collection = logging.AppenderCollection()
        collection.append(appender)
        logger = logging.LoggerManager.create_logger("run", logging.LogLevel.DEBUG, [appender])
        self.assertIsInstance(logger, logging.Logger)
        logger.appenders = collection
        self.ref.reset()
        logger.write_line()
        logger.write_line(None)
        logger.write_line(5)
        logger.write("text")
        logger.write_if(True, 3)
        logger.write_if(message="m", condition=False)
        level = logging.LogLevel.WARNING
        logger.write_if(level, "w")
        logger.write_format("{0}", (1,))
        self.assertEqual(self.ref.entries(), [
            "call_000_WriteLine", "call_001_WriteLine", "call_002_WriteLine", "call_000_Write", "call_001_WriteIf",
            "call_000_WriteIf", "getsa_Warning", "call_002_WriteIf", "call_000_WriteFormat"])
        with self.assertRaises(TypeError) as cm:
            logger.write_if(1, "m")
        errors = self.assertErrorList(cm, 3)
        self.assertEqual(errors[2], "can't build LogLevel value from 'int'")
        with self.assertRaises(TypeError) as cm:
            logger.appenders = 5
        self.assertEqual(str(cm.exception), "can't build AppenderCollection value from 'int'")
        with self.assertRaises(TypeError) as cm:
            collection.add(5)
        self.assertEqual(str(cm.exception), "can't build IAppender value from 'int'")

    def test_create_logger_overloads(self):
        a = logging.ConsoleAppender()
        L = logging.LoggerManager
        for args, entry in ((("n", None), "call_000_CreateLogger"), (("n", [a]), "call_001_CreateLogger"),
                            (("n", logging.LogLevel.ERROR, a), "call_002_CreateLogger"),
                            (("n", None, (a,)), "call_003_CreateLogger")):
            with self.subTest(entry=entry):
                self.ref.reset()
                L.create_logger(*args)
                self.assertEqual([e for e in self.ref.entries() if e.startswith("call_")], [entry])
        with self.assertRaises(TypeError) as cm:
            L.create_logger("n")
        self.assertErrorList(cm, 4)

    def test_levels_and_formatters(self):
        self.assertIsNot(logging.LogLevel.TRACE, logging.LogLevel.TRACE)
        standard = logging.StandardFormatter()
        logging.Formatter.set_default_formatter(standard)
        read = logging.Formatter.default_formatter
        self.assertIs(type(read), logging.StandardFormatter)
        self.assertEqual(oid(read), oid(standard))
        logging.Formatter.set_default_formatter(None)
        self.assertIsNone(logging.Formatter.default_formatter)
        with self.assertRaises(TypeError) as cm:
            logging.Formatter.set_default_formatter(5)
        self.assertEqual(str(cm.exception), "can't build IFormatter value from 'int'")
        f = logging.StandardFormatter("h")
        self.ref.reset()
        f.format(D)
        f.format(None)
        f.log_header
        f.header
        self.assertCalls("call_001_Format %s %s" % (oid(f), DT), "call_000_Format %s null" % oid(f),
                         "get_LogHeader %s" % oid(f), "get_Header %s" % oid(f))
        for cls in (logging.LogLevel, logging.Formatter, logging.IFormatter, logging.Appender, logging.IAppender):
            with self.subTest(cls=cls.__name__):
                with self.assertRaises(TypeError) as cm:
                    cls()
                self.assertEqual(str(cm.exception), "type has no available constructor")

    def test_log_entry_constructors(self):
        for args, kwargs, entry in ((("m",), {}, "ctor_001_LogEntry"), ((None,), {}, "ctor_001_LogEntry"),
                                    (("m", D), {}, "ctor_002_LogEntry"), (("m", None), {}, "ctor_003_LogEntry"),
                                    ((b"m",), {}, "ctor_004_LogEntry"),
                                    ((), {"binary_data_message": b"m", "message_encoding": "utf-8"},
                                     "ctor_005_LogEntry")):
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                logging.LogEntry(*args, **kwargs)
                self.assertEntries(entry)

    def test_file_appender_overloads_and_with(self):
        f = logging.StandardFormatter()
        for args, kwargs, entry in ((("a.log",), {}, "ctor_001_FileAppender"),
                                    (("a.log", True), {}, "ctor_002_FileAppender"),
                                    (("a.log", f), {}, "ctor_003_FileAppender"),
                                    ((), {"file_name": "a", "use_date": False, "formatter": None},
                                     "ctor_004_FileAppender")):
            with self.subTest(entry=entry):
                self.ref.reset()
                logging.FileAppender(*args, **kwargs)
                self.assertEntries(entry)
        with self.assertRaises(TypeError) as cm:
            logging.FileAppender("a", 1)
        self.assertErrorList(cm, 5)
        a = logging.FileAppender("a.log")
        self.ref.reset()
        with a as bound:
            self.assertIs(bound, a)
            a.append([logging.LogEntry()])
        self.assertIn("call_001_Append", self.ref.entries())
        self.assertIn("Dispose", self.ref.entries()[-1])


class VerificationsTest(Oracle):
    def test_validate_out_lists(self):
        v = verifications.EmailValidator()
        result = verifications.ValidationResult(verifications.ValidationResponseCode.DOMAIN_VALIDATION_FAILED)
        self.ref.reset()
        self.neutral("call_001_Validate", "call_000_Validate")  # the default's road, not the validator
        out = []
        self.assertIsNone(v.validate("a@b.c", out))
        self.assertEqual(out, [None])
        out = [result]
        self.assertIsNone(v.validate("a@b.c", verifications.ValidationPolicy.SYNTAX_AND_DOMAIN, out))
        self.assertEqual(len(out), 1)
        self.assertIsInstance(out[0], verifications.ValidationResult)
        self.assertIsNot(out[0], result)
        self.assertEqual(oid(out[0]), oid(result))
        self.assertCalls('call_001_Validate %s "a@b.c" null' % oid(v),
                         'call_000_Validate %s "a@b.c" 1 %s' % (oid(v), oid(result)))

    def test_validate_refusals_leave_the_list(self):
        v = verifications.EmailValidator()
        self.ref.reset()
        cases = (((), "argument should be empty list or list contains default value, not 'tuple'"),
                 (type("L", (list,), {})(), "argument should be empty list or list contains default value, not 'L'"),
                 (["x"], "can't build ValidationResult value from 'str'"))
        for target, second in cases:
            with self.subTest(target=type(target).__name__):
                with self.assertRaises(TypeError) as cm:
                    v.validate("a@b.c", target)
                self.assertEqual(self.assertErrorList(cm, 2)[1], second)
        with self.assertRaises(TypeError) as cm:
            v.validate("a@b.c", 1, [])
        self.assertErrorList(cm, 2)
        self.assertNoCalls()
        # a managed failure leaves the list as it was, with a filled handle given back
        kept = verifications.ValidationResult()
        out = [kept]
        self.ref.script("call_001_Validate", "kind", 3)
        with self.assertRaises(Exception):
            v.validate("a@b.c", out)
        self.assertEqual(len(out), 1)
        self.assertIs(out[0], kept)

    def test_results_and_event_args(self):
        r = verifications.ValidationResult()
        r.return_code = verifications.ValidationResponseCode.MAIL_SERVER_VALIDATION_ERROR
        self.assertIs(r.return_code, verifications.ValidationResponseCode.MAIL_SERVER_VALIDATION_ERROR)
        with self.assertRaises(TypeError) as cm:
            r.return_code = 0
        self.assertEqual(str(cm.exception), "can't build ValidationResponseCode value from 'int'")
        with self.assertRaises(TypeError) as cm:
            verifications.ValidationResult(-2)
        self.assertErrorList(cm, 2)
        self.neutral("ctor_000_MailServerValidatingEventArgs")  # data no property keeps: the conversion alone
        e = verifications.MailServerValidatingEventArgs("a@b.c", None, ["mx"])
        self.assertIsInstance(e, verifications.SyntaxValidatingEventArgs)
        e.result = None
        with self.assertRaises(TypeError):
            e.skip = 1
        with self.assertRaises(TypeError):
            verifications.DomainValidatingEventArgs("a", mail_address=None)
        err = self.retyped("Tarvex.Email.Tools.Verifications.MessageValidationError",
                           verifications.MessageValidationError)
        with self.assertRaises(RuntimeError) as cm:
            err.line_number  # read-only, and no validation wrote this error
        self.assertEqual(str(cm.exception), support.refusal("MessageValidationError", "LineNumber"))
        self.ref.script("get_LineNumber", "int", 7)
        self.assertEqual(err.line_number, 7)

    def test_message_validator_routing(self):
        V = verifications.MessageValidator
        for args, kwargs, entry in (((None,), {}, "call_000_Validate"), (("a.eml",), {}, "call_000_Validate"),
                                    ((io.BytesIO(b"x"),), {}, "call_001_Validate"),
                                    ((), {"stream": None}, "call_001_Validate")):
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                self.neutral(entry)
                V.validate(*args, **kwargs)
                self.assertEntries(entry)


@generic_answers_for
class TemplateEngineTest(Oracle):
    def test_constructor_routing_and_members(self):
        m = email.MailMessage()
        self.ref.reset()
        merging.TemplateEngine(None)
        t = merging.TemplateEngine(m)
        merging.TemplateEngine(template_message=None)
        self.assertEntries("ctor_000_TemplateEngine", "ctor_001_TemplateEngine", "ctor_001_TemplateEngine")
        with self.assertRaises(TypeError) as cm:
            merging.TemplateEngine(5)
        self.assertEqual(self.assertErrorList(cm, 2),
                         ["can't build String from 'int'", "can't build MailMessage value from 'int'"])
        self.ref.reset()
        self.neutral("call_000_Merge")  # the null handle's road, not the merge
        self.assertIs(t.is_routine_registered("r"), False)
        t.unregister_routine(name="r")
        t.merge(None)
        t.reset()
        self.assertCalls('call_000_IsRoutineRegistered %s "r"' % oid(t), 'call_000_UnregisterRoutine %s "r"' % oid(t),
                         "call_000_Merge %s null" % oid(t), "call_000_Reset %s" % oid(t))
        for method in (t.reset, t.get_template_fields):
            with self.assertRaises(TypeError):
                method(1)


# ---- Failed bindings --------------------------------------------------------------------------

NS = "VekNs_Tarvex.VekNs_Email.VekNs_Tools."
REF = "one or more refereced type is not initialized"
CHILD = r'''
import json, datetime
import tarvex.email as email
import tarvex.email.tools as t
from tarvex.email.tools import logging, search, verifications
CASES = {
    "reply": lambda: t.ReplyMessageBuilder(),
    "forward": lambda: t.ForwardMessageBuilder(),
    "detect": lambda: t.FileFormatUtil.detect_file_format(None),
    "query": lambda: search.MailQuery("q"),
    "field": lambda: search.MailQueryBuilder().subject,
    "standard": lambda: logging.StandardFormatter(),
    "default": lambda: logging.Formatter.default_formatter,
    "domain": lambda: verifications.DomainValidatingEventArgs("a", None),
    "validator": lambda: verifications.EmailValidator(),
}
first = {k: run(v) for k, v in CASES.items()}
print("OUT " + json.dumps({"first": first, "again": {k: run(v) for k, v in CASES.items()}}))
'''


class BindingFailureTest(unittest.TestCase):
    def test_a_hidden_cast_entry_fails_the_class_and_its_subclasses(self):
        missing = [(NS + "VekCs_Response_EE559E56", "btp_CastTo"),
                   (NS + "VekNs_Search.VekCs_Comparis_2447D939", "btp_CastTo"),
                   (NS + "VekNs_Logging.VekCs_Formatte_F2F84A20", "btp_CastTo"),
                   (NS + "VekNs_Verifications.VekCs_SyntaxVa_AA41811E", "btp_CastTo")]
        r = missing_entries_child(CHILD, missing)
        texts = dict(zip(("response", "comparison", "formatter", "syntax"), (binding_text(*m) for m in missing)))
        chained = {"reply": "response", "forward": "response", "field": "comparison", "standard": "formatter",
                   "domain": "syntax"}
        for run in ("first", "again"):  # the state persists
            for case, base in chained.items():
                with self.subTest(run=run, case=case):
                    self.assertEqual(r[run][case], [["TypeError", REF], ["TypeError", texts[base]]])
            with self.subTest(run=run, case="own"):
                self.assertEqual(r[run]["default"], [["TypeError", texts["formatter"]]])
            # classes whose status does not fold in a failed one stay usable
            for case in ("detect", "query", "validator"):
                with self.subTest(run=run, case=case):
                    self.assertEqual(r[run][case][0], "ok")


@generic_answers_for
class KeywordSpellingTest(Oracle):
    """The keywords the managed parameter names give, odd spellings kept: every
    formatter's date overload takes `datatime`, the validation event arguments
    take `mailaddress`."""

    def test_formatters_take_datatime(self):
        when = datetime.datetime(2024, 5, 6, 7, 8)
        simple = logging.SimpleFormatter()
        formatters = [logging.DebugFormatter(), simple, logging.StandardFormatter(),
                      logging.IFormatter._cast_to(simple).value, logging.Formatter._cast_to(simple).value]
        for f in formatters:
            with self.subTest(formatter=type(f).__name__):
                self.ref.reset()
                self.assertEqual(f.format(datatime=when), "")
                self.assertCalls("call_001_Format %s dt:638505760800000000" % oid(f))  # 2024-05-06 07:08
                with self.assertRaises(TypeError):
                    f.format(datetime=when)

    def test_event_arguments_take_mailaddress(self):
        address = email.MailAddress("a@b.c")
        cases = [(lambda: verifications.DomainValidatingEventArgs(mail="a", mailaddress=address),
                  'ctor_000_DomainValidatingEventArgs "a" %s' % oid(address)),
                 (lambda: verifications.MailServerValidatingEventArgs(mail="a", mailaddress=address,
                                                                      mail_exchange_list=["mx"]),
                  'ctor_000_MailServerValidatingEventArgs "a" %s generic{2}' % oid(address))]
        for make, line in cases:
            with self.subTest(line=line):
                self.ref.reset()
                make()
                self.assertCalls(line)


@generic_answers_for
class LoggerLookupTest(Oracle):
    def test_manager_lookups_and_the_debug_logger(self):
        M = logging.LoggerManager
        appender = logging.FileAppender()
        logger = M.create_logger("x", appender)
        cases = [(lambda: M.add_logger("n", logger), type(None), 'call_000_AddLogger "n" %s' % oid(logger)),
                 (lambda: M.contains_logger("n"), bool, 'call_000_ContainsLogger "n"'),
                 (lambda: M.get_logger("n"), logging.Logger, 'call_000_GetLogger "n"'),
                 (lambda: M.remove_logger(None), type(None), "call_000_RemoveLogger null"),
                 (lambda: logging.Logger.debug, logging.Logger, "getsa_Debug")]
        for call, result, line in cases:
            with self.subTest(line=line):
                self.ref.reset()
                self.assertIs(type(call()), result)
                self.assertCalls(line)
        for value, calls in ((5, []), (appender, ["btp_IsAssignable %s" % oid(appender)])):
            with self.subTest(value=type(value).__name__):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    M.add_logger("n", value)
                self.assertEqual(str(cm.exception), "can't build Logger value from '%s'" % type_name(value))
                self.assertEqual(self.ref.calls(), calls)


if __name__ == "__main__":
    unittest.main()
