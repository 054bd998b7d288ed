"""Values the file stores as they are, through the vellanor module."""
import datetime
import decimal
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


EVERY_KIND = {
    "fields": [
        {"name": "B", "type": "BYTE"}, {"name": "S", "type": "SHORT"}, {"name": "L", "type": "LONG"},
        {"name": "U", "type": "ULONG"}, {"name": "F", "type": "DOUBLE"}, {"name": "P", "type": "DECIMAL", "size": 5, "decimals": 2},
        {"name": "TEXT", "type": "STRING", "size": 8}, {"name": "C", "type": "CSTRING", "size": 8},
        {"name": "PS", "type": "PSTRING", "size": 8}, {"name": "D", "type": "DATE"}, {"name": "T", "type": "TIME"},
        {"name": "A", "type": "SHORT", "dimensions": [2]},
    ],
    "memos": [{"name": "M", "type": "MEMO", "size": 50}],
}
KINDS = [
    (255, -32768, -2**31, 2**32 - 1, -0.5, decimal.Decimal("-123.45"), "Zoë  x", "café", "naïve",
     datetime.date(9999, 12, 31), datetime.time(23, 59, 59, 990000), [1, -2], "€ memo"),
    (0, 0, 0, 0, 0.0, decimal.Decimal("0.00"), "", "", "", None, None, [0, 0], ""),
    (1, 2, 3, 4, 1e300, decimal.Decimal("999999.99"), "padded", "x", "y", datetime.date(1, 1, 1),
     datetime.time(0, 0), [3, 4], "plain"),
]


def test_every_way_of_reading_gives_the_same_values(tmp_path):
    # Each read path converts the stored bytes by its own route: by name,
    # by position, as dicts and as tuples. Text beyond ASCII (Windows-1252
    # in the file), padding, empty values and the extremes of each type.
    t = vellanor.open(str(tmp_path / "kinds"), create=True).create("K", EVERY_KIND)
    t.from_rows(KINDS)
    names = t.field_names
    assert list(t.rows()) == t.to_rows(tuples=True) == KINDS
    assert t.to_rows() == [dict(zip(names, row)) for row in KINDS]
    for rec, row in zip(t, KINDS):
        assert rec.to_tuple() == row
        assert tuple(rec[name] for name in names) == tuple(rec[name.lower()] for name in names) == row
        assert rec.to_dict() == dict(zip(names, row)) == dict(rec.items())
    assert all(type(a) is type(b) for a, b in zip(list(t.rows())[0], KINDS[0]))


def test_dates_read_again_are_the_days_stored(tmp_path):
    # Dates read before are kept by day: days that share a place there, a
    # day read again and days that are no date must each read as stored.
    t = vellanor.open(str(tmp_path / "days"), create=True).create("ODD", ODD)
    days = [datetime.date(2000, 1, 1), datetime.date(2044, 1, 17), datetime.date(2000, 1, 1), None,
            20000101 + 1300, datetime.date(2044, 1, 17)]
    t.from_rows([{"D": d} for d in days])
    assert [row[0] for row in t.rows()] == [r["D"] for r in t] == days
