#pragma once
// Test support: bytes as a string, to write fixtures and compare file contents.

#include <cstdint>
#include <span>
#include <string>

namespace brightpost::test_support {

inline std::string Bytes(std::span<const std::uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace brightpost::test_support
