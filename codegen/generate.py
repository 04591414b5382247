"""Reads the binding description, runs every writer and writes the files they return.

    python3 codegen/generate.py API_DIR OUT_DIR

Output (deterministic; files are rewritten only when their text changes; nothing is written
when the description does not check):
    OUT_DIR/ext/generated.h               declarations shared by every namespace
    OUT_DIR/ext/<ns>_classes_<n>.cpp      tables, statuses, members and types of the classes
    OUT_DIR/ext/email_module.cpp          the root module: its enumerations and builder
    OUT_DIR/ext/namespaces.cpp            every other namespace's enumerations and builder
    OUT_DIR/ext/<ns>_<class>_statics.cpp  the tabled static attributes of a class that has them
    OUT_DIR/ext/runtime_types.cpp         interface types named by the classes
    OUT_DIR/ext/generic_module.cpp        the generic module and its type table
    OUT_DIR/ext/generic_callbacks.cpp     the per-element callback records of the generic types
    OUT_DIR/ext/generic_types_<n>.cpp     the generic wrapper types
    OUT_DIR/refclr/<ns>_entries_<n>.cpp   the reference side's entries for every name
    OUT_DIR/refclr/<ns>_<class>_statics.cpp the reference side's answers of those statics
    OUT_DIR/tags/mapi_tags.h              the published MAPI tags, for the reference side's MAPI model
    OUT_DIR/stubs/tarvex/...              the package's type stubs (.pyi, py.typed)
    OUT_DIR/stubtest_allowlist.txt        what stubtest cannot see through
    OUT_DIR/manifest.txt                  the generated files, one a line (CMake compiles these)

A fault of the description or of the generator's tables is reported under `description error:`
with exit status 1.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from errors import DescriptionError  # noqa: E402


def description_error(e):
    """The one report of a fault of the description or of the generator's tables."""
    sys.stderr.write("description error:\n%s\n" % e)
    return 1


try:
    # the kind table checks its rows as it is imported
    import apidesc  # noqa: E402
    import builders  # noqa: E402
    import ext_classes  # noqa: E402
    import generic_desc  # noqa: E402
    import generic_emit  # noqa: E402
    import naming  # noqa: E402
    import refclr_entries  # noqa: E402
    import static_emit  # noqa: E402
    import stubs  # noqa: E402
except DescriptionError as e:
    sys.exit(description_error(e))

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The writers, each a module whose emit_files(g) returns the (relative path, text) of the files
# it owns. A new output is one more module here.
WRITERS = (ext_classes, builders, refclr_entries, static_emit, generic_emit, stubs)


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path) as f:
            if f.read() == text:
                return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    api_dir, out_dir = argv[1], argv[2]
    try:
        files = emit(api_dir)
    except (DescriptionError, generic_desc.GenericDescError, stubs.StubError) as e:
        return description_error(e)
    for name, text in files:
        write_if_changed(os.path.join(out_dir, name), text)
    manifest = "\n".join(sorted(name for name, _ in files)) + "\n"
    write_if_changed(os.path.join(out_dir, "manifest.txt"), manifest)
    return 0


def emit(api_dir):
    """(relative path, text) of every generated file; nothing is written before all of it checks."""
    namespaces = apidesc.load(api_dir)
    g = naming.Names(namespaces)
    g.generic_tables_header = os.path.join(ROOT, "common", "generic_tables.h")
    g.generic = generic_emit.GenericEmitter(g, generic_emit.load(os.path.join(api_dir, "generic.types")))
    files = []
    for writer in WRITERS:
        files += writer.emit_files(g)
    return files


if __name__ == "__main__":
    sys.exit(main(sys.argv))
