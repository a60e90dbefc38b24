"""kyv: an in-process property-graph database."""

from kyv import _kyv
from kyv._kyv import *  # noqa: F401,F403
from kyv._kyv import __version__  # noqa: F401

__all__ = list(_kyv.__all__)
