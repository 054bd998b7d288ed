"""Vellanor data files from Python.

    import vellanor
    people = vellanor.open("data.vlr").table("PEOPLE")
    for rec in people.by_key("BY_NAME"):
        print(rec["NAME"])
"""
from ._error import Error
from ._vellanor import File, Record, Table, Transaction, open

__all__ = ["Error", "File", "Record", "Table", "Transaction", "open"]
