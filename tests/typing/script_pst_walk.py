"""A user's script: a PST built on disk, reopened, its folders walked and the subjects printed."""
import os
import tempfile

import tarvex.email as email
from tarvex.email import mapi
from tarvex.email.storage import pst

path = os.path.join(tempfile.mkdtemp(), "store.pst")
with pst.PersonalStorage.create(path, pst.FileFormatVersion.UNICODE) as store:
    inbox = store.root_folder.add_sub_folder("Inbox")
    for n in range(2):
        message = email.MailMessage("a@example.com", "b@example.com", "message %d" % n, "body")
        inbox.add_message(mapi.MapiMessage.from_mail_message(message))
    inbox.add_sub_folder("Archive")


def walk(folder: pst.FolderInfo, depth: int) -> None:
    print("  " * depth + str(folder.display_name), folder.content_count)
    for info in folder.get_contents():
        print("  " * depth + "  -", info.subject)
    for sub in folder.get_sub_folders():
        walk(sub, depth + 1)


with pst.PersonalStorage.from_file(path) as store:
    walk(store.root_folder, 0)
    inbox = store.root_folder.get_sub_folder("Inbox")  # a lookup: None when there is none
    if inbox is not None:
        first = inbox.get_contents()[0]
        print("first:", store.extract_message(first).subject)
