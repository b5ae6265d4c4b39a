// properCase on arbitrary bytes: it must never read outside the text, and its result
// keeps the length, changes nothing but A-Z to a-z, and never lowers the first letter of
// the text or a letter that follows a separator.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "placenorm/proper_case.h"

namespace {

constexpr std::string_view kSeparators = " &,+.-/*\\!?:;(){}[]=|";

bool IsSeparator(char c) { return kSeparators.find(c) != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string out = brightpost::placenorm::ProperCase(in);
  if (out.size() != in.size()) std::abort();
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char a = in[i];
    const char b = out[i];
    if (a == b) continue;
    if (!(a >= 'A' && a <= 'Z' && b == a + ('a' - 'A'))) std::abort();
    if (i == 0 || IsSeparator(in[i - 1])) std::abort();
  }
  return 0;
}
