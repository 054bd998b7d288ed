"""Values the file stores as they are, through the vellanor module."""
import datetime

import vellanor

ODD = {"fields": [{"name": "D", "type": "DATE"}, {"name": "T", "type": "TIME"}]}


def test_a_stored_number_that_is_no_date_reads_as_that_number(tmp_path):
    t = vellanor.open(str(tmp_path / "odd"), create=True).create("ODD", ODD)
    t.from_rows([{"D": 20261345, "T": 9000000}, {"D": 20261222, "T": 1}])
    rows = [r.to_dict() for r in t.records()]
    assert rows == [{"D": 20261345, "T": 9000000}, {"D": datetime.date(2026, 12, 22), "T": datetime.time(0, 0)}]
