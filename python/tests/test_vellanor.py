"""The vellanor module on real files: walks, records, changes and names."""
import collections.abc
import datetime
import decimal

import pytest

import vellanor


def test_walks_a_key_in_five_lines(path):
    t = vellanor.open(path).table("PEOPLE")
    names = [rec["NAME"] for rec in t.by_key("BY_NAME")]
    assert names == ["Ada", "alan", "Barbara", "edsger", "Grace"]
    assert [r["ID"] for r in t.by_key("BY_NAME", start="B")] == [5, 4, 3]
    assert [r["ID"] for r in t.by_key("BY_NAME", start="B", backward=True)] == [2, 1]
    assert [r["ID"] for r in t.records(backward=True)] == [5, 4, 3, 2, 1]
    assert len(t) == 5
    assert t.entries("BY_NAME") == 5


def test_records_are_mappings(path):
    f = vellanor.open(path)
    assert f.tables() == ["PEOPLE"]
    t = f.table("people")
    rec = t.get("BY_ID", 3)
    everything = {
        "ID": 3, "NAME": "Grace", "BORN": datetime.date(1906, 12, 9), "PRICE": decimal.Decimal("0.00"),
        "SCORES": [0, 0, 0], "NOTES": "", "PHOTO": b"",
    }
    assert rec.to_dict() == everything
    assert isinstance(rec, collections.abc.Mapping)
    assert list(rec) == list(everything) == list(t.field_names)
    assert len(rec) == 7
    assert dict(rec) == dict(rec.items()) == everything
    assert list(rec.keys()) == list(everything)
    assert list(rec.values()) == list(everything.values())
    assert rec.to_tuple() == tuple(everything.values())
    assert "NAME" in rec and "name" in rec and "NOPE" not in rec and 3 not in rec
    assert rec.get("NAME") == "Grace" and rec.get("NOPE") is None and rec.get("NOPE", 7) == 7
    with pytest.raises(KeyError):
        rec["NOPE"]
    assert t.get("BY_ID", 9) is None
    assert t.get(rec.number)["NAME"] == "Grace"
    assert t.get(99) is None
    assert t.schema["keys"][1]["flags"] == ["duplicates", "case_insensitive"]


def test_rows_are_tuples_in_column_order(path):
    t = vellanor.open(path).table("PEOPLE")
    dicts = t.to_rows(key="BY_ID")
    assert [row["ID"] for row in dicts] == [1, 2, 3, 4, 5]
    assert dicts[3]["BORN"] is None
    tuples = t.to_rows(key="BY_ID", tuples=True)
    assert tuples == [tuple(d.values()) for d in dicts] == list(t.rows("BY_ID"))
    assert [r[0] for r in t.rows("BY_NAME", start="B")] == [5, 4, 3]
    assert [r[0] for r in t.rows("BY_ID", start=4, backward=True)] == [4, 3, 2, 1]
    assert [r[0] for r in t.rows()] == [r["ID"] for r in t]


def test_add_put_and_erase(path):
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
    assert t.get("BY_ID", 6)["NAME"] == "Edith H."
    t.erase(got)
    assert t.get("BY_ID", 6) is None
    number = t.add((7, "Tuple", datetime.datetime(2001, 2, 3, 4, 5)))
    assert t.get(number).to_tuple()[:3] == (7, "Tuple", datetime.date(2001, 2, 3))
    t.erase(number)
    assert len(t) == 5


def test_the_first_names_stay(path):
    # find and delete were the module's names before get and erase, the
    # C++ library's; programs written for them keep working.
    t = vellanor.open(path).table("PEOPLE")
    assert t.find("BY_ID", 2)["NAME"] == "alan"
    t.delete(t.find("BY_ID", 2))
    t.delete(t.find("BY_ID", 3).number)
    assert t.find("BY_ID", 2) is None and t.find("BY_ID", 3) is None and len(t) == 3


def test_transactions_are_context_managers(path):
    f = vellanor.open(path)
    t = f.table("PEOPLE")
    with f.transaction() as tx:
        assert tx.active
        t.add({"ID": 10, "NAME": "kept"})
    assert not tx.active
    with pytest.raises(RuntimeError):
        with vellanor.Transaction(f):
            t.add({"ID": 11, "NAME": "dropped"})
            raise RuntimeError("changed my mind")
    assert t.get("BY_ID", 10) is not None
    assert t.get("BY_ID", 11) is None


def test_every_class_and_method_says_what_it_does():
    undocumented = []
    for name in vellanor.__all__:
        cls = getattr(vellanor, name)
        if not (cls.__doc__ or "").strip():
            undocumented.append(name)
        for member, value in vars(cls).items() if isinstance(cls, type) else ():
            if member.startswith("__") and member not in ("__enter__", "__exit__", "__getitem__", "__iter__"):
                continue
            if not (getattr(value, "__doc__", None) or "").strip():
                undocumented.append(name + "." + member)
    assert undocumented == []
    add = vellanor.Table.add.__doc__
    assert add.startswith("add(self, record:") and "Raises DuplicateKeyError" in add
    assert "batch:" in vellanor.open.__doc__ and "Raises MissingFileError" in vellanor.open.__doc__


OVERLAID = {
    "fields": [
        {"name": "ID", "type": "LONG"},
        {"name": "ID_LOW", "type": "SHORT", "over": "ID"},
        {"name": "PLACE", "type": "GROUP", "members": [{"name": "ZIP", "type": "CSTRING", "size": 6}]},
    ],
}


def test_a_record_reads_any_field_by_any_spelling(tmp_path):
    # Columns are found by the name as the table spells it, other spellings
    # and fields that are no column (overlays, groups) by the library.
    t = vellanor.open(str(tmp_path / "o"), create=True).create("O", OVERLAID)
    t.add({"ID": 65537, "ZIP": "12345"})
    rec = next(iter(t))
    assert list(rec) == ["ID", "ZIP"]
    assert (rec["ID"], rec["id"], rec["Zip"], rec["ID_LOW"]) == (65537, 65537, "12345", 1)
    assert "ID_LOW" in rec and "PLACE" in rec and "nope" not in rec and None not in rec
    assert rec.get("id_low") == 1 and rec.get(3, "x") == "x"
    with pytest.raises(KeyError):
        rec[3]
    rec["id"] = 7
    with pytest.raises(TypeError):
        del rec["ID"]
    with pytest.raises(TypeError):
        vellanor.Record()
    with pytest.raises(TypeError):
        t.put({"ID": 7})
    t.put(rec)
    assert t.get(rec.number).to_tuple() == (7, "12345")
    assert repr(rec) == "<vellanor.Record %d {'ID': 7, 'ZIP': '12345'}>" % rec.number
