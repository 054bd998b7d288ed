"""Values the file stores as they are, through the vellanor module."""
import datetime
import decimal
import math
import pathlib
import re
import struct

import pytest

import vellanor

ODD = {"fields": [{"name": "D", "type": "DATE"}, {"name": "T", "type": "TIME"}]}


def test_a_stored_number_that_is_no_date_reads_as_that_number(tmp_path):
    t = vellanor.open(str(tmp_path / "odd"), create=True).create("ODD", ODD)
    t.from_rows([{"D": 20261345, "T": 9000000}, {"D": 20261222, "T": 1}])
    rows = [r.to_dict() for r in t.records()]
    assert rows == [{"D": 20261345, "T": 9000000}, {"D": datetime.date(2026, 12, 22), "T": datetime.time(0, 0)}]


WHOLE = {"BYTE", "SHORT", "USHORT", "LONG", "ULONG", "MEMO_REFERENCE", "BLOB_REFERENCE"}
OVERLAYS_ONLY = {"BOOL", "MEMO_REFERENCE", "BLOB_REFERENCE"}
REFUSALS = {"malformed", "out of range", "too long", "not writable"}
FIXED = {"BYTE": 1, "SHORT": 2, "USHORT": 2, "LONG": 4, "ULONG": 4, "DATE": 4, "TIME": 4, "FLOAT": 4, "DOUBLE": 8,
         "MEMO_REFERENCE": 4, "BLOB_REFERENCE": 4, "BOOL": 4}


def _shape(type_text):
    """The table's "LONG(3)" or "DECIMAL(5,2)" as a type name, bytes and places."""
    name, _, rest = type_text.partition("(")
    numbers = [int(n) for n in rest.rstrip(")").split(",")] if rest else []
    if len(numbers) == 2:
        return name, (numbers[0] + 1) // 2, numbers[1]
    return name, numbers[0] if numbers else FIXED[name], 0


def _stored(stored, size):
    """The stored bytes, and the stored number where the table gives one."""
    if stored.startswith("0x"):
        return bytes.fromhex(stored[2:]), None
    number = int(stored)
    return (number % 256 ** size).to_bytes(size, "little"), number


def _value_text_cases():
    """The library's table of the texts of every kind of value and their stored values."""
    table = pathlib.Path(__file__).resolve().parents[2] / "src" / "api" / "value_texts.tsv"
    for line, row in enumerate(table.read_text().splitlines(), 1):
        if not row or row.startswith("#"):
            continue
        type_text, text, stored, printed = (row.split("\t") + [""] * 4)[:4]
        yield line, type_text, None if text == "-" else text, stored, printed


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


def _same_float(a, b):
    return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1, a) == math.copysign(1, b))


def _check_read(name, stored_bytes, number, printed, value):
    """The Python value read back stands for the text the table prints."""
    if name in ("DATE", "TIME"):
        assert value == _as_python(name, number)
    elif name == "BOOL":
        assert value is (printed == "true")
    elif name in WHOLE:
        assert value == int(printed)
    elif name == "FLOAT":
        assert _same_float(value, struct.unpack("<f", struct.pack("<f", float(printed)))[0])
    elif name == "DOUBLE":
        assert _same_float(value, float(printed))
    elif name == "DECIMAL":
        if printed.startswith("0x"):
            assert value == stored_bytes
        else:
            assert isinstance(value, decimal.Decimal) and str(value) == printed
    elif name.startswith("TYPE_"):
        assert value == stored_bytes
    else:
        assert value == printed


def test_every_value_takes_the_library_s_one_text_form(tmp_path):
    cases = list(_value_text_cases())
    fields, field_of = [], {}
    for _, type_text, _, _, _ in cases:
        if type_text in field_of:
            continue
        name, size, places = _shape(type_text)
        field_of[type_text] = f"F{len(field_of)}"
        field = {"name": field_of[type_text], "type": name, "size": size}
        if name == "DECIMAL":
            field["decimals"] = places
        if name in OVERLAYS_ONLY or name.startswith("TYPE_"):
            fields.append({"name": "UNDER_" + field["name"], "type": "STRING", "size": size})
            field["over"] = "UNDER_" + field["name"]
        fields.append(field)
    t = vellanor.open(str(tmp_path / "texts"), create=True).create("T", {"fields": fields})
    read = []  # each record's field and the value it read as
    for line, type_text, text, stored, printed in cases:
        name, size, _ = _shape(type_text)
        field = field_of[type_text]
        record = t.new_record()
        if stored in REFUSALS:
            with pytest.raises(ValueError, match=re.escape(printed)):
                record[field] = text
            continue
        stored_bytes, number = _stored(stored, size)
        if text is not None:
            record[field] = text
        else:
            record[field] = number if number is not None else stored_bytes
        if printed.startswith("0x") and name != "DECIMAL" and not name.startswith("TYPE_"):
            continue  # no whole number of 64 bits: the library refuses to read one
        value = t.get(t.add(record))[field]
        _check_read(name, stored_bytes, number, printed, value)
        read.append((field, value))
    # A table's rows read by their own road, the same values.
    rows = t.to_rows()
    for (field, value), row in zip(read, rows):
        if field in row:
            assert repr(row[field]) == repr(value)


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
