/*
 * Drives a JsonReader through arrays and records while the caller's callback reads the values.
 * read_record lets the reader decide between object and array form, runs the matching helper, then
 * closes the record with that helper's result. A false from the reader or the callback ends the
 * loop and is handed to the closing call.
 */
#include "kyv/dump/record_reading.h"

#include <string>

#include "kyv/value/work_interrupt.h"

namespace kyv::dump {

namespace {

bool read_object_members(JsonReader& reader, const RecordForm& form, FunctionRef<bool(size_t)> read_member) {
  // One bit for each member index, so a form can hold at most 32 members.
  uint32_t seen = 0;
  bool first = true;
  std::string key;
  for (;;) {
    bool done = false;
    if (!reader.next_key(first, done, key)) return false;
    if (done) break;
    size_t index = 0;
    for (std::string_view name : form.members) {
      if (name == key) break;
      ++index;
    }
    // The search ran off the end: an unknown key sets no bit, so repeats of it pass.
    if (index == form.members.size()) {
      if (!reader.expect_colon() || !reader.skip_value()) return false;
      continue;
    }
    if (seen & (1u << index)) return reader.fail_unpositioned("duplicate field `" + key + "`");
    seen |= 1u << index;
    if (!reader.expect_colon() || !read_member(index)) return false;
  }
  size_t index = 0;
  for (std::string_view name : form.members) {
    const uint32_t bit = 1u << index;
    // With members a, b, c and optional_members 0b010, an object holding only a passes b and fails
    // on c.
    if (!(seen & bit) && !(form.optional_members & bit)) {
      return reader.fail_unpositioned("missing field `" + std::string(name) + "`");
    }
    ++index;
  }
  return true;
}

bool read_array_members(JsonReader& reader, const RecordForm& form, FunctionRef<bool(size_t)> read_member) {
  bool first = true;
  for (size_t i = 0; i < form.members.size(); ++i) {
    bool done = false;
    if (!reader.next_element(first, done)) return false;
    // Ending early fails even when the absent member is optional; optional_members is not
    // consulted here.
    if (done) {
      return reader.fail_unpositioned("invalid length " + std::to_string(i) + ", expected " +
                                      std::string(form.length_text));
    }
    if (!read_member(i)) return false;
  }
  return true;
}

}  // namespace

bool read_elements(JsonReader& reader, FunctionRef<bool()> read_element) {
  if (!reader.open_array("a sequence")) return false;
  bool first = true, ok = true;
  for (;;) {
    bool done = false;
    if (!reader.next_element(first, done)) {
      ok = false;
      break;
    }
    if (done) break;
    poll_interrupt();
    if (!read_element()) {
      ok = false;
      break;
    }
  }
  // Closing runs after a failure too, with ok telling how the loop ended.
  return reader.close_array(ok);
}

bool read_record(JsonReader& reader, const RecordForm& form, FunctionRef<bool(size_t)> read_member) {
  RecordShape shape;
  if (!reader.open_record(form.name, shape)) return false;
  const bool ok = shape == RecordShape::Object ? read_object_members(reader, form, read_member)
                                               : read_array_members(reader, form, read_member);
  return reader.close_record(shape, ok);
}

}  // namespace kyv::dump
