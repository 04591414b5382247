"""The description of the generic instantiation types (api/generic.types) as read
by codegen/generic_desc.py: the counts and cross-references that check() enforces,
facts of the module order, interface sets, tables and callback record, and that
check() rejects a broken description. Needs neither the extension nor a build."""
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "codegen"))

import generic_desc  # noqa: E402

PATH = os.path.join(ROOT, "api", "generic.types")
DATA = None


def setUpModule():
    global DATA
    DATA = generic_desc.load(PATH)


class CountsTest(unittest.TestCase):
    def test_check_accepts_the_description(self):
        generic_desc.check(DATA)

    def test_kind_counts(self):
        self.assertEqual(dict(DATA.counts()), {"iterable": 9, "iterator": 101, "list": 22, "array": 26,
                                               "ilist": 9, "icol": 4, "readonly": 1})
        self.assertEqual(len(DATA.callbacks), 55)
        self.assertEqual(len({c.position for c in DATA.callbacks}), 55)


class OrderTest(unittest.TestCase):
    def test_positions(self):
        # (position, short name) from the module's order table
        for position, name in ((1, "_IterableWrapper_B80952C0"), (2, "_IColWrapper_C3139974"),
                               (3, "_ListWrapper_F1A3EFF1"), (14, "_ArrayWrapper_CBE911FC"),
                               (64, "_IterWrapper_CBE911FC"), (65, "_ReadOnlyColWrapper_CBE911FC"),
                               (78, "_ListWrapper_9DFA7BB7"), (172, "_IterWrapper_3F93F448")):
            self.assertEqual(DATA.types[position - 1].name, name, position)

    def test_full_name(self):
        self.assertEqual(DATA.types[2].full_name, "tarvex.email._glimmex._generic._ListWrapper_F1A3EFF1")


class InterfacesTest(unittest.TestCase):
    def test_one_set_of_each_shape(self):
        own_cbe = ["_IListWrapper_CBE911FC", "_IterableWrapper_CBE911FC", "_IListWrapper", "_IColWrapper",
                   "_IterableWrapper"]
        for name, members in (
                ("_ListWrapper_CBE911FC", own_cbe),
                ("_ArrayWrapper_CBE911FC", own_cbe),
                ("_ReadOnlyColWrapper_CBE911FC", own_cbe),
                ("_ListWrapper_B80952C0", ["_IListWrapper_B80952C0", "_IterableWrapper_B80952C0",
                                           "_IListWrapper", "_IColWrapper", "_IterableWrapper"]),
                ("_ListWrapper_F1A3EFF1", ["_IListWrapper", "_IColWrapper", "_IterableWrapper"]),
                ("_ArrayWrapper_B3517B98", ["_IListWrapper", "_IColWrapper", "_IterableWrapper"]),
                ("_IListWrapper_8158EB36", ["_IterableWrapper_8158EB36", "_IterableWrapper"]),
                ("_IListWrapper_9F8DCB2C", ["_IterableWrapper"]),
                ("_IColWrapper_E7C32114", ["_IterableWrapper"]),
                ("_IterableWrapper_CC81B548", ["_IterableWrapper"]),
                ("_IterWrapper_0205E559", ["_IterWrapper", "_IDisposableWrapper"])):
            self.assertEqual(set(DATA.type_named(name).interfaces), set(members), name)


