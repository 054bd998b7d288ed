"""Vellanor data files from Python: tables with keys, memos, BLOBs and
transactions.

    import vellanor
    with vellanor.open("data.vlr", read_only=True) as f:
        for rec in f.table("PEOPLE").by_key("BY_NAME"):
            print(rec["NAME"])

``vellanor.open`` gives a File; ``File.table`` a Table, whose walks yield
Records (mappings of field names to values) or, through ``Table.rows``,
tuples. Every refusal is a ``vellanor.Error``; its subclasses tell the
kinds apart (see ``help(vellanor.Error)`` and the module ``vellanor._error``).
"""
import atexit as _atexit
import collections.abc as _abc
import sys as _sys

from ._error import (BadValueError, ClosedError, DamagedFileError, DuplicateKeyError, Error, LockedError,
                     MissingFileError, NotADataFileError, NotFoundError, ReadOnlyError)
from ._vellanor import File, Record, Stream, Table, Transaction, Walk, open

__all__ = [
    "Error", "NotFoundError", "MissingFileError", "DuplicateKeyError", "LockedError", "ReadOnlyError",
    "NotADataFileError", "DamagedFileError", "BadValueError", "ClosedError",
    "File", "Record", "Stream", "Table", "Transaction", "Walk", "open",
]

for _cls in (File, Record, Stream, Table, Transaction, Walk):
    _cls.__module__ = "vellanor"
open.__module__ = "vellanor"
del _cls

_abc.Mapping.register(Record)


@_atexit.register
def _close_open_files() -> None:
    # Adds that wait in a batch commit when their file closes; a program
    # that ends without closing its files gets the same.
    for f in _vellanor_open_files():
        try:
            f.close()
        except Exception as e:  # one file's failure does not keep the others open
            print("vellanor: closing %s at exit: %s" % (f.path, e), file=_sys.stderr)


from ._vellanor import _open_files as _vellanor_open_files  # noqa: E402
