"""Times of MATCH patterns of several parts that hold a variable-length hop.

The social graph of bench/query.py (100,000 :Person, 1,000,000 heavy-tailed :KNOWS)
is loaded into a kyv Graph; each form then runs with random parameters, and the
median time of one repetition (a fixed number of executions) is printed. The forms:
a hop of one or two steps followed by a part from its end, the hop in the second
part, a hop back between two bound nodes, the same pattern after a WITH, a cycle
through the anchor, and a hop from every node into a looked-up one. With --check,
each form's first execution is compared with the reference pipeline's answer before
timing (slow at full size: the reference matches every part whole).

Run after `make install`:  python3 bench/parts_variable_hops.py [--nodes N] [--relationships M] [--reference]
With --reference every query runs through the reference pipeline (each part matched
whole, then the parts joined, one row at a time), the road the batched scan is
measured against.
"""

import argparse
import os
import random
import statistics
import sys
import time

import kyv

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from query import social_lists  # noqa: E402

# name: (query, executions per repetition)
FORMS = {
    "friends within 2 hops, their friends in the anchor's city, x10": (
        "MATCH (a:Person {id: $id})-[:KNOWS*1..2]->(b), (b)-[:KNOWS]->(c) WHERE c.city = a.city "
        "RETURN count(*) AS n", 10),
    "one hop, then 1..2 hops from its end, oldest 20, x10": (
        "MATCH (a:Person {id: $id})-[:KNOWS]->(b), (b)-[r:KNOWS*1..2]->(c) WHERE c.age > 70 "
        "RETURN c.id AS id, size(r) AS hops ORDER BY id LIMIT 20", 10),
    "two hops closed by a 1..2 hop back to the anchor, x10": (
        "MATCH (a:Person {id: $id})-[:KNOWS]->(b)-[:KNOWS]->(c), (c)-[p:KNOWS*1..2]->(a) "
        "RETURN count(*) AS n, sum(size(p)) AS s", 10),
    "after a WITH, incoming 1..2 hops then one out, grouped by city, x10": (
        "MATCH (a:Person {id: $id}) WITH a MATCH (a)<-[:KNOWS*1..2]-(b), (b)-[:KNOWS]->(c:Person) "
        "WHERE c.age < 25 RETURN c.city AS city, count(DISTINCT b) AS n ORDER BY n DESC, city LIMIT 5", 10),
    "cycles of 2..3 hops through the anchor, x10": (
        "MATCH (a:Person {id: $id})-[r:KNOWS*2..3]->(a) RETURN count(*) AS n", 10),
    "1..2 hops into a looked-up node, then one out, x1": (
        "MATCH (a:Person)-[:KNOWS*1..2]->(b:Person {id: $id}), (b)-[:KNOWS]->(c) RETURN count(*) AS n", 1),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--nodes", type=int, default=100_000)
    parser.add_argument("--relationships", type=int, default=1_000_000)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--only", default="", help="run only the forms whose name contains this text")
    parser.add_argument("--reference", action="store_true",
                        help="force the reference pipeline for comparison")
    parser.add_argument("--check", action="store_true", help="compare the first answers with the reference's")
    args = parser.parse_args()

    node_list, rel_list = social_lists(args.nodes, args.relationships, args.seed)
    g = kyv.Graph()
    g.bulk_create_nodes(node_list)
    g.bulk_create_relationships(rel_list)
    rng = random.Random(args.seed)

    print(f"-- {args.nodes:,} :Person, {args.relationships:,} :KNOWS; median of {args.repeat} repetitions"
          f"{' (reference pipeline)' if args.reference else ''}")
    for name, (query, executions) in FORMS.items():
        if args.only and args.only not in name:
            continue
        if args.check:
            first = {"id": rng.randrange(args.nodes)}
            kyv._kyv.__reference_pipeline__(True)
            expected = g.execute(query, first)
            kyv._kyv.__reference_pipeline__(False)
            if g.execute(query, first) != expected:
                sys.exit(f"{name}: the answer differs from the reference pipeline's")
        kyv._kyv.__reference_pipeline__(args.reference)
        times = []
        for _ in range(args.repeat):
            batch = [{"id": rng.randrange(args.nodes)} for _ in range(executions)]
            start = time.perf_counter()
            for p in batch:
                g.execute(query, p)
            times.append(time.perf_counter() - start)
        kyv._kyv.__reference_pipeline__(False)
        print(f"{name:68} {statistics.median(times) * 1e3:10.2f} ms", flush=True)


if __name__ == "__main__":
    main()
