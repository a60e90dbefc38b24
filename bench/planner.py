"""Times of MATCH forms whose speed depends on how the matcher plans a pattern.

The social graph of bench/query.py (100,000 :Person, 1,000,000 heavy-tailed :KNOWS)
is loaded into a kyv Graph; each form then runs with random parameters, and the
median time of one repetition (a fixed number of executions) is printed. The
forms are patterns of several parts that share variables (in both written
orders), closing relationships between bound nodes, chains whose selective node
is not the first, and row-matcher forms (OPTIONAL MATCH with a WHERE and a count
per row, a variable-length count of distinct ends, named paths with LIMIT, one hop
returning whole nodes), and patterns of several parts that hold a variable-length hop
(a hop then a part from its end, a hop back between two bound nodes, the same after
a WITH, cycles through the anchor, a hop from every node into a looked-up one). With
--check, each form's first execution is compared with the reference pipeline's
answer before timing (slow at full size: the reference matches every part whole).

Run after `make install`:  python3 bench/planner.py [--nodes N] [--relationships M] [--reference]
With --reference every query runs through the reference pipeline (each part matched
whole, then the parts joined), the road the planned matcher is measured against.
"""

import argparse
import os
import random
import statistics
import sys
import time

import kyv

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from query import CITIES, social_lists  # noqa: E402

