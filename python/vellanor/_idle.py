"""Commits batches of adds that no add has followed for a moment.

Adds outside a transaction wait in their file's batch for one commit per
batch (File.batch). While they wait the file is held for writing and other
processes wait for it, readers included; so a batch must not outlast the
run of adds that filled it. When a batch begins, its file is watched here:
one daemon thread, started on the first batch and asleep while none waits,
commits each batch whose last add is IDLE_SECONDS old. It runs only while
it holds the interpreter's lock, so a commit falls between two calls of
the program, never inside one; a failed commit is raised by the program's
next call on that file.
"""
import threading
from typing import Any, List, Optional

IDLE_SECONDS = 0.05

_wake = threading.Condition()
_watched: List[Any] = []
_thread: Optional[threading.Thread] = None


def watch(file: Any) -> None:
    """Watches the file's batch until it commits."""
    global _thread
    with _wake:
        if not any(w is file for w in _watched):
            _watched.append(file)
        if _thread is None or not _thread.is_alive():  # a forked child starts its own
            _thread = threading.Thread(target=_run, name="vellanor batches", daemon=True)
            _thread.start()
        _wake.notify()


def _run() -> None:
    while True:
        with _wake:
            while not _watched:
                _wake.wait()
            _wake.wait(IDLE_SECONDS)
            files = list(_watched)
        for f in files:
            idle = f._batch_idle()
            if idle is not None and idle >= IDLE_SECONDS:
                f._flush_idle(IDLE_SECONDS)
                idle = f._batch_idle()
            if idle is None:
                with _wake:
                    _watched.remove(f)
