"""The fixed lines of the stubs: the members of the runtime's own protocols (lists, collections,
the `headers` collection, iterators, disposables), the runtime's types of `_glimmex._interop` and
what the root module holds beside its classes. `stubs.py` writes them into the classes."""

# The members of the list protocol (namespace collections and generic list kinds). E stands for
# an element given (None accepted where the element kind takes it), R for an element answered,
# SELF for the class; names and argument forms are those of the runtime's slots.
SEQ_READ = [
    "def __len__(self) -> int: ...",
    "@overload",
    "def __getitem__(self, __index: int) -> R: ...",
    "@overload",
    "def __getitem__(self, __index: slice) -> List[R]: ...",
    "def __contains__(self, __item: object) -> bool: ...",
    "def __add__(self, __other: Iterable[E]) -> List[R]: ...",
    "def __mul__(self, __count: int) -> List[R]: ...",
    "def __rmul__(self, __count: int) -> List[R]: ...",
    "def index(self, __item: E, __start: int = 0, __stop: int = ...) -> int: ...",
    "def count(self, __item: E) -> int: ...",
    "def contains(self, __item: E) -> bool: ...",
    "def copy(self) -> List[R]: ...",
    "@property",
    "def length(self) -> int: ...",
]
SEQ_WRITE = [
    "@overload",
    "def __setitem__(self, __index: int, __value: E) -> None: ...",
    "@overload",
    "def __setitem__(self, __index: slice, __value: Sequence[E]) -> None: ...",
    "def __delitem__(self, __index: Union[int, slice]) -> None: ...",
    "def sort(self, key: None = None, reverse: bool = False) -> None: ...",
    "def reverse(self) -> None: ...",
]
COL_GROW = [
    "def __iadd__(self, __other: Iterable[E]) -> SELF: ...",
    "def __imul__(self, __count: int) -> SELF: ...",
    "def append(self, __item: E) -> None: ...",
    "def remove(self, __item: E) -> None: ...",
    "def clear(self) -> None: ...",
    "def extend(self, __items: Iterable[E]) -> None: ...",
]
LIST_GROW = [
    "def insert(self, __index: int, __item: E) -> None: ...",
    # pop(None) takes the first item, not the last: no literal stands for "no index"
    "def pop(self, __index: Optional[int] = ...) -> R: ...",
]
COL_READ = [
    "def __len__(self) -> int: ...",
    "def __contains__(self, __item: object) -> bool: ...",
    "def __add__(self, __other: Iterable[E]) -> List[R]: ...",
    "def __mul__(self, __count: int) -> List[R]: ...",
    "def __rmul__(self, __count: int) -> List[R]: ...",
    "def count(self, __item: E) -> int: ...",
    "def contains(self, __item: E) -> bool: ...",
    "def copy(self) -> List[R]: ...",
    "@property",
    "def length(self) -> int: ...",
]
LIST_PROTOCOL = SEQ_READ + SEQ_WRITE + COL_GROW + LIST_GROW
# the string collection of a `headers` protocol class: items by index, no list mutators but its own
HEADERS_PROTOCOL = COL_READ + [
    "@overload",
    "def __getitem__(self, __index: int) -> R: ...",
    "@overload",
    "def __getitem__(self, __index: slice) -> List[R]: ...",
] + COL_GROW
# members of the generic kinds of _glimmex._generic
GENERIC_MEMBERS = {
    "array": SEQ_READ + SEQ_WRITE,
    "list": LIST_PROTOCOL,
    "ilist": LIST_PROTOCOL,
    "readonly": LIST_PROTOCOL,
    "icol": COL_READ + COL_GROW,
    "iterable": [],
    "iterator": [
        "def __iter__(self) -> SELF: ...",
        "def __next__(self) -> R: ...",
        "def __enter__(self) -> SELF: ...",
        "def __exit__(self, *args: Any) -> None: ...",
    ],
}
DISPOSABLE = [
    "def __enter__(self) -> SELF: ...",
    "def __exit__(self, *args: Any) -> None: ...",
]
GET_TYPE = "def get_type(self) -> Any: ..."
# A class without constructors of its own refuses every call at run time (TypeError "type has no
# available constructor", whatever its bases allow); a required parameter no value can have makes
# every call X(...) an error for the checker too.
NO_CONSTRUCTOR = "def __init__(self, __no_constructor: NoReturn) -> None: ..."
# The same for a deletion the runtime always refuses: `del x[i]` is an error for the checker.
NO_DELETION = "def __delitem__(self, __no_deletion: NoReturn) -> NoReturn: ..."

