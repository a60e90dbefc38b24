"""SET n += map on every class: the node's properties end in their order (a key already held
keeps its place, a new key goes last, a null is stored and never removes a key), lookups by property value see
the change at once, and a statement failing on a later row leaves every node as it was. Maps
of fewer keys than the node holds and of as many or more are both covered."""

import pytest

CASES = [
    # (the node's properties, the merged map, the properties after)
    ({"a": 1, "b": 2, "c": 3}, {"b": 20}, {"a": 1, "b": 20, "c": 3}),
    ({"a": 1, "b": 2, "c": 3}, {"d": 4}, {"a": 1, "b": 2, "c": 3, "d": 4}),
    ({"a": 1, "b": 2, "c": 3}, {"a": None}, {"a": None, "b": 2, "c": 3}),
    ({"a": 1, "b": 2, "c": 3}, {"z": None}, {"a": 1, "b": 2, "c": 3, "z": None}),
    ({"a": 1, "b": 2, "c": 3}, {"d": [1, 2], "b": "s"}, {"a": 1, "b": "s", "c": 3, "d": [1, 2]}),
    ({"a": 1, "b": 2, "c": 3, "d": 4}, {"c": None, "e": 5, "a": 1.5}, {"a": 1.5, "b": 2, "c": None, "d": 4, "e": 5}),
    ({"a": 1, "b": 2}, {"b": 3, "a": 4}, {"a": 4, "b": 3}),
    ({"a": 1}, {"b": 2, "c": 3}, {"a": 1, "b": 2, "c": 3}),
    ({}, {"a": 1}, {"a": 1}),
    ({"a": 1, "b": 2, "c": 3}, {}, {"a": 1, "b": 2, "c": 3}),
]


@pytest.mark.parametrize("before, merged, after", CASES)
def test_merged_map_keeps_the_order_and_stores_nulls(graph, before, merged, after):
    graph.create_node(["N"], before)
    graph.execute("MATCH (n:N) SET n += $m", {"m": merged})
    (row,) = graph.execute("MATCH (n:N) RETURN properties(n) AS p")
    assert list(row["p"].items()) == list(after.items())


def test_lookups_see_a_merged_key(graph):
    for k in range(5):
        graph.create_node(["N"], {"k": k, "a": k, "b": 0, "c": 0})
    count = "MATCH (n:N {k: $k}) RETURN count(*) AS c"
    assert graph.execute(count, {"k": 1}) == [{"c": 1}]  # the lookup by k is in use from here
    graph.execute("MATCH (n:N {k: 1}) SET n += {k: 7}")
    assert [graph.execute(count, {"k": k})[0]["c"] for k in (1, 7)] == [0, 1]
    graph.execute("MATCH (n:N {k: 7}) SET n += {k: null, a: 9}")
    assert [graph.execute(count, {"k": k})[0]["c"] for k in (1, 7)] == [0, 0]
    assert graph.execute("MATCH (n:N {a: 9}) RETURN properties(n) AS p") == [{"p": {"k": None, "a": 9, "b": 0, "c": 0}}]


def test_a_later_failing_row_leaves_every_node(graph):
    for b in (1, 2, 3):
        graph.create_node(["N"], {"a": 0, "b": b, "c": 0})
    before = graph.execute("MATCH (n:N) RETURN id(n) AS i, properties(n) AS p ORDER BY i")
    with pytest.raises(RuntimeError):
        graph.execute("MATCH (n:N) SET n += {a: CASE WHEN n.b = 3 THEN -'x' ELSE 1 END, d: 1}")
    assert graph.execute("MATCH (n:N) RETURN id(n) AS i, properties(n) AS p ORDER BY i") == before
