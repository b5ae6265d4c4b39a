#include "common/console/key_decoder.h"

#include <cctype>
#include <optional>
#include <vector>

#include "common/screen/cp437.h"

namespace brightpost {

namespace {

constexpr char kEscByte = 0x1b;
// A control sequence longer than this is not one a keyboard sends: it is dropped.
constexpr std::size_t kMaxSequence = 256;

enum class Outcome { kKey, kSwallow, kIncomplete };

struct Parsed {
  Outcome outcome;
  std::size_t length;  // bytes used (for kKey and kSwallow)
  Key key{};
};

constexpr Parsed KeyOf(std::size_t length, Key key) { return {Outcome::kKey, length, key}; }
constexpr Parsed Swallow(std::size_t length) { return {Outcome::kSwallow, length}; }
constexpr Parsed Incomplete() { return {Outcome::kIncomplete, 0}; }

// The keys of the function and editing blocks, before modifiers are applied.
enum class Base { kF, kHome, kUp, kPageUp, kLeft, kRight, kEnd, kDown, kPageDown, kIns, kDel };

struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

// xterm's modifier parameter: 1 + (shift 1 | alt 2 | ctrl 4 | meta 8); meta counts as Alt.
Modifiers FromParameter(int value, bool alt) {
  Modifiers mods;
  mods.alt = alt;
  if (value >= 2) {
    int bits = value - 1;
    mods.shift = (bits & 1) != 0;
    mods.alt = mods.alt || (bits & 2) != 0 || (bits & 8) != 0;
    mods.ctrl = (bits & 4) != 0;
  }
  return mods;
}

// The enhanced keyboard's codes: Alt wins over Ctrl, Ctrl over Shift, as the BIOS
// checks them. Shift with a cursor key gives the plain key.
Key Apply(Base base, int fkey, Modifiers mods) {
  if (base == Base::kF) {
    if (fkey <= 10) {
      if (mods.alt) return Key::Extended(static_cast<std::uint8_t>(103 + fkey));
      if (mods.ctrl) return Key::Extended(static_cast<std::uint8_t>(93 + fkey));
      if (mods.shift) return Key::Extended(static_cast<std::uint8_t>(83 + fkey));
      return Key::Extended(static_cast<std::uint8_t>(58 + fkey));
    }
    int offset = fkey - 11;  // F11 or F12
    if (mods.alt) return Key::Extended(static_cast<std::uint8_t>(139 + offset));
    if (mods.ctrl) return Key::Extended(static_cast<std::uint8_t>(137 + offset));
    if (mods.shift) return Key::Extended(static_cast<std::uint8_t>(135 + offset));
    return Key::Extended(static_cast<std::uint8_t>(133 + offset));
  }
  struct Codes {
    std::uint8_t plain, ctrl, alt;
  };
  static constexpr Codes kCodes[] = {
      {0, 0, 0},       // kF (not used)
      {71, 119, 151},  // Home
      {72, 141, 152},  // Up
      {73, 132, 153},  // PgUp
      {75, 115, 155},  // Left
      {77, 116, 157},  // Right
      {79, 117, 159},  // End
      {80, 145, 160},  // Down
      {81, 118, 161},  // PgDn
      {82, 146, 162},  // Ins
      {83, 147, 163},  // Del
  };
  const Codes& codes = kCodes[static_cast<int>(base)];
  if (mods.alt) return Key::Extended(codes.alt);
  if (mods.ctrl) return Key::Extended(codes.ctrl);
  return Key::Extended(codes.plain);
}

bool IsParameterByte(unsigned char c) { return c >= 0x30 && c <= 0x3f; }
bool IsIntermediateByte(unsigned char c) { return c >= 0x20 && c <= 0x2f; }
bool IsFinalByte(unsigned char c) { return c >= 0x40 && c <= 0x7e; }

// "1;5" -> {1, 5}; empty fields are 0 (the default).
std::vector<int> SplitParameters(std::string_view text) {
  std::vector<int> values(1, 0);
  for (char c : text) {
    if (c == ';' || c == ':') {
      values.push_back(0);
    } else if (c >= '0' && c <= '9') {
      int& v = values.back();
      if (v < 100000) v = v * 10 + (c - '0');
    }
  }
  return values;
}

// The key of the "CSI n ~" family (also rxvt's "$" Shift, "^" Ctrl and "@" Ctrl-Shift).
std::optional<Key> TildeKey(int number, Modifiers mods) {
  switch (number) {
    case 1:
    case 7:
      return Apply(Base::kHome, 0, mods);
    case 2:
      return Apply(Base::kIns, 0, mods);
    case 3:
      return Apply(Base::kDel, 0, mods);
    case 4:
    case 8:
      return Apply(Base::kEnd, 0, mods);
    case 5:
      return Apply(Base::kPageUp, 0, mods);
    case 6:
      return Apply(Base::kPageDown, 0, mods);
    default:
      break;
  }
  if (number >= 11 && number <= 15) return Apply(Base::kF, number - 10, mods);  // F1-F5
  if (number >= 17 && number <= 21) return Apply(Base::kF, number - 11, mods);  // F6-F10
  if (number == 23 || number == 24) return Apply(Base::kF, number - 12, mods);  // F11, F12
  return std::nullopt;
}

// A finished CSI sequence: parameters, intermediates and the final byte.
std::optional<Key> CsiKey(std::string_view parameters, std::string_view intermediates, char final,
                          bool alt) {
  if (!intermediates.empty()) return std::nullopt;
  if (!parameters.empty() && (parameters[0] < '0' || parameters[0] > ';')) {
    return std::nullopt;  // private forms: mouse and other reports
  }
  std::vector<int> values = SplitParameters(parameters);
  Modifiers mods = FromParameter(values.size() >= 2 ? values[1] : 1, alt);
  switch (final) {
    case 'A':
      return Apply(Base::kUp, 0, mods);
    case 'B':
      return Apply(Base::kDown, 0, mods);
    case 'C':
      return Apply(Base::kRight, 0, mods);
    case 'D':
      return Apply(Base::kLeft, 0, mods);
    case 'H':
      return Apply(Base::kHome, 0, mods);
    case 'F':
      return Apply(Base::kEnd, 0, mods);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      if (values[0] > 1) return std::nullopt;
      return Apply(Base::kF, final - 'P' + 1, mods);
    case 'Z':
      return Key::Extended(15);
    case 'a':  // rxvt: Shift with an arrow
      return Apply(Base::kUp, 0, {});
    case 'b':
      return Apply(Base::kDown, 0, {});
    case 'c':
      return Apply(Base::kRight, 0, {});
    case 'd':
      return Apply(Base::kLeft, 0, {});
    case '~':
      return TildeKey(values[0], mods);
    case '$':
      return TildeKey(values[0], {.shift = true, .alt = alt});
    case '^':
      return TildeKey(values[0], {.alt = alt, .ctrl = true});
    case '@':
      return TildeKey(values[0], {.shift = true, .alt = alt, .ctrl = true});
    default:
      return std::nullopt;
  }
}

// A finished SS3 sequence ("ESC O", optional modifier digits, final byte).
std::optional<Key> Ss3Key(std::string_view parameters, char final, bool alt) {
  std::vector<int> values = SplitParameters(parameters);
  Modifiers mods = FromParameter(values.back() == 0 ? 1 : values.back(), alt);
  switch (final) {
    case 'A':
      return Apply(Base::kUp, 0, mods);
    case 'B':
      return Apply(Base::kDown, 0, mods);
    case 'C':
      return Apply(Base::kRight, 0, mods);
    case 'D':
      return Apply(Base::kLeft, 0, mods);
    case 'H':
      return Apply(Base::kHome, 0, mods);
    case 'F':
      return Apply(Base::kEnd, 0, mods);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return Apply(Base::kF, final - 'P' + 1, mods);
    case 'a':  // rxvt: Ctrl with an arrow
      return Apply(Base::kUp, 0, {.ctrl = true});
    case 'b':
      return Apply(Base::kDown, 0, {.ctrl = true});
    case 'c':
      return Apply(Base::kRight, 0, {.ctrl = true});
    case 'd':
      return Apply(Base::kLeft, 0, {.ctrl = true});
    case 'M':  // keypad Enter in application mode
      return Key::Char(13);
    case 'X':
      return Key::Char('=');
    default:
      break;
  }
  if (final >= 'j' && final <= 'y') {  // the keypad's * + , - . / and digits
    static constexpr char kKeypad[] = "*+,-./0123456789";
    return Key::Char(static_cast<std::uint8_t>(kKeypad[final - 'j']));
  }
  return std::nullopt;
}

bool IsKnownSs3Final(char c) {
  return (c >= 'A' && c <= 'D') || c == 'H' || c == 'F' || (c >= 'P' && c <= 'S') ||
         (c >= 'a' && c <= 'd') || c == 'M' || c == 'X' || (c >= 'j' && c <= 'y') || c == 'E';
}

std::optional<Key> FromCodePoint(char32_t cp) {
  std::optional<std::uint8_t> byte = UnicodeToCp437(cp);
  // Glyphs of the control codes (the PC's display symbols for 1-31 and 127) are not
  // typed as those codes: a pasted note sign must not act as Enter.
  if (!byte || *byte < 32 || *byte == 127) return std::nullopt;
  return Key::Char(*byte);
}

// One UTF-8 character from v[0] (v[0] >= 0x80). Malformed bytes are dropped.
Parsed ParseUtf8(std::string_view v, bool timedOut, bool giveKey) {
  auto lead = static_cast<unsigned char>(v[0]);
  std::size_t length;
  char32_t cp;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    cp = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    cp = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return Swallow(1);
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= v.size()) return timedOut ? Swallow(v.size()) : Incomplete();
    auto c = static_cast<unsigned char>(v[i]);
    bool ok = (c & 0xc0) == 0x80;
    if (i == 1) {  // overlong forms, surrogates, beyond U+10FFFF
      if (lead == 0xe0) ok = ok && c >= 0xa0;
      if (lead == 0xed) ok = ok && c < 0xa0;
      if (lead == 0xf0) ok = ok && c >= 0x90;
      if (lead == 0xf4) ok = ok && c < 0x90;
    }
    if (!ok) return Swallow(i);  // the byte that broke it starts afresh
    cp = (cp << 6) | (c & 0x3f);
  }
  if (!giveKey) return Swallow(length);
  std::optional<Key> key = FromCodePoint(cp);
  return key ? KeyOf(length, *key) : Swallow(length);
}

