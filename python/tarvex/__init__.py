"""The tarvex package: the `email` extension and its sibling modules.

The reference managed runtime ships inside the package (folder `_clr`). When
the host's directory variables are not set they are pointed at it, so that
`import tarvex.email` works with nothing set; as for the host itself, a
variable set to the empty string counts as not set. A variable with a value
is left as the user set it. A package in a folder the runtime cannot be given
(a ':' or a name that is not UTF-8) refuses its import, naming the folder.
"""
import os as _os

_bad = None
_clr = _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), "_clr")
for _name, _folder in (("NETCORE_WRAPPER_NETCORE_DIR_tarvex", _clr),
                       ("NETCORE_WRAPPER_ASSEMBLY_DIR_tarvex", _os.path.join(_clr, "assemblies"))):
    if not _os.environ.get(_name) and _os.path.isdir(_folder):
        # The runtime takes its folders as one list joined with ':' and reads it as
        # UTF-8: a folder that holds ':' or a name that is not UTF-8 cannot be given.
        _bad = ":" if ":" in _folder else None
        try:
            _folder.encode("utf-8")
        except UnicodeEncodeError as _e:
            _bad = _bad or _os.fsencode(_folder[_e.start:_e.end])
        if _bad:
            raise ImportError("tarvex cannot be imported from %r: its folder holds %r, which the managed "
                              "runtime cannot read in a path; install it in another folder" % (_folder, _bad))
        _os.environ[_name] = _folder
del _os, _clr, _name, _folder, _bad
