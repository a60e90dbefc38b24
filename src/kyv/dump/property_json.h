// Property values in the dump: an object with one member whose key names the
// variant ("Integer", "Date", ...) and whose value is the content; Null is the bare
// string "Null". A property map is an object of name to value form, in entry order.
//
// Reading takes either Null form, finds the tag among the fifteen variant names,
// and reads the content the tag calls for; a repeated map key keeps its first place
// and takes the later value.
#pragma once

#include "kyv/dump/json_reader.h"
#include "kyv/dump/json_writer.h"
#include "kyv/store/properties_ref.h"
#include "kyv/value/property_value.h"

namespace kyv::dump {

// REQUIRES: the value passed check_property_value (finite floats, ...).
void write_property_value(JsonWriter& writer, const PropertyValue& value);
void write_property_map(JsonWriter& writer, PropertiesRef map);

bool read_property_value(JsonReader& reader, PropertyValue& out);
bool read_property_map(JsonReader& reader, PropertyMap& out);

}  // namespace kyv::dump
