import json
import os
import pathlib
import re
import subprocess
import sys
import textwrap

import pytest

import kyv
from conftest import FIRST_RELATIONSHIP_ID, GRAPH_CLASSES

BACKEND = {
    "Graph": "PropertyGraph",
    "GraphrsGraph": "Graphrs",
    "NetworKitGraph": "NetworKitRust",
    "RustworkxGraph": "RustworkxCore",
}


def masked(text):
    """The dump text with its time and store name blanked out."""
    text = re.sub(r'"created_at": "[^"]*"', '"created_at": ""', text, count=1)
    return re.sub(r'"backend": "[^"]*"', '"backend": ""', text, count=1)


def sample(cls):
    """Nodes 1..4 with 2 deleted, a self loop, parallel relationships, several labels."""
    g = cls()
    a = g.create_node(["A", "B"], {"name": "a", "n": 1, "w": 0.5})
    b = g.create_node(["Gone"], {})
    c = g.create_node(["C"], {"name": "c", "tags": ["x", "y\u00e9\U0001F600"], "m": {"k": None}})
    d = g.create_node([], {"text": "tab\tnl\nquote\"\x01\x7f"})
    g.create_relationship(a, b, "TO_GONE")
    g.create_relationship(c, d, "PAR", {"k": 1})
    g.create_relationship(c, d, "PAR", {"k": 2})
    g.create_relationship(d, d, "SELF", {"f": -1.5})
    g.execute("MATCH (n:Gone) DETACH DELETE n")
    return g


def rows(g):
    nodes = g.execute("MATCH (n) RETURN id(n) AS id, labels(n) AS labels, properties(n) AS p ORDER BY id")
    rels = g.execute(
        "MATCH (s)-[r]->(e) RETURN id(r) AS id, type(r) AS type, id(s) AS s, id(e) AS e, properties(r) AS p "
        "ORDER BY id"
    )
    return [(n["id"], sorted(n["labels"]), n["p"]) for n in nodes], [
        (r["type"], r["s"], r["e"], r["p"]) for r in rels
    ]


def test_empty_graph_round_trip(graph_class, tmp_path):
    path = str(tmp_path / "empty.json")
    graph_class().save(path)
    text = open(path, encoding="utf-8").read()
    assert text.endswith("}") and not text.endswith("\n")
    assert '"nodes": [],\n  "edges": []\n}' in text
    doc = json.loads(text)
    assert list(doc) == ["format_version", "kyv_version", "backend", "created_at", "nodes", "edges"]
    assert doc["format_version"] == 1 and doc["kyv_version"] == "0.4.1"
    assert doc["backend"] == BACKEND[graph_class.__name__]
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00", doc["created_at"])
    loaded = graph_class.load(path)
    assert type(loaded) is graph_class
    assert repr(loaded) == f"{graph_class.__name__}(nodes=0, relationships=0)"


