"""Every overload set of ImapClient, read from its binding description: each
overload called by its parameter names reaches its own entry (the call log
names it), and a call that fits none raises one TypeError whose list holds one
text per overload."""
import io
import unittest

import tarvex.email as email
import tarvex.email.clients as clients
import tarvex.email.clients.imap as imap
from oracle import Oracle, oid
from support import described_members, generic_answers_on, neutral, params_of

def read_members():
    """{python name: (managed name, [[(parameter, type), ...] per overload])} of ImapClient's
    overloaded members, and the constructors' parameter lists, in declaration order."""
    members, ctors = {}, []
    for _, owner, m in described_members("tarvex.email.clients.imap"):
        if owner != "ImapClient":
            continue
        if m.what == "ctor":
            ctors.append(params_of(m.overloads[0]))
        elif m.what in ("method", "static") and len(m.overloads) > 1:
            members[m.pyname] = (m.managed, [params_of(o) for o in m.overloads])
    return members, ctors


def sample(kind):
    """A value of the parameter type that only that type's converter takes as itself."""
    values = {
        "String": "s", "Int32": 3, "Int64": 2 ** 40, "Boolean": True, "Boolean?": False,
        "Array<CBE911FC>": ["a"], "Enumerable<CBE911FC>": ["u1", "u2"], "Enumerable<A4A29720>": [1, 2],
        "Enumerable<9DFA7BB7>": [], "Enumerable<B80952C0>": [],
        "ImapListFields": imap.ImapListFields.MAIN, "ListFoldersOptions": imap.ListFoldersOptions.REMOTE,
        "ListFoldersReturnOptions": imap.ListFoldersReturnOptions.CHILDREN,
        "clients.SecurityOptions": clients.SecurityOptions.SSL_IMPLICIT,
        "Out<ImapFolderInfo>": [None],
    }
    if kind in values:
        return values[kind]
    if kind == "MailMessage":
        return email.MailMessage()
    if kind == "Stream":
        return io.BytesIO()
    if kind == "ImapMessageFlags":
        return imap.ImapMessageFlags.answered
    if kind == "ImapIdentificationInfo":
        return imap.ImapIdentificationInfo()
    if kind == "clients.ITokenProvider":
        neutral("call_000_GetInstance")
        return clients.TokenProvider.Google.get_instance("id", "secret", "refresh")
    return None  # the other reference types: the null handle


MEMBERS, CTORS = read_members()


class OverloadSetTest(Oracle):
    def entry_lines(self):
        return [l for l in self.ref.calls() if l.split(" ", 1)[0].startswith(("call_", "ctor_"))]

    def test_description_is_read_whole(self):
        # 44 overloaded members with 326 overloads (and two single ones: 328), and the 17 constructors
        self.assertEqual(len(MEMBERS), 44)
        self.assertEqual(sum(len(o) for _, o in MEMBERS.values()), 326)
        self.assertEqual(len(CTORS), 17)
        self.assertEqual(len(MEMBERS["delete_messages"][1]) + len(MEMBERS["delete_message"][1]), 44)

    @generic_answers_on()
    def test_each_constructor_by_keywords(self):
        for index, params in enumerate(CTORS):
            kwargs = {name: sample(kind) for name, kind in params}
            entry = "ctor_%03d_ImapClient" % index
            with self.subTest(entry=entry, params=[n for n, _ in params]):
                self.ref.reset()
                imap.ImapClient(**kwargs)
                lines = self.entry_lines()
                self.assertEqual(len(lines), 1, lines)
                self.assertEqual(lines[0].split(" ", 1)[0], entry)
                if "port" in kwargs:
                    self.assertIn(" 3", lines[0])

    def test_each_overload_by_keywords(self):
        c = imap.ImapClient()
        for name, (managed, overloads) in sorted(MEMBERS.items()):
            method = getattr(c, name)
            for index, params in enumerate(overloads):
                entry = "call_%03d_%s" % (index, managed)
                kwargs = {p: sample(kind) for p, kind in params}
                with self.subTest(entry=entry, params=[p for p, _ in params]):
                    self.ref.reset()
                    self.neutral(entry)
                    method(**kwargs)
                    lines = self.entry_lines()
                    self.assertEqual(len(lines), 1, lines)
                    self.assertEqual(lines[0].split(" ", 1)[0], entry)
                    self.assertTrue(lines[0].startswith("%s %s" % (entry, oid(c))), lines[0])
                    # the 64-bit modification sequence crosses unchanged
                    if any(kind == "Int64" for _, kind in params):
                        self.assertIn(" %d" % 2 ** 40, lines[0])

    def test_nothing_fits_lists_every_overload(self):
        c = imap.ImapClient()
        counts = []
        for name, (managed, overloads) in sorted(MEMBERS.items()):
            method = getattr(c, name)
            # positional: one argument more than the longest overload; by name: a parameter none has
            longest = max(len(o) for o in overloads)
            for args, kwargs in (((object(),) * (longest + 1), {}), ((), {"no_such_parameter": 1})):
                with self.subTest(member=name, positional=len(args)):
                    self.ref.reset()
                    with self.assertRaises(TypeError) as cm:
                        method(*args, **kwargs)
                    self.assertErrorList(cm, len(overloads))
                    self.assertEqual(self.entry_lines(), [])
            counts.append(len(overloads))
        self.assertEqual((min(counts), max(counts)), (2, 32))
        with self.assertRaises(TypeError) as cm:
            imap.ImapClient(no_such_parameter=1)
        self.assertErrorList(cm, 17)

    def test_wrong_type_at_each_position_names_that_position(self):
        # the error list keeps the overloads' order and each text the converter's own refusal
        c = imap.ImapClient()
        self.ref.reset()
        checked = 0
        for name, (managed, overloads) in sorted(MEMBERS.items()):
            for index, params in enumerate(overloads):
                if not params or params[-1][1] not in ("String", "Int32", "Boolean"):
                    continue
                kwargs = {p: sample(kind) for p, kind in params}
                kwargs[params[-1][0]] = 1.5  # no String, Int32 or Boolean converter takes a float
                with self.subTest(member=name, overload=index):
                    with self.assertRaises(TypeError) as cm:
                        getattr(c, name)(**kwargs)
                    errors = self.assertErrorList(cm, len(overloads))
                    self.assertIn("'float'", errors[index])
                    # an overload reports the first argument it refuses, before any it misses
                    wrong = params[-1][0]
                    for i, e in enumerate(errors):
                        if "'float'" in e:
                            self.assertIn(wrong, [p for p, _ in overloads[i]], (i, e))
                checked += 1
        self.assertGreater(checked, 100)
        self.assertEqual(self.entry_lines(), [])


