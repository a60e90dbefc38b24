"""One text run again and again, as a loop of calls runs it: the same answers, errors
and changes whatever str object carries the text, whatever the parameters became
between calls, and for scripts of several statements."""

import pytest

from conftest import GRAPH_CLASSES


class Text(str):
    """A str subclass: its text is what the query is."""


def people(cls, n=5):
    g = cls()
    g.execute("UNWIND range(0, $n - 1) AS i CREATE (:Person {id: i, name: 'p' + toString(i)})", {"n": n})
    return g


def labels_of(g, pid):
    return g.execute("MATCH (p:Person {id: $id}) RETURN labels(p) AS l", {"id": pid})[0]["l"]


@pytest.mark.parametrize("cls", GRAPH_CLASSES)
def test_one_text_through_other_str_objects(cls):
    g = people(cls)
    text = "MATCH (p:Person {id: $id}) RETURN p.name AS name"
    carriers = [text, "".join(text), Text(text), text.encode().decode(), Text("".join(text))]
    for i, q in enumerate(carriers * 2):
        assert g.execute(q, {"id": i % 5}) == [{"name": f"p{i % 5}"}]
    # A text that differs by one character is another query.
    assert g.execute(text.replace("name AS name", "id AS name"), {"id": 3}) == [{"name": 3}]
    assert g.execute(Text(text), {"id": 3}) == [{"name": "p3"}]


@pytest.mark.parametrize("cls", GRAPH_CLASSES)
def test_parameters_changed_between_calls(cls):
    g = people(cls)
    params = {"id": 1}
    q = "MATCH (p:Person {id: $id}) RETURN p.name AS name, $extra AS extra"
    with pytest.raises(RuntimeError, match=r"parameter \$extra"):
        g.execute(q, params)
    params["extra"] = [1, 2]
    assert g.execute(q, params) == [{"name": "p1", "extra": [1, 2]}]
    params["id"] = "1"  # another kind: no node has it
    assert g.execute(q, params) == []
    params.clear()
    params.update(extra=None, id=4)  # another order
    assert g.execute(q, params) == [{"name": "p4", "extra": None}]
    assert g.execute("RETURN $x AS x", {"x": 1}) == [{"x": 1}]
    assert g.execute("RETURN $x AS x", {"x": "one"}) == [{"x": "one"}]
    assert g.execute("RETURN 1 AS x") == g.execute("RETURN 1 AS x", {}) == [{"x": 1}]


@pytest.mark.parametrize("cls", GRAPH_CLASSES)
def test_errors_after_a_cached_run(cls):
    g = people(cls)
    merge = "MERGE (p:Person {id: $id})"
    assert g.execute(merge, {"id": 1}) == []
    for _ in range(3):
        with pytest.raises(RuntimeError) as caught:
            g.execute(merge, {"id": None})
        assert "Cannot merge node with null property value for key 'id'" in str(caught.value)
    assert g.execute("MATCH (p:Person) RETURN count(p) AS n") == [{"n": 5}]
    div = "MATCH (p:Person {id: $id}) SET p:Tagged RETURN range(1, $d) AS x"
    assert g.execute(div, {"id": 2, "d": 1}) == [{"x": [1]}]
    for _ in range(2):
        with pytest.raises(RuntimeError, match="range\\(\\) requires integers"):
            g.execute(div, {"id": 3, "d": "a"})
        assert labels_of(g, 3) == ["Person"]
    assert labels_of(g, 2) == ["Person", "Tagged"]


