"""What a script hands the reference side in a stream or a file is used or refused: every
constructor and method of the description that takes a stream or a file name, called with one,
either raises a managed exception or reads, writes or keeps what it was given; none answers as
though it had not been given it. The readers of formats this side does not read refuse any data
with the format's name; made on no data, their reading members refuse as unmodelled.

The overloads are found from the binding description; an instance comes from the class's
constructor without arguments, or from the few makers below."""
import enum
import gc
import io
import os
import re
import sys
import tempfile
import unittest

import tarvex.email as email
from tarvex.email import antispam, mapi, mime, tools
from tarvex.email.calendar import recurrences
from tarvex.email.clients import imap
from tarvex.email.personalinfo import vcard
from tarvex.email.storage import nsf, olm, pst, zimbra
from tarvex.email.storage import mbox
import support
from support import described_members, params_of, reference
from test_own_files import resolve

PATH_KEYWORDS = ("file_name", "filename", "file_path", "path", "output_path")
MISSING = os.path.join(tempfile.gettempdir(), "tarvex-no-such-folder-%d" % os.getpid(), "data.bin")
FOREIGN = b"PK\x03\x04 not data of the reference side\r\n"

# Instances of classes that have no constructor without arguments.
MAKERS = {
    "PersonalStorage": lambda: pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE),
    "OlmStorage": lambda: olm.OlmStorage(io.BytesIO()),
    "TgzReader": lambda: zimbra.TgzReader(io.BytesIO()),
    "MboxStorageReader": lambda: mbox.MboxrdStorageReader(io.BytesIO(b"From a@x.org\n\nbody\n"), None),
    "FolderInfo": lambda: pst.PersonalStorage.create(io.BytesIO(), pst.FileFormatVersion.UNICODE).root_folder,
}


# Objects that keep a file's name and read the file at their first use: that use.
LATER = {
    "MapiMessageReader": lambda reader: reader.read_message(),
}


# Writers that keep a file's name and make the file at their first write.
WRITE_LATER = {"FileAppender", "MboxrdStorageWriter"}  # the MBOX writer puts its file in place at dispose


# The overloads that still answer without the stream or file they are given (the generic answer):
# each to be refused or given behaviour, and then taken off this list.
NOT_MODELLED = []


class Recording(io.BytesIO):
    """A file object that counts what the reference side does with it."""

    def __init__(self, data):
        io.BytesIO.__init__(self, data)
        self.touched = 0

    def readinto(self, b):
        self.touched += 1
        return io.BytesIO.readinto(self, b)

    def write(self, b):
        self.touched += 1
        return io.BytesIO.write(self, b)


def data_overloads():
    """[(module, class, python name or None for the constructor, static, [(keyword, kind)], data keyword)]
    of every overload of the description with a Stream or a file-name String parameter."""
    found = []
    for module, owner, m in described_members():
        if m.what not in ("ctor", "method"):
            continue
        py, static = (None, False) if m.what == "ctor" else (m.pyname, m.static)
        for o in m.overloads:
            params = params_of(o)
            data = [k for k, kind in params if kind == "Stream" or
                    (kind == "String" and k in PATH_KEYWORDS)]
            if data:
                found.append((module, owner, py, static, params, data[0]))
    return found


def filler(module, kind):
    value = {"Boolean": False, "String": "x", "Int32": 0, "Int64": 0}.get(kind)
    if value is not None:
        return value
    target = resolve(module, kind)
    if isinstance(target, type) and issubclass(target, enum.Enum):
        return next(iter(target.__members__.values()))
    return None


def instance(module, owner):
    if owner in MAKERS:
        return MAKERS[owner]()
    cls = resolve(module, owner)
    try:
        return cls()
    except TypeError:
        return None


