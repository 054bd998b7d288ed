"""The vellanor module on real files: its main paths and its error."""
import datetime
import decimal

import pytest

import vellanor

PEOPLE = {
    "fields": [
        {"name": "ID", "type": "LONG"},
        {"name": "NAME", "type": "STRING", "size": 20},
        {"name": "BORN", "type": "DATE"},
        {"name": "PRICE", "type": "DECIMAL", "size": 4, "decimals": 2},
        {"name": "SCORES", "type": "SHORT", "dimensions": [3]},
    ],
    "memos": [
        {"name": "NOTES", "type": "MEMO", "size": 100},
        {"name": "PHOTO", "type": "BLOB", "size": 0, "binary": True},
    ],
    "keys": [
        {"name": "BY_ID", "components": [{"field": "ID"}]},
        {"name": "BY_NAME", "components": [{"field": "NAME"}], "flags": ["duplicates", "case_insensitive"]},
    ],
}

ROWS = [
    {"ID": 1, "NAME": "Ada", "BORN": datetime.date(1815, 12, 10)},
    {"ID": 2, "NAME": "alan", "BORN": datetime.date(1912, 6, 23)},
    {"ID": 3, "NAME": "Grace", "BORN": datetime.date(1906, 12, 9)},
    {"ID": 4, "NAME": "edsger", "BORN": None},
    {"ID": 5, "NAME": "Barbara", "BORN": datetime.date(1939, 11, 20)},
]


@pytest.fixture
def path(tmp_path):
    f = vellanor.open(str(tmp_path / "people"), create=True)
    f.create("PEOPLE", PEOPLE).from_rows(ROWS)
    return str(tmp_path / "people")


def test_walks_a_key_in_five_lines(path):
    t = vellanor.open(path).table("PEOPLE")
    names = [rec["NAME"] for rec in t.by_key("BY_NAME")]
    assert names == ["Ada", "alan", "Barbara", "edsger", "Grace"]
    assert [r["ID"] for r in t.by_key("BY_NAME", start="B")] == [5, 4, 3]
    assert [r["ID"] for r in t.by_key("BY_NAME", start="B", backward=True)] == [2, 1]
    assert [r["ID"] for r in t.records(backward=True)] == [5, 4, 3, 2, 1]
    assert len(t) == 5


def test_records_are_dicts_on_demand(path):
    f = vellanor.open(path)
    assert f.tables() == ["PEOPLE"]
    t = f.table("people")
    rec = t.find("BY_ID", 3)
    assert rec.to_dict() == {
        "ID": 3, "NAME": "Grace", "BORN": datetime.date(1906, 12, 9), "PRICE": decimal.Decimal("0.00"),
        "SCORES": [0, 0, 0], "NOTES": "", "PHOTO": b"",
    }
    assert t.find("BY_ID", 9) is None
    assert t.get(rec.number)["NAME"] == "Grace"
    rows = t.to_rows(key="BY_ID")
    assert [row["ID"] for row in rows] == [1, 2, 3, 4, 5]
    assert rows[3]["BORN"] is None
    assert t.schema["keys"][1]["flags"] == ["duplicates", "case_insensitive"]


def test_add_put_and_delete(path):
    t = vellanor.open(path).table("PEOPLE")
    rec = t.new_record(ID=6, NAME="Edith", PRICE=decimal.Decimal("12.34"), SCORES=[7, 8])
    rec["NOTES"] = "Café notes"
    rec["PHOTO"] = b"\x89PNG\x00\x01"
    number = t.add(rec)
    assert rec.number == number
    got = t.get(number)
    assert got["PRICE"] == decimal.Decimal("12.34")
    assert got["SCORES"] == [7, 8, 0]
    assert got["NOTES"] == "Café notes"
    assert got["PHOTO"] == b"\x89PNG\x00\x01"
    got["NAME"] = "Edith H."
    t.put(got)
    assert t.find("BY_ID", 6)["NAME"] == "Edith H."
    t.delete(got)
    assert t.find("BY_ID", 6) is None
    with pytest.raises(KeyError):
        got["NOPE"]
    with pytest.raises(ValueError):
        t.new_record(NAME="x" * 21)


def test_transactions_are_context_managers(path, tmp_path):
    f = vellanor.open(path)
    t = f.table("PEOPLE")
    with f.transaction():
        t.add({"ID": 10, "NAME": "kept"})
    with pytest.raises(RuntimeError):
        with vellanor.Transaction(f):
            t.add({"ID": 11, "NAME": "dropped"})
            raise RuntimeError("changed my mind")
    assert t.find("BY_ID", 10) is not None
    assert t.find("BY_ID", 11) is None


def test_errors_carry_the_drivers_number(path, tmp_path):
    t = vellanor.open(path).table("PEOPLE")
    with pytest.raises(vellanor.Error) as raised:
        t.add({"ID": 1, "NAME": "again"})
    assert raised.value.number == 40
    assert raised.value.meaning == "duplicate key"
    assert raised.value.table == "PEOPLE"
    with pytest.raises(vellanor.Error) as raised:
        vellanor.open(path).table("NOBODY")
    assert raised.value.number == 2
    secret = vellanor.open(str(tmp_path / "secret"), create=True, owner="swordfish")
    secret.create("T", {"fields": [{"name": "A", "type": "LONG"}]})
    with pytest.raises(vellanor.Error) as raised:
        vellanor.open(str(tmp_path / "secret"), owner="tuna")
    assert raised.value.number == 36
    assert vellanor.open(str(tmp_path / "secret"), owner="swordfish").tables() == ["T"]
