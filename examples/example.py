"""A first look at tarvex.email: a message built, given a header and an attachment, saved to a
stream and loaded back, then converted to a MAPI message and back."""
import io

import tarvex.email as email
from tarvex.email import mapi

print("tarvex.email", email.VERSION)
print("compatible back to", email._BACKWARD_COMPATIBILITY_THRESHOLD)

message = email.MailMessage("Sender <sender@example.com>", "recipient@example.com", "Hello from tarvex.email",
                            "The body text.")
message.priority = email.MailPriority.HIGH
message.headers.add("X-Example", "first script")
message.add_attachment(email.Attachment(io.BytesIO(b"attached bytes"), "notes.txt", "text/plain"))
print("from:", message.from_address.display_name, message.from_address.address)
print("to:", ", ".join(str(a.address) for a in message.to))
print("subject:", message.subject)
print("priority:", message.priority.name)

stream = io.BytesIO()
message.save(stream)
print("saved", len(stream.getvalue()), "bytes")
stream.seek(0)
loaded = email.MailMessage.load(stream)
print("loaded subject:", loaded.subject)
print("loaded header X-Example:", loaded.headers.get("X-Example"))
attachment = loaded.attachments[0]
content = attachment.content_stream
content.seek(0)
print("loaded attachment:", attachment.name, attachment.content_type.media_type, content.read())

converted = mapi.MapiMessage.from_mail_message(loaded)
print("MAPI subject:", converted.subject, "| by tag:", converted.get_property_string(mapi.MapiPropertyTag.SUBJECT))
print("MAPI recipients:", [(r.email_address, r.recipient_type.name) for r in converted.recipients])
back = converted.to_mail_message(mapi.MailConversionOptions())
print("back to MailMessage:", back.subject, "to", [a.address for a in back.to])