// "ESC [" at v[0..start): a CSI sequence, or the linux console's "ESC [ [ letter".
Parsed ParseCsi(std::string_view v, std::size_t start, bool alt, bool timedOut) {
  if (start < v.size() && v[start] == '[') {
    if (start + 1 >= v.size()) return timedOut ? Swallow(v.size()) : Incomplete();
    char letter = v[start + 1];
    if (letter >= 'A' && letter <= 'E') {
      return KeyOf(start + 2, Apply(Base::kF, letter - 'A' + 1, {.alt = alt}));
    }
    return IsFinalByte(static_cast<unsigned char>(letter)) ? Swallow(start + 2)
                                                           : Swallow(start + 1);
  }
  std::size_t i = start;
  while (i < v.size() && IsParameterByte(static_cast<unsigned char>(v[i]))) ++i;
  std::size_t parametersEnd = i;
  // rxvt ends its Shift forms with "$", an intermediate byte in the standard's terms.
  bool rxvtShift = i < v.size() && v[i] == '$';
  while (!rxvtShift && i < v.size() && IsIntermediateByte(static_cast<unsigned char>(v[i]))) ++i;
  if (i == v.size()) {
    if (i >= kMaxSequence) return Swallow(i);
    if (!timedOut) return Incomplete();
    // A bare "ESC [" that nothing followed is Alt-[ typed by hand.
    if (i == start && !alt) return KeyOf(start, Key::Extended(26));
    return Swallow(v.size());
  }
  auto final = static_cast<unsigned char>(v[i]);
  if (!IsFinalByte(final) && !rxvtShift) return Swallow(i);  // broken off: starts afresh
  std::optional<Key> key =
      CsiKey(v.substr(start, parametersEnd - start), v.substr(parametersEnd, i - parametersEnd),
             static_cast<char>(final), alt);
  return key ? KeyOf(i + 1, *key) : Swallow(i + 1);
}

