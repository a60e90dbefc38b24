"""A closing SET after a WITH that aggregates (grouped by a node or a relationship, beside
other keys, its WHERE judging the groups), written from the groups' columns, against the row
pipeline on every class: counts, sums, averages, extremes and collected lists of values
that may be null, starts with no match (OPTIONAL MATCH), values that may not be stored or a
WHERE that fails on a random group, groups past a batch's edge, a script whose earlier
statement is undone when the SET fails, and Ctrl-C at any question the statement asks. The
answer, the error and the whole graph after are compared."""

import os
import random

import pytest

import test_planned_vs_reference as planned
from conftest import GRAPH_CLASSES
from test_column_set_vs_reference import check_interrupts
from test_param_list_writes_vs_reference import write_problems

SCALE = int(os.environ.get("KYV_TEST_SCALE", "1"))

# The reading clauses: (clauses, the grouped variable, the other end, the relationship),
# the grouped variable a node but for the last.
READS = [
    ("MATCH (n{label})-[r:R]->(m)", "n", "m", "r"),
    ("MATCH (n{label}) OPTIONAL MATCH (n)-[r:R]->(m)", "n", "m", "r"),
    ("MATCH (m)-[r]->(n{label})", "n", "m", "r"),
    ("MATCH (n{label}) OPTIONAL MATCH (n)<-[r]-(m)", "n", "m", "r"),
    ("MATCH (a)-[e:R]->(m)", "e", "m", "e"),
]

# Aggregates over the other end and the relationship: nulls where either is missing.
AGGREGATES = ["count({m})", "count(*)", "sum({r}.w)", "avg({m}.v)", "min({m}.s)", "max({m}.f)",
              "collect({m}.v)", "collect(DISTINCT {m}.s)", "count(DISTINCT {m})", "size(collect({m}.v))",
              "sum({r}.w) + count(*)", "collect(coalesce({m}.f, {m}.v))"]

WHERES = ["", "", " WHERE d0 > 1", " WHERE d0 IS NULL OR d0 <> 2", " WHERE d1 = 0 OR {n}.v = 2",
          " WHERE CASE WHEN id({n}) = $bad THEN -'a' ELSE true END"]

# The values set: the groups' columns, expressions over them and the grouped entity, a list,
# and a map on one group (refused).
VALUES = ["d0", "d0 * 2 + coalesce({n}.v, 0)", "d1", "[d0, 1]", "toString(d0) + {n}.s",
          "CASE WHEN id({n}) = $bad THEN {{a: 1}} ELSE d0 END"]


def set_items(rng, n, keyed):
    values = VALUES + (["k", "k + d0"] if keyed else [])
    keys = rng.sample(["x", "y", "v", "w"], rng.randrange(1, 3))
    parts = [f"{n}.{key} = {rng.choice(values).format(n=n)}" for key in keys]
    if n != "n" or rng.random() < 0.7:
        return ", ".join(parts)
    labelled = f"{n}{rng.choice([':C', ':A:C'])}"
    return labelled if rng.random() < 0.3 else ", ".join(parts + [labelled])


def gen_query(rng):
    reads, n, m, r = rng.choice(READS)
    reads = reads.format(label=rng.choice(["", ":A", ":B"]))
    aggregates = [rng.choice(AGGREGATES).format(m=m, r=r) for _ in range(2)]
    # Another grouping key beside the entity at times: a group per (entity, key).
    key = rng.choice([f"{m}.v", f"{n}.v", "1"]) if rng.random() < 0.3 else None
    items = [n] + ([f"{key} AS k"] if key else []) + [f"{a} AS d{i}" for i, a in enumerate(aggregates)]
    where = rng.choice(WHERES).format(n=n)
    return f"{reads} WITH {', '.join(items)}{where} SET {set_items(rng, n, key is not None)}"


def compare_case(graph_class, seed, case):
    rng = random.Random(f"aggregate-set/{seed}/{case}")
    query = gen_query(rng)
    nodes = rng.choice([14, 30])
    params = {"bad": rng.randrange(nodes + 5)}
    problems = write_problems(graph_class, seed, nodes, 2 * nodes, query, params)
    if problems:
        return [f"{graph_class.__name__} seed={seed} case={case}: {query} bad={params['bad']}\n  " +
                "\n  ".join(problems)]
    return []


@pytest.mark.parametrize("seed", [4, 21])
def test_sets_after_aggregates(graph_class, seed):
    failures = []
    for case in range(40 * SCALE):
        failures += compare_case(graph_class, seed, case)
    planned.report(failures)


# Groups past the 1,024 of a batch, a group at a random place whose value or WHERE fails,
# and a script whose first statement the failing SET undoes.
LARGE_QUERIES = [
    "MATCH (n) OPTIONAL MATCH (n)-[r:R]->(m) WITH n, count(m) AS d, sum(r.w) AS s SET n.d = d, n.s = s + n.v",
    "MATCH (n)-[r]->(m) WITH n, collect(m.v) AS c WHERE size(c) > 1 SET n.c = c, n:C",
    "MATCH (n) OPTIONAL MATCH (n)-[:R]->(m) WITH n, count(m) AS d "
    "SET n.d = CASE WHEN id(n) = $bad THEN [n] ELSE d END",
    "MATCH (n)<-[r]-() WITH n, avg(r.w) AS a WHERE CASE WHEN id(n) = $bad THEN -'a' ELSE a > 1 END SET n.a = a",
    "MATCH (a)-[r:S]->(b) WITH r, count(*) AS c, max(b.v) AS m SET r.c = c, r.m = m",
    "CREATE (:Z {v: 1}); MATCH (n) OPTIONAL MATCH (n)-[:R]->(m) WITH n, count(m) AS d "
    "SET n.d = CASE WHEN id(n) = $bad THEN {a: d} ELSE d END",
]


@pytest.mark.parametrize("query", LARGE_QUERIES)
def test_many_groups(graph_class, query):
    nodes = 1500 * SCALE
    bad = random.Random(query).randrange(nodes)
    problems = write_problems(graph_class, 9, nodes, 2 * nodes, query, {"bad": bad})
    assert not problems, problems


@pytest.mark.parametrize("query", [
    "MATCH (n) OPTIONAL MATCH (n)-[:R]->(m) WITH n, count(m) AS d SET n.d = d",
    "MATCH (n)-[r]->(m) WITH n, sum(r.w) AS s WHERE s > 1 SET n.s = s, n:C",
])
@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_interrupt_at_any_question_leaves_the_graph(graph_class, query):
    # A grouped write of several batches.
    check_interrupts(graph_class, query, relationships=3000, nodes=1500)
