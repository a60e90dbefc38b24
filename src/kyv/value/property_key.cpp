/*
 * Forwards each call to the InternedNames table of property keys, whose kNone has the same value
 * as kNoPropertyKey.
 */
#include "kyv/value/property_key.h"

#include "kyv/value/interned_names.h"

namespace kyv {

PropertyKey intern_property_key(std::string_view name) { return InternedNames::property_keys().intern(name); }
PropertyKey find_property_key(std::string_view name) { return InternedNames::property_keys().find(name); }
const std::string& property_key_name(PropertyKey key) { return InternedNames::property_keys().name(key); }
size_t property_key_count() { return InternedNames::property_keys().count(); }

}  // namespace kyv
