"""A program as a user writes one, for mypy to check against the module's
stub (scripts/python-module runs `mypy --strict` over it; it is not run)."""
import datetime
from typing import Any, Optional

import vellanor


def names_from(path: str) -> list[str]:
    with vellanor.open(path, read_only=True) as f:
        people: vellanor.Table = f.table("PEOPLE")
        names: list[str] = [rec["NAME"] for rec in people.by_key("BY_NAME", start="B")]
        found: Optional[vellanor.Record] = people.get("BY_ID", 3)
        if found is not None:
            names.append(str(found.get("NAME", "")))
            row: dict[str, Any] = found.to_dict()
            names.extend(found.keys())
            assert row
        for values in people.rows("BY_NAME"):
            names.append(values[1])
        first: vellanor.Record = next(iter(people))
        rows: list[tuple[Any, ...]] = people.to_rows("BY_NAME", tuples=True)
        dicts: list[dict[str, Any]] = people.to_rows()
        names.extend(str(row[0]) for row in rows + [first.to_tuple()] + [tuple(d.values()) for d in dicts])
        return names


def load(path: str) -> int:
    try:
        f = vellanor.open(path, create=True, batch=500)
    except vellanor.LockedError as e:
        print(e.number, e.meaning, e.file)
        raise
    with f:
        t = f.create("PEOPLE", {"fields": [{"name": "ID", "type": "LONG"}, {"name": "BORN", "type": "DATE"}]},
                     replace=True)
        added = t.from_rows([{"ID": 1, "BORN": datetime.date(1815, 12, 10)}, (2, None)])
        with f.transaction():
            number: int = t.add(t.new_record(ID=3))
        try:
            t.add({"ID": 3})
        except vellanor.DuplicateKeyError as e:
            print(e.table)
        with t.stream():
            t.append({"ID": 4})
        t.build(progress=lambda percentage, records, done: percentage < 100)
        t.erase(number)
        f.flush()
        return added + len(t)
