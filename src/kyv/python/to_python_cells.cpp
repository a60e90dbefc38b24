#include "kyv/python/to_python_cells.h"

#include <string_view>
#include <vector>

#include "kyv/value/work_interrupt.h"

namespace kyv::python {

PyObject* cell_rows_to_python(const ResultCells& cells, const PyRef* keys, ValueConverter& converter) {
  const size_t width = cells.width;
  PyRef rows = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(cells.rows)));
  if (!rows) return nullptr;
  // The text a column held in the last row that held one, and the str made of
  // it: a column that holds one text row after row gives every row the same str.
  struct LastText {
    std::string_view text;
    PyObject* str = nullptr;  // held by an earlier row's dict
  };
  // In place for a handful of columns: a point read allocates none.
  LastText few[8];
  std::vector<LastText> many(width > 8 ? width : 0);
  LastText* texts = width > 8 ? many.data() : few;
  const PropertyValue* cell = cells.cells.data();
  auto beside = cells.values.begin();
  size_t number = 0;
  for (size_t r = 0; r < cells.rows; ++r) {
    poll_interrupt();
    PyRef row = PyRef::steal(PyDict_New());
    if (!row) return nullptr;
    for (size_t c = 0; c < width; ++c, ++number, ++cell) {
      PyRef item;
      if (beside != cells.values.end() && beside->first == number) {
        item = PyRef::steal(converter.convert(beside->second));
        ++beside;
      } else if (cell->is(PropertyValue::Kind::String)) {
        const std::string_view text = cell->as_string();
        if (texts[c].str != nullptr && texts[c].text == text) {
          item = PyRef::borrow(texts[c].str);
        } else {
          item = PyRef::steal(converter.convert_stored(*cell));
          if (item) texts[c] = LastText{text, item.get()};
        }
      } else {
        item = PyRef::steal(converter.convert_stored(*cell));
      }
      if (!item || PyDict_SetItem(row.get(), keys[c].get(), item.get()) < 0) return nullptr;
    }
    PyList_SET_ITEM(rows.get(), static_cast<Py_ssize_t>(r), row.release());
  }
  return rows.release();
}

}  // namespace kyv::python
