"""A first look at kyv from Python."""

from kyv import _kyv

print("imported", _kyv.__name__, "-", _kyv.__doc__)