// "ESC O" at v[0..start): an SS3 sequence, or Alt-O (Alt-Shift-O) when none follows.
Parsed ParseSs3(std::string_view v, std::size_t start, bool alt, bool timedOut) {
  std::size_t i = start;
  while (i < v.size() && (std::isdigit(static_cast<unsigned char>(v[i])) || v[i] == ';')) ++i;
  if (i == v.size()) {
    if (i >= kMaxSequence) return Swallow(i);
    if (!timedOut) return Incomplete();
    if (i == start) return alt ? KeyOf(1, Key::Char(27)) : KeyOf(start, Key::Extended(24));
    return Swallow(v.size());
  }
  char final = v[i];
  if (i == start && !IsKnownSs3Final(final)) {
    // Alt-Shift-O followed at once by another key: give Alt-O, then that key.
    return alt ? KeyOf(1, Key::Char(27)) : KeyOf(start, Key::Extended(24));
  }
  if (!IsFinalByte(static_cast<unsigned char>(final))) return Swallow(i);
  std::optional<Key> key = Ss3Key(v.substr(start, i - start), final, alt);
  return key ? KeyOf(i + 1, *key) : Swallow(i + 1);
}

// The PC's scan codes for Alt with the digit and punctuation keys.
std::uint8_t AltSymbolScanCode(char c) {
  if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(120 + (c - '1'));
  switch (c) {
    case '0':
      return 129;
    case '-':
      return 130;
    case '=':
      return 131;
    case ']':
      return 27;
    case ';':
      return 39;
    case '\'':
      return 40;
    case '`':
      return 41;
    case '\\':
      return 43;
    case ',':
      return 51;
    case '.':
      return 52;
    case '/':
      return 53;
    default:
      return 0;
  }
}

