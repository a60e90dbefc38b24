"""Ctrl-C during a save over an earlier dump: a save that raises KeyboardInterrupt
has left the earlier dump exactly as it was and no temporary file; one that returns
has put the whole new dump in its place. The one exception is a signal that comes
while the finished file is being renamed over the target: the rename cannot be taken
back, so the save completes and the interpreter raises the signal as it returns.

Where no temporary can go beside the target (here: a name too long to take the
temporary's suffix) the target is overwritten; Ctrl-C stops such a save only before
its first byte changes, so the file holds one whole dump or the other, never a mix.

Two kinds of cases: a signal made to arrive at a chosen question the save asks
(`_kyv.__interrupt_at__`), in this process; and real SIGINTs sent at random moments
to a child that saves over and over, checking what each save left."""

import json
import os
import random
import signal
import subprocess
import sys
import textwrap
import time

import pytest

from conftest import GRAPH_CLASSES, scaled
from test_interrupted_writes import interrupted_at, moments, questions_of

NEW_NODES = 8000

# The file name of each kind of target: one a temporary can go beside, and one
# whose temporary's name would be too long, so the save writes over it in place.
TARGETS = {"renamed": "g.json", "in place": "g" * 250}


def graph_queries(nodes):
    """Queries that make `nodes` nodes and a relationship from each odd one to the next."""
    return [
        f"UNWIND range(1, {nodes}) AS i CREATE (:N {{i: i, s: 'node ' + toString(i), v: [i, i * 0.5]}})",
        "MATCH (a:N) WHERE a.i % 2 = 1 WITH a MATCH (b:N {i: a.i + 1}) CREATE (a)-[:R {w: a.i}]->(b)",
    ]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def counts(g):
    return [g.node_count(), g.edge_count()]


@pytest.mark.parametrize("target", TARGETS)
@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_a_save_stopped_at_any_question_keeps_the_old_dump(graph_class, target, tmp_path):
    path = str(tmp_path / TARGETS[target])
    old = graph_class()
    old.create_node(["Old"], {"k": 1})
    new = graph_class()
    # Several times the writer's buffer, so that a rewrite in place stopped part way
    # would have changed the file.
    for query in graph_queries(NEW_NODES):
        new.execute(query)
    old.save(path)
    total = questions_of(lambda: new.save(path))
    old.save(path)
    previous = read(path)
    inode = os.stat(path).st_ino
    # The last question is the save's last chance to stop: after the whole document
    # is written and synced, before it takes the target's place.
    for question in moments(total):
        assert interrupted_at(question, lambda: new.save(path)), question
        assert read(path) == previous, question
        assert os.listdir(tmp_path) == [TARGETS[target]], question
    new.save(path)
    assert counts(graph_class.load(path)) == [NEW_NODES, NEW_NODES // 2]
    assert (os.stat(path).st_ino == inode) == (target == "in place")


# Saves the big graph over a one-node dump again and again; the parent sends a
# SIGINT somewhere into each save. Protocol, one JSON line each: the child prints
# the time a save takes and the size of its file, then per save the target's inode
# before it and what the save left; it waits for a line from the parent before the
# next save, so each signal meets the save it was meant for or the code after it
# (where it is let go).
SAVING_CHILD = textwrap.dedent(
    """
    import json, os, signal, sys, time
    import kyv
    cls = getattr(kyv, sys.argv[1])
    directory, name, nodes, saves = sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
    queries = json.loads(sys.argv[6])
    path = os.path.join(directory, name)
    armed = False
    def on_sigint(signum, frame):
        if armed:
            raise KeyboardInterrupt
    signal.signal(signal.SIGINT, on_sigint)
    old = cls()
    old.create_node(["Old"], {"k": 1})
    new = cls()
    for query in queries:
        new.execute(query)
    took = []
    for _ in range(3):
        start = time.monotonic()
        new.save(path)
        took.append(time.monotonic() - start)
    print(json.dumps({"took": sorted(took)[1], "size": os.path.getsize(path)}), flush=True)
    for _ in range(saves):
        old.save(path)
        previous = open(path, "rb").read()
        print(json.dumps(os.stat(path).st_ino), flush=True)
        armed = True
        try:
            new.save(path)
            raised = False
        except KeyboardInterrupt:
            raised = True
        armed = False
        if open(path, "rb").read() == previous:
            content = "old"
        else:
            try:
                loaded = cls.load(path)
                content = "new" if [loaded.node_count(), loaded.edge_count()] == [nodes, nodes // 2] else "other"
            except RuntimeError as e:
                content = str(e)
        print(json.dumps({"raised": raised, "content": content, "files": sorted(os.listdir(directory))}), flush=True)
        sys.stdin.readline()
    """
)

# Big enough that a save takes some tens of milliseconds, its sync a few of them.
SAVED_NODES = 20000

# A signal that came after a save's last question can only have come a few
# microseconds before the rename; one that came this long before it was in time
# to stop the save.
RENAME_REACHED_WITHIN = 0.002


def wait_until_written(directory, size, limit):
    """Returns once a file in `directory` holds `size` bytes (a save has written its
    whole document and syncs it), or after `limit` seconds."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        for entry in os.scandir(directory):
            try:
                if entry.stat(follow_symlinks=False).st_size >= size:
                    return
            except FileNotFoundError:
                pass


def next_line(proc):
    line = proc.stdout.readline()
    if not line:
        proc.wait()
        pytest.fail(f"child died ({proc.returncode}): {proc.stderr.read()[-2000:]}")
    return json.loads(line)


@pytest.mark.parametrize("target", TARGETS)
@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_real_signals_at_random_moments_of_a_save(graph_class, target, tmp_path):
    name = TARGETS[target]
    path = tmp_path / name
    saves = scaled(6)
    proc = subprocess.Popen(
        [sys.executable, "-c", SAVING_CHILD, graph_class.__name__, str(tmp_path), name, str(SAVED_NODES),
         str(saves), json.dumps(graph_queries(SAVED_NODES))],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    rnd = random.Random(f"{graph_class.__name__} {target}")
    outcomes = []
    try:
        first = next_line(proc)
        took = first["took"]
        for n in range(saves):
            inode = next_line(proc)
            # A third of the signals go anywhere into the save (or just past it), a
            # third into its last third, where the writing ends and the sync and
            # rename follow, and a third as soon as the whole document is written.
            if n % 3 == 0:
                time.sleep(rnd.uniform(0, 1.1 * took))
            elif n % 3 == 1:
                time.sleep(rnd.uniform(0.65 * took, took))
            else:
                # The time stamp in the document may be a few bytes shorter.
                wait_until_written(tmp_path, first["size"] - 64, 5 * took)
            os.kill(proc.pid, signal.SIGINT)
            time.sleep(RENAME_REACHED_WITHIN)
            renamed = os.stat(path).st_ino != inode
            outcomes.append(dict(next_line(proc), renamed=renamed))
            proc.stdin.write("next\n")
            proc.stdin.flush()
        proc.stdin.close()
        assert proc.wait(timeout=60) == 0, proc.stderr.read()[-2000:]
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    for outcome in outcomes:
        assert outcome["files"] == [name], outcome
        assert outcome["content"] in ("old", "new"), outcome
        if not outcome["raised"]:
            assert outcome["content"] == "new", outcome
        elif outcome["content"] == "new" and target == "renamed":
            # Raised after the rename: the signal must have come when the last
            # question had passed.
            assert outcome["renamed"], outcome
    # The signals did stop saves (an overwrite in place only in its first half).
    assert any(o["raised"] and (o["content"] == "old" or target == "in place") for o in outcomes), outcomes
