import kyv
from kyv import _kyv


def test_module_imports():
    assert _kyv.__name__ == "kyv._kyv" or _kyv.__name__ == "_kyv"
    assert _kyv.__doc__ == "Python module initialization"
    assert kyv._kyv is _kyv
