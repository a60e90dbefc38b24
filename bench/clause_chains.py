"""Statements of thousands of clauses that each extend the row: their time should
grow in proportion to the number of clauses.

Each statement starts from `MATCH (n)` over one node and chains N clauses of one
kind (OPTIONAL MATCH that finds nothing, MATCH of the one node, WITH *, ... AS w);
it runs with 5,000 and 10,000 clauses, twice each (the second run finds the built
statement cached), and the ratio of the two sizes' times is printed (about 2.0 is
linear).

Run after `make install`:  python3 bench/clause_chains.py
"""

import time

import kyv

KINDS = {
    "OPTIONAL MATCH (xI:Nope)": "OPTIONAL MATCH (x{i}:Nope)",
    "MATCH (xI:A)": "MATCH (x{i}:A)",
    "WITH *, I AS wI": "WITH *, {i} AS w{i}",
}


def timed(graph, query):
    start = time.perf_counter()
    rows = graph.execute(query)
    took = time.perf_counter() - start
    assert rows == [{"c": 1}], rows
    return took


def main():
    for name, clause in KINDS.items():
        graph = kyv.Graph()
        graph.execute("CREATE (:A)")
        times = {}
        for n in (5_000, 10_000):
            query = "MATCH (n) " + " ".join(clause.format(i=i) for i in range(n)) + " RETURN count(*) AS c"
            first, again = timed(graph, query), timed(graph, query)
            times[n] = again
            print(f"{name:26} {n:6,} clauses: first run {first:7.3f} s, cached {again:7.3f} s")
        print(f"{'':26} time ratio 10,000 / 5,000 clauses: {times[10_000] / times[5_000]:.2f} (2.00 is linear)")


if __name__ == "__main__":
    main()
