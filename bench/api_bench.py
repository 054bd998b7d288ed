"""The Python rows of api_bench: the vellanor module against Python's sqlite3
module on the same work, one side after the other in this process. api_bench
runs it with the module installed into a virtual environment (scripts/bench
makes it) and prints its rows beside its own; each row is written to --out as
one tab-separated line: workload, operations, driver op/s, SQLite op/s, note.

    python api_bench.py --csv PEOPLE.csv --folder DIR --num N --sqlite-cache-mb M --out ROWS.tsv

Both sides read the CSV with the csv module and get the values as a program
would hand them: int, str, decimal.Decimal and datetime.date to the driver,
int, str, float and str to sqlite3, whose page cache is M MiB.
"""
import argparse
import csv
import datetime
import decimal
import itertools
import os
import random
import sqlite3
import time

import vellanor

GETS = 100_000
RANGES = 10_000
RANGE_ROWS = 100
CHANGES = 100_000
PER_TRANSACTION = 1_000

SCHEMA = {
    "fields": [
        {"name": "ID", "type": "LONG"},
        {"name": "NAME", "type": "STRING", "size": 10},
        {"name": "CITY", "type": "STRING", "size": 12},
        {"name": "AMOUNT", "type": "DECIMAL", "size": 5, "decimals": 2},
        {"name": "DATE", "type": "DATE"},
    ],
    "keys": [
        {"name": "BY_ID", "components": [{"field": "ID"}]},
        {"name": "BY_NAME", "components": [{"field": "NAME"}], "flags": ["duplicates"]},
    ],
}
SQLITE_TABLE = "CREATE TABLE people (ID INTEGER, NAME TEXT, CITY TEXT, AMOUNT REAL, DATE TEXT)"
SQLITE_INDEXES = ("CREATE UNIQUE INDEX people_id ON people(ID)", "CREATE INDEX people_name ON people(NAME)")
COLUMNS = "SELECT ID, NAME, CITY, AMOUNT, DATE FROM people"


def timed(operations, work):
    start = time.perf_counter()
    work()
    seconds = time.perf_counter() - start
    return operations / seconds if seconds > 0 else 0