class TablesTest(unittest.TestCase):
    def test_readiness_chains(self):
        for name, status in (
                ("_ArrayWrapper_B3517B98", ["SiApiArray_B3517B98", "base", "SiApiEnumerable_B3517B98"]),
                ("_ListWrapper_F1A3EFF1", ["SiApiList_F1A3EFF1", "SiApiEnumerable_F1A3EFF1"]),
                ("_IterWrapper_0205E559", ["SiApiEnumerator_0205E559", "SiApiDisposable"]),
                ("_IterableWrapper_19DD6FC8", ["SiApiEnumerable_19DD6FC8"]),
                ("_IListWrapper_B80952C0", ["SiApiCntList_B80952C0", "SiApiCntCollection_B80952C0",
                                            "SiApiEnumerable_B80952C0"]),
                ("_ReadOnlyColWrapper_CBE911FC", ["SiApiReadOnlyCollection_CBE911FC", "SiApiCntList_CBE911FC",
                                                  "SiApiCntCollection_CBE911FC", "SiApiEnumerable_CBE911FC"])):
            self.assertEqual(DATA.type_named(name).status, status, name)

    def test_enumerable_variants(self):
        variants = {t.hash: t.variant for t in DATA.tables.values() if t.family == "SiApiEnumerable"}
        five = sorted(h for h, v in variants.items() if v == 5)
        self.assertEqual(five, sorted(t.hash for t in DATA.of_kind("iterable")))
        for h, v in (("9DFA7BB7", 2), ("F1A3EFF1", 2), ("734068E4", 2), ("2DA0B2FA", 2), ("0CE54B68", 1),
                     ("B624088E", 1), ("0C54E233", 1)):
            self.assertEqual(variants[h], v, h)

    def test_array_tables(self):
        arrays = [t for t in DATA.tables.values() if t.family == "SiApiArray"]
        one = sorted(t.hash for t in arrays if t.variant == 1)
        self.assertEqual(one, ["42470C9A", "59F49626", "7B89BA98", "A4A29720", "B80952C0", "D28651D3",
                               "F372CE9B"])
        self.assertEqual(sorted(t.hash for t in arrays if t.variant == 16),
                         sorted(t.hash for t in DATA.of_kind("array")))
        with_converter = sorted(t.hash for t in DATA.of_kind("array") if t.converter)
        self.assertEqual(with_converter, ["10AF5067", "1D8DF683", "292EBAD0", "3F93F448", "91518E67", "9DFA7BB7",
                                          "CBE911FC", "E317BA0E", "E83D3B68", "E84EBF33", "FB143832"])
        self.assertTrue(all(t.base == "_ArrayWrapper" for t in DATA.of_kind("array")))

    def test_entry_names(self):
        table = DATA.tables["SiApiList_CBE911FC"]
        self.assertEqual(table.managed_name, "Tarvex.Glimmex.Generic.SiApiList_CBE911FC")
        self.assertEqual(len(table.entries), 26)
        self.assertEqual(table.entries[8], "SqSetItemNoChek")
        self.assertEqual(table.entries[20:], ["EnsureCapacity", "btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj",
                                              "btp_CastAs", "btp_IsAssignable"])
        self.assertEqual(DATA.tables["SiApiArray_91518E67"].entries[13], "btp_ReInterpretObj")
        self.assertEqual(DATA.tables["SiApiEnumerator_E7C32114"].entries,
                         ["MoveNext", "btp_TypeOf", "btp_CastTo", "btp_CastAs", "btp_IsAssignable"])


class ElementsTest(unittest.TestCase):
    def test_forms(self):
        for name, element, form in (("_IterWrapper_91518E67", "calendar.recurrences.CalendarDay", "enum"),
                                    ("_IterWrapper_5A85320B", "tools.logging.IAppender", "interface"),
                                    ("_IListWrapper_9F8DCB2C", "DateTime", "datetime"),
                                    ("_ArrayWrapper_292EBAD0", "Bytes", "bytes"),
                                    ("_IColWrapper_E7C32114", "Int64", "int64"),
                                    ("_IterableWrapper_50C011E9", "mapi.msg.MessageObject", "class")):
            t = DATA.type_named(name)
            self.assertEqual((t.element, t.form), (element, form), name)

    def test_wrappers_that_do_not_follow_the_class_name(self):
        for h, wrap in (("19DD6FC8", "wrap_pst_message_info"), ("8CEDE2F0", "wrap_graph_folder_info"),
                        ("FA34FE0D", "wrap_personalinfo_contact"), ("9F8DCB2C", "build_datetime")):
            self.assertEqual(DATA.elements[h].wrap, wrap, h)


class CallbacksTest(unittest.TestCase):
    def by_position(self):
        return {c.position: c for c in DATA.callbacks}

    def test_forms_by_position(self):
        cbs = self.by_position()
        # positions of each single-operation form as the callback functions list them
        steps = [0, 6, 7, 8, 11, 13, 15, 17, 18, 19, 20, 21, 23, 26, 28, 31, 34]
        list_gets = [1, 2, 3, 4, 5, 12, 14, 16, 22, 24, 27, 29, 30, 33, 35]
        seq_gets = [36, 37, 38, 39, 40, 43, 44, 45, 46, 47, 49, 50, 51, 53, 54]
        for form, positions in (("step", steps), ("listget", list_gets), ("seqget", seq_gets),
                                ("listops", [9, 10, 25, 32]), ("seqops", [41, 42, 48, 52])):
            self.assertEqual(sorted(p for p, c in cbs.items() if c.form == form), positions, form)

    def test_entries(self):
        cbs = self.by_position()
        for position, element, h, convert, wrap in (
                (0, "calendar.Appointment", "F1A3EFF1", "convert_appointment", None),
                (10, "clients.imap.ImapMessageInfo", "9DFA7BB7", "convert_imap_message_info",
                 "wrap_imap_message_info"),
                (25, "tools.search.MailQuery", "843649AD", "convert_mail_query", "wrap_mail_query"),
                (33, "Bytes", "292EBAD0", "convert_bytes_element", None),
                (52, "Object", "F372CE9B", "convert_variant", None),
                (54, "String", "CBE911FC", "convert_string", None)):
            c = cbs[position]
            self.assertEqual((c.element, c.hash, c.convert, c.wrap), (element, h, convert, wrap), position)

    def test_function_names(self):
        cbs = self.by_position()
        self.assertEqual(cbs[2].functions, ["generic_list_get_exchange_folder"])
        self.assertEqual(cbs[48].functions, ["generic_seq_get_mail_query", "generic_seq_contains_mail_query",
                                             "generic_seq_index_mail_query"])
        self.assertEqual(cbs[32].functions, ["list_get_object", "list_set_object", "generic_list_append_object",
                                             "list_insert_object", "generic_list_remove_object",
                                             "list_contains_object", "generic_list_index_object"])
        functions = [f for c in DATA.callbacks for f in c.functions]
        self.assertEqual(len(functions), 87)
        self.assertEqual(len({f for f in functions if f.startswith("generic_")}), 82)


