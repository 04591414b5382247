"""The roads a test loads a message by and saves it by, written once for every module that
reads or writes mail: MailMessage.load of the bytes from a stream or from a file in the
scratch folder, and the text a save into a stream writes."""
import io
import os

import tarvex.email as email
from support import scratch_dir


def load(data):
    """The message MailMessage.load reads from a stream of the bytes."""
    return email.MailMessage.load(io.BytesIO(data))


def load_path(data, name="message.eml"):
    """The message MailMessage.load reads from a file of the bytes (in the scratch folder)."""
    path = os.path.join(scratch_dir(), name)
    with open(path, "wb") as f:
        f.write(data)
    return email.MailMessage.load(path)


def saved(m):
    """The text a save of the message into a stream writes."""
    out = io.BytesIO()
    m.save(out)
    return out.getvalue()
