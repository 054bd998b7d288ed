"""Files that close, batches of adds that commit, and what another process
sees meanwhile."""
import pytest

import vellanor
from conftest import count_elsewhere, elsewhere


def test_with_closes_the_file_and_what_hangs_on_it(path):
    with vellanor.open(path) as f:
        t = f.table("PEOPLE")
        walk = t.records()
        rec = next(walk)
        stream = t.stream()
        assert not f.closed
    assert f.closed and not stream.active
    for use in (lambda: len(t), lambda: next(walk), lambda: t.add({"ID": 9}), lambda: f.tables(),
                lambda: f.table("PEOPLE"), lambda: iter(t), lambda: t.get(1)):
        with pytest.raises(vellanor.ClosedError, match="closed"):
            use()
    assert rec["NAME"] == "Ada"  # a record read stays readable
    f.close()  # a second close does nothing
    assert "closed" in repr(f)


def test_close_lets_the_file_go(path):
    # Closed means closed at the system too: another process may then open
    # it exclusively, even while Python objects of the file remain.
    probe = "print(len(vellanor.open(path, share='exclusive').table('PEOPLE')))"
    f = vellanor.open(path, share="exclusive")
    t = f.table("PEOPLE")
    walk = iter(t)
    next(walk)
    with pytest.raises(AssertionError, match="LockedError"):
        elsewhere(probe, path=path)
    f.close()
    assert elsewhere(probe, path=path) == "5"
    assert t is not None and walk is not None


def test_close_rolls_back_a_running_transaction(path):
    f = vellanor.open(path)
    with f.transaction() as tx:
        f.table("PEOPLE").add({"ID": 10})
        f.close()
        assert not tx.active
    assert len(vellanor.open(path).table("PEOPLE")) == 5


def test_adds_commit_once_per_batch(path):
    f = vellanor.open(path, batch=3)
    t = f.table("PEOPLE")
    t.add({"ID": 10})
    t.add({"ID": 11})
    # The two adds wait; another process that comes meanwhile waits a moment
    # for the batch, which commits once no add has followed.
    assert count_elsewhere(path) == 7
    for i in range(12, 15):
        t.add({"ID": i})
    assert count_elsewhere(path) == 10
    f.batch = 1
    t.add({"ID": 20})
    assert count_elsewhere(path) == 11
    with pytest.raises(ValueError):
        f.batch = 0


@pytest.mark.parametrize("batch, kept", [(1000, 5), (1, 7)])
def test_a_process_killed_mid_batch_loses_the_batch_alone(path, batch, kept):
    # Killed before its batch commits, a process leaves the file as its last
    # commit left it; with batch=1 every add was a commit of its own.
    elsewhere("t = vellanor.open(path, batch=%d).table('PEOPLE')\n"
              "t.add({'ID': 10})\nt.add({'ID': 11})\n"
              "import os\nos._exit(0)\n" % batch, path=path)
    assert count_elsewhere(path) == kept
    t = vellanor.open(path).table("PEOPLE")
    assert t.entries("BY_ID") == kept and (t.get("BY_ID", 11) is None) == (kept == 5)


def test_a_batch_commits_at_close_and_at_exit(path):
    f = vellanor.open(path)
    t = f.table("PEOPLE")
    t.add({"ID": 10})
    f.close()
    assert count_elsewhere(path) == 6
    # A program that ends without closing its file loses no add.
    elsewhere("t = vellanor.open(path).table('PEOPLE')\nt.add({'ID': 11})\nt.add({'ID': 12})\n", path=path)
    assert count_elsewhere(path) == 8


def test_a_row_that_fails_leaves_the_rows_before_it_committed(path):
    t = vellanor.open(path).table("PEOPLE")
    rows = [{"ID": 10}, {"ID": 11}, {"ID": 1}, {"ID": 12}]
    with pytest.raises(vellanor.DuplicateKeyError):
        t.from_rows(rows)
    assert count_elsewhere(path) == 7
    assert t.from_rows([{"ID": 12}, (13, "tuple")], batch=1) == 2
    assert count_elsewhere(path) == 9


def test_other_changes_commit_by_themselves(path):
    # A put or an erase after adds commits the batch first, then itself, as
    # each change did before batches.
    f = vellanor.open(path)
    t = f.table("PEOPLE")
    t.add({"ID": 10})
    t.erase(t.get("BY_ID", 1))
    assert count_elsewhere(path) == 5
    assert f._batch_idle() is None


def test_inside_a_transaction_adds_wait_for_the_commit(path):
    f = vellanor.open(path, batch=2)
    t = f.table("PEOPLE")
    with f.transaction():
        for i in range(10, 15):
            t.add({"ID": i})
        assert f._batch_idle() is None
    assert count_elsewhere(path) == 10


def test_append_then_build(path):
    f = vellanor.open(path)
    t = f.table("PEOPLE")
    with t.stream() as stream:
        for i in range(10, 40):
            t.append({"ID": i, "NAME": "n%02d" % i})
        with pytest.raises(RuntimeError, match="streams already"):
            t.stream()
    assert not stream.active
    assert len(t) == 35 and t.entries("BY_ID") == 5
    seen = []
    t.build(progress=lambda percentage, records, done: seen.append(done))
    assert seen and seen[-1] is True
    assert t.entries("BY_ID") == 35 and t.get("BY_ID", 39)["NAME"] == "n39"
    twin = t.append({"ID": 1, "NAME": "twin"})
    with pytest.raises(vellanor.DuplicateKeyError) as raised:
        t.build(key="BY_ID")
    assert raised.value.key == "BY_ID" and raised.value.first_refused == twin
    with pytest.raises(vellanor.Error) as raised:
        t.build(key="BY_NAME", full=True, progress=lambda *_: False)
    assert raised.value.number == 93


def test_a_forked_child_leaves_its_parents_batch_alone(path):
    # The child's exit runs atexit and the destructors of what it inherited;
    # it must not commit the parent's waiting batch, without the parent's
    # locks and behind its back: here the parent is killed before it commits,
    # so the add is lost, as if there had been no child. The parent's idle
    # commit is put off, or a loaded machine could let it commit first.
    elsewhere(
        "import os, sys, vellanor._idle\n"
        "vellanor._idle.IDLE_SECONDS = 3600\n"
        "t = vellanor.open(path).table('PEOPLE')\n"
        "t.add({'ID': 10})\n"
        "child = os.fork()\n"
        "if child == 0:\n"
        "    sys.exit(0)\n"
        "os.waitpid(child, 0)\n"
        "os._exit(0)\n", path=path)
    t = vellanor.open(path).table("PEOPLE")
    assert [r["ID"] for r in t.by_key("BY_ID")] == [1, 2, 3, 4, 5]
