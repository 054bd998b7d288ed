"""Values the file stores as they are, through the vellanor module."""
import datetime
import pathlib

import pytest

import vellanor

ODD = {"fields": [{"name": "D", "type": "DATE"}, {"name": "T", "type": "TIME"}]}


def test_a_stored_number_that_is_no_date_reads_as_that_number(tmp_path):
    t = vellanor.open(str(tmp_path / "odd"), create=True).create("ODD", ODD)
    t.from_rows([{"D": 20261345, "T": 9000000}, {"D": 20261222, "T": 1}])
    rows = [r.to_dict() for r in t.records()]
    assert rows == [{"D": 20261345, "T": 9000000}, {"D": datetime.date(2026, 12, 22), "T": datetime.time(0, 0)}]


def _value_text_cases():
    """The library's table of date and time texts and their stored values."""
    table = pathlib.Path(__file__).resolve().parents[2] / "src" / "api" / "value_texts.tsv"
    for number, row in enumerate(table.read_text().splitlines(), 1):
        if not row or row.startswith("#"):
            continue
        kind, text, stored, printed = (row.split("\t") + [""] * 4)[:4]
        yield number, kind, None if text == "-" else text, None if stored == "refused" else int(stored), printed


def _as_python(kind, stored):
    """What the module answers for a stored date or time."""
    if stored == 0:
        return None
    if kind == "DATE":
        try:
            return datetime.date(stored // 10000, stored // 100 % 100, stored % 100)
        except ValueError:
            return stored
    if stored > 8640000:
        return stored
    hundredths = stored - 1
    return datetime.time(hundredths // 360000, hundredths // 6000 % 60, hundredths // 100 % 60,
                         hundredths % 100 * 10000)


def test_dates_and_times_take_the_library_s_one_text_form(tmp_path):
    t = vellanor.open(str(tmp_path / "texts"), create=True).create("T", ODD)
    for number, kind, text, stored, _printed in _value_text_cases():
        field = "D" if kind == "DATE" else "T"
        if stored is None:
            with pytest.raises(ValueError):
                t.from_rows([{field: text}])
            continue
        t.from_rows([{field: stored if text is None else text}])
        row = list(t.records())[-1].to_dict()
        assert row[field] == _as_python(kind, stored), f"value_texts.tsv line {number}"
