"""The exceptions of the vellanor module.

Every failure the module raises for what the driver or the file refused is a
``vellanor.Error``; each kind a program may want to tell apart has its own
class, which is also the builtin exception a Python program would expect
there, so that ``except KeyError`` or ``except FileNotFoundError`` work as
they do elsewhere:

==================  ==============================  =====================
class               raised for                      also a
==================  ==============================  =====================
NotFoundError       no such table, no such record   KeyError (LookupError)
MissingFileError    no such data file               NotFoundError,
                                                    FileNotFoundError
DuplicateKeyError   a value a unique key holds      --
LockedError         another process holds the       BlockingIOError
                    file, the table or the record   (OSError)
ReadOnlyError       a change through a file opened  PermissionError
                    for reading, or one the system  (OSError)
                    does not let this process write
NotADataFileError   not a data file, or a wrong     --
                    owner password
DamagedFileError    a damaged file (the driver      --
                    found a corruption)
BadValueError       a value a field or key refuses, ValueError
                    a schema that does not hold
ClosedError         a file, table or walk used      ValueError
                    after ``File.close()``
==================  ==============================  =====================

A duplicate key has no builtin counterpart (it is neither a missing key nor
a value of the wrong form), and neither has a damaged file, which is no
failure of the operating system.
"""

import errno as _errno
from typing import Any

__all__ = [
    "Error", "NotFoundError", "MissingFileError", "DuplicateKeyError", "LockedError", "ReadOnlyError",
    "NotADataFileError", "DamagedFileError", "BadValueError", "ClosedError",
]


class Error(Exception):
    """What the driver, the file or the module refused.

    Attributes:
        number: the driver's error number (40: duplicate key, 43: record
            held by another process); 0 for a refusal of the module itself
            that the driver never saw (a closed file, a bad value).
        meaning: the number in words ("duplicate key").
        file: the data file the call was about, or "".
        table: the table the call was about, or "".
        corruption: for a damaged file (number 90), the corruption's own
            number; else 0.
    """

    number: int
    meaning: str
    file: str
    table: str
    corruption: int

    def __init__(self, message: str, number: int = 0, meaning: str = "", file: str = "", table: str = "",
                 corruption: int = 0) -> None:
        super().__init__(message)
        self.message = message
        self.number = number
        self.meaning = meaning
        self.file = file
        self.table = table
        self.corruption = corruption

    def __str__(self) -> str:
        return self.message

    def __reduce__(self) -> Any:
        return (type(self), (self.message, self.number, self.meaning, self.file, self.table, self.corruption),
                self.__dict__)


class NotFoundError(Error, KeyError):
    """No such table, or no such record (numbers 2, 33 and 35)."""


class MissingFileError(NotFoundError, FileNotFoundError):
    """No such data file (number 2, naming no table)."""

    def __init__(self, *args: Any, **kwargs: Any) -> None:
        super().__init__(*args, **kwargs)
        self.errno, self.strerror, self.filename = _errno.ENOENT, self.meaning, self.file or None


class DuplicateKeyError(Error):
    """A key without duplicates already holds the value (number 40). A key
    build that refused records has ``key`` and ``first_refused`` (the lowest
    record number refused)."""

    key: str
    first_refused: int


class LockedError(Error, BlockingIOError):
    """Another process holds what the call needs: the file (5), the table
    lock (32) or the record (43)."""

    def __init__(self, *args: Any, **kwargs: Any) -> None:
        super().__init__(*args, **kwargs)
        self.errno, self.strerror, self.filename = _errno.EAGAIN, self.meaning, self.file or None


class ReadOnlyError(Error, PermissionError):
    """A change through a file opened with ``read_only=True``, or an open for
    writing of a file the system does not let this process write (5)."""

    def __init__(self, *args: Any, **kwargs: Any) -> None:
        super().__init__(*args, **kwargs)
        self.errno, self.strerror, self.filename = _errno.EACCES, self.meaning, self.file or None


class NotADataFileError(Error):
    """Not a data file, or an enciphered one opened with a wrong owner
    password (number 36)."""


class DamagedFileError(Error):
    """The driver found the file damaged (number 90); ``corruption`` says
    where. ``vlr check`` tells more."""


class BadValueError(Error, ValueError):
    """A value a field or a key refuses (too long, out of range, a character
    the table's code page lacks, text where a number belongs), or a schema
    the driver cannot take (47)."""


class ClosedError(Error, ValueError):
    """A file, or a table, walk or stream of one, used after
    ``File.close()``."""


for _cls in [Error] + [globals()[_name] for _name in __all__[1:]]:
    _cls.__module__ = "vellanor"
del _cls
