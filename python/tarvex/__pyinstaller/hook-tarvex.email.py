# PyInstaller hook of tarvex.email. The extension loads its managed runtime by
# path from the package's _clr folder (tarvex/__init__.py points the host there),
# and it imports its sibling modules and some standard modules from C, where
# PyInstaller's analysis does not see them. This hook lists all of them; it needs
# only the standard library, so it can be checked without PyInstaller.
import os

_package = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_parent = os.path.dirname(_package)


def _is_library(name):
    return name.endswith((".so", ".dll", ".dylib")) or ".so." in name


def _collect_clr():
    # Every file under _clr, in the same folder relative to the package, so the
    # frozen package finds them where the installed one does.
    libraries, others = [], []
    for folder, dirs, files in os.walk(os.path.join(_package, "_clr")):
        dirs.sort()
        dest = os.path.relpath(folder, _parent)
        for name in sorted(files):
            (libraries if _is_library(name) else others).append((os.path.join(folder, name), dest))
    return libraries, others


binaries, datas = _collect_clr()

# The sibling modules the extension imports on its own, and the standard modules
# whose types it fetches by name (datetime, Decimal, UUID, the enum classes,
# the stream bases, error traces).
hiddenimports = [
    "tarvex.pymirel", "tarvex.pyrask", "tarvex.pyquell",
    "datetime", "decimal", "enum", "io", "os.path", "traceback", "uuid",
]
