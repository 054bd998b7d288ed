"""Each refusal reaches Python as its class of the hierarchy, which is also
the builtin a Python program would catch there."""
import os
import pickle

import pytest

import vellanor
from conftest import elsewhere


def missing_file(f, tmp_path):
    vellanor.open(str(tmp_path / "nobody"))


def missing_table(f, tmp_path):
    f.table("NOBODY")


def missing_record(f, tmp_path):
    f.table("PEOPLE").erase(99)


def duplicate(f, tmp_path):
    f.table("PEOPLE").add({"ID": 1, "NAME": "again"})


def too_long(f, tmp_path):
    f.table("PEOPLE").new_record(NAME="x" * 21)


def out_of_range(f, tmp_path):
    f.table("PEOPLE").new_record(ID=2**40)


def outside_the_code_page(f, tmp_path):
    f.table("PEOPLE").new_record(NAME="\u4e00")


def read_only(f, tmp_path):
    vellanor.open(f.path, read_only=True).table("PEOPLE").add({"ID": 9})


def not_a_data_file(f, tmp_path):
    (tmp_path / "junk.vlr").write_bytes(b"not a data file" * 400)
    vellanor.open(str(tmp_path / "junk.vlr"))


def wrong_password(f, tmp_path):
    with vellanor.open(str(tmp_path / "secret"), create=True, owner="swordfish") as s:
        s.create("T", {"fields": [{"name": "A", "type": "LONG"}]})
    vellanor.open(str(tmp_path / "secret"), owner="tuna")


def damaged(f, tmp_path):
    t = f.table("PEOPLE")
    t.from_rows({"ID": i, "NAME": "n%d" % i} for i in range(100, 1100))
    f.close()
    with open(f.path, "r+b") as raw:
        raw.seek(os.path.getsize(f.path) // 2)
        raw.write(b"\xa5" * 2000)
    sum(1 for _ in vellanor.open(f.path).table("PEOPLE"))


def closed(f, tmp_path):
    t = f.table("PEOPLE")
    f.close()
    len(t)


CASES = [
    # what, class, builtins it also is, driver number
    (missing_file, vellanor.MissingFileError, (FileNotFoundError, KeyError, vellanor.NotFoundError), 2),
    (missing_table, vellanor.NotFoundError, (KeyError, LookupError), 2),
    (missing_record, vellanor.NotFoundError, (KeyError,), 35),
    (duplicate, vellanor.DuplicateKeyError, (), 40),
    (too_long, vellanor.BadValueError, (ValueError,), 0),
    (out_of_range, vellanor.BadValueError, (ValueError,), 0),
    (outside_the_code_page, vellanor.BadValueError, (ValueError,), 0),
    (read_only, vellanor.ReadOnlyError, (PermissionError, OSError), 5),
    (not_a_data_file, vellanor.NotADataFileError, (), 36),
    (wrong_password, vellanor.NotADataFileError, (), 36),
    (damaged, vellanor.DamagedFileError, (), 90),
    (closed, vellanor.ClosedError, (ValueError,), 0),
]


@pytest.mark.parametrize("what, cls, builtins, number", CASES, ids=[c[0].__name__ for c in CASES])
def test_each_refusal_has_its_class(path, tmp_path, what, cls, builtins, number):
    f = vellanor.open(path)
    with pytest.raises(cls) as raised:
        what(f, tmp_path)
    e = raised.value
    assert type(e) is cls
    assert isinstance(e, vellanor.Error)
    for builtin in builtins:
        assert isinstance(e, builtin)
    assert e.number == number
    assert str(e) and "'" not in str(e)[:1]  # a message, not a KeyError's quoted repr
    again = pickle.loads(pickle.dumps(e))
    assert type(again) is cls and again.number == number and str(again) == str(e)


def test_the_driver_says_what_and_where(path):
    with pytest.raises(vellanor.DuplicateKeyError) as raised:
        vellanor.open(path).table("PEOPLE").add({"ID": 1, "NAME": "again"})
    e = raised.value
    assert (e.number, e.meaning, e.table) == (40, "duplicate key", "PEOPLE")
    assert e.file.endswith("people.VLR")
    with pytest.raises(vellanor.MissingFileError) as raised:
        vellanor.open(path + "-nobody")
    assert raised.value.errno is not None and raised.value.filename.endswith("nobody.VLR")


def test_another_process_holding_the_file_is_a_locked_error(path):
    with vellanor.open(path, share="exclusive") as f:
        walk = iter(f.table("PEOPLE"))
        assert next(walk)["ID"] == 1
        answer = elsewhere(
            "try:\n"
            "    len(vellanor.open(path).table('PEOPLE'))\n"
            "except vellanor.LockedError as e:\n"
            "    print(type(e).__name__, isinstance(e, BlockingIOError), e.number)\n", path=path)
    assert answer == "LockedError True 5"


def test_the_classes_belong_to_the_module():
    for name in vellanor.__all__:
        assert getattr(vellanor, name).__module__ == "vellanor", name
    assert issubclass(vellanor.Error, Exception)
