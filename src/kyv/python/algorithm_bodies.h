// The bodies of the algorithm methods, one per method, grouped by family in
// algorithm_<family>_bodies.cpp. See algorithm_methods.h.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace kyv::python {

class AlgorithmCall;

// Centrality (algorithm_centrality_bodies.cpp).
PyObject* degree_centrality_body(AlgorithmCall& call);

// Shortest paths and distances (algorithm_path_bodies.cpp).
PyObject* bfs_path_body(AlgorithmCall& call);

}  // namespace kyv::python
