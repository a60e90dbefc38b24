// Small helpers shared by the built-in function families: the two error kinds every
// function reports.
#pragma once

#include <string>
#include <string_view>

#include "kyv/value/errors.h"
#include "kyv/value/value.h"

namespace kyv::builtin {

// InvalidArgument with a text of the function's own (wrong argument counts).
inline Err<ExecutionError> invalid_argument(std::string text) {
  return fail(ExecutionError::invalid_argument(std::move(text)));
}

// TypeError with a fixed text.
inline Err<ExecutionError> type_error(std::string text) {
  return fail(ExecutionError::type_error(std::move(text)));
}

// TypeError whose text ends in the type name of the offending value.
inline Err<ExecutionError> type_error_got(std::string_view prefix, const Value& offending) {
  std::string text(prefix);
  text += type_name(offending);
  return fail(ExecutionError::type_error(std::move(text)));
}

}  // namespace kyv::builtin
