"""Stand-in for the sibling module tarvex.pyquell.

BytesAsStream is an in-memory binary stream with io.BytesIO-like behaviour
that deliberately does not derive from the io base classes.
"""

import operator

__all__ = ["BytesAsStream"]

_CLOSED_MESSAGE = "I/O operation on closed file."


def _size_arg(size):
    """None or a negative int means "all"; returns -1 or a non-negative int."""
    if size is None:
        return -1
    try:
        size = operator.index(size)
    except TypeError:
        raise TypeError("argument should be integer or None, not %r" % type(size).__name__)
    return -1 if size < 0 else size


class BytesAsStream(object):
    """In-memory binary stream: read/write/seek over a growable byte buffer."""

    def __init__(self, initial=b""):
        self._buffer = bytearray(memoryview(initial if initial is not None else b"").tobytes())
        self._pos = 0
        self._closed = False

    # ---- state --------------------------------------------------------------
    def _check_open(self):
        if self._closed:
            raise ValueError(_CLOSED_MESSAGE)

    @property
    def closed(self):
        return self._closed

    def close(self):
        self._closed = True
        self._buffer = bytearray()

    def flush(self):
        self._check_open()

    def readable(self):
        self._check_open()
        return True

    def writable(self):
        self._check_open()
        return True

    def seekable(self):
        self._check_open()
        return True

    def getvalue(self):
        self._check_open()
        return bytes(self._buffer)

    # ---- reading --------------------------------------------------------------
    def read(self, size=-1):
        self._check_open()
        size = _size_arg(size)
        start = min(self._pos, len(self._buffer))
        end = len(self._buffer) if size < 0 else min(start + size, len(self._buffer))
        self._pos = max(self._pos, end)
        return bytes(self._buffer[start:end])

    def readinto(self, b):
        self._check_open()
        view = memoryview(b)
        if view.readonly:
            raise TypeError("readinto() argument must be a writable bytes-like object")
        view = view.cast("B")
        data = self.read(len(view))
        view[:len(data)] = data
        return len(data)

    def readline(self, size=-1):
        self._check_open()
        size = _size_arg(size)
        start = min(self._pos, len(self._buffer))
        end = self._buffer.find(b"\n", start)
        end = len(self._buffer) if end < 0 else end + 1
        if size >= 0:
            end = min(end, start + size)
        self._pos = max(self._pos, end)
        return bytes(self._buffer[start:end])

    def readlines(self, hint=-1):
        hint = _size_arg(hint)
        lines, total = [], 0
        for line in self:
            lines.append(line)
            total += len(line)
            if 0 < hint <= total:
                break
        return lines

    def __iter__(self):
        self._check_open()
        return self

    def __next__(self):
        line = self.readline()
        if not line:
            raise StopIteration
        return line

    # ---- writing ----------------------------------------------------------------
    def write(self, b):
        self._check_open()
        if isinstance(b, str):
            raise TypeError("a bytes-like object is required, not 'str'")
        data = memoryview(b).tobytes()
        if not data:
            return 0
        if self._pos > len(self._buffer):
            self._buffer.extend(b"\0" * (self._pos - len(self._buffer)))
        self._buffer[self._pos:self._pos + len(data)] = data
        self._pos += len(data)
        return len(data)

    def truncate(self, size=None):
        self._check_open()
        if size is None:
            size = self._pos
        else:
            size = operator.index(size)
            if size < 0:
                raise ValueError("negative size value %d" % size)
        del self._buffer[size:]
        return size

    # ---- positioning -------------------------------------------------------------
    def seek(self, offset, whence=0):
        self._check_open()
        offset = operator.index(offset)
        if whence == 0:
            pos = offset
        elif whence == 1:
            pos = self._pos + offset
        elif whence == 2:
            pos = len(self._buffer) + offset
        else:
            raise ValueError("invalid whence (%r, should be 0, 1 or 2)" % (whence,))
        if pos < 0:
            raise ValueError("negative seek value %d" % pos)
        self._pos = pos
        return pos

    def tell(self):
        self._check_open()
        return self._pos

    # ---- context manager -------------------------------------------------------------
    def __enter__(self):
        self._check_open()
        return self

    def __exit__(self, *exc_info):
        self.close()
        return False

    def __repr__(self):
        state = "closed" if self._closed else "pos=%d size=%d" % (self._pos, len(self._buffer))
        return "<tarvex.pyquell.BytesAsStream %s>" % state
