// ParseName over arbitrary name fields: no crash, and the parts are cut from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "selection/name_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input splits into the two fields and the generic salutation at its first two 0 bytes.
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const auto next = [&rest] {
    const std::size_t at = rest.find('\0');
    const std::string_view part = rest.substr(0, at);
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
    return part;
  };
  const std::string_view first = next();
  const std::string_view last = next();
  const std::string_view generic = rest;
  const auto name = brightpost::selection::ParseName(first, last, generic);
  const std::size_t inputSize = first.size() + last.size() + 1;
  for (const auto* part :
       {&name.title, &name.first, &name.middleInitial, &name.last, &name.suffix}) {
    if (part->size() > inputSize) std::abort();
  }
  if (name.middleInitial.size() > 1) std::abort();
  if (name.salutation.size() > inputSize + 1 && name.salutation != generic) std::abort();
  return 0;
}
