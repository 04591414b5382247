"""Scenarios over the reference tools: a logging run that writes a file through a file
appender, a search query composed field by field and read back as text, conditions on
managed enumeration values, the address validator's answers through its out list, and a
template merged with a source message."""
import datetime
import html.parser
import os
import unittest

import tarvex.email as email
from tarvex.email.tools import logging, merging, search, verifications
import tarvex.pymirel as pymirel
from oracle import Oracle, handle_of, oid, type_name
from support import run_python

L = logging.LogLevel
SEARCH = "Tarvex.Email.Tools.Search."


def read(path):
    with open(path) as f:
        return f.read().splitlines()


def read_utf8(path):
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


class _Seq(object):
    """A sized sequence whose items come from a generator function (it may raise midway)."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        return 2

    def __getitem__(self, i):
        raise IndexError(i)

    def __iter__(self):
        return self.items()


class LoggingRunTest(Oracle):
    def logger(self, path, level):
        if os.path.exists(path):
            os.remove(path)
        appender = logging.FileAppender(path)
        collection = logging.AppenderCollection()
        collection.append(logging.NullAppender())
        collection.append(appender)
        logger = logging.LoggerManager.create_logger("run", level, logging.ConsoleAppender())
        logger.appenders = collection
        return logger, collection

    def test_a_file_appender_in_a_collection_receives_the_routed_lines(self):
        logger, _ = self.logger("run.log", L.WARNING)
        self.assertEqual(logger.name, "run")
        logger.write_line("started")
        logger.write("plain")
        logger.write_if(True, "kept")
        logger.write_if(False, "dropped")
        for level, text in ((L.TRACE, "trace"), (L.INFORMATION, "info"), (L.WARNING, "warn"), (L.FATAL, "fatal")):
            logger.write_if(level, text)
        self.assertEqual(read("run.log"), ["[Information] started", "[Information] plain", "[Information] kept",
                                           "[Warning] warn", "[Fatal] fatal"])

    def test_text_beyond_ascii_reaches_the_file_whole(self):
        logger, _ = self.logger("text.log", L.TRACE)
        texts = ("caf\xe9", "\u4e2d\u6587", "smile \U0001F600")
        for text in texts:
            logger.write_line(text)
        with open("text.log", encoding="utf-8") as f:
            self.assertEqual(f.read().splitlines(), ["[Information] " + t for t in texts])

    def test_the_threshold_follows_the_logger_level(self):
        logger, _ = self.logger("levels.log", L.DEBUG)
        cases = ((L.TRACE, False), (L.DEBUG, True), (L.ERROR, True))
        for level, enabled in cases:
            with self.subTest(level=repr(level)):
                self.assertIs(logger.is_enabled(level), enabled)
        logger.severity = L.ERROR
        self.assertEqual(repr(logger.severity), "Error")
        self.assertIs(logger.is_enabled(L.WARNING), False)
        logger.write_if(L.WARNING, "below")
        logger.write_if(L.ERROR, "at")
        self.assertEqual(read("levels.log"), ["[Error] at"])

    def test_level_statics_are_new_wrappers_of_one_object(self):
        self.assertIsNot(L.TRACE, L.TRACE)
        self.assertEqual(oid(L.TRACE), oid(L.TRACE))
        self.assertNotEqual(oid(L.TRACE), oid(L.DEBUG))
        self.assertEqual([repr(v) for v in (L.TRACE, L.DEBUG, L.INFORMATION, L.WARNING, L.ERROR, L.FATAL)],
                         ["Trace", "Debug", "Information", "Warning", "Error", "Fatal"])

    def test_collection_items_and_default_formatter(self):
        _, collection = self.logger("items.log", L.TRACE)
        self.assertEqual([type(a) for a in collection], [logging.NullAppender, logging.FileAppender])
        self.assertEqual(collection[1].file_name, "items.log")
        # an appender of an unregistered managed type comes back as the interface
        other = logging.NullAppender()
        self.assertEqual(self.ref.lib.tarvex_ref_set_object_type(
            handle_of(other), b"Tarvex.Email.Tools.Logging.OtherAppender"), 1)
        collection.append(other)
        self.assertIs(type(collection[2]), logging.IAppender)
        standard = logging.StandardFormatter()
        logging.Formatter.set_default_formatter(standard)
        self.assertIs(type(logging.Formatter.default_formatter), logging.StandardFormatter)

    def test_a_file_appender_appends_entries_and_refuses_a_bad_path(self):
        if os.path.exists("entries.log"):
            os.remove("entries.log")
        a = logging.FileAppender("entries.log", True)
        e = logging.LogEntry("first")
        a.append(e)
        e.severity = L.ERROR
        e.message = "second"
        a.append(e)
        self.assertEqual(read("entries.log"), ["[Information] first", "[Error] second"])
        bad = logging.FileAppender(os.path.join("missing-dir", "x.log"))
        with self.assertRaises(Exception) as cm:
            bad.append(e)
        self.assertIn("IOException", str(cm.exception))
        with self.assertRaises(Exception) as cm:
            logging.FileAppender(None)
        self.assertIn("fileName", str(cm.exception))


class FormatterTest(Oracle):
    def tearDown(self):
        logging.Formatter.set_default_formatter(logging.StandardFormatter())

    def test_a_never_set_default_reads_back_as_one_standard_formatter(self):
        rc, out, err = run_python("""
            from tarvex.email.tools import logging
            a, b = logging.Formatter.default_formatter, logging.Formatter.default_formatter
            print(type(a).__name__, a is b, a == b)
            logging.Formatter.set_default_formatter(None)
            print(logging.Formatter.default_formatter)
        """)
        self.assertEqual(rc, 0, err)
        self.assertEqual(out.split(), ["StandardFormatter", "False", "True", "None"])

    def test_formatters_render_entries(self):
        entry = logging.LogEntry("disk full")
        entry.severity = L.ERROR
        cases = ((logging.StandardFormatter(), "[Error] disk full"), (logging.StandardFormatter("head"), "[Error] disk full"),
                 (logging.SimpleFormatter(), "disk full"), (logging.SimpleFormatter("h", "f"), "disk full"))
        for formatter, text in cases:
            with self.subTest(formatter=type(formatter).__name__):
                self.assertEqual(formatter.format(entry), text)
        self.assertEqual(logging.StandardFormatter().format(logging.LogEntry("caf\xe9")), "[Information] caf\xe9")
        for formatter in (logging.SimpleFormatter(), logging.StandardFormatter()):
            self.assertEqual(formatter.format(None), "")  # no entry, nothing to render

    def test_file_appenders_write_with_their_formatter_else_the_default(self):
        for name in ("own.log", "dflt.log", "none.log"):
            if os.path.exists(name):
                os.remove(name)
        own = logging.FileAppender("own.log", logging.SimpleFormatter())
        dated = logging.FileAppender("dflt.log", False, None)
        self.assertIs(type(own.formatter), logging.SimpleFormatter)
        self.assertIsNone(dated.formatter)
        logger = logging.LoggerManager.create_logger("fmt", L.TRACE, own)
        logger.appenders.append(dated)
        logger.write_line("one")
        logging.Formatter.set_default_formatter(logging.SimpleFormatter())
        logger.write_line("two")
        logging.Formatter.set_default_formatter(None)  # no default: the standard line
        logger.write_line("three")
        dated.formatter = logging.SimpleFormatter()  # a formatter set later is used as well
        logger.write_line("four")
        self.assertEqual(read("own.log"), ["one", "two", "three", "four"])
        self.assertEqual(read("dflt.log"), ["[Information] one", "two", "[Information] three", "four"])
        e = logging.LogEntry("entry")
        e.severity = L.WARNING
        a = logging.FileAppender("none.log")
        a.append(e)
        a.formatter = logging.SimpleFormatter()
        a.append(e)
        self.assertEqual(read("none.log"), ["[Warning] entry", "entry"])


class LoggerArgumentsTest(Oracle):
    def files(self, *names):
        for name in names:
            if os.path.exists(name):
                os.remove(name)
        return [logging.FileAppender(name) for name in names]

    def test_create_logger_takes_arrays_of_appenders(self):
        a, b = self.files("a1.log", "a2.log")
        cases = (([a, b], ()), ((a, b), ()), ([a, None, b], ()), ([a, b], (L.WARNING,)))
        for appenders, level in cases:
            with self.subTest(appenders=type(appenders).__name__, level=level):
                logger = logging.LoggerManager.create_logger("many", *(level + (appenders,)))
                self.assertEqual([type(x) for x in logger.appenders], [logging.FileAppender] * 2)
                self.assertEqual([oid(x) for x in logger.appenders], [oid(a), oid(b)])
                self.assertEqual(repr(logger.severity), "Warning" if level else "Debug")
        logger.write_if(L.ERROR, "both")
        logger.write_if(L.DEBUG, "neither")
        for name in ("a1.log", "a2.log"):
            self.assertEqual(read(name), ["[Error] both"])
        self.assertEqual(list(logging.LoggerManager.create_logger("none", []).appenders), [])

    def test_create_logger_refuses_bad_arrays(self):
        a, = self.files("r.log")
        cases = ([a, 5], (a, "x"), [a, logging.LogEntry()])
        live = self.ref.counter("live")
        for appenders in cases:
            with self.subTest(appenders=appenders):
                with self.assertRaises(Exception) as cm:
                    logging.LoggerManager.create_logger("bad", appenders)
                self.assertIn("InvalidCastException", str(cm.exception))

        def items():
            yield a
            raise KeyError("stop")
        with self.assertRaises(Exception):
            logging.LoggerManager.create_logger("gen", _Seq(items))
        del cm
        self.assertEqual(self.ref.counter("live"), live)  # no logger or handle is left behind

    def test_write_routes_objects_by_their_str(self):
        a, = self.files("obj.log")
        logger = logging.LoggerManager.create_logger("obj", L.TRACE, a)
        values = (5, -2 ** 63, True, False, 1.0, 0.1, 1e16, 1.5e-5, -0.0, 123456.789, a)
        for v in values:
            logger.write_line(v)
        logger.write(7)
        logger.write_if(True, 2.5)
        logger.write_if(False, 3)
        logger.write_line(None)
        expected = [str(v) for v in values[:-1]] + [str(a), "7", "2.5", ""]
        self.assertEqual(read("obj.log"), ["[Information] " + t for t in expected])
        with self.assertRaises(Exception) as cm:
            logger.write_line([1])
        self.assertIn("NotSupportedException", str(cm.exception))

    def test_write_format_fills_the_arguments(self):
        a, = self.files("format.log")
        logger = logging.LoggerManager.create_logger("fmt", L.TRACE, a)
        cases = (("{0} of {1}", [3, "four"], "3 of four"), ("{1}{0}{1}", ("a", "b"), "bab"),
                 ("{{literal}} {0}", [True], "{literal} True"), ("none", [], "none"),
                 ("r\xe9sum\xe9 {0}", ["\u4e2d"], "r\xe9sum\xe9 \u4e2d"))
        for format, args, _ in cases:
            logger.write_format(format, args)
        self.assertEqual(read_utf8("format.log"), ["[Information] " + text for _, _, text in cases])
        refusals = (("{1}", ["only"], "FormatException"), ("{x}", [1], "FormatException"),
                    ("{0", [1], "FormatException"), ("{0}", None, "(Parameter 'args')"),
                    (None, [1], "(Parameter 'format')"), ("{0}", [[1]], "NotSupportedException"))
        for format, args, text in refusals:
            with self.subTest(format=format, args=args):
                with self.assertRaises(Exception) as cm:
                    logger.write_format(format, args)
                self.assertIn(text, str(cm.exception))
        self.assertEqual(len(read_utf8("format.log")), len(cases))  # nothing written by a refusal


class QueryTest(Oracle):
    D = datetime.datetime(2024, 3, 5)

    def test_field_condition_either_query_text(self):
        b = search.MailQueryBuilder()
        q1 = b.subject.contains("report", True)
        q2 = b.from_address.equals("boss@example.com")
        q3 = b.internal_date.since(self.D)
        cases = ((q1, "Subject contains 'report' ignoring case"), (q2, "From = 'boss@example.com'"),
                 (q3, "InternalDate since 2024-03-05"))
        for q, text in cases:
            with self.subTest(text=text):
                self.assertIsInstance(q, search.MailQuery)
                self.assertEqual(str(q), text)
        either = b.either(q1, q2)
        self.assertEqual(str(either), "(Subject contains 'report' ignoring case OR From = 'boss@example.com')")
        self.assertEqual(str(b.get_query()), "InternalDate since 2024-03-05 AND " + str(either))

    def test_query_text_keeps_characters_beyond_ascii(self):
        b = search.MailQueryBuilder()
        self.assertEqual(str(b.subject.contains("r\xe9sum\xe9 \u4e2d")), "Subject contains 'r\xe9sum\xe9 \u4e2d'")

    def test_builders_keep_their_own_conditions(self):
        a, b = search.MailQueryBuilder(), search.MailQueryBuilder()
        a.to.contains("x")
        b.sent_date.before(datetime.datetime(1999, 12, 31, 23, 59))
        self.assertEqual(str(a.get_query()), "To contains 'x'")
        b.sent_date.before(datetime.datetime(1999, 12, 31))  # an equal condition is kept once
        self.assertEqual(str(b.get_query()), "SentDate before 1999-12-31")
        # a query without conditions has no text of its own: it shows its type name
        self.assertEqual(str(search.MailQueryBuilder().get_query()), SEARCH + "MailQuery")

    def test_query_strings_and_refusals(self):
        q = search.MailQuery("Subject = 'a'", "date")
        self.assertEqual((str(q), q.order_by_string), ("Subject = 'a'", "date"))
        b = search.MailQueryBuilder()
        cases = ((lambda: b.either(None, q), "query1"), (lambda: b.either(q, None), "query2"),
                 (lambda: b.body.contains(None), "value"))
        for call, parameter in cases:
            with self.subTest(parameter=parameter):
                with self.assertRaises(Exception) as cm:
                    call()
                self.assertIn("(Parameter '%s')" % parameter, str(cm.exception))
        self.assertEqual(str(b.get_query()), SEARCH + "MailQuery")  # refused conditions are not kept

    def test_int_field_range(self):
        f = self.retyped(SEARCH + "IntComparisonField", search.IntComparisonField)
        for value in (2 ** 31, -2 ** 31 - 1):
            with self.subTest(value=value):
                with self.assertRaises(OverflowError):
                    f.equals(value)
        with self.assertRaises(TypeError) as cm:
            f.equals(True)
        self.assertEqual(str(cm.exception), "integer argument expected, got 'bool'")
        self.assertNoCalls()
        self.neutral("call_000_Less")  # not modelled: the binding's road alone
        f.less(-2 ** 31)
        self.assertCalls("call_000_Less %s -2147483648" % oid(f))


class EnumFieldTest(Oracle):
    def test_conditions_take_reflection_enum_values(self):
        f = self.retyped(SEARCH + "EnumComparisonField", search.EnumComparisonField)
        value = verifications.ValidationPolicy.SYNTAX_AND_DOMAIN._as_uni_enum()
        self.assertIs(type(value), pymirel.Enum)
        self.ref.reset()
        self.neutral("call_000_Equals", "call_000_NotEquals")  # not modelled: the binding's road alone
        self.assertIsInstance(f.equals(value), search.MailQuery)
        self.assertIsInstance(f.not_equals(value=value), search.MailQuery)
        equals, not_equals = [line.split() for line in self.ref.calls()]
        self.assertEqual(equals[:2], ["call_000_Equals", oid(f)])
        self.assertEqual(not_equals[:2], ["call_000_NotEquals", oid(f)])
        # the value's own managed object crosses, the same one both times
        self.assertRegex(equals[2], r"^#\d+$")
        self.assertEqual(equals[2], not_equals[2])
        self.assertEqual(len(equals), 3)

    def test_not_in_enumerables(self):
        f = self.retyped(SEARCH + "EnumComparisonField", search.EnumComparisonField)
        collection = logging.AppenderCollection()  # a wrapped managed collection passes its handle
        cases = (([], "generic{2}"), ((1, 2), "generic{2}"), (iter(()), "generic{2}"), (None, "generic{0}"),
                 (collection, "generic{0:%s}" % oid(collection)))
        for values, token in cases:
            with self.subTest(values=type(values).__name__):
                self.ref.reset()
                self.neutral("call_000_NotIn")  # not modelled: the binding's road alone
                self.assertIsInstance(f.not_in(values), search.MailQuery)
                self.assertCalls("call_000_NotIn %s %s" % (oid(f), token))
        appender = logging.NullAppender()
        # a wrapped object that is not an enumerable wrapper is asked of the managed enumerable table
        for values, calls in ((5, []), (appender, ["btp_IsAssignable {0:%s}" % oid(appender)])):
            with self.subTest(values=type(values).__name__):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    f.not_in(values=values)
                self.assertEqual(str(cm.exception), "can't build IEnumerable value from '%s'" % type_name(values))
                self.assertEqual(self.ref.calls(), calls)

    def test_refusals(self):
        f = self.retyped(SEARCH + "EnumComparisonField", search.EnumComparisonField)
        cases = ((5, "int"), (None, "NoneType"), (verifications.ValidationPolicy.SYNTAX_ONLY,
                                                   "ValidationPolicy"))
        for value, name in cases:
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as cm:
                    f.equals(value)
                self.assertEqual(str(cm.exception), "can't build Enum from '%s'" % name)
        self.assertNoCalls()


class ValidatorTest(Oracle):
    def test_results_per_address(self):
        v = verifications.EmailValidator()
        Code = verifications.ValidationResponseCode
        P = verifications.ValidationPolicy
        cases = (("user@example.com", (), Code.VALIDATION_SUCCESS, "Validation succeeded."),
                 ("user@example", (), Code.VALIDATION_SUCCESS, "Validation succeeded."),
                 ("user@example", (P.SYNTAX_AND_DOMAIN,), Code.DOMAIN_VALIDATION_FAILED, "Domain validation failed."),
                 ("no-at-sign", (), Code.SYNTAX_VALIDATION_FAILED, "Syntax validation failed."),
                 ("a@@b.com", (), Code.SYNTAX_VALIDATION_FAILED, "Syntax validation failed."),
                 ("a b@c.com", (P.SYNTAX_ONLY,), Code.SYNTAX_VALIDATION_FAILED, "Syntax validation failed."),
                 # what a MailAddress holds, and only that, is valid syntax
                 ('"a@b"@example.com', (P.SYNTAX_ONLY,), Code.VALIDATION_SUCCESS, "Validation succeeded."),
                 ("a..b@example.com", (), Code.SYNTAX_VALIDATION_FAILED, "Syntax validation failed."),
                 ("a@example.com.", (), Code.SYNTAX_VALIDATION_FAILED, "Syntax validation failed."),
                 # a domain label is letters, digits and inner hyphens, 63 octets at most
                 ("a@-example.com", (), Code.SYNTAX_VALIDATION_FAILED, "Syntax validation failed."),
                 ("a@example-.com", (), Code.SYNTAX_VALIDATION_FAILED, "Syntax validation failed."),
                 ("a@exa_mple.com", (), Code.SYNTAX_VALIDATION_FAILED, "Syntax validation failed."),
                 ("a@%s.com" % ("l" * 64), (), Code.SYNTAX_VALIDATION_FAILED, "Syntax validation failed."),
                 ("a@exa+mple.com", (), Code.SYNTAX_VALIDATION_FAILED, "Syntax validation failed."),
                 ("a@%s.com" % ("l" * 63), (), Code.VALIDATION_SUCCESS, "Validation succeeded."),
                 ("a@x-1.EXAMPLE.com", (), Code.VALIDATION_SUCCESS, "Validation succeeded."),
                 ("a@[192.0.2.1]", (), Code.VALIDATION_SUCCESS, "Validation succeeded."))
        for address, policy, code, message in cases:
            with self.subTest(address=address, policy=policy):
                out = []
                self.assertIsNone(v.validate(address, *(policy + (out,))))
                self.assertEqual(len(out), 1)
                self.assertIsInstance(out[0], verifications.ValidationResult)
                self.assertIs(out[0].return_code, code)
                self.assertEqual(out[0].message, message)

    def test_out_list_road(self):
        v = verifications.EmailValidator()
        kept = verifications.ValidationResult()
        out = [kept]
        v.validate("a@b.com", out)
        self.assertEqual(len(out), 1)
        self.assertIsNot(out[0], kept)
        self.assertIs(out[0].return_code, verifications.ValidationResponseCode.VALIDATION_SUCCESS)
        for target in ((), type("L", (list,), {})()):
            with self.subTest(target=type(target).__name__):
                with self.assertRaises(TypeError):
                    v.validate("a@b.com", target)
        # a managed failure (here a null address) leaves the list as it was
        out = [kept]
        live = self.ref.counter("live")
        with self.assertRaises(Exception) as cm:
            v.validate(None, out)
        self.assertIn("(Parameter 'mailAddress')", str(cm.exception))
        self.assertEqual(out, [kept])
        self.assertIs(out[0], kept)
        self.assertEqual(self.ref.counter("live"), live)  # nothing handed out is kept


class TemplateTest(Oracle):
    def template(self):
        m = email.MailMessage()
        m.subject = "Offer for #Subject#"
        m.body = "Dear #Body#, see #Subject#. #no field# ## #Body#"
        return m

    def test_merge_fills_the_fields_from_the_source(self):
        m = self.template()
        engine = merging.TemplateEngine(m)
        m.subject = "changed later"  # the engine keeps the template as it was given
        self.assertEqual(list(engine.get_template_fields()), ["Subject", "Body"])
        source = email.MailMessage()
        source.subject = "spring"
        source.body = "Ann"
        merged = engine.merge(source)
        self.assertIs(type(merged), email.MailMessage)
        self.assertNotEqual(oid(merged), oid(m))
        self.assertEqual(merged.subject, "Offer for spring")
        self.assertEqual(merged.body, "Dear Ann, see spring. #no field# ## Ann")
        # each merge starts from the template again
        source.body = "Bob"
        self.assertEqual(engine.merge(source).body, "Dear Bob, see spring. #no field# ## Bob")

    def test_a_text_merged_into_the_html_body_reads_as_that_text(self):
        m = self.template()
        m.set_html_body('<p title="#Subject#">You wrote: #Body#</p>#HtmlBody#', False)
        source = email.MailMessage("z@example.com", "b@example.com", 'say "hi" & <go>', "if a<b & c then")
        source.set_html_body("<b>markup</b>", False)
        merged = merging.TemplateEngine(m).merge(source)
        self.assertEqual(merged.html_body, '<p title="say &quot;hi&quot; &amp; &lt;go&gt;">You wrote: '
                                           'if a&lt;b &amp; c then</p><b>markup</b>')
        # what an HTML reader sees is the text merged, and the source's own HTML as markup
        seen = []

        class Reader(html.parser.HTMLParser):
            def handle_starttag(self, tag, attrs):
                seen.append((tag, attrs))

            def handle_data(self, data):
                seen.append(data)

        Reader().feed(merged.html_body)
        self.assertEqual(seen, [("p", [("title", 'say "hi" & <go>')]), "You wrote: if a<b & c then", ("b", []),
                                "markup"])
        # the text bodies and the subject take the texts as they are
        self.assertEqual((merged.subject, merged.body.split(",")[0]), ('Offer for say "hi" & <go>', "Dear if a<b & c then"))

    def test_merge_refusals(self):
        cases = ((merging.TemplateEngine(self.template()), None, "(Parameter 'source')"),
                 (merging.TemplateEngine(template_message=None), email.MailMessage(),
                  "The engine has no template message."))
        for engine, source, text in cases:
            with self.subTest(text=text):
                with self.assertRaises(Exception) as cm:
                    engine.merge(source)
                self.assertIn(text, str(cm.exception))
        self.assertEqual(list(merging.TemplateEngine(template_message=None).get_template_fields()), [])


if __name__ == "__main__":
    unittest.main()