# Literal rows (not read from the description): "method number keyword ...", a
# spread over every overloaded member with the kinds that tell overloads apart
# (Int32 against Int64 and String, str against int collections, the sequence
# and unique-id families, the connection forms). A row ending in "=N" reaches
# overload N when called positionally, an earlier overload taking the same
# values in those places (a str is a collection of str; an int fits Int64).
ROWS = """
noop 0 connection
noop 1
validate_credentials 0 connection
introduce_client 2 client_identification_info
introduce_client 3 connection client_identification_info
stop_monitoring 0 folder_name
request_checkpoint 0 connection
client_capabilities 1 connection capability_names
select_folder 1 connection folder_name read_only
select_folder 3 folder_name read_only
unselect_folder 2 connection do_not_expunge
unselect_folder 3 do_not_expunge
create_folder 1 folder_name
delete_folder 0 connection folder_name
subscribe_folder 1 folder_name
unsubscribe_folder 0 connection folder_name
get_folder_info 1 folder_name
rename_folder 0 connection folder_name new_folder_name
move_folder 0 new_parent_folder folder_name
move_folder 1 connection new_parent_folder folder_name
exist_folder 1 folder_name folder_info
exist_folder 2 connection folder_name
list_folders 4 parent_folder
list_folders 5 load_full_info
list_folders 8 parent_folder load_full_info options return_options
get_namespaces 1 connection
get_quota 0 connection quota_root_name
get_quota_root 1 mailbox_name
set_quota 1 quota_root_name resource_name resource_limit
list_messages 0 folder_name fields_list max_number_of_messages
list_messages 2 folder_name unique_id_lst
list_messages 3 folder_name sequence_number_lst =2
list_messages 6 connection folder_name modification_sequence retrieve_recursively message_extra_fields
list_messages 10 connection modification_sequence
list_messages 18 modification_sequence
list_messages 21 connection query max_number_of_messages
list_messages 26 max_number_of_messages =18
list_message 2 sequence_number message_extra_fields
list_message 7 unique_id message_extra_fields
fetch_message 1 connection sequence_number ignore_attachment
fetch_message 5 unique_id
save_message 2 connection unique_id file_name
save_message 4 sequence_number result_stream
save_message 7 sequence_number file_name
list_messages_by_page 1 items_per_page page_offset settings
list_messages_by_page 3 query page_info settings
fetch_messages 1 uids =0
fetch_messages 2 connection sequence_numbers
fetch_attachment 1 sequence_number attachment_name
list_attachments 0 sequence_number
get_message_threads 1 connection conditions
sort_message_threads 1 connection conditions
append_message 3 connection folder_name file_name
append_message 5 folder_name message
append_messages 3 folder_name messages
copy_message 1 connection unique_id folder_name
copy_message 2 sequence_number folder_name
move_message 3 unique_id folder_name commit_deletions
move_message 6 sequence_number folder_name
move_messages 1 start_sequence end_sequence folder_name commit_deletions
move_messages 9 start_uid end_uid folder_name commit_deletions
move_messages 13 uid_set folder_name commit_deletions =5
move_messages 19 message_info_set folder_name =7
copy_messages 3 start_uid end_uid folder_name
copy_messages 4 sequence_set folder_name commit_deletions
copy_messages 10 message_info_set folder_name =6
commit_deletes 3 sleep
commit_deletes 5 unique_id =4
commit_deletes 9 connection start_uid end_uid
undelete_message 6 sequence_number modification_sequence
undelete_message 7 unique_id modification_sequence
backup 1 connection folders stream options
backup 2 folders file_name options
restore 0 pst settings
delete_message 2 sequence_number
delete_message 3 unique_id
delete_message 6 sequence_number modification_sequence
delete_message 10 unique_id modification_sequence commit_now
delete_messages 3 uid_set =2
delete_messages 7 uid_set modification_sequence =6
delete_messages 14 start_sequence end_sequence
delete_messages 15 start_uid end_uid
delete_messages 19 start_uid end_uid modification_sequence
delete_messages 23 connection start_uid end_uid modification_sequence commit_now
delete_messages 25 message_info_set =2
delete_messages 30 message_info_set modification_sequence commit_now =10
add_message_flags 2 sequence_number flags
add_message_flags 7 unique_id flags modification_sequence
add_message_flags 9 start_sequence end_sequence flags
add_message_flags 12 start_uid end_uid flags modification_sequence
add_message_flags 17 sequence_set flags =16
add_message_flags 24 message_info_set flags =16
remove_message_flags 3 unique_id flags
remove_message_flags 20 uid_set flags modification_sequence
change_message_flags 0 unique_id flags
change_message_flags 5 sequence_number flags modification_sequence
change_message_flags 13 start_sequence end_sequence flags modification_sequence
"""
MANAGED = {"uid": "UID"}  # the managed names that are not the words of the Python name run together


