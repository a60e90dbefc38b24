"""Random writes applied to every graph class and to a plain model of each entity's
properties: creations one by one and in bulk (failing bulk calls included), SET of
one key, SET +=, SET =, REMOVE, statements that fail after their writes, and
deletions, with values of every kind mixed under the same keys. After each round
every node's and relationship's properties must equal the model's — values, their
Python types and their order — through RETURN n / r and keys(); and at the end the
dump must list them in the same order and load back into the same answers."""

import datetime
import json
import random

import pytest

from conftest import FIRST_RELATIONSHIP_ID, GRAPH_CLASSES, scaled

KEYS = ["a", "b", "c", "d", "e", "f", "g"]
LABELS = ["P", "Q"]
TYPES = ["R", "S"]


def random_scalar(rng):
    kind = rng.randrange(9)
    if kind == 0:
        return rng.randint(-1000, 1000)
    if kind == 1:
        return rng.randint(0, 100) / 8.0
    if kind == 2:
        return rng.random() < 0.5
    if kind == 3:
        return f"s{rng.randint(0, 50)}"
    if kind == 4:
        return "long text " * rng.randint(2, 6)
    if kind == 5:
        return [rng.randint(0, 9) for _ in range(rng.randint(0, 3))]
    if kind == 6:
        return [rng.randint(0, 9), f"x{rng.randint(0, 9)}"]
    if kind == 7:
        return None
    return 2**40 + rng.randint(0, 9)


def random_created_value(rng):
    """What a creation may store: every Cypher-settable value, and maps."""
    if rng.random() < 0.1:
        return {"k": [rng.randint(0, 3)], "s": "v"}
    return random_scalar(rng)


def random_props(rng, value=random_created_value):
    keys = rng.sample(KEYS, rng.randint(0, 4))
    if rng.random() < 0.7:
        keys.sort()  # most entities share the order of their keys
    return {k: value(rng) for k in keys}


def canon(v):
    """A value with its Python type spelled out, so that 1, 1.0 and True differ."""
    if isinstance(v, dict):
        return ("map", [(k, canon(x)) for k, x in v.items()])
    if isinstance(v, list):
        return ("list", [canon(x) for x in v])
    return (type(v).__name__, v)


def canon_props(props):
    return [(k, canon(v)) for k, v in props.items()]


class Model:
    def __init__(self, graph_class):
        self.nodes = {}  # id -> (labels, props)
        self.rels = {}   # id -> (start, end, type, props)
        self.next_node = 1
        self.next_rel = FIRST_RELATIONSHIP_ID[graph_class.__name__]

    def node_created(self, labels, props):
        self.nodes[self.next_node] = (labels, dict(props))
        self.next_node += 1
        return self.next_node - 1

    def rel_created(self, start, end, rel_type, props):
        self.rels[self.next_rel] = (start, end, rel_type, dict(props))
        self.next_rel += 1
        return self.next_rel - 1

    def props_of(self, kind, entity_id):
        return self.nodes[entity_id][1] if kind == "node" else self.rels[entity_id][3]


def set_one(props, key, value):
    props[key] = value  # a present key keeps its place, a new one goes last


def set_plus(props, update):
    for k, v in update.items():
        props[k] = v


# The statements by entity kind: the pattern that finds the entity by id.
PATTERN = {"node": "MATCH (x) WHERE id(x) = $id", "rel": "MATCH ()-[x]->() WHERE id(x) = $id"}
# A failing tail: runs after the writes of its statement and fails, so they are taken back.
FAIL = " WITH x RETURN date($bad) AS broken"


def random_write(rng, g, model, kind, fail):
    """One SET / REMOVE statement on a random live entity; the model follows unless `fail`."""
    ids = list(model.nodes if kind == "node" else model.rels)
    if not ids:
        return
    entity = rng.choice(ids)
    props = model.props_of(kind, entity)
    change = rng.randrange(5)
    key = rng.choice(KEYS)
    params = {"id": entity, "bad": "not a date"}
    if change == 0:
        value = random_scalar(rng)
        query = f"{PATTERN[kind]} SET x.{key} = $v"
        params["v"] = value
        apply = lambda: set_one(props, key, value)
    elif change == 1:
        text = f"20{rng.randint(10, 29)}-0{rng.randint(1, 9)}-1{rng.randint(0, 9)}"
        query = f"{PATTERN[kind]} SET x.{key} = date($t)"
        params["t"] = text
        apply = lambda: set_one(props, key, datetime.date.fromisoformat(text))
    elif change == 2:
        update = random_props(rng, random_scalar)
        query = f"{PATTERN[kind]} SET x += $m"
        params["m"] = update
        apply = lambda: set_plus(props, update)
    elif change == 3:
        update = random_props(rng, random_scalar)
        query = f"{PATTERN[kind]} SET x = $m"
        params["m"] = update
        def apply():
            props.clear()
            props.update(update)
    else:
        query = f"{PATTERN[kind]} REMOVE x.{key}"
        apply = lambda: props.pop(key, None)
    if fail:
        with pytest.raises(RuntimeError, match="Invalid date string"):
            g.execute(query + FAIL, params)
    else:
        g.execute(query, params)
        apply()


