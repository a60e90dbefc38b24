"""The query suite of bench/query.py on each of kyv's four graph classes, in one run.

The social graph of the suite (100,000 :Person, 1,000,000 :KNOWS; --quick 10,000 and
100,000) is bulk-loaded into a Graph, saved, and loaded from that file into a
GraphrsGraph, a NetworKitGraph and a RustworkxGraph, so all four hold the same nodes
and relationships in the same order of creation. Each suite form then runs on each
class (the forms' writes are undone as in the suite), the classes taking turns run
by run so that a change in the machine's load reaches all alike, and the table gives
the median seconds of a run per class and each class's time divided by Graph's.

Answers are compared with Graph's before timing (rows sorted unless the form fixes
their order); a class whose answer differs is marked with "!" and named below the
row. Relationship ids differ by design in NetworKitGraph (counted from 0), so a
form that returns relationship ids shows a mark for it and is still timed.

Run:  PYTHONPATH=<worktree>/python python3 bench/classes.py [--quick] [--filter "TEXT;TEXT"]
      [--classes Graph,NetworKitGraph] [--seconds S] [--json F] [--table-file F]
"""

import argparse
import json
import math
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import kyv  # noqa: E402
from query import (SuiteEngine, SuiteTimeout, call_within, same_answer, social_lists,  # noqa: E402
                   suite_forms)

CLASSES = ["Graph", "GraphrsGraph", "NetworKitGraph", "RustworkxGraph"]


def load_classes(nodes, relationships, seed, names):
    node_list, rel_list = social_lists(nodes, relationships, seed)
    g = kyv.Graph()
    g.bulk_create_nodes(node_list)
    g.bulk_create_relationships(rel_list)
    del node_list, rel_list
    graphs = {"Graph": g}
    with tempfile.TemporaryDirectory(prefix="kyv-classes-") as directory:
        path = os.path.join(directory, "social.json")
        g.save(path)
        for name in names:
            if name != "Graph":
                graphs[name] = getattr(kyv, name).load(path)
    return graphs


def answers_of(engine, form):
    got = []
    for j in range(form.calls):
        params = form.params(j)
        engine.prepare(form, params)
        got.append(engine.call(form, params))
        if form.verify is not None:
            got.append(engine.call(form.verify, {}))
        engine.undo(form, params)
    return got


