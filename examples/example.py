"""A first look at tarvex.email: versions, a message built, saved and loaded back."""
import io

import tarvex.email as email

print("tarvex.email", email.VERSION)
print("compatible back to", email._BACKWARD_COMPATIBILITY_THRESHOLD)

message = email.MailMessage("sender@example.com", "recipient@example.com")
message.subject = "Hello from tarvex.email"
message.is_body_html = False
message.priority = email.MailPriority.HIGH
print("subject:", message.subject)
print("priority:", message.priority.name)

stream = io.BytesIO()
message.save(stream)
print("saved", len(stream.getvalue()), "bytes")
stream.seek(0)
loaded = email.MailMessage.load(stream)
print("loaded subject:", loaded.subject)
