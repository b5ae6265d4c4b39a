#pragma once
// Keys in the DOS model: one character, or a 0 byte and a scan code for function,
// cursor, editing and Alt keys.

#include <cstdint>
#include <string>

namespace brightpost {

struct Key {
  std::uint8_t ascii = 0;  // the character; 0 for an extended key
  std::uint8_t scan = 0;   // the scan code of an extended key; 0 for a character

  static constexpr Key Char(std::uint8_t c) { return Key{c, 0}; }
  static constexpr Key Extended(std::uint8_t s) { return Key{0, s}; }
  bool IsExtended() const { return ascii == 0; }
  friend bool operator==(const Key&, const Key&) = default;
};

inline constexpr Key kBackspace = Key::Char(8);
inline constexpr Key kTab = Key::Char(9);
inline constexpr Key kEnter = Key::Char(13);
inline constexpr Key kEsc = Key::Char(27);
inline constexpr Key kF1 = Key::Extended(59);
inline constexpr Key kF2 = Key::Extended(60);
inline constexpr Key kF3 = Key::Extended(61);
inline constexpr Key kF4 = Key::Extended(62);
inline constexpr Key kF5 = Key::Extended(63);
inline constexpr Key kF6 = Key::Extended(64);
inline constexpr Key kF7 = Key::Extended(65);
inline constexpr Key kF8 = Key::Extended(66);
inline constexpr Key kF9 = Key::Extended(67);
inline constexpr Key kF10 = Key::Extended(68);
inline constexpr Key kHome = Key::Extended(71);
inline constexpr Key kUp = Key::Extended(72);
inline constexpr Key kPageUp = Key::Extended(73);
inline constexpr Key kLeft = Key::Extended(75);
inline constexpr Key kRight = Key::Extended(77);
inline constexpr Key kEnd = Key::Extended(79);
inline constexpr Key kDown = Key::Extended(80);
inline constexpr Key kPageDown = Key::Extended(81);
inline constexpr Key kIns = Key::Extended(82);
inline constexpr Key kDel = Key::Extended(83);
inline constexpr Key kShiftTab = Key::Extended(15);
inline constexpr Key kAltO = Key::Extended(24);
inline constexpr Key kAltS = Key::Extended(31);
inline constexpr Key kF11 = Key::Extended(133);
inline constexpr Key kF12 = Key::Extended(134);

// The scan code of Alt with a letter a-z (Alt-O is 24, Alt-S is 31), or 0.
std::uint8_t AltScanCode(char letter);
// A readable name for diagnostics and test output ("F10", "'a'", "Alt-O").
std::string KeyName(Key key);

}  // namespace brightpost
