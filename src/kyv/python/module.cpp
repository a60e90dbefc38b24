// The extension module kyv._kyv.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace {

PyModuleDef_Slot kSlots[] = {
#if PY_VERSION_HEX >= 0x030D0000
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr}};

PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "_kyv", "Python module initialization", 0,
                       nullptr, kSlots, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__kyv() { return PyModuleDef_Init(&kModule); }
