#pragma once
// The bits of one value read as another type of the same size.
#include <cstring>
#include <type_traits>

namespace vurek {

template <class To, class From>
To bitCast(const From& from) {
  static_assert(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
                std::is_trivially_copyable_v<From>);
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

}  // namespace vurek
