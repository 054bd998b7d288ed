#!/usr/bin/env python3
"""The Python module against Python's sqlite3 module on the same work: a
table of five columns with a unique key and a text key, loaded, walked in
record order and in text-key order, and read whole as rows.

    python3 bench/python_bench.py [--rows N] [--load-rows N] [--dir DIR]

SQLite gets a cache as large as the driver's clean-page ceiling (512 MiB)
and a journal in WAL mode; both sides load inside one transaction and
outside one (the module's batched adds against sqlite3's autocommit)."""
import argparse
import gc
import os
import random
import sqlite3
import tempfile
import time

import vellanor

SCHEMA = {
    "fields": [
        {"name": "ID", "type": "LONG"},
        {"name": "NAME", "type": "STRING", "size": 24},
        {"name": "CITY", "type": "STRING", "size": 16},
        {"name": "AMOUNT", "type": "DOUBLE"},
        {"name": "QTY", "type": "LONG"},
    ],
    "keys": [
        {"name": "BY_ID", "components": [{"field": "ID"}]},
        {"name": "BY_NAME", "components": [{"field": "NAME"}], "flags": ["duplicates"]},
    ],
}
SQLITE_CACHE_KIB = 512 * 1024


def make_rows(n):
    rng = random.Random(7)
    return [{"ID": i, "NAME": "name%08d" % rng.randrange(10**8), "CITY": "city%d" % (i % 97),
             "AMOUNT": i * 0.25, "QTY": i % 1000} for i in range(1, n + 1)]


def timed(label, results, fn):
    start = time.perf_counter()
    fn()
    results[label] = time.perf_counter() - start


def vellanor_side(folder, rows, load_rows, results):
    path = os.path.join(folder, "bench.vlr")
    f = vellanor.open(path, create=True)
    t = f.create("ROWS", SCHEMA)
    with f.transaction():
        t.from_rows(rows)
    loop = f.create("LOOP", SCHEMA)

    def add_loop():
        for r in rows[:load_rows]:
            loop.add(r)
        if hasattr(f, "flush"):
            f.flush()

    timed("load, adds outside a transaction (%d)" % load_rows, results, add_loop)
    loaded = f.create("FROM", SCHEMA)
    timed("load, from_rows outside a transaction (%d)" % load_rows, results,
          lambda: loaded.from_rows(rows[:load_rows]))
    close(f)
    del f, t, loop, loaded
    for share in ("shared", "exclusive"):
        f = vellanor.open(path, share=share)
        t = f.table("ROWS")
        suffix = "" if share == "shared" else ", exclusive open"
        timed("walk in record order" + suffix, results, lambda: sum(1 for _ in t))
        timed("walk by the text key" + suffix, results, lambda: sum(1 for _ in t.by_key("BY_NAME")))
        timed("to_rows" + suffix, results, lambda: t.to_rows())
        if hasattr(t, "rows"):
            timed("rows as tuples" + suffix, results, lambda: list(t.rows()))
            timed("rows as tuples, by the text key" + suffix, results, lambda: list(t.rows("BY_NAME")))
        close(f)
        del f, t


def close(f):
    # Before File.close, a file closed when its last object went.
    if hasattr(f, "close"):
        f.close()
    gc.collect()


def sqlite_side(folder, rows, load_rows, results):
    con = sqlite3.connect(os.path.join(folder, "bench.db"), isolation_level=None)
    con.execute("pragma journal_mode=wal")
    con.execute("pragma cache_size=-%d" % SQLITE_CACHE_KIB)
    for name in ("rows", "loop"):
        con.execute("create table %s (id integer, name text, city text, amount real, qty integer)" % name)
        con.execute("create unique index %s_id on %s(id)" % (name, name))
        con.execute("create index %s_name on %s(name)" % (name, name))
    tuples = [tuple(r.values()) for r in rows]
    con.execute("begin")
    con.executemany("insert into rows values (?,?,?,?,?)", tuples)
    con.execute("commit")
    timed("load, adds outside a transaction (%d)" % load_rows, results,
          lambda: [con.execute("insert into loop values (?,?,?,?,?)", r) for r in tuples[:load_rows]])
    timed("walk in record order", results, lambda: sum(1 for _ in con.execute("select * from rows")))
    timed("walk by the text key", results,
          lambda: sum(1 for _ in con.execute("select * from rows order by name")))
    timed("to_rows", results, lambda: [dict(zip(("id", "name", "city", "amount", "qty"), r))
                                        for r in con.execute("select * from rows")])
    timed("rows as tuples", results, lambda: con.execute("select * from rows").fetchall())
    timed("rows as tuples, by the text key", results,
          lambda: con.execute("select * from rows order by name").fetchall())
    con.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=100_000)
    parser.add_argument("--load-rows", type=int, default=10_000)
    parser.add_argument("--dir", default=None)
    args = parser.parse_args()
    rows = make_rows(args.rows)
    ours, theirs = {}, {}
    with tempfile.TemporaryDirectory(dir=args.dir) as folder:
        vellanor_side(folder, rows, args.load_rows, ours)
        sqlite_side(folder, rows, args.load_rows, theirs)
    print("%d rows; SQLite: WAL, cache %d MiB; seconds (sqlite3 / vellanor: above 1 the module is faster)"
          % (args.rows, SQLITE_CACHE_KIB // 1024))
    print("%-48s %10s %10s %8s" % ("", "vellanor", "sqlite3", "ratio"))
    for label, seconds in ours.items():
        other = theirs.get(label.replace(", exclusive open", ""))
        print("%-48s %10.3f %10s %8s" % (label, seconds, "%.3f" % other if other else "-",
                                         "%.2f" % (other / seconds) if other else "-"))


if __name__ == "__main__":
    main()