# The runtime's own types of _glimmex._interop: (name, final, members); E is Any there.
INTEROP_TYPES = [
    ("_ArrListWrapper", True, LIST_PROTOCOL + ["def __iter__(self) -> Iterator[Any]: ...", GET_TYPE]),
    ("_ArrayWrapper", True, SEQ_READ + SEQ_WRITE + ["def __iter__(self) -> Iterator[Any]: ...", GET_TYPE]),
    ("_ColBaseWrapper", True, LIST_PROTOCOL + ["def __iter__(self) -> Iterator[Any]: ...", GET_TYPE]),
    ("_IColWrapper", True, COL_READ + ["def __iter__(self) -> Iterator[Any]: ...", GET_TYPE]),
    ("_IDisposableWrapper", True, [GET_TYPE]),
    ("_IListWrapper", True, LIST_PROTOCOL + ["def __iter__(self) -> Iterator[Any]: ...", GET_TYPE]),
    ("_IterWrapper", True, ["def __iter__(self) -> SELF: ...", "def __next__(self) -> Any: ...", GET_TYPE]),
    ("_IterableWrapper", True, ["def __iter__(self) -> Iterator[Any]: ...", GET_TYPE]),
    ("_RoColBaseWrapper", True, COL_READ + ["def __iter__(self) -> Iterator[Any]: ...", GET_TYPE]),
    ("_ShlBufferView", True, []),
    ("_StreamWrapper", True, [
        "def __iter__(self) -> SELF: ...",
        "def __next__(self) -> bytes: ...",
        "def __enter__(self) -> SELF: ...",
        "def __exit__(self, *args: Any) -> None: ...",
        "def close(self) -> None: ...",
        "def flush(self) -> None: ...",
        "def readable(self) -> bool: ...",
        "def seekable(self) -> bool: ...",
        "def writable(self) -> bool: ...",
        "def tell(self) -> int: ...",
        "def seek(self, __offset: int, __whence: int = 0) -> int: ...",
        "def truncate(self, __size: Optional[int] = None) -> int: ...",
        "def write(self, __data: Union[bytes, bytearray, memoryview]) -> int: ...",
        "def writelines(self, __lines: Iterable[Union[bytes, bytearray, memoryview]]) -> None: ...",
        "def readinto(self, __buffer: Union[bytearray, memoryview]) -> int: ...",
        "def read(self, __size: Optional[int] = -1) -> bytes: ...",
        "def readall(self) -> bytes: ...",
        "def readline(self, __size: Optional[int] = -1) -> bytes: ...",
        "def readlines(self, __hint: Optional[int] = -1) -> List[bytes]: ...",
        "def fileno(self) -> int: ...",
        "def isatty(self) -> bool: ...",
        "@property",
        "def closed(self) -> bool: ...",
        GET_TYPE,
    ]),
]

# What the root module holds beside its classes: the version objects and the hook function.
ROOT_EXTRAS = [
    "@final",
    "class _ModuleVersionType:",
    "    " + NO_CONSTRUCTOR,
    "    @property",
    "    def major(self) -> int: ...",
    "    @property",
    "    def minor(self) -> int: ...",
    "    @property",
    "    def patch(self) -> int: ...",
    "    @property",
    "    def sub(self) -> int: ...",
    "    @property",
    "    def view(self) -> str: ...",
    "    def __lt__(self, __other: object) -> bool: ...",
    "    def __le__(self, __other: object) -> bool: ...",
    "    def __gt__(self, __other: object) -> bool: ...",
    "    def __ge__(self, __other: object) -> bool: ...",
    "",
    "@final",
    "class _FieldDescrType:",
    "    " + NO_CONSTRUCTOR,
    "    def __get__(self, __instance: Any, __owner: Any = ...) -> Any: ...",
    "",
    "@final",
    "class _MixMethodDescrType:",
    "    " + NO_CONSTRUCTOR,
    "    def __get__(self, __instance: Any, __owner: Any = ...) -> Any: ...",
    "",
    "VERSION: _ModuleVersionType",
    "_BACKWARD_COMPATIBILITY_THRESHOLD: _ModuleVersionType",
    "",
    "def get_pyinstaller_hook_dirs() -> List[str]: ...",
]