# name: (query, executions per repetition, parameters of execution i)
FORMS = {
    "triangle from a bound node, x10": (
        "MATCH (a:Person {id: $id}) MATCH (a)-->(b)-->(c), (a)-->(c) RETURN count(*) AS n", 10, "id"),
    "triangle, parts swapped, x10": (
        "MATCH (a:Person {id: $id}) MATCH (a)-->(c), (a)-->(b)-->(c) RETURN count(*) AS n", 10, "id"),
    "triangle with the anchor in the pattern, x10": (
        "MATCH (a:Person {id: $id})-->(b)-->(c), (a)-->(c) RETURN count(*) AS n", 10, "id"),
    "triangle with the anchor in the last part, x10": (
        "MATCH (b)-->(c), (a)-->(c), (a:Person {id: $id})-->(b) RETURN count(*) AS n", 10, "id"),
    "two parts, the anchor in the second, x10": (
        "MATCH (b)-[:KNOWS]->(c:Person {id: $other}), (a:Person {id: $id})-[:KNOWS]->(b) RETURN count(*) AS n", 10,
        "pair"),
    "closing edge from an earlier clause, x10": (
        "MATCH (a:Person {id: $id})-->(b)-->(c) MATCH (c)-->(a) RETURN count(*) AS n", 10, "id"),
    "two parts sharing a far node, x10": (
        "MATCH (a:Person {id: $id})-->(b), (c:Person {id: $other})-->(b) RETURN count(*) AS n", 10, "pair"),
    "selective node last in the chain, x10": (
        "MATCH (a:Person)-[:KNOWS]->(b:Person {id: $id}) RETURN count(a) AS n", 10, "id"),
    "chain ending at a bound node, x10": (
        "MATCH (b:Person {id: $id}) MATCH (a)-->(b) RETURN count(a) AS n", 10, "id"),
    "optional match, WHERE on both ends, count per row": (
        "MATCH (p:Person) WHERE p.city = $city OPTIONAL MATCH (p)-[:KNOWS]->(f:Person) "
        "WHERE f.age > 40 AND p.age < 30 RETURN p.id AS id, count(f) AS n", 1, "city"),
    "variable length 1..2, count distinct, x10": (
        "MATCH (a:Person {id: $id})-[:KNOWS*1..2]->(b) RETURN count(DISTINCT b) AS n", 10, "id"),
    "named two-hop paths, LIMIT 100, x10": (
        "MATCH p = (a:Person {id: $id})-[:KNOWS]->()-[:KNOWS]->() RETURN p LIMIT 100", 10, "id"),
    "one hop returning whole nodes, x100": (
        "MATCH (a:Person {id: $id})-[:KNOWS]->(b) RETURN b", 100, "id"),
    # patterns of several parts that hold a variable-length hop
    "friends within 2 hops, their friends in the anchor's city, x10": (
        "MATCH (a:Person {id: $id})-[:KNOWS*1..2]->(b), (b)-[:KNOWS]->(c) WHERE c.city = a.city "
        "RETURN count(*) AS n", 10, "id"),
    "one hop, then 1..2 hops from its end, oldest 20, x10": (
        "MATCH (a:Person {id: $id})-[:KNOWS]->(b), (b)-[r:KNOWS*1..2]->(c) WHERE c.age > 70 "
        "RETURN c.id AS id, size(r) AS hops ORDER BY id LIMIT 20", 10, "id"),
    "two hops closed by a 1..2 hop back to the anchor, x10": (
        "MATCH (a:Person {id: $id})-[:KNOWS]->(b)-[:KNOWS]->(c), (c)-[p:KNOWS*1..2]->(a) "
        "RETURN count(*) AS n, sum(size(p)) AS s", 10, "id"),
    "after a WITH, incoming 1..2 hops then one out, grouped by city, x10": (
        "MATCH (a:Person {id: $id}) WITH a MATCH (a)<-[:KNOWS*1..2]-(b), (b)-[:KNOWS]->(c:Person) "
        "WHERE c.age < 25 RETURN c.city AS city, count(DISTINCT b) AS n ORDER BY n DESC, city LIMIT 5", 10, "id"),
    "cycles of 2..3 hops through the anchor, x10": (
        "MATCH (a:Person {id: $id})-[r:KNOWS*2..3]->(a) RETURN count(*) AS n", 10, "id"),
    "1..2 hops into a looked-up node, then one out, x1": (
        "MATCH (a:Person)-[:KNOWS*1..2]->(b:Person {id: $id}), (b)-[:KNOWS]->(c) RETURN count(*) AS n", 1, "id"),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--nodes", type=int, default=100_000)
    parser.add_argument("--relationships", type=int, default=1_000_000)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--only", default="", help="run only the forms whose name contains this text")
    parser.add_argument("--reference", action="store_true",
                        help="force the reference pipeline (every part matched whole, then joined) for comparison")
    parser.add_argument("--check", action="store_true", help="compare the first answers with the reference's")
    args = parser.parse_args()
    if args.reference:
        kyv._kyv.__reference_pipeline__(True)

    node_list, rel_list = social_lists(args.nodes, args.relationships, args.seed)
    g = kyv.Graph()
    g.bulk_create_nodes(node_list)
    g.bulk_create_relationships(rel_list)
    rng = random.Random(args.seed)

    def parameters(kind):
        if kind == "id":
            return {"id": rng.randrange(args.nodes)}
        if kind == "pair":
            return {"id": rng.randrange(args.nodes), "other": rng.randrange(args.nodes)}
        return {"city": rng.choice(CITIES)}

    print(f"-- {args.nodes:,} :Person, {args.relationships:,} :KNOWS; median of {args.repeat} repetitions")
    for name, (query, executions, kind) in FORMS.items():
        if args.only and args.only not in name:
            continue
        if args.check:
            first = parameters(kind)
            kyv._kyv.__reference_pipeline__(True)
            expected = g.execute(query, first)
            kyv._kyv.__reference_pipeline__(args.reference)
            if g.execute(query, first) != expected:
                sys.exit(f"{name}: the answer differs from the reference pipeline's")
        times = []
        for _ in range(args.repeat):
            batch = [parameters(kind) for _ in range(executions)]
            start = time.perf_counter()
            for p in batch:
                g.execute(query, p)
            times.append(time.perf_counter() - start)
        median = statistics.median(times)
        print(f"{name:68} {median * 1e3:10.2f} ms", flush=True)


if __name__ == "__main__":
    main()