class Bench:
    def __init__(self, args):
        self.args = args
        self.n = args.num
        self.rows = []
        self.vlr_path = os.path.join(args.folder, "python.vlr")
        self.db_path = os.path.join(args.folder, "python.sqlite")
        self.notes = []

    def add(self, workload, operations, driver, sqlite, note=""):
        self.rows.append((workload, operations, driver, sqlite, note))

    def connect(self):
        db = sqlite3.connect(self.db_path, isolation_level=None)
        db.execute("PRAGMA synchronous=FULL")
        db.execute(f"PRAGMA cache_size=-{self.args.sqlite_cache_mb * 1024}")
        return db

    def csv_rows(self):
        with open(self.args.csv, newline="") as f:
            reader = csv.reader(f)
            next(reader)
            yield from reader

    def load(self):
        def driver():
            if os.path.exists(self.vlr_path):
                os.remove(self.vlr_path)
            f = vellanor.open(self.vlr_path, create=True)
            table = f.create("PEOPLE", SCHEMA)
            date = datetime.date.fromisoformat
            rows = ({"ID": int(i), "NAME": name, "CITY": city, "AMOUNT": decimal.Decimal(amount), "DATE": date(day)}
                    for i, name, city, amount, day in self.csv_rows())
            if hasattr(table, "append") and hasattr(table, "build"):
                # The module's own bulk path, where it has one.
                stream = table.stream() if hasattr(table, "stream") else None
                for row in rows:
                    table.append(row)
                if stream is not None and hasattr(stream, "end"):
                    stream.end()
                table.build()
                self.load_path = "append and build"
            else:
                with f.transaction():
                    table.from_rows(rows)
                self.load_path = "from_rows in one transaction"

        def sqlite():
            if os.path.exists(self.db_path):
                os.remove(self.db_path)
            db = self.connect()
            db.execute(SQLITE_TABLE)
            db.execute("BEGIN")
            db.executemany("INSERT INTO people VALUES (?, ?, ?, ?, ?)",
                           ((int(i), name, city, float(amount), day) for i, name, city, amount, day in self.csv_rows()))
            db.execute("COMMIT")
            for index in SQLITE_INDEXES:
                db.execute(index)
            db.close()

        self.add("CSV load (csv module)", self.n, timed(self.n, driver), timed(self.n, sqlite), f"({self.load_path})")

    def reads(self):
        f = vellanor.open(self.vlr_path)
        table = f.table("PEOPLE")
        db = self.connect()
        n = self.n

        def walk(rows):
            seen = 0
            for r in rows:
                r["ID"]
                r["NAME"]
                seen += 1
            return seen

        def tuple_walk(rows):
            seen = 0
            for r in rows:
                r[0]
                r[1]
                seen += 1
            return seen

        def sqlite_walk(sql):
            seen = 0
            for r in db.execute(sql):
                r[0]
                r[1]
                seen += 1
            return seen

        self.add("iteration, record order", n, timed(n, lambda: walk(table)), timed(n, lambda: sqlite_walk(COLUMNS)))
        self.add("iteration, NAME key order", n, timed(n, lambda: walk(table.by_key("BY_NAME"))),
                 timed(n, lambda: sqlite_walk(COLUMNS + " ORDER BY NAME")))
        if hasattr(table, "rows"):  # the module's tuples, where it has them
            self.add("rows() as tuples, record order", n, timed(n, lambda: tuple_walk(table.rows())),
                     timed(n, lambda: sqlite_walk(COLUMNS)))
        self.add("to_rows() as dicts / fetchall", n, timed(n, lambda: table.to_rows()),
                 timed(n, lambda: db.execute(COLUMNS).fetchall()))
        if "tuples" in (table.to_rows.__doc__ or ""):
            self.add("to_rows(tuples=True) / fetchall", n, timed(n, lambda: table.to_rows(tuples=True)),
                     timed(n, lambda: db.execute(COLUMNS).fetchall()))

        rng = random.Random(1)
        gets = [rng.randrange(1, n + 1) for _ in range(GETS)]

        def driver_gets():
            for i in gets:
                table.find("BY_ID", i)["NAME"]

        def sqlite_gets():
            sql = COLUMNS + " WHERE ID = ?"
            for i in gets:
                db.execute(sql, (i,)).fetchone()[1]

        self.add("point gets by ID", GETS, timed(GETS, driver_gets), timed(GETS, sqlite_gets))

        starts = [rng.randrange(1, n + 1) for _ in range(RANGES)]

        def driver_ranges():
            for i in starts:
                for r in itertools.islice(table.by_key("BY_ID", i), RANGE_ROWS):
                    r["NAME"]

        def sqlite_ranges():
            sql = COLUMNS + " WHERE ID >= ? ORDER BY ID LIMIT 100"
            for i in starts:
                for r in db.execute(sql, (i,)).fetchall():
                    r[1]

        self.add("range queries of 100 rows by ID", RANGES, timed(RANGES, driver_ranges), timed(RANGES, sqlite_ranges))
        db.close()

    def changes(self):
        f = vellanor.open(self.vlr_path)
        table = f.table("PEOPLE")
        db = self.connect()
        rng = random.Random(3)
        updates = [rng.randrange(1, self.n + 1) for _ in range(CHANGES)]
        deletes = list(range(1, self.n + 1))
        rng.shuffle(deletes)
        deletes = deletes[:min(CHANGES, self.n // 2)]

        def batches(ids):
            for at in range(0, len(ids), PER_TRANSACTION):
                yield ids[at:at + PER_TRANSACTION]

        def driver_updates():
            for batch in batches(updates):
                with f.transaction():
                    for i in batch:
                        r = table.find("BY_ID", i)
                        r["AMOUNT"] = decimal.Decimal(i % 100000) / 4
                        table.put(r)

        def sqlite_updates():
            for batch in batches(updates):
                db.execute("BEGIN")
                db.executemany("UPDATE people SET AMOUNT = ? WHERE ID = ?", ((i % 100000 / 4, i) for i in batch))
                db.execute("COMMIT")

        self.add("updates of AMOUNT, 1,000 a transaction", len(updates), timed(len(updates), driver_updates),
                 timed(len(updates), sqlite_updates))

        def driver_deletes():
            for batch in batches(deletes):
                with f.transaction():
                    for i in batch:
                        table.delete(table.find("BY_ID", i))

        def sqlite_deletes():
            for batch in batches(deletes):
                db.execute("BEGIN")
                db.executemany("DELETE FROM people WHERE ID = ?", ((i,) for i in batch))
                db.execute("COMMIT")

        note = "(half the rows at this size)" if len(deletes) < CHANGES else ""
        self.add("deletes by ID, 1,000 a transaction", len(deletes), timed(len(deletes), driver_deletes),
                 timed(len(deletes), sqlite_deletes), note)
        db.close()

    def write(self):
        with open(self.args.out, "w") as out:
            for workload, operations, driver, sqlite, note in self.rows:
                out.write(f"{workload}\t{operations}\t{driver:.6g}\t{sqlite:.6g}\t{note}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--csv", required=True)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--num", type=int, required=True)
    parser.add_argument("--sqlite-cache-mb", type=int, required=True)
    parser.add_argument("--out", required=True)
    bench = Bench(parser.parse_args())
    try:
        bench.load()
        bench.reads()
        bench.changes()
    finally:
        bench.write()


if __name__ == "__main__":
    main()
