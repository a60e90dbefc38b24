"""Type information for the extension module kyv._kyv."""

from collections.abc import Callable, Sequence
from typing import Any, Protocol, TypedDict, final, type_check_only

__version__: str
__all__: list[str]

PropertyValue = None | bool | int | float | str | list[Any] | dict[str, Any]
# A query parameter: the property value kinds, or any object that converts to a
# 64-bit integer (``__index__``) or to a float (``__float__``).
ParameterValue = Any
# A value of a result row: None, bool, int, float, str, list, dict (maps, nodes,
# relationships, paths and durations with months), datetime.date, datetime.time,
# datetime.datetime, datetime.timedelta, or str for dates beyond the year 9999.
ResultValue = Any
Row = dict[str, ResultValue]

class CommunityDict(TypedDict):
    """The answer of the community methods, keys in this order."""

    node_to_community: dict[int, int]
    communities: list[list[int]]
    modularity: float
    num_communities: int

@type_check_only
class _AlgorithmMethods(Protocol):
    """The graph algorithms that every graph class offers (results keyed by node id)."""

    def degree_centrality(self) -> dict[int, float]: ...
    def betweenness_centrality(self, normalized: bool = True) -> dict[int, float]: ...
    def closeness_centrality(self, normalized: bool = True) -> dict[int, float]: ...
    def pagerank(self, damping: float = 0.85, max_iter: int = 100) -> dict[int, float]: ...
    def bfs_path(self, source: int, target: int) -> list[int] | None: ...
    def dijkstra_path(self, source: int, target: int) -> tuple[float, list[int]] | None: ...
    def astar_path(
        self, source: int, target: int, heuristic: Callable[[int], float] | None = None
    ) -> tuple[float, list[int]] | None: ...
    def bellman_ford_distances(self, source: int) -> dict[int, float] | None: ...
    def floyd_warshall_distances(self) -> dict[tuple[int, int], float]: ...
    def all_pairs_distances(self) -> dict[int, dict[int, float]]: ...
    def louvain_communities(self, resolution: float | None = None) -> CommunityDict: ...
    def label_propagation_communities(self) -> CommunityDict: ...
    def girvan_newman_communities(self, k: int) -> CommunityDict: ...
    def connected_components(self) -> list[list[int]]: ...
    def strongly_connected_components(self) -> list[list[int]]: ...

@type_check_only
class _GraphMethods(_AlgorithmMethods, Protocol):
    """The methods that every graph class of the module has."""

    def node_count(self) -> int: ...
    def edge_count(self) -> int: ...
    def execute(self, query: str, params: dict[str, ParameterValue] | None = None) -> list[Row]: ...
    def metrics(self) -> dict[str, Any]: ...
    def on_execute(self, _callback: object) -> None: ...
    def create_node(
        self, labels: Sequence[str], properties: dict[str, PropertyValue] | None = None
    ) -> int: ...
    def create_relationship(
        self,
        from_node: int,
        to_node: int,
        rel_type: str,
        properties: dict[str, PropertyValue] | None = None,
    ) -> int: ...

@final
class Graph(_GraphMethods):
    """Python wrapper for PropertyGraph."""

    def __new__(cls) -> Graph: ...
    def bulk_create_nodes(
        self, nodes: Sequence[tuple[Sequence[str], dict[str, PropertyValue]]]
    ) -> list[int]: ...
    def bulk_create_relationships(
        self, relationships: Sequence[tuple[int, int, str, dict[str, PropertyValue]]]
    ) -> list[int]: ...

@final
class NetworKitGraph(_GraphMethods):
    """Python wrapper for the NetworKit-style backend."""

    def __new__(cls) -> NetworKitGraph: ...

@final
class RustworkxGraph(_GraphMethods):
    """Python wrapper for the RustworkxCore backend."""

    def __new__(cls) -> RustworkxGraph: ...

@final
class GraphrsGraph(_GraphMethods):
    """Python wrapper for the Graphrs backend."""

    def __new__(cls) -> GraphrsGraph: ...

def execute(query: str, params: dict[str, ParameterValue] | None = None) -> list[Row]:
    """Execute an openCypher query on a new graph (convenience function)"""