@pytest.mark.parametrize("cls", GRAPH_CLASSES)
def test_point_writes_run_again(cls):
    g = people(cls)
    for _ in range(2):
        assert g.execute("MATCH (p:Person {id: $id}) SET p:Tagged", {"id": 1}) == []
        assert g.execute("MERGE (p:Person {id: $id})", {"id": 7}) == []
    assert labels_of(g, 1) == ["Person", "Tagged"]
    assert g.execute("MATCH (p:Person {id: 7}) RETURN count(p) AS n") == [{"n": 1}]
    # The items of ON CREATE and ON MATCH, alone and together.
    forms = [
        ("MERGE (p:Person {id: $id}) ON CREATE SET p.made = 1", {"made": 1}),
        ("MERGE (p:Person {id: $id}) ON MATCH SET p.seen = 1", {"seen": 1}),
        ("MERGE (p:Person {id: $id}) ON CREATE SET p:New ON MATCH SET p:Old", None),
    ]
    for k, (q, after_match) in enumerate(forms):
        new = 10 + k
        assert g.execute(q, {"id": new}) == []
        assert g.execute(q, {"id": new}) == []
        props = g.execute("MATCH (p:Person {id: $id}) RETURN properties(p) AS m, labels(p) AS l", {"id": new})
        assert len(props) == 1
        if k == 0:
            assert props[0]["m"] == {"id": new, "made": 1}
        elif k == 1:
            assert props[0]["m"] == {"id": new, "seen": 1}
        else:
            assert sorted(props[0]["l"]) == ["New", "Old", "Person"]


@pytest.mark.parametrize("cls", GRAPH_CLASSES)
def test_scripts_of_several_statements(cls):
    g = people(cls)
    script = "MATCH (p:Person {id: $id}) SET p:A; MERGE (q:Person {id: $new}); MATCH (p:A) RETURN p.id AS id"
    assert g.execute(script, {"id": 1, "new": 20}) == [{"id": 1}]
    assert g.execute(script, {"id": 2, "new": 20}) == [{"id": 1}, {"id": 2}]
    # A later statement's failure takes back the earlier statements' changes.
    failing = "MATCH (p:Person {id: $id}) SET p:B; CREATE (:Person {id: 30}); RETURN range(1, 'a') AS x"
    for _ in range(2):
        with pytest.raises(RuntimeError, match="requires integers"):
            g.execute(failing, {"id": 3})
    assert g.execute("MATCH (p:B) RETURN count(p) AS n") == [{"n": 0}]
    assert g.execute("MATCH (p:Person {id: 30}) RETURN count(p) AS n") == [{"n": 0}]
    # The rows are the last statement's, whatever the earlier ones returned.
    assert g.execute("RETURN 1 AS a; RETURN 2 AS b") == [{"b": 2}]
    assert g.execute("MATCH (p:Person) RETURN p.id AS id ORDER BY id LIMIT 1; CREATE (:T)") == []
    assert g.execute("MATCH (t:T) RETURN count(t) AS n") == [{"n": 1}]


@pytest.mark.parametrize("cls", GRAPH_CLASSES)
def test_texts_made_and_dropped_call_after_call(cls):
    # Each text is a fresh str dropped after its call: a later str may come at the same
    # address with another text, and must run as its own text.
    g = people(cls)
    for i in range(200):
        q = "RETURN %d AS x, $id AS y" % (i % 7)
        assert g.execute(q, {"id": i}) == [{"x": i % 7, "y": i}]
        del q
        q = "MATCH (p:Person {id: $id}) RETURN p.name AS n" if i % 2 else "MERGE (p:Person {id: $id})"
        q = "".join(q)  # not the literal's object
        assert g.execute(q, {"id": i % 5}) == ([{"n": f"p{i % 5}"}] if i % 2 else [])
    assert g.execute("MATCH (p:Person) RETURN count(p) AS n") == [{"n": 5}]
    # A text that fails to parse, between runs of one text object.
    q = "".join("RETURN $id AS x")
    for i in range(3):
        assert g.execute(q, {"id": i}) == [{"x": i}]
        with pytest.raises(RuntimeError):
            g.execute("RETURN $id AS", {"id": i})
        with pytest.raises(RuntimeError):
            g.execute(Text("RETURN $id AS"), {"id": i})


@pytest.mark.parametrize("cls", GRAPH_CLASSES)
def test_a_graph_lets_its_last_text_go(cls):
    import sys
    q = "".join("RETURN $id AS x")
    held = sys.getrefcount(q)
    g = people(cls)
    assert g.execute(q, {"id": 1}) == [{"x": 1}]
    g.execute("RETURN 2 AS x")  # another text: the first is let go
    assert sys.getrefcount(q) == held
    assert g.execute(q, {"id": 3}) == [{"x": 3}]
    del g
    assert sys.getrefcount(q) == held