// An ESC at v[0]: a lone Esc, an Alt key or a control sequence.
Parsed ParseEscape(std::string_view v, bool timedOut) {
  if (v.size() == 1) return timedOut ? KeyOf(1, Key::Char(27)) : Incomplete();
  char c = v[1];
  if (c == '[') return ParseCsi(v, 2, false, timedOut);
  if (c == 'O') return ParseSs3(v, 2, false, timedOut);
  if (c == kEscByte) {
    // ESC ESC: Alt with a cursor or function key (rxvt), else two Esc keys.
    if (v.size() == 2) return timedOut ? KeyOf(1, Key::Char(27)) : Incomplete();
    if (v[2] == '[') {
      Parsed p = ParseCsi(v, 3, true, timedOut);
      return p.outcome == Outcome::kKey || p.outcome == Outcome::kIncomplete
                 ? p
                 : KeyOf(1, Key::Char(27));
    }
    if (v[2] == 'O') return ParseSs3(v, 3, true, timedOut);
    return KeyOf(1, Key::Char(27));
  }
  auto byte = static_cast<unsigned char>(c);
  if (std::uint8_t scan = AltScanCode(c); scan != 0) return KeyOf(2, Key::Extended(scan));
  if (std::uint8_t scan = AltSymbolScanCode(c); scan != 0) return KeyOf(2, Key::Extended(scan));
  switch (byte) {
    case 8:
    case 127:
      return KeyOf(2, Key::Extended(14));  // Alt-Backspace
    case 9:
      return KeyOf(2, Key::Extended(165));  // Alt-Tab
    case 10:
    case 13:
      return KeyOf(2, Key::Extended(28));  // Alt-Enter
    default:
      break;
  }
  if (byte < 32) return KeyOf(1, Key::Char(27));  // Esc, then the control key on its own
  if (byte >= 0x80) {
    Parsed p = ParseUtf8(v.substr(1), timedOut, false);  // Alt with a non-ASCII character
    if (p.outcome == Outcome::kIncomplete) return p;
    return Swallow(1 + p.length);
  }
  return Swallow(2);  // Alt with a key that has no code of its own
}

}  // namespace

