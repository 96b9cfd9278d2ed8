#pragma once

// Accessors of a plain record (fields held directly, no byte view): for a data member M of type
// T, `PlainField<&C::m>::get` answers a copy of the field and `set` replaces it. The bridge binds
// the getter with a shared lock and the setter with an exclusive one.

#include <utility>

namespace quvo::device::record {

template <auto Member>
struct PlainField;

template <class C, class T, T C::*Member>
struct PlainField<Member> {
  using Owner = C;
  using Value = T;
  static T get(const C& record) { return record.*Member; }
  static void set(C& record, T value) { record.*Member = std::move(value); }
};

}  // namespace quvo::device::record
