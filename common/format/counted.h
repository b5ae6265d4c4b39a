#pragma once
// A count with its noun in the right number, for messages: "1 row", "2 rows", "0 rows".

#include <cstdint>
#include <string>
#include <string_view>

namespace brightpost {

// `count` and `one` when the count is 1, else `count` and `many`.
inline std::string Counted(std::int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace brightpost
