"""The static TLS the package's libraries take: a library flagged STATIC_TLS (initial-exec
thread-locals) and opened late, by import, must fit its whole TLS block into the loader's small
spare room, or it fails to load. Every library of the staged package is read from its ELF
headers; each block stays within the budget, and the libraries that take static TLS are the two
whose comments count their blocks."""
import glob
import os
import struct
import unittest

import tarvex

PACKAGE = os.path.dirname(os.path.abspath(tarvex.__file__))
PT_TLS, PT_DYNAMIC, DT_FLAGS, DF_STATIC_TLS = 7, 2, 30, 0x10
# bytes of TLS block a library may take (the blocks measured: 56 for the interop assembly, 40
# for the extension, 16 for the wrapper and the runtime); raise it only with the comments
# (refclr/interop/core/registry.h, runtime/runtime.h) that count the block
BUDGET = 64
STATIC = ["VekInterop.Tarvex.Email.so", "email"]


def tls_of(path):
    """(TLS block size in bytes or 0, whether the library is flagged STATIC_TLS), from the ELF64
    program headers and the dynamic section."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"\x7fELF" and data[4] == 2, path
    phoff, = struct.unpack_from("<Q", data, 32)
    phentsize, phnum = struct.unpack_from("<HH", data, 54)
    size, static = 0, False
    for i in range(phnum):
        p_type, _, p_offset, _, _, p_filesz, p_memsz, _ = struct.unpack_from("<IIQQQQQQ", data, phoff + i * phentsize)
        if p_type == PT_TLS:
            size = p_memsz
        elif p_type == PT_DYNAMIC:
            for k in range(0, p_filesz, 16):
                tag, value = struct.unpack_from("<qQ", data, p_offset + k)
                if tag == DT_FLAGS:
                    static = bool(value & DF_STATIC_TLS)
    return size, static


class StaticTlsTest(unittest.TestCase):
    def test_every_library_keeps_its_tls_block_within_the_budget(self):
        libraries = glob.glob(os.path.join(PACKAGE, "**", "*.so"), recursive=True)
        self.assertGreaterEqual(len(libraries), 6)
        flagged = []
        for path in libraries:
            name = os.path.basename(path)
            size, static = tls_of(path)
            with self.subTest(name):
                self.assertLessEqual(size, BUDGET)
            if static:
                flagged.append(name.split(".cpython-")[0])
        self.assertEqual(sorted(flagged), sorted(STATIC))


if __name__ == "__main__":
    unittest.main()
