"""A loop of list reads for an instruction count (not timed): N reads of
`messages[1]` (a MailMessageCollection of 3), of `strings[1]` (a List<String>
result of 3) and N `len(messages)`. Count the list functions alone with

    PYTHONPATH=build/stage/py311 TARVEX_REF_CALL_LOG=0 valgrind --tool=callgrind --collect-atstart=no \\
        --toggle-collect='tarvex::list_subscript*' --toggle-collect='tarvex::list_len*' \\
        "$(python3.11 -c 'import sys; print(sys.executable)')" bench/list_read.py
    callgrind_annotate --inclusive=yes callgrind.out.<pid> | grep 'tarvex::list_'

and divide by the number of calls (N + 200 warm-up reads per list, N lengths)."""
import ctypes
import os
import sys

import tarvex.email as email
from tarvex.email._glimmex import _generic

N = int(os.environ.get("N", "20000"))
messages = email.MailMessageCollection()
for _ in range(3):
    messages.append(email.MailMessage())
carrier = email.MailMessage()
lib = ctypes.PyDLL(sys.modules["tarvex.email"].__file__.rsplit("/", 1)[0]
                   + "/_clr/assemblies/pylumbard/VekInterop.Tarvex.Email.so")
lib.tarvex_ref_set_object_type.argtypes = (ctypes.c_void_p, ctypes.c_char_p)
lib.tarvex_ref_set_object_type(ctypes.c_void_p.from_address(id(carrier) + object.__basicsize__).value,
                               b"System.Collections.Generic.List`1[CBE911FC]")
strings = _generic._ListWrapper_CBE911FC._cast_to(carrier).value
strings.extend(["a", "b", "c"])
for x in (messages, strings):
    for _ in range(200):
        x[1]
for x in (messages, strings):
    for _ in range(N):
        x[1]
for _ in range(N):
    len(messages)
