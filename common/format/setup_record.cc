/*
 * Maps the set-up record to and from its bytes by walking a pointer through the fields. Decode and
 * Encode must visit the same fields in the same order, since the position of each block follows
 * from the sizes before it.
 */
#include "common/format/setup_record.h"

#include <cstring>

namespace brightpost {

namespace {

// Returns the position just past the last value, 2 * N bytes on, so that the next block can start
// there.
template <std::size_t N>
const std::uint8_t* ReadInts(const std::uint8_t* p, std::array<std::int16_t, N>& values) {
  for (auto& v : values) {
    v = ReadInt16(p);
    p += 2;
  }
  return p;
}

template <std::size_t N>
std::uint8_t* WriteInts(std::uint8_t* p, const std::array<std::int16_t, N>& values) {
  for (auto v : values) {
    WriteInt16(p, v);
    p += 2;
  }
  return p;
}

// Forty codes take 80 bytes and the four single values 8, so the second printer block starts at
// 88, the form-feed codes at 168, the bar-code codes at 188 and the reserved bytes at 208.
static_assert(80 + 4 * 2 + 80 + 20 + 20 + 140 == SetupRecord::kSize);

}  // namespace

SetupRecord SetupRecord::Decode(std::span<const std::uint8_t, kSize> bytes) {
  SetupRecord r;
  const std::uint8_t* p = bytes.data();
  p = ReadInts(p, r.lpt1Codes);
  r.foreground = ReadInt16(p);
  r.background = ReadInt16(p + 2);
  r.border = ReadInt16(p + 4);
  r.messageSeconds = ReadInt16(p + 6);
  p += 8;
  p = ReadInts(p, r.lpt2Codes);
  p = ReadInts(p, r.formFeedCodes);
  p = ReadInts(p, r.barcodeCodes);
  std::memcpy(r.reserved.data(), p, r.reserved.size());
  return r;
}

void SetupRecord::Encode(std::span<std::uint8_t, kSize> out) const {
  std::uint8_t* p = out.data();
  p = WriteInts(p, lpt1Codes);
  WriteInt16(p, foreground);
  WriteInt16(p + 2, background);
  WriteInt16(p + 4, border);
  WriteInt16(p + 6, messageSeconds);
  p += 8;
  p = WriteInts(p, lpt2Codes);
  p = WriteInts(p, formFeedCodes);
  p = WriteInts(p, barcodeCodes);
  std::memcpy(p, reserved.data(), reserved.size());
}

std::array<std::uint8_t, SetupRecord::kSize> SetupRecord::Encode() const {
  std::array<std::uint8_t, kSize> out;
  Encode(out);
  return out;
}

}  // namespace brightpost
