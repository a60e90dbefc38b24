"""kyv: an in-process property-graph database."""

from kyv import _kyv
from kyv._kyv import *  # noqa: F401,F403

__all__ = [name for name in dir(_kyv) if not name.startswith("_")]