# A broken copy of the description and a fragment of the fault check() must report.
BROKEN = (
    ("a type line dropped", lambda t: t.replace("iterable C6733911 n=24", "# iterable C6733911 n=24"),
     "8 iterable types, expected 9"),
    ("two types swapped", lambda t: swap_lines(t, "ilist 9F8DCB2C n=4", "icol 2DA0B2FA n=5"),
     "has n=5 but is type 4"),
    ("a type given twice", lambda t: t.replace("list CBE911FC n=20", "list F1A3EFF1 n=20", 1),
     "_ListWrapper_F1A3EFF1 given twice"),
    ("a table missing", lambda t: t.replace("table SiApiEnumerable_B3517B98 1\n", ""),
     "table SiApiEnumerable_B3517B98 does not exist"),
    ("a table of another variant", lambda t: t.replace("table SiApiList_F1A3EFF1 26", "table SiApiList_F1A3EFF1 16"),
     "no variant SiApiList 16"),
    ("a callback position repeated", lambda t: t.replace("callback 41 ", "callback 40 "),
     "callback positions repeat: [40]"),
    ("sequence entries out of step", lambda t: t.replace("callback 45 form=seqget element=MailMessage hash=B80952C0",
                                                         "callback 45 form=seqget element=MailAddress hash=2DA0B2FA"),
     "do not repeat the list entries"),
    ("an interface missing", lambda t: t.replace(
        "ilist 8158EB36 n=31 element=storage.pst.RestoredItemEntry form=class interfaces=_IterableWrapper_8158EB36,",
        "ilist 8158EB36 n=31 element=storage.pst.RestoredItemEntry form=class interfaces="),
     "interfaces _IterableWrapper, expected _IterableWrapper_8158EB36,_IterableWrapper"),
    ("an element that disagrees", lambda t: t.replace("iterator 3F93F448 n=172 element=clients.smtp.",
                                                      "iterator 3F93F448 n=172 element=clients.pop3."),
     "the element line says clients.smtp.SmtpFailedRecipientException"),
)


def swap_lines(text, first, second):
    lines = text.split("\n")
    a = next(i for i, l in enumerate(lines) if l.startswith(first))
    b = next(i for i, l in enumerate(lines) if l.startswith(second))
    lines[a], lines[b] = lines[b], lines[a]
    return "\n".join(lines)


class BrokenDescriptionTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        with open(PATH) as f:
            self.text = f.read()

    def tearDown(self):
        shutil.rmtree(self.folder)

    def test_check_reports_the_fault(self):
        for what, edit, fragment in BROKEN:
            with self.subTest(what):
                broken = edit(self.text)
                self.assertNotEqual(broken, self.text, "the edit changed nothing")
                path = os.path.join(self.folder, "generic.types")
                with open(path, "w") as f:
                    f.write(broken)
                with self.assertRaises(generic_desc.GenericDescError) as caught:
                    generic_desc.check(generic_desc.load(path))
                self.assertIn(fragment, str(caught.exception.code))

    def test_load_refuses_unknown_options(self):
        path = os.path.join(self.folder, "generic.types")
        with open(path, "w") as f:
            f.write("iterable B80952C0 n=1 colour=red\n")
        with self.assertRaises(generic_desc.GenericDescError) as caught:
            generic_desc.load(path)
        self.assertIn("unknown option 'colour'", str(caught.exception.code))


if __name__ == "__main__":
    unittest.main()
