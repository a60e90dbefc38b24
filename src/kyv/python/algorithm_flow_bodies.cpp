// The maximum flow and minimum cut methods.
#include "kyv/algo/algorithm_graph.h"
#include "kyv/algo/flow.h"
#include "kyv/python/algorithm_bodies.h"
#include "kyv/python/algorithm_methods.h"
#include "kyv/python/algorithm_results.h"
#include "kyv/python/py_ref.h"

namespace kyv::python {

namespace {

// The source and sink indexes; false when an id is not a node (then *result
// is None) or a conversion failed (then *result is null with the error set).
bool source_and_sink(AlgorithmCall& call, uint32_t& source, uint32_t& sink, PyObject** result) {
  uint64_t source_id = 0, sink_id = 0;
  *result = nullptr;
  if (!call.node_id(0, source_id) || !call.node_id(1, sink_id)) return false;
  const AlgorithmGraph& g = call.graph();
  auto s = g.index_of(source_id);
  auto t = s ? g.index_of(sink_id) : std::nullopt;
  if (!s || !t) {
    *result = Py_NewRef(Py_None);
    return false;
  }
  source = *s;
  sink = *t;
  return true;
}

}  // namespace

PyObject* max_flow_body(AlgorithmCall& call) {
  uint32_t source = 0, sink = 0;
  PyObject* early = nullptr;
  if (!source_and_sink(call, source, sink, &early)) return early;
  const AlgorithmGraph& g = call.graph();
  MaxFlowResult flow = max_flow(g.graph(), source, sink);
  std::vector<std::tuple<uint32_t, uint32_t, double>> flows;
  flows.reserve(flow.edge_flows.size());
  for (const PairFlow& f : flow.edge_flows) flows.emplace_back(f.from, f.to, f.flow);
  PyRef value = PyRef::steal(PyFloat_FromDouble(flow.flow_value));
  PyRef by_pair = PyRef::steal(map_pair_values(g, flows));
  if (!value || !by_pair) return nullptr;
  return PyTuple_Pack(2, value.get(), by_pair.get());
}

PyObject* min_cut_capacity_body(AlgorithmCall& call) {
  uint32_t source = 0, sink = 0;
  PyObject* early = nullptr;
  if (!source_and_sink(call, source, sink, &early)) return early;
  return PyFloat_FromDouble(min_cut_capacity(call.graph().graph(), source, sink).capacity);
}

}  // namespace kyv::python
