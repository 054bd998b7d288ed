"""Fixtures the module's tests share: a small table of people on a real
file, and a way to look at a file from another process."""
import datetime
import subprocess
import sys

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
    with vellanor.open(str(tmp_path / "people"), create=True) as f:
        f.create("PEOPLE", PEOPLE).from_rows(ROWS)
    return str(tmp_path / "people")


def elsewhere(code, **names):
    """Runs code in another process with vellanor imported and the names
    bound; answers what it printed. Fails after 30 seconds: a file another
    process keeps held must not hang the tests."""
    prelude = "import vellanor\n" + "".join("%s = %r\n" % item for item in names.items())
    done = subprocess.run([sys.executable, "-c", prelude + code], capture_output=True, text=True, timeout=30)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


def count_elsewhere(path, table="PEOPLE"):
    """The table's record count as another process reads it."""
    return int(elsewhere("print(len(vellanor.open(path, read_only=True).table(table)))", path=path, table=table))
