"""The SQLite stores of the state folder."""

import sqlite3


def open_store(path):
    """A connection in WAL mode that never waits for the disk: what is committed survives the service's stop,
    crash or kill (the system holds the written pages), as a restart on the same state folder needs; only a
    crash of the machine itself may lose or damage the folder, which holds a test's data and no more. A start
    creates each store's tables one statement at a time, and a flush of each to a busy disk made the start
    wait far longer than it computes."""
    db = sqlite3.connect(path)
    db.execute("PRAGMA synchronous=OFF")
    db.execute("PRAGMA journal_mode=WAL")
    return db
