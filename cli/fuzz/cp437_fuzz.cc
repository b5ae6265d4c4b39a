// CP437 <-> Unicode over arbitrary bytes: every byte string decodes to UTF-8 that encodes
// back to the same bytes with no change counted; any UTF-8 text that encodes gives CP437
// text that is stable (decoded and encoded again it stays the same).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cli/cp437_text.h"
#include "cli/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  static brightpost::cli::Cp437Encoder encoder;  // one, as an import has (its cache kept)

  std::string utf8;
  brightpost::cli::AppendCp437AsUtf8(utf8, bytes);
  if (!brightpost::cli::IsValidUtf8(utf8)) std::abort();
  std::string back;
  const std::int64_t before = encoder.changes();
  if (!encoder.Encode(utf8, back) || back != bytes) std::abort();
  encoder.Commit();
  if (encoder.changes() != before) std::abort();

  if (brightpost::cli::IsValidUtf8(bytes)) {
    std::string cp437;
    char32_t failed = 0;
    if (encoder.Encode(bytes, cp437, &failed)) {
      std::string decoded;
      brightpost::cli::AppendCp437AsUtf8(decoded, cp437);
      std::string again;
      if (!encoder.Encode(decoded, again) || again != cp437) std::abort();
    }
    encoder.Drop();
  }
  return 0;
}
