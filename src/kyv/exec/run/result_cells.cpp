/*
 * Keeps the installed part in a thread-local pointer, compared by address alone; nested scopes
 * must end in reverse order to restore it.
 */
#include "kyv/exec/run/result_cells.h"

namespace kyv {

namespace {

constinit thread_local const void* cell_rows_part [[gnu::tls_model("initial-exec")]] = nullptr;

}  // namespace

ScopedCellRows::ScopedCellRows(const void* part) : previous_(cell_rows_part) { cell_rows_part = part; }
ScopedCellRows::~ScopedCellRows() { cell_rows_part = previous_; }

bool cell_rows_wanted(const void* part) { return part != nullptr && part == cell_rows_part; }

}  // namespace kyv