@pytest.mark.parametrize("source", GRAPH_CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("target", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_every_class_loads_every_class(source, target, tmp_path):
    g = sample(source)
    first = str(tmp_path / "first.json")
    g.save(first)
    h = target.load(first)
    assert (h.node_count(), h.edge_count()) == (3, 3)
    nodes, rels = rows(h)
    # Saved ids 1, 3, 4 become 1, 2, 3; the nodes keep their labels and properties.
    assert nodes == [
        (1, ["A", "B"], {"name": "a", "n": 1, "w": 0.5}),
        (2, ["C"], {"name": "c", "tags": ["x", "y\u00e9\U0001F600"], "m": {"k": None}}),
        (3, [], {"text": "tab\tnl\nquote\"\x01\x7f"}),
    ]
    assert sorted(rels, key=lambda r: (r[0], r[3].get("k", 0))) == [
        ("PAR", 2, 3, {"k": 1}),
        ("PAR", 2, 3, {"k": 2}),
        ("SELF", 3, 3, {"f": -1.5}),
    ]
    # Relationship ids are handed out in file order from the class's first id.
    first_id = FIRST_RELATIONSHIP_ID[target.__name__]
    ids = [r["id"] for r in h.execute("MATCH ()-[r]->() RETURN id(r) AS id ORDER BY id")]
    assert ids == [first_id, first_id + 1, first_id + 2]
    # Once ids are dense, a save of the loaded graph reproduces itself byte for byte.
    second, third = str(tmp_path / "second.json"), str(tmp_path / "third.json")
    h.save(second)
    target.load(second).save(third)
    assert masked(open(second, encoding="utf-8").read()) == masked(open(third, encoding="utf-8").read())


def test_networkit_saves_relationships_in_id_order(tmp_path):
    g = kyv.NetworKitGraph()
    for _ in range(3):
        g.create_node(["N"])
    for i in range(4):
        g.create_relationship(1 + i % 3, 1 + (i + 1) % 3, f"R{i}")
    g.execute("MATCH ()-[r:R1]->() DELETE r")
    g.create_relationship(3, 1, "R4")  # takes the freed slot, with the highest id
    path = str(tmp_path / "nk.json")
    g.save(path)
    edges = json.load(open(path))["edges"]
    assert [e["edge"]["id"] for e in edges] == [0, 2, 3, 4]
    assert [e["edge"]["rel_type"] for e in edges] == ["R0", "R2", "R3", "R4"]


def test_file_is_plain_json_in_the_same_layout(graph_class, tmp_path):
    g = graph_class()
    a = g.create_node(["L\u00e9", "\U0001F600"], {"s": "a\"b\\c/\b\f\n\r\t\x00\x1f\x7f\u00e9\U0001F600", "i": -(2**63),
                                                  "j": 2**63 - 1, "f": 0.5, "l": [], "m": {}, "n": None,
                                                  "b": True, "big": 123456.75})
    g.create_relationship(a, a, "T\u00e9", {"x": [1, [2.5, {"y": False}]]})
    path = str(tmp_path / "g.json")
    g.save(path)
    text = open(path, encoding="utf-8").read()
    doc = json.loads(text)
    assert json.dumps(doc, indent=2, ensure_ascii=False) == text
    assert doc["nodes"][0]["properties"]["s"] == {"String": "a\"b\\c/\b\f\n\r\t\x00\x1f\x7f\u00e9\U0001F600"}
    assert doc["nodes"][0]["properties"]["n"] == "Null"


@pytest.mark.parametrize(
    "value, text",
    [(100.0, "100.0"), (0.1, "0.1"), (1e16, "1e+16"), (1e15, "1000000000000000.0"), (0.00001, "0.00001"),
     (0.000001, "1e-6"), (-0.0, "-0.0"), (5e-324, "5e-324"), (1.5e300, "1.5e+300")],
)
def test_float_forms(tmp_path, value, text):
    g = kyv.Graph()
    g.create_node([], {"f": value})
    path = str(tmp_path / "f.json")
    g.save(path)
    assert f'"Float": {text}\n' in open(path).read()
    back = kyv.Graph.load(path).execute("MATCH (n) RETURN n.f AS f")[0]["f"]
    assert repr(back) == repr(value)


def test_temporal_values_round_trip(tmp_path):
    g = kyv.Graph()
    g.execute(
        "CREATE (:T {d: date('2024-02-29'), t: time('23:59:59.999999999-05:00'), lt: localtime('10:00:00.5'),"
        " dt: datetime('2024-01-02T03:04:05.123+05:30[Asia/Kolkata]'), udt: datetime('1999-12-31T23:59:59Z'),"
        " ldt: localdatetime('2024-01-02T03:04:05.000001'), du: duration('P1Y2M3DT4H5M6.007S'),"
        " neg: duration({days: -3, seconds: -4}), far: date('+300000-01-02'), past: date('-300000-12-31'),"
        " farldt: localdatetime('+300000-01-02T03:04:05.000000001')})"
    )
    path = str(tmp_path / "t.json")
    g.save(path)
    props = json.load(open(path))["nodes"][0]["properties"]
    assert props["t"] == {"Time": {"time": "23:59:59.999999999", "offset": -18000}}
    assert props["lt"] == {"LocalTime": {"time": "10:00:00.500"}}
    assert props["udt"] == {"DateTime": {"datetime": "1999-12-31T23:59:59+00:00"}}
    assert props["dt"]["DateTime"]["timezone_name"] == "Asia/Kolkata"
    assert props["du"] == {"Duration": {"months": 14, "days": 3, "seconds": 14706, "nanos": 7000000}}
    h = kyv.Graph.load(path)
    query = "MATCH (n:T) RETURN [k IN keys(n) | toString(n[k])] AS texts"
    assert h.execute(query) == g.execute(query)
    second = str(tmp_path / "t2.json")
    h.save(second)
    assert masked(open(second).read()) == masked(open(path).read())


def test_documentation_and_static_load(graph_class, tmp_path):
    assert graph_class.save.__doc__ == (
        "Save the graph to a JSON file using the GraphDump format.\n\n"
        "Args:\n    path: File path to write to (created or overwritten)."
    )
    assert graph_class.save.__text_signature__ == "($self, path)"
    assert graph_class.load.__text_signature__ == "(path)"
    assert graph_class.load.__doc__.endswith(f"    A new {graph_class.__name__} instance with the loaded data.")
    g = graph_class()
    g.create_node(["X"])
    path = str(tmp_path / "g.json")
    g.save(path=path)
    other = graph_class()
    loaded = other.load(path)  # on an instance: a new object, the instance untouched
    assert loaded is not other and other.node_count() == 0 and loaded.node_count() == 1
    assert graph_class.load(path=path).node_count() == 1


def test_argument_errors(graph_class, tmp_path):
    g = graph_class()
    name = graph_class.__name__
    with pytest.raises(TypeError, match=r"^argument 'path': 'PosixPath' object is not an instance of 'str'$"):
        g.save(tmp_path / "x.json")
    with pytest.raises(TypeError, match=r"^argument 'path': 'int' object is not an instance of 'str'$"):
        graph_class.load(5)
    with pytest.raises(TypeError, match=rf"^{name}.save\(\) missing 1 required positional argument: 'path'$"):
        g.save()
    with pytest.raises(TypeError, match=rf"^{name}.load\(\) takes 1 positional arguments but 2 were given$"):
        graph_class.load("a", "b")
    assert not list(tmp_path.iterdir())


def test_save_failures(graph_class, tmp_path):
    g = sample(graph_class)
    with pytest.raises(RuntimeError) as e:
        g.save(str(tmp_path / "missing" / "g.json"))
    assert str(e.value) == (
        "Failed to save graph: Internal error: Failed to create file: No such file or directory (os error 2)"
    )
    with pytest.raises(RuntimeError, match="^Failed to save graph: Internal error: Failed to create file: "
                                           "file name contained an unexpected NUL byte$"):
        g.save(str(tmp_path / "a\x00b"))
    with pytest.raises(RuntimeError, match="^Failed to save graph: Internal error: Failed to serialize graph "
                                           r"dump: No space left on device \(os error 28\)$"):
        g.save("/dev/full")
    assert not list(tmp_path.iterdir())


def test_a_path_without_a_file_name_fails_to_create(graph_class, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    g = sample(graph_class)
    for path, reason in [("", "No such file or directory (os error 2)"),
                         (str(tmp_path) + "/", "Is a directory (os error 21)")]:
        with pytest.raises(RuntimeError) as e:
            g.save(path)
        assert str(e.value) == f"Failed to save graph: Internal error: Failed to create file: {reason}"
    assert not list(tmp_path.iterdir())


@pytest.mark.parametrize("value, reason", [
    (float("nan"), "float NaN has no JSON form"),
    (float("-inf"), "infinite float has no JSON form"),
    ([1.0, float("inf")], "list element 1: infinite float has no JSON form"),
])
def test_unreadable_values_are_refused_before_writing(tmp_path, value, reason):
    path = tmp_path / "g.json"
    path.write_text("old")
    g = kyv.Graph()
    g.create_node([], {"ok": 1})
    g.create_node([], {"p": value})
    with pytest.raises(RuntimeError) as e:
        g.save(str(path))
    assert str(e.value) == ("Failed to save graph: Internal error: Failed to serialize graph dump: "
                            f"node 2 property key \"p\": {reason}")
    assert path.read_text() == "old"
    assert [p.name for p in tmp_path.iterdir()] == ["g.json"]


def test_too_deep_value_is_refused(tmp_path):
    g = kyv.Graph()
    value = 1
    for _ in range(62):
        value = [value]
    g.create_node([], {"deep": value})
    with pytest.raises(RuntimeError, match="value nested deeper than a dump can be read back"):
        g.save(str(tmp_path / "g.json"))
    assert not list(tmp_path.iterdir())


SUBPROCESS_SAVE = textwrap.dedent("""
    import resource, signal, sys
    import kyv
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    g = kyv.Graph()
    for i in range(2000):
        g.create_node(["N"], {"text": "x" * 100, "i": i})
    resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
    try:
        g.save(sys.argv[1])
    except RuntimeError as e:
        print(e)
""")


def test_full_disk_keeps_the_old_dump(tmp_path):
    path = tmp_path / "g.json"
    path.write_text("old dump")
    out = subprocess.run([sys.executable, "-c", SUBPROCESS_SAVE, str(path)], capture_output=True, text=True,
                         check=True).stdout.strip()
    assert out == "Failed to save graph: Internal error: Failed to serialize graph dump: File too large (os error 27)"
    assert path.read_text() == "old dump"
    assert [p.name for p in tmp_path.iterdir()] == ["g.json"]


READ_ONLY_SAVE = textwrap.dedent("""
    import os, sys
    import kyv  # before dropping privileges: the interpreter's own files may be root's alone
    if os.geteuid() == 0:
        os.setgid(65534)
        os.setuid(65534)
    try:
        kyv.Graph().save(sys.argv[1])
    except RuntimeError as e:
        print(e)
""")


def test_read_only_target(tmp_path):
    path = tmp_path / "g.json"
    path.write_text("old dump")
    path.chmod(0o444)
    os.chmod(tmp_path, 0o777)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    out = subprocess.run([sys.executable, "-c", READ_ONLY_SAVE, str(path)], capture_output=True, text=True,
                         env=env)
    assert out.stdout.strip() == (
        "Failed to save graph: Internal error: Failed to create file: Permission denied (os error 13)"
    ), out.stderr
    assert path.read_text() == "old dump"
    assert [p.name for p in tmp_path.iterdir()] == ["g.json"]


def test_save_removes_temporaries_that_killed_saves_left(graph_class, tmp_path):
    # A killed save leaves ".<name>.tmp-<pid>-<n>" beside its target; the next save
    # to that target removes those whose process is gone, and nothing else.
    gone = subprocess.Popen(["true"])
    gone.wait()
    alive = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(60)"])
    try:
        stale = [f".g.json.tmp-{gone.pid}-0", f".g.json.tmp-{gone.pid}-7", f".g.json.tmp-{os.getpid()}-99999"]
        kept = [f".g.json.tmp-{alive.pid}-0", f".g.json.tmp-{gone.pid}-1", f".g.json.tmp-{gone.pid}-x",
                f".h.json.tmp-{gone.pid}-0", "target"]
        for name in stale + kept[1:]:
            (tmp_path / name).write_text("partial")
        (tmp_path / kept[0]).write_text("partial")
        (tmp_path / kept[1]).unlink()
        (tmp_path / kept[1]).symlink_to("target")
        sample(graph_class).save(str(tmp_path / "g.json"))
        assert sorted(p.name for p in tmp_path.iterdir()) == sorted(kept + ["g.json"])
        assert (tmp_path / "target").read_text() == "partial"
        assert graph_class.load(str(tmp_path / "g.json")).node_count() == 3
    finally:
        alive.kill()
        alive.wait()


TAKEN_NAMES_SAVE = textwrap.dedent("""
    import os, sys
    import kyv
    directory, taken = sys.argv[1], int(sys.argv[2])
    target = os.path.join(directory, "g.json")
    # The names this process's first save picks for its temporary, held by what the
    # removal of stale temporaries leaves alone.
    for n in range(taken):
        name = os.path.join(directory, f".g.json.tmp-{os.getpid()}-{n}")
        kind = "dir symlink other".split()[n % 3]
        if kind == "other" and os.geteuid() == 0:
            open(name, "w").close()
            os.chown(name, 65534, 65534)
        elif kind == "symlink":
            os.symlink("g.json", name)
        else:
            os.mkdir(name)
    before = os.stat(target).st_ino
    g = kyv.Graph()
    g.create_node(["A"])
    try:
        g.save(target)
        print("renamed" if os.stat(target).st_ino != before else "written in place")
    except RuntimeError as e:
        print(e)
""")


@pytest.mark.parametrize("taken, outcome", [
    (1, "renamed"),
    (5, "renamed"),
    # Past every name a save tries it writes nothing rather than overwrite the target.
    (16, "Failed to save graph: Internal error: Failed to create file: File exists (os error 17)"),
])
def test_save_passes_over_temporary_names_that_are_taken(tmp_path, taken, outcome):
    path = tmp_path / "g.json"
    path.write_text("old dump")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    out = subprocess.run([sys.executable, "-c", TAKEN_NAMES_SAVE, str(tmp_path), str(taken)], capture_output=True,
                         text=True, env=env)
    assert out.stdout.strip() == outcome, out.stderr
    if outcome == "renamed":
        assert kyv.Graph.load(str(path)).node_count() == 1
    else:
        assert path.read_text() == "old dump"
    # What held the names is still there, and the save left no temporary of its own.
    others = [p for p in tmp_path.iterdir() if p.name != "g.json"]
    assert len(others) == taken
    assert all(p.name.startswith(".g.json.tmp-") and (p.is_symlink() or p.is_dir() or p.stat().st_uid == 65534)
               for p in others)


IN_PLACE_SAVE = textwrap.dedent("""
    import os, resource, sys
    import kyv  # before dropping privileges: the interpreter's own files may be root's alone
    if os.geteuid() == 0:
        os.setgid(65534)
        os.setuid(65534)
    cls, path, limit = getattr(kyv, sys.argv[1]), sys.argv[2], int(sys.argv[3])
    g = cls()
    for i in range(2000):
        g.create_node(["N"], {"text": "x" * 100, "i": i})
    if limit:
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    try:
        g.save(path)
        print("saved")
    except RuntimeError as e:
        print(e)
""")


@pytest.fixture
def read_only_directory():
    """A directory that other users can read but not write, under /tmp so that they can reach it."""
    import shutil
    import tempfile
    path = pathlib.Path(tempfile.mkdtemp(prefix="kyv-read-only-", dir="/tmp"))
    yield path
    shutil.rmtree(path)


def test_save_into_a_read_only_directory_writes_in_place(graph_class, read_only_directory):
    # With no room for a new file beside it, the dump is written over the file
    # itself: a failure it can foresee (here the file-size limit) leaves the old
    # dump whole; a save that works leaves exactly the new document.
    if os.geteuid() != 0:
        pytest.skip("needs to run as another user")
    path = read_only_directory / "g.json"
    old = '{"old": "' + "x" * 2_000_000 + '"}'
    path.write_text(old)
    path.chmod(0o666)
    read_only_directory.chmod(0o755)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))

    def save(limit):
        return subprocess.run([sys.executable, "-c", IN_PLACE_SAVE, graph_class.__name__, str(path), str(limit)],
                              capture_output=True, text=True, env=env).stdout.strip()

    assert save(65536) == (
        "Failed to save graph: Internal error: Failed to serialize graph dump: File too large (os error 27)")
    assert path.read_text() == old
    assert save(0) == "saved"
    assert graph_class.load(str(path)).node_count() == 2000
    assert sorted(p.name for p in read_only_directory.iterdir()) == ["g.json"]


def test_save_through_a_symbolic_link(tmp_path):
    target = tmp_path / "real.json"
    target.write_text("old")
    link = tmp_path / "link.json"
    link.symlink_to(target)
    g = kyv.Graph()
    g.create_node(["X"])
    g.save(str(link))
    assert link.is_symlink()
    assert json.loads(target.read_text())["nodes"][0]["labels"] == ["X"]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["link.json", "real.json"]


def test_load_failures(graph_class, tmp_path):
    with pytest.raises(RuntimeError) as e:
        graph_class.load(str(tmp_path / "none.json"))
    assert str(e.value) == (
        "Failed to load graph: Internal error: Failed to open file: No such file or directory (os error 2)"
    )
    with pytest.raises(RuntimeError, match="^Failed to load graph: Internal error: Failed to open file: file name "
                                           "contained an unexpected NUL byte$"):
        graph_class.load("x\x00y")
    cases = [
        ("", "EOF while parsing a value at line 1 column 0"),
        ("  \n  ", "EOF while parsing a value at line 2 column 2"),
        ('{\n  "format_version": 1\n}', "missing field `kyv_version` at line 3 column 1"),
        ('{"nodes": [], "nodes": []}', "duplicate field `nodes` at line 1 column 22"),
        ('{"format_version": "1"}', 'invalid type: string "1", expected u64 at line 1 column 22'.replace("u64", "u32")),
        ("[1]", "invalid length 1, expected struct GraphDump with 6 elements at line 1 column 3"),
        ('{"nodes": [{"id": 1, "labels": [], "properties": {"p": "Bool"\n}}]}',
         "invalid type: unit variant, expected newtype variant at line 1 column 61"),
    ]
    for i, (text, message) in enumerate(cases):
        path = tmp_path / f"bad{i}.json"
        path.write_text(text)
        with pytest.raises(RuntimeError) as e:
            graph_class.load(str(path))
        assert str(e.value) == f"Failed to load graph: Internal error: Failed to deserialize graph dump: {message}"


def test_load_messages_keep_nul_characters(graph_class, tmp_path):
    # The text after a NUL reaches the exception, and so does the position (the
    # refused string's closing quote).
    variants = ", ".join(f"`{t}`" for t in [
        "Null", "Bool", "Integer", "Float", "String", "List", "Map", "Date", "Time", "LocalTime", "DateTime",
        "LocalDateTime", "Duration", "ExtendedDate", "ExtendedLocalDateTime"])
    cases = [
        ({"ExtendedDate": "a\x00b"}, "a\x00b", "Invalid date: a\x00b"),
        ({"ExtendedLocalDateTime": "2024-01-02T10:00:00\x00"}, "2024-01-02T10:00:00\x00",
         "Invalid time: 10:00:00\x00"),
        ("\x00Bool", "\x00Bool", f"unknown variant `\x00Bool`, expected one of {variants}"),
    ]
    for value, text, message in cases:
        doc = json.dumps({"format_version": 1, "kyv_version": "", "backend": "", "created_at": "",
                          "nodes": [{"id": 1, "labels": [], "properties": {"p": value}}], "edges": []})
        column = doc.index(json.dumps(text)) + len(json.dumps(text))
        path = tmp_path / "g.json"
        path.write_text(doc)
        with pytest.raises(RuntimeError) as e:
            graph_class.load(str(path))
        assert str(e.value) == ("Failed to load graph: Internal error: Failed to deserialize graph dump: "
                                f"{message} at line 1 column {column}")


SKIPPING_LOAD = textwrap.dedent("""
    import sys
    import kyv

    def status(field):  # in kB; the peak starts afresh with this program
        with open("/proc/self/status") as f:
            return next(int(line.split()[1]) for line in f if line.startswith(field + ":"))

    cls = getattr(kyv, sys.argv[2])
    before = status("VmRSS")
    g = cls.load(sys.argv[1])
    print(g.node_count(), (status("VmHWM") - before) // 1024)
""")


def test_skipped_strings_are_not_held(graph_class, tmp_path):
    # 64 MB of unknown text, as a member's value and as a key, loads in a few MB.
    path = tmp_path / "g.json"
    chunk = "\u00e9" * (1 << 20)
    with open(path, "w", encoding="utf-8") as f:
        f.write('{"unknown": "')
        for _ in range(16):
            f.write(chunk)
        f.write('", "extra": {"')
        for _ in range(16):
            f.write(chunk)
        f.write('": 1}, "format_version": 1, "kyv_version": "", "backend": "", "created_at": "", '
                '"nodes": [{"id": 1, "labels": [], "properties": {}}], "edges": []}')
    out = subprocess.run([sys.executable, "-c", SKIPPING_LOAD, str(path), graph_class.__name__],
                         capture_output=True, text=True, check=True).stdout.split()
    assert int(out[0]) == 1
    assert int(out[1]) < 16, f"loading grew the process by {out[1]} MB"


def test_missing_endpoint_fails_the_load(graph_class, tmp_path):
    doc = {"format_version": 1, "kyv_version": "0.4.1", "backend": "PropertyGraph", "created_at": "",
           "nodes": [{"id": 1, "labels": [], "properties": {}}],
           "edges": [{"edge": {"id": 1, "rel_type": "R", "properties": {}}, "start_id": 7, "end_id": 1}]}
    path = tmp_path / "g.json"
    path.write_text(json.dumps(doc))
    with pytest.raises(RuntimeError) as e:
        graph_class.load(str(path))
    assert str(e.value) == "Failed to restore relationship: Node not found: 7"


def test_lenient_documents_load(graph_class, tmp_path):
    deep = "[" * 1_000_000 + "]" * 1_000_000
    text = ('{"unknown": ' + deep + ', "format_version": 7, "kyv_version": "x", "backend": "Nowhere", '
            '"created_at": "", "nodes": [[5, ["B", "B", "A"], {"p": {"Float": 3}}], {"id": 1, "labels": [], '
            '"properties": {}}], "edges": [[[0, "R", {}], 5, 1]]}\n  ')
    path = tmp_path / "g.json"
    path.write_text(text)
    g = graph_class.load(str(path))
    nodes, rels = rows(g)
    assert nodes == [(1, [], {}), (2, ["A", "B"], {"p": 3.0})]
    assert rels == [("R", 2, 1, {})]