def random_step(rng, g, model):
    bulk = hasattr(g, "bulk_create_nodes")
    step = rng.randrange(12)
    if step == 0 or not model.nodes:
        labels = rng.sample(LABELS, rng.randint(0, 2))
        props = random_props(rng)
        assert g.create_node(labels, props) == model.node_created(labels, props)
    elif step == 1 and bulk:
        elements = [(rng.sample(LABELS, 1), random_props(rng)) for _ in range(rng.randint(1, 6))]
        if rng.random() < 0.3:  # one element that cannot be stored: the call writes nothing
            bad = list(elements)
            bad.insert(rng.randrange(len(bad) + 1), (["P"], {"a": 1, "b": {1}}))
            with pytest.raises(ValueError):
                g.bulk_create_nodes(bad)
        assert g.bulk_create_nodes(elements) == [model.node_created(labels, p) for labels, p in elements]
    elif step == 2:
        start, end = rng.choice(list(model.nodes)), rng.choice(list(model.nodes))
        rel_type, props = rng.choice(TYPES), random_props(rng)
        assert g.create_relationship(start, end, rel_type, props) == model.rel_created(start, end, rel_type, props)
    elif step == 3 and bulk:
        nodes = list(model.nodes)
        elements = [(rng.choice(nodes), rng.choice(nodes), rng.choice(TYPES), random_props(rng))
                    for _ in range(rng.randint(1, 6))]
        if rng.random() < 0.3:
            bad = list(elements)
            bad.insert(rng.randrange(len(bad) + 1), (nodes[0], nodes[0], "R", {"a": {2}}))
            with pytest.raises(ValueError):
                g.bulk_create_relationships(bad)
        assert g.bulk_create_relationships(elements) == [model.rel_created(*e) for e in elements]
    elif step in (4, 5, 6):
        random_write(rng, g, model, "node", fail=rng.random() < 0.25)
    elif step in (7, 8, 9):
        random_write(rng, g, model, "rel", fail=rng.random() < 0.25)
    elif step == 10 and model.rels:
        rel = rng.choice(list(model.rels))
        g.execute("MATCH ()-[x]->() WHERE id(x) = $id DELETE x", {"id": rel})
        del model.rels[rel]
    elif step == 11 and len(model.nodes) > 3:
        node = rng.choice(list(model.nodes))
        g.execute("MATCH (x) WHERE id(x) = $id DETACH DELETE x", {"id": node})
        del model.nodes[node]
        for rel in [r for r, (s, e, _, _) in model.rels.items() if node in (s, e)]:
            del model.rels[rel]


def present_keys(props):
    """keys() lists the keys whose stored value is not null."""
    return [k for k, v in props.items() if v is not None]


def check(g, model):
    rows = g.execute("MATCH (n) RETURN n, keys(n) AS k")
    assert len(rows) == len(model.nodes)
    for row in rows:
        n = row["n"]
        labels, props = model.nodes[n["id"]]
        assert sorted(n["labels"]) == sorted(labels)
        assert canon_props(n["properties"]) == canon_props(props), n["id"]
        assert row["k"] == present_keys(props)
    rows = g.execute("MATCH ()-[r]->() RETURN r, keys(r) AS k")
    assert len(rows) == len(model.rels)
    for row in rows:
        r = row["r"]
        start, end, rel_type, props = model.rels[r["id"]]
        assert (r["start_node_id"], r["end_node_id"], r["type"]) == (start, end, rel_type)
        assert canon_props(r["properties"]) == canon_props(props), r["id"]
        assert row["k"] == present_keys(props)


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("seed", range(scaled(3)))
def test_random_writes_keep_values_types_and_order(graph_class, seed, tmp_path):
    rng = random.Random(seed * 7919 + len(graph_class.__name__))
    g, model = graph_class(), Model(graph_class)
    for _ in range(12):
        for _ in range(40):
            random_step(rng, g, model)
        check(g, model)

    path = tmp_path / "graph.json"
    g.save(str(path))
    doc = json.loads(path.read_text())
    for node in doc["nodes"]:
        assert list(node["properties"]) == list(model.nodes[node["id"]][1])
    for edge in doc["edges"]:
        assert list(edge["edge"]["properties"]) == list(model.rels[edge["edge"]["id"]][3])
    # The loaded graph numbers its nodes afresh in ascending saved id, its
    # relationships in the file's order.
    loaded = graph_class.load(str(path))
    nodes = sorted((r["n"] for r in loaded.execute("MATCH (n) RETURN n")), key=lambda n: n["id"])
    assert [canon_props(n["properties"]) for n in nodes] == \
        [canon_props(model.nodes[i][1]) for i in sorted(node["id"] for node in doc["nodes"])]
    rels = sorted((r["r"] for r in loaded.execute("MATCH ()-[r]->() RETURN r")), key=lambda r: r["id"])
    assert [canon_props(r["properties"]) for r in rels] == \
        [canon_props(model.rels[edge["edge"]["id"]][3]) for edge in doc["edges"]]