class GivenDataTest(unittest.TestCase):
    def test_every_stream_or_file_is_used_or_refused(self):
        # A stream given: the call raises, or reads, writes or keeps the stream. A file in a folder
        # that does not exist: the call raises (a read or a write fails), or keeps the name.
        ignored, reached = [], 0
        for module, owner, py, static, params, key in data_overloads():
            cls = resolve(module, owner)
            target = cls if (py is None or static) else instance(module, owner)
            if target is None or cls is None:
                continue
            kinds = dict(params)
            label = "%s.%s.%s(%s)" % (module, owner, py or "__init__", ", ".join(k for k, _ in params))
            with self.subTest(call=label):
                stream = Recording(FOREIGN) if kinds[key] == "Stream" else None
                kwargs = dict((k, filler(module, kind)) for k, kind in params)
                kwargs[key] = stream if stream is not None else MISSING
                before = sys.getrefcount(stream) if stream is not None else 0
                call = cls if py is None else getattr(target, py)
                try:
                    result = call(**kwargs)
                except TypeError:
                    continue  # another overload took the arguments, or a filler does not fit
                except RuntimeError as error:
                    self.assertTrue(str(error).startswith("Proxy error("), str(error))
                    reached += 1
                    continue
                reached += 1
                used = stream is not None and (stream.touched or sys.getrefcount(stream) > before)
                if not used and stream is None and py is None and owner in LATER:
                    with self.assertRaises(RuntimeError):
                        LATER[owner](result)
                    used = True
                if not used and not self.keeps_name(result):
                    ignored.append(label)
                del result
                gc.collect()
        self.assertEqual(sorted(ignored), sorted(NOT_MODELLED))
        self.assertGreater(reached, 200)

    def test_a_missing_file_is_not_found_unless_written(self):
        # A constructor or a static loader given a file name that does not exist (in a folder
        # that does) raises FileNotFoundException, unless it writes the file or keeps the name
        # of the file it writes (a writer, an appender) or refuses by name.
        missing = os.path.join(tempfile.mkdtemp(), "absent.bin")
        quiet, reached = [], 0
        for module, owner, py, static, params, key in data_overloads():
            cls = resolve(module, owner)
            if cls is None or dict(params)[key] != "String" or not (py is None or static):
                continue
            kwargs = dict((k, filler(module, kind)) for k, kind in params)
            kwargs[key] = missing
            label = "%s.%s.%s(%s)" % (module, owner, py or "__init__", ", ".join(k for k, _ in params))
            with self.subTest(call=label):
                try:
                    result = (cls if py is None else getattr(cls, py))(**kwargs)
                except TypeError:
                    continue
                except RuntimeError as error:
                    reached += 1
                    self.assertRegex(str(error), r"^Proxy error\((FileNotFoundException|NotSupportedException)\)")
                    continue
                reached += 1
                if os.path.exists(missing):
                    os.remove(missing)
                elif owner not in WRITE_LATER and not self.keeps_name(result):
                    quiet.append(label)
                del result
                gc.collect()
                if os.path.exists(missing):  # written at dispose
                    os.remove(missing)
        self.assertEqual(quiet, [])
        self.assertGreater(reached, 40)

    @staticmethod
    def keeps_name(result):
        """True when the object made keeps the missing file's name, to use it later."""
        return result is not None and any(
            getattr(result, name, None) == MISSING for name in ("file_name", "path", "file_path"))

    def test_refusal_names_the_member_and_no_data_is_no_refusal(self):
        # A constructor refuses the data it does not use, and keeps its generic answer without
        # data; a method it does not model refuses with or without data.
        path = os.path.join(tempfile.mkdtemp(), "data.bin")
        with open(path, "wb") as f:
            f.write(FOREIGN)
        cases = [
            ("constructor, stream", lambda: antispam.SpamAnalyzer(io.BytesIO(FOREIGN)),
             "the SpamAnalyzer constructor; it cannot use the data given",
             lambda: antispam.SpamAnalyzer(stream=None)),
            ("constructor, file", lambda: antispam.SpamAnalyzer(file_path=path),
             "the SpamAnalyzer constructor; it cannot use the data given",
             lambda: antispam.SpamAnalyzer(file_path="")),
            ("static, stream", lambda: vcard.VCardContact.is_multi_contacts(io.BytesIO(FOREIGN)),
             "VCardContact.IsMultiContacts", None),
            ("static, file", lambda: tools.FileFormatUtil.detect_file_format(path),
             "FileFormatUtil.DetectFileFormat", None),
            ("instance, file", lambda: imap.ImapClient().append_message(file_name=path),
             "ImapClient.AppendMessage", None),
            ("instance, stream", lambda: antispam.SpamAnalyzer().load_database(io.BytesIO(FOREIGN)),
             "SpamAnalyzer.LoadDatabase", None),
        ]
        for label, given, member, none in cases:
            with self.subTest(call=label):
                with self.assertRaises(RuntimeError) as cm:
                    given()
                self.assertEqual(str(cm.exception), support.not_modelled(member))
                if none is not None:
                    none()

    def test_texts_read_are_refused(self):
        for call, member in (
                (recurrences.CalendarRecurrence.fromi_calendar, "CalendarRecurrence.FromiCalendar"),
                (recurrences.CalendarRecurrence.from_recurrence, "CalendarRecurrence.FromRecurrence"),
                (mapi.MapiCalendarRecurrencePatternFactory.from_string,
                 "MapiCalendarRecurrencePatternFactory.FromString"),
                (mapi.PropertyDescriptor.parse, "PropertyDescriptor.Parse"),
                (mime.MediaTypeNames.parse_name, "MediaTypeNames.ParseName")):
            for text in ("FREQ=DAILY;COUNT=2", ""):
                with self.subTest(member=member, text=text):
                    with self.assertRaises(RuntimeError) as cm:
                        call(text)
                    self.assertEqual(str(cm.exception), support.not_modelled(member))

    def test_a_scripted_result_is_answered_with_the_data_given(self):
        ref = reference()
        ref.reset()
        ref.script("call_001_IsMultiContacts", "int", 1)
        stream = Recording(FOREIGN)
        self.assertIs(vcard.VCardContact.is_multi_contacts(stream), True)
        self.assertEqual(stream.touched, 0)
        with self.assertRaises(RuntimeError):  # the script stood for one call
            vcard.VCardContact.is_multi_contacts(stream)
        ref.script("call_001_DetectFileFormat", "neutral")
        self.assertIsInstance(tools.FileFormatUtil.detect_file_format(MISSING), email.FileFormatInfo)

    def test_readers_of_formats_not_read(self):
        folder = tempfile.mkdtemp()
        foreign, empty = os.path.join(folder, "foreign"), os.path.join(folder, "empty")
        with open(foreign, "wb") as f:
            f.write(FOREIGN)
        open(empty, "wb").close()
        for fmt, make, contents in (
                ("OLM", olm.OlmStorage, lambda s: list(s.get_folders())),
                ("NSF", nsf.NotesStorageFacility, lambda s: list(s.enumerate_messages())),
                ("NSF", lambda d: nsf.NotesStorageFacility(d, nsf.NsfLoadOptions()),
                 lambda s: list(s.enumerate_messages())),
                ("TGZ", zimbra.TgzReader, lambda s: s.get_total_items_count())):
            refused = ("Proxy error(NotSupportedException): The reference managed side does not read the %s "
                       "format; it cannot enumerate this data." % fmt)
            for label, data in (("file", foreign), ("stream", io.BytesIO(FOREIGN))):
                with self.subTest(format=fmt, given=label):
                    with self.assertRaises(RuntimeError) as cm:
                        make(data)
                    self.assertEqual(str(cm.exception), refused)
            for label, data in (("file", empty), ("stream", io.BytesIO())):
                with self.subTest(format=fmt, given="empty " + label):
                    reader = make(data)  # no data is no refusal; reading it is not modelled
                    with self.assertRaises(RuntimeError) as cm:
                        contents(reader)
                    self.assertRegex(str(cm.exception), "^%s$" % re.escape(support.not_modelled("MEMBER")).replace("MEMBER", r"\w+\.\w+"))
            with self.subTest(format=fmt, given="missing file"):
                with self.assertRaises(RuntimeError) as cm:
                    make(MISSING)
                self.assertTrue(str(cm.exception).startswith("Proxy error(DirectoryNotFoundException)")
                                or str(cm.exception).startswith("Proxy error(FileNotFoundException)"),
                                str(cm.exception))


if __name__ == "__main__":
    unittest.main()
