"""A user's script: a message composed with two attachments, saved and loaded back."""
import io

import tarvex.email as email

message = email.MailMessage("Ann <ann@example.com>", "bob@example.com", "Quarterly figures", "See attached.")
message.cc.append(email.MailAddress("carol@example.com"))
message.headers.add("X-Report", "q3")
message.attachments.append(email.Attachment(io.BytesIO(b"1,2,3"), "figures.csv", "text/csv"))
message.attachments.append(email.Attachment(io.BytesIO(b"notes"), "notes.txt", "text/plain"))
stream = io.BytesIO()
message.save(stream, email.SaveOptions.default_eml)
stream.seek(0)

loaded = email.MailMessage.load(stream)
print("subject:", loaded.subject)
print("cc:", [a.address for a in loaded.cc])
print("X-Report:", loaded.headers.get("X-Report"))
for attachment in loaded.attachments:
    content = attachment.content_stream  # a property one can set: None is one of its answers
    size = len(content.read()) if content is not None else 0
    print("attachment:", attachment.name, size, "bytes")
