"""Large bulk calls write runs of elements alike a column at a time and link the
relationship lists on several threads; whatever the runs look like (long, cut
by other key orders, with values of several kinds under one key, going into
slots freed by deletions, into a graph with a lookup index), the graph must be
the one create_node and create_relationship make element by element, and a
failing element anywhere must leave it as it was."""

import random

import pytest

import kyv
from conftest import scaled
from test_bulk_rows import described, node_rows, rel_rows

KINDS = [lambda r, i: i, lambda r, i: r.random(), lambda r, i: f"s{i}", lambda r, i: i % 3 == 0,
         lambda r, i: None, lambda r, i: [i, "x"]]


def run_elements(rng, count):
    """Property dicts in runs of one key order, 1 to 9,000 long (the first the
    longest); now and then a value of another kind under a key, and runs of
    other orders between."""
    orders = [("id", "name", "age"), ("name", "id"), ("w",), (), ("age", "id", "name")]
    out = []
    while len(out) < count:
        keys = rng.choice(orders)
        length = rng.choice([1, 2, 700, 1023, 1024, 1025, 3000]) if out else 9000
        odd_at = rng.randrange(length) if rng.random() < 0.5 else -1
        for i in range(min(length, count - len(out))):
            props = {}
            for k in keys:
                props[k] = i if k != "name" else f"n{i}"
                if k == "w":
                    props[k] = rng.random()
            if i == odd_at and keys:
                props[rng.choice(keys)] = rng.choice(KINDS)(rng, i)
            out.append(props)
    return out


def prepared(kind):
    """A graph of 400 :P nodes and 1,000 :R relationships, as `kind` asks: fresh
    otherwise, with slots freed by deletions, or with a lookup index in use."""
    g = kyv.Graph()
    g.bulk_create_nodes([(["P"], {"id": -i}) for i in range(400)])
    g.bulk_create_relationships([(1 + i % 400, 1 + (i * 7) % 400, "R", {"w": i}) for i in range(1000)])
    if kind == "freed":
        g.execute("MATCH ()-[r]->() WHERE id(r) % 3 = 0 DELETE r")
        g.execute("MATCH (n) WHERE id(n) % 5 = 0 DETACH DELETE n")
    if kind == "indexed":
        assert g.execute("MATCH (n:P {id: -3}) RETURN id(n) AS i") == [{"i": 4}]
    return g


def live_node_ids(g):
    return [row["i"] for row in g.execute("MATCH (n) RETURN id(n) AS i ORDER BY i")]


@pytest.mark.parametrize("kind", ["fresh", "freed", "indexed"])
def test_runs_of_nodes_and_relationships_are_stored_as_single_creates_store_them(kind):
    rng = random.Random(kind)
    bulk, single = prepared(kind), prepared(kind)
    nodes = [(["P"] if i % 4 else ["P", "Q"], props) for i, props in enumerate(run_elements(rng, scaled(12_000)))]
    ids = bulk.bulk_create_nodes(nodes)
    assert ids == [single.create_node(labels, props) for labels, props in nodes]
    assert node_rows(bulk) == node_rows(single)
    ends = live_node_ids(single)
    rels = [(rng.choice(ends), rng.choice(ends), rng.choice("RST"), props)
            for props in run_elements(rng, scaled(40_000))]
    rel_ids = bulk.bulk_create_relationships(rels)
    assert rel_ids == [single.create_relationship(a, b, t, props) for a, b, t, props in rels]
    assert rel_rows(bulk) == rel_rows(single)
    incoming = "MATCH (b)<-[r]-(a) RETURN id(b) AS b, id(r) AS r, id(a) AS a, properties(r) AS p"
    assert [described(row) for row in bulk.execute(incoming)] == [described(row) for row in single.execute(incoming)]
    for key in (-3, 5, 2000):
        query = f"MATCH (n:P {{id: {key}}}) RETURN id(n) AS i, n.name AS name ORDER BY i"
        assert bulk.execute(query) == single.execute(query)


@pytest.mark.parametrize("seed", range(4))
def test_a_failing_element_anywhere_in_a_long_run_leaves_the_graph_as_it_was(seed):
    rng = random.Random(seed)
    g = prepared("freed" if seed % 2 else "fresh")
    before_nodes, before_rels = node_rows(g), rel_rows(g)
    nodes = [(["P"], props) for props in run_elements(rng, 5000)]
    at = rng.randrange(len(nodes))
    nodes[at] = (["P"], {"id": {1, 2}})
    with pytest.raises(ValueError) as bulk_error:
        g.bulk_create_nodes(nodes)
    with pytest.raises(ValueError) as single_error:
        kyv.Graph().create_node(["P"], {"id": {1, 2}})
    assert str(bulk_error.value) == str(single_error.value)
    assert f"element nodes[{at}] failed" in "".join(getattr(bulk_error.value, "__notes__", []))
    ends = live_node_ids(g)
    rels = [(rng.choice(ends), rng.choice(ends), "R", props) for props in run_elements(rng, 20_000)]
    at = rng.randrange(len(rels))
    rels[at] = (rels[at][0], 10**6, "R", {})
    with pytest.raises(RuntimeError, match="Node not found: 1000000"):
        g.bulk_create_relationships(rels)
    assert node_rows(g) == before_nodes and rel_rows(g) == before_rels
    # The graph still takes the same calls once the failing element is mended.
    rels[at] = (ends[0], ends[-1], "R", {})
    assert len(g.bulk_create_relationships(rels)) == len(rels)
