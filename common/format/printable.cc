/*
 * Turns arbitrary bytes into displayable text by writing each rejected byte as a four-character
 * \xNN. The UTF-8 variant moves by whole sequences and needs both their length and their code
 * point, while the screen variant judges each byte alone, so the two can differ only from 0x80 up.
 * A backslash in the input passes unchanged, so the result is for reading and cannot be decoded
 * back.
 */
#include "common/format/printable.h"

#include <cstdint>

namespace brightpost {
namespace {

void AppendEscaped(std::string& out, std::uint8_t byte) {
  constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

bool IsControl(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

// The length of the well-formed UTF-8 sequence at the start of `bytes` (not overlong, no
// surrogate, at most U+10FFFF), or 0.
std::size_t SequenceLength(std::string_view bytes, char32_t& codePoint) {
  // The first byte is read unchecked, so `bytes` must not be empty.
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  std::size_t length;
  char32_t minimum;
  // 0xC0 and 0xC1 could only start overlong forms and 0x80 to 0xBF only continue a sequence, so
  // none of them is a lead.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80, codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(bytes[i]);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  // Overlong forms fail here: E0 80 AF decodes to 0x2F, below the 0x800 a three-byte sequence must
  // reach.
  if (codePoint < minimum || codePoint > 0x10FFFF) return 0;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
  return length;
}

}  // namespace

std::string PrintableText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (byte < 0x80) {
      if (IsControl(byte)) {
        AppendEscaped(out, byte);
      } else {
        out += bytes[i];
      }
      ++i;
      continue;
    }
    char32_t codePoint = 0;
    const std::size_t length = SequenceLength(bytes.substr(i), codePoint);
    // Only the lead byte is consumed on rejection. C2 9B decodes to U+009B, so C2 is escaped, then
    // 9B is met alone as a stray byte and escaped too.
    if (length == 0 || (codePoint >= 0x80 && codePoint <= 0x9F)) {
      AppendEscaped(out, byte);  // a stray byte, or a C1 control (CSI is one)
      ++i;
      continue;
    }
    out.append(bytes.substr(i, length));
    i += length;
  }
  return out;
}

std::string PrintableScreenText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (IsControl(byte)) {
      AppendEscaped(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace brightpost
