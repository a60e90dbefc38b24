/*
 * Raises, rewords and annotates the interpreter's pending exception. raise_panic uses the type
 * made by create_panic_type, or SystemError while there is none. fetch_error takes the pending
 * exception out as an owned instance and restore_error puts it back, covering the interpreter's
 * two error interfaces; prefix_argument_error and add_note_to_error do their Python calls between
 * the two, while no exception is pending.
 */
#include "kyv/python/python_errors.h"

namespace kyv::python {

namespace {
PyObject* g_panic_type = nullptr;
constexpr const char* kGenericPanicText = "internal failure inside kyv";
}  // namespace

PyObject* panic_type() { return g_panic_type; }

bool create_panic_type() {
  if (g_panic_type) return true;
  g_panic_type = PyErr_NewExceptionWithDoc(
      "kyv.InternalFailure",
      "A broken invariant inside kyv. Derives from BaseException so that ordinary\n"
      "`except Exception` handlers do not swallow it.",
      PyExc_BaseException, nullptr);
  return g_panic_type != nullptr;
}

void raise_panic(const char* text) {
  const char* msg = (text && *text) ? text : kGenericPanicText;
  PyErr_SetString(g_panic_type ? g_panic_type : PyExc_SystemError, msg);
}

PyObject* raise_text(PyObject* type, std::string_view text) {
  // Invalid UTF-8 becomes replacement characters instead of a decoding error that would hide the
  // intended one.
  PyRef message = PyRef::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
  if (message) PyErr_SetObject(type, message.get());
  return nullptr;
}

PyRef cast_message(PyObject* obj, const char* expected) {
  if (obj == Py_None) return PyRef::steal(PyUnicode_FromFormat("'None' is not an instance of '%s'", expected));
  PyRef qualname = PyRef::steal(PyType_GetQualName(Py_TYPE(obj)));
  if (!qualname) {
    PyErr_Clear();
    return PyRef::steal(PyUnicode_FromFormat("'<failed to extract type name>' object is not an instance of '%s'",
                                             expected));
  }
  return PyRef::steal(PyUnicode_FromFormat("'%U' object is not an instance of '%s'", qualname.get(), expected));
}

bool raise_cast_error(PyObject* obj, const char* expected) {
  PyRef msg = cast_message(obj, expected);
  if (msg) PyErr_SetObject(PyExc_TypeError, msg.get());
  return false;
}

PyRef fetch_error() {
#if PY_VERSION_HEX >= 0x030C0000
  return PyRef::steal(PyErr_GetRaisedException());
#else
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  if (!type) return PyRef();
  // The fetched value may be null or not yet an instance; normalizing makes it one, and the
  // traceback is attached because only the value is returned.
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb && value) PyException_SetTraceback(value, tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  return PyRef::steal(value);
#endif
}

void restore_error(PyRef exc) {
  if (!exc) return;
#if PY_VERSION_HEX >= 0x030C0000
  PyErr_SetRaisedException(exc.release());
#else
  PyObject* value = exc.release();
  PyObject* type = Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(value)));
  // PyErr_Restore takes over all three references, which is why the type gets a new one.
  PyErr_Restore(type, value, PyException_GetTraceback(value));
#endif
}

void prefix_argument_error(const char* name) {
  if (!PyErr_Occurred()) return;
  PyRef exc = fetch_error();
  // Only an exact TypeError is reworded; subclasses and other exceptions go back unchanged. For
  // name "labels", the text "bad item" becomes "argument 'labels': bad item".
  if (!exc || Py_TYPE(exc.get()) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError)) {
    restore_error(std::move(exc));
    return;
  }
  PyRef text = PyRef::steal(PyObject_Str(exc.get()));
  if (!text) return;  // the new error is pending
  PyRef prefixed = PyRef::steal(PyUnicode_FromFormat("argument '%s': %U", name, text.get()));
  if (!prefixed) return;
  PyRef replaced = PyRef::steal(PyObject_CallOneArg(PyExc_TypeError, prefixed.get()));
  if (!replaced) return;
  // PyException_GetCause gives a new reference, or null for no cause, and PyException_SetCause
  // takes it over.
  PyException_SetCause(replaced.get(), PyException_GetCause(exc.get()));
  restore_error(std::move(replaced));
}

void add_note_to_error(PyObject* note) {
  if (!note || !PyErr_Occurred()) return;
  PyRef exc = fetch_error();
  PyRef done = PyRef::steal(PyObject_CallMethod(exc.get(), "add_note", "O", note));
  if (!done) PyErr_Clear();  // keep the original failure rather than a failed note
  restore_error(std::move(exc));
}

}  // namespace kyv::python
