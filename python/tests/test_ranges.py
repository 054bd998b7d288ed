"""Walks with an end or a prefix through the vellanor module."""
import pytest

import vellanor

SCHEMA = {
    "fields": [
        {"name": "ID", "type": "LONG"},
        {"name": "NAME", "type": "STRING", "size": 20},
    ],
    "keys": [
        {"name": "BY_ID", "components": [{"field": "ID"}]},
        {"name": "BY_NAME", "components": [{"field": "NAME"}], "flags": ["duplicates", "case_insensitive"]},
    ],
}
NAMES = ["Ada", "alan", "Grace", "edsger", "Barbara"]


@pytest.fixture
def table(tmp_path):
    f = vellanor.open(str(tmp_path / "people"), create=True)
    t = f.create("PEOPLE", SCHEMA)
    t.from_rows({"ID": i + 1, "NAME": name} for i, name in enumerate(NAMES))
    return t


@pytest.mark.parametrize("walk, ids", [
    (dict(key="BY_ID", end=3), [1, 2, 3]),
    (dict(key="BY_ID", start=2, end=4), [2, 3, 4]),
    (dict(key="BY_ID", start=4, end=2, backward=True), [4, 3, 2]),
    (dict(key="BY_NAME", end="B"), [1, 2]),
    (dict(key="BY_NAME", prefix="a"), [1, 2]),
    (dict(key="BY_NAME", prefix="Ba"), [5]),
    (dict(key="BY_NAME", prefix="A", backward=True), [2, 1]),
    (dict(key="BY_NAME", prefix="x"), []),
])
def test_a_walk_ends_at_its_end_or_with_its_prefix(table, walk, ids):
    assert [r["ID"] for r in table.by_key(**walk)] == ids


def test_an_end_in_record_number_order_and_a_prefix_alone(table):
    numbers = [r.number for r in table.records()]
    assert [r["ID"] for r in table.records(end=numbers[1])] == [1, 2]
    with pytest.raises(ValueError):
        table.by_key("BY_NAME", prefix="A", start="A")