KeyDecoder::KeyDecoder(int escDelayMs) : escDelayMs_(escDelayMs < 0 ? 0 : escDelayMs) {}

void KeyDecoder::Feed(std::string_view bytes, std::int64_t nowMs) {
  if (bytes.empty()) {
    Tick(nowMs);
    return;
  }
  if (!pending_.empty() && nowMs - pendingSince_ >= escDelayMs_) Decode(true);
  crJustGiven_ = false;
  pending_.append(bytes);
  Decode(false);
  pendingSince_ = nowMs;
}

void KeyDecoder::Tick(std::int64_t nowMs) {
  if (!pending_.empty() && nowMs - pendingSince_ >= escDelayMs_) Decode(true);
}

int KeyDecoder::MsUntilTimeout(std::int64_t nowMs) const {
  if (pending_.empty()) return -1;
  std::int64_t left = pendingSince_ + escDelayMs_ - nowMs;
  return left < 0 ? 0 : static_cast<int>(left);
}

Key KeyDecoder::PopKey() {
  if (keys_.empty()) return Key{};
  Key key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::Emit(Key key) {
  keys_.push_back(key);
  crJustGiven_ = false;
}

void KeyDecoder::Decode(bool timedOut) {
  std::string_view v = pending_;
  std::size_t pos = 0;
  while (pos < v.size()) {
    std::string_view rest = v.substr(pos);
    auto byte = static_cast<unsigned char>(rest[0]);
    Parsed p{};
    if (byte == 0x1b) {
      p = ParseEscape(rest, timedOut);
    } else if (byte >= 0x80) {
      if (latin1_) {
        std::optional<Key> key = FromCodePoint(byte);
        p = key ? KeyOf(1, *key) : Swallow(1);
      } else {
        p = ParseUtf8(rest, timedOut, true);
      }
    } else if (byte == 13) {
      Emit(Key::Char(13));
      crJustGiven_ = true;
      ++pos;
      continue;
    } else if (byte == 10) {
      // Ctrl-J and pasted line ends are Enter; the LF of a CR LF pair that arrived in
      // one read (pasted text) is not a second one.
      p = crJustGiven_ ? Swallow(1) : KeyOf(1, Key::Char(13));
    } else if (byte == 127) {
      p = KeyOf(1, Key::Char(8));  // Backspace on terminals that send DEL
    } else if (byte == 0) {
      p = KeyOf(1, Key::Extended(3));  // Ctrl-@, as the PC reports it
    } else {
      p = KeyOf(1, Key::Char(byte));
    }
    if (p.outcome == Outcome::kIncomplete) {
      if (!timedOut) break;
      p = Swallow(1);  // cannot happen: every parser settles once the time is up
    }
    if (p.length == 0) p.length = 1;
    if (p.outcome == Outcome::kKey) {
      Emit(p.key);
    } else {
      crJustGiven_ = false;
    }
    pos += p.length;
  }
  pending_.erase(0, pos);
}

}  // namespace brightpost
