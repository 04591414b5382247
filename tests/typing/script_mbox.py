"""A user's script: an MBOX written, each message read back and converted to MAPI."""
import io

import tarvex.email as email
from tarvex.email import mapi
from tarvex.email.storage import mbox

box = io.BytesIO()
writer = mbox.MboxrdStorageWriter(box, False)
for n in range(3):
    writer.write_message(email.MailMessage("a@example.com", "b@example.com", "note %d" % n, "body"))
box.seek(0)

reader = mbox.MboxrdStorageReader(box, mbox.MboxLoadOptions())
message = reader.read_next_message()  # None past the last message
while message is not None:
    converted = mapi.MapiMessage.from_mail_message(message)
    print(converted.subject, converted.recipients[0].email_address)
    message = reader.read_next_message()
