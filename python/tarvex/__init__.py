"""The tarvex package: the `email` extension and its sibling modules.

The reference managed runtime ships inside the package (folder `_clr`). When
the host's directory variables are not set they are pointed at it, so that
`import tarvex.email` works with nothing set; as for the host itself, a
variable set to the empty string counts as not set. A variable with a value
is left as the user set it.
"""
import os as _os

_clr = _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), "_clr")
for _name, _folder in (("NETCORE_WRAPPER_NETCORE_DIR_tarvex", _clr),
                       ("NETCORE_WRAPPER_ASSEMBLY_DIR_tarvex", _os.path.join(_clr, "assemblies"))):
    if not _os.environ.get(_name) and _os.path.isdir(_folder):
        _os.environ[_name] = _folder
del _os, _clr, _name, _folder