class Runner:
    """One timed run of a form on one class: its calls, each write's prepare and undo
    around it, outside the timing."""

    def __init__(self, engine, form, budget):
        self.engine, self.form, self.budget, self.counter = engine, form, budget, 0

    def once(self):
        form, engine = self.form, self.engine
        writes = form.prepare or form.undo
        if writes:
            engine.prepare(form, form.params(self.counter))

        def calls():
            for _ in range(form.calls):
                engine.call(form, form.params(self.counter), timed=True)
                self.counter += 1

        began = time.perf_counter()
        call_within(self.budget, calls)
        took = time.perf_counter() - began
        if writes:
            engine.undo(form, form.params(self.counter))
        return took


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--nodes", type=int, default=100_000)
    parser.add_argument("--relationships", type=int, default=1_000_000)
    parser.add_argument("--quick", action="store_true", help="10,000 nodes and 100,000 relationships")
    parser.add_argument("--seconds", type=float, default=1.0, help="minimum time per form and class")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--filter", help="only the forms whose name holds this text (or one of several, split by ;)")
    parser.add_argument("--classes", default=",".join(CLASSES))
    parser.add_argument("--budget", type=float, default=120.0, help="stop a class's call slower than this")
    parser.add_argument("--json")
    parser.add_argument("--table-file")
    args = parser.parse_args()

    nodes, relationships = (10_000, 100_000) if args.quick else (args.nodes, args.relationships)
    names = [n for n in args.classes.split(",") if n]
    if "Graph" not in names:
        names.insert(0, "Graph")
    graphs = load_classes(nodes, relationships, args.seed, names)
    engines = {name: SuiteEngine("kyv", graphs[name], args.budget) for name in names}
    forms = suite_forms(nodes, args.seed)
    forms = [f for f in forms if not args.filter or any(t in f.name for t in args.filter.split(";"))]

    others = [n for n in names if n != "Graph"]
    short = {"Graph": "Graph", "GraphrsGraph": "Graphrs", "NetworKitGraph": "NetworKit",
             "RustworkxGraph": "Rustworkx"}
    title = (f"-- query suite by class: {nodes:,} :Person, {relationships:,} :KNOWS, kyv {kyv.__version__}; "
             f"median seconds of a run, at least {args.seconds:g} s per form and class")
    header = (f"{'form':58} " + " ".join(f"{short[n]:>10}" for n in names) + " "
              + " ".join(f"{'/G ' + short[n][:6]:>10}" for n in others))
    print(title)
    print(header, flush=True)
    lines, results = [title, header], []

    def fmt(s):
        if s is None:
            return "-"
        return f"{s * 1e3:.3g} ms" if s >= 1e-3 else f"{s * 1e6:.3g} us"

    for form in forms:
        notes, reference, runners = [], None, {}
        for name in names:
            engine = engines[name]
            try:
                got = call_within(args.budget, lambda: answers_of(engine, form))
            except SuiteTimeout as e:
                notes.append(f"{name}: {e}, not timed")
                continue
            except Exception as e:  # reported, not fatal
                notes.append(f"{name}: {type(e).__name__}: {str(e).splitlines()[0][:160]}")
                continue
            if name == "Graph":
                reference = got
            elif reference is not None:
                for j, (want, have) in enumerate(zip(reference, got)):
                    if not same_answer(form, want, have):
                        notes.append(f"{name} differs from Graph on call {j} ({len(have)} rows against {len(want)})")
                        break
            runners[name] = Runner(engine, form, args.budget)
        # The classes take turns, one run each, so that a change in the machine's
        # load reaches all of them alike.
        times = {name: [] for name in runners}
        for runner in runners.values():
            runner.once()  # warm-up
        began = time.perf_counter()
        rounds = 0
        while runners and rounds < 1_000 and (rounds < 3 or time.perf_counter() - began < args.seconds * len(runners)):
            for name in list(runners):
                try:
                    times[name].append(runners[name].once())
                except SuiteTimeout as e:
                    notes.append(f"{name}: {e} while timed")
                    del runners[name]
            rounds += 1
        seconds = {name: statistics.median(t) for name, t in times.items() if name in runners and t}
        ratios = {n: seconds[n] / seconds["Graph"] for n in others if n in seconds and "Graph" in seconds}
        mark = "!" if notes else ""
        line = (f"{(mark + form.name)[:58]:58} " + " ".join(f"{fmt(seconds.get(n)):>10}" for n in names) + " "
                + " ".join(f"{ratios[n]:10.3g}" if n in ratios else f"{'-':>10}" for n in others))
        print(line, flush=True)
        lines.append(line)
        for text in notes:
            lines.append(f"    !! {text}")
            print(lines[-1], flush=True)
        results.append({"form": form.name, "seconds": seconds, "ratios": ratios, "notes": notes})
    geomeans, worst = {}, {}
    for n in others:
        values = [(r["ratios"][n], r["form"]) for r in results if n in r["ratios"]]
        if values:
            geomeans[n] = math.exp(sum(math.log(v) for v, _ in values) / len(values))
            worst[n] = max(values)
    line = f"{'geomean of class / Graph':58} {'':{11 * len(names)}}" + " ".join(
        f"{geomeans[n]:10.3g}" if n in geomeans else f"{'-':>10}" for n in others)
    print(line)
    lines.append(line)
    for n in others:
        if n in worst:
            lines.append(f"worst {n}: {worst[n][0]:.3g} ({worst[n][1]})")
            print(lines[-1])
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"nodes": nodes, "relationships": relationships, "seed": args.seed, "forms": results,
                       "geomeans": geomeans}, f, indent=1, default=repr)
    if args.table_file:
        with open(args.table_file, "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
