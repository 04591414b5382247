"""A user's script: a MAPI message with a property, recipients and an attachment, saved as MSG and read back."""
import io

from tarvex.email import mapi

message = mapi.MapiMessage("a@example.com", "b@example.com", "Status", "All well.")
message.recipients.add("c@example.com", "Carol", mapi.MapiRecipientType.CC)
message.attachments.add("data.bin", b"\x00\x01\x02")
message.set_property(mapi.MapiProperty(mapi.MapiPropertyTag.SUBJECT_PREFIX, b"RE: \x00"))
stream = io.BytesIO()
message.save(stream)
stream.seek(0)

loaded = mapi.MapiMessage.load(stream)
print("subject:", loaded.subject)
print("recipients:", [(r.email_address, r.recipient_type.name) for r in loaded.recipients])
for attachment in loaded.attachments:
    data = attachment.binary_data  # a property one can set: None is one of its answers
    print("attachment:", attachment.long_file_name, len(data) if data is not None else 0)
print("properties:", sum(1 for _ in loaded.properties))
prefix = loaded.properties.get_property(mapi.MapiPropertyTag.SUBJECT_PREFIX)  # a lookup: None for an absent tag
print("prefix set:", prefix is not None)