def managed_name(method):
    return "".join(MANAGED.get(w, w.capitalize()) for w in method.split("_"))


def literal_value(keyword, method):
    """(value, its text in the call log) for a keyword: a value of the keyword's
    own kind that the converters of the other kinds in the same places refuse
    or tell apart."""
    collections = {"unique_id_lst", "uids", "message_extra_fields", "uid_set", "capability_names",
                   "sequence_number_lst", "sequence_numbers", "sequence_set", "messages", "message_info_set"}
    if keyword == "connection":
        return None, "{0:null}"
    if keyword in ("sequence_number", "start_sequence", "end_sequence", "max_number_of_messages",
                   "items_per_page", "page_offset", "sleep", "resource_limit"):
        return 3, "3"
    if keyword == "modification_sequence":
        return 2 ** 40, str(2 ** 40)
    if keyword in ("folder_name", "new_folder_name", "new_parent_folder", "parent_folder", "quota_root_name",
                   "mailbox_name", "resource_name", "unique_id", "start_uid", "end_uid", "attachment_name",
                   "file_name"):
        return "s", '"s"'
    if keyword in ("read_only", "do_not_expunge", "load_full_info", "retrieve_recursively", "ignore_attachment",
                   "commit_deletions", "commit_now"):
        return True, "true"
    if keyword in collections:
        if keyword in ("sequence_number_lst", "sequence_numbers", "sequence_set"):
            return [1, 2], "generic{2}"
        return ["u1", "u2"], "generic{2}"
    if keyword == "fields_list":
        return imap.ImapListFields.MAIN, "1"
    if keyword == "options" and method == "list_folders":
        return imap.ListFoldersOptions.REMOTE, "2"
    if keyword == "return_options":
        return imap.ListFoldersReturnOptions.CHILDREN, "2"
    if keyword == "result_stream" or keyword == "stream":
        return io.BytesIO(), "stream{2}"
    if keyword == "folder_info":
        return [None], "null"
    if keyword in ("query", "page_info", "conditions", "pst") or (keyword == "settings" and method == "restore"):
        return None, "null"
    obj = {"client_identification_info": imap.ImapIdentificationInfo, "settings": imap.PageSettings,
           "message": email.MailMessage, "folders": imap.ImapFolderInfoCollection, "options": imap.BackupSettings,
           "flags": lambda: imap.ImapMessageFlags.answered}[keyword]()
    return obj, oid(obj)


class LiteralOverloadTest(Oracle):
    def test_rows_by_keyword_and_by_position(self):
        c = imap.ImapClient()
        rows = [line.split() for line in ROWS.strip().splitlines()]
        self.assertEqual(len({r[0] for r in rows}), 46)  # every operation method
        for method, number, *keywords in rows:
            positional = int(keywords.pop()[1:]) if keywords and keywords[-1].startswith("=") else int(number)
            values = [literal_value(k, method) for k in keywords]
            args = " ".join([oid(c)] + [text for _, text in values])
            for form, expected in (("keywords", int(number)), ("positional", positional)):
                with self.subTest(method=method, overload=number, form=form):
                    self.ref.reset()
                    self.neutral("call_%03d_%s" % (expected, managed_name(method)))
                    if form == "keywords":
                        getattr(c, method)(**{k: v for k, (v, _) in zip(keywords, values)})
                    else:
                        getattr(c, method)(*[v for v, _ in values])
                    lines = [l for l in self.ref.calls() if l.startswith("call_")]
                    entry = "call_%03d_%s" % (expected, managed_name(method))
                    if expected == int(number):
                        self.assertEqual(lines, [entry + " " + args])
                    else:  # the other overload converts the values its own way
                        self.assertEqual([l.split(" ", 1)[0] for l in lines], [entry])


if __name__ == "__main__":
    unittest.main()
