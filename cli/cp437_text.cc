#include "cli/cp437_text.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "common/screen/cp437.h"

namespace brightpost::cli {

namespace {

constexpr char32_t kNulSymbol = 0x2400;
constexpr char32_t kNoBreakSpace = 0x00A0;
constexpr char32_t kTableEnd = 0x2700;  // every character of the table lies below

struct Utf8Form {
  std::uint8_t length;
  char bytes[3];
};

struct Tables {
  std::array<Utf8Form, 256> utf8{};
  std::array<std::int16_t, kTableEnd> byteOf{};
};

const Tables& GetTables() {
  static const Tables kTables = [] {
    Tables t;
    t.byteOf.fill(-1);
    for (int b = 0; b < 256; ++b) {
      const char32_t cp = Cp437Char(static_cast<std::uint8_t>(b));
      std::string s;
      AppendUtf8(s, cp);
      t.utf8[b].length = static_cast<std::uint8_t>(s.size());
      for (std::size_t i = 0; i < s.size(); ++i) t.utf8[b].bytes[i] = s[i];
      t.byteOf[cp] = static_cast<std::int16_t>(b);
    }
    return t;
  }();
  return kTables;
}

// Letters CP437 lacks whose nearest CP437 letter is not the bare base letter: the double
// acute reads as the umlaut it stands beside in Hungarian; the typographic quotes and
// dashes become their typewriter forms.
const std::unordered_map<char32_t, const char*>& Preferred() {
  static const std::unordered_map<char32_t, const char*> kTable = {
      {0x0150, "\xC3\x96"}, {0x0151, "\xC3\xB6"},  // Ő ő -> Ö ö
      {0x0170, "\xC3\x9C"}, {0x0171, "\xC3\xBC"},  // Ű ű -> Ü ü
      {0x201C, "\""},       {0x201D, "\""},       {0x201E, "\""}, {0x201F, "\""},
      {0x2033, "\""},       {0x2018, "'"},        {0x2019, "'"},  {0x201A, "'"},
      {0x201B, "'"},        {0x2032, "'"},        {0x2010, "-"},  {0x2011, "-"},
      {0x2012, "-"},        {0x2013, "-"},        {0x2014, "-"},  {0x2015, "-"},
  };
  return kTable;
}

// Decodes one UTF-8 character of valid text at p, advancing p.
char32_t NextChar(const unsigned char*& p) {
  const unsigned char b = *p++;
  if (b < 0x80) return b;
  const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
  char32_t cp = b & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) cp = (cp << 6) | (*p++ & 0x3F);
  return cp;
}

bool AllCp437(const std::string& utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p < end) {
    if (Cp437Byte(NextChar(p)) < 0) return false;
  }
  return true;
}

}  // namespace

char32_t Cp437Char(std::uint8_t byte) {
  if (byte == 0) return kNulSymbol;
  if (byte == 255) return kNoBreakSpace;
  return Cp437ToUnicode(byte);
}

int Cp437Byte(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
  if (cp >= kTableEnd) return -1;
  return GetTables().byteOf[cp];
}

void AppendCp437AsUtf8(std::string& out, std::string_view cp437) {
  const Tables& t = GetTables();
  for (char c : cp437) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      out.append(t.utf8[b].bytes, t.utf8[b].length);
    }
  }
}

std::string DescribeChar(char32_t cp) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
  std::string text = code;
  if (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)) {
    text += " \"";
    AppendUtf8(text, cp);
    text += '"';
  }
  return text;
}

struct Cp437Encoder::Impl {
  // ICU's rules, made when the first character CP437 lacks comes (most lists have none,
  // and making them costs more than a small import).
  bool made = false;
  std::unique_ptr<icu::Transliterator> latinAscii;
  const icu::Normalizer2* nfd = nullptr;
  const icu::Normalizer2* nfc = nullptr;
  // Transliterations found so far; an empty optional: none exists.
  std::unordered_map<char32_t, std::optional<std::string>> cache;

  void Make() {
    made = true;
    UErrorCode status = U_ZERO_ERROR;
    latinAscii.reset(icu::Transliterator::createInstance("Latin-ASCII", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) latinAscii.reset();
    status = U_ZERO_ERROR;
    nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) nfd = nullptr;
    status = U_ZERO_ERROR;
    nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) nfc = nullptr;
  }
};

Cp437Encoder::Cp437Encoder() : impl_(std::make_unique<Impl>()) {}

Cp437Encoder::~Cp437Encoder() = default;

// The nearest text of CP437 characters for a character CP437 lacks: a preferred form;
// else the letter with its last accents taken off one by one until CP437 has it (ǻ is
// å, ą is a); else ICU's Latin-to-ASCII rules (ł is l, œ is oe, Ø is O).
const std::string* Cp437Encoder::Transliterate(char32_t cp) {
  auto& cache = impl_->cache;
  if (auto it = cache.find(cp); it != cache.end()) return it->second ? &*it->second : nullptr;
  if (cache.size() >= 4096) cache.clear();  // memory stays flat on hostile input

  std::optional<std::string> found;
  if (auto it = Preferred().find(cp); it != Preferred().end()) found = it->second;
  if (!found && !impl_->made) impl_->Make();
  if (!found && impl_->nfd && impl_->nfc) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString decomposed =
        impl_->nfd->normalize(icu::UnicodeString(static_cast<UChar32>(cp)), status);
    while (U_SUCCESS(status) && decomposed.countChar32() > 1) {
      decomposed.truncate(decomposed.moveIndex32(decomposed.length(), -1));
      icu::UnicodeString composed = impl_->nfc->normalize(decomposed, status);
      std::string utf8;
      composed.toUTF8String(utf8);
      if (U_SUCCESS(status) && AllCp437(utf8)) {
        found = utf8;
        break;
      }
    }
  }
  if (!found && impl_->latinAscii) {
    icu::UnicodeString text(static_cast<UChar32>(cp));
    impl_->latinAscii->transliterate(text);
    std::string utf8;
    text.toUTF8String(utf8);
    if (text != icu::UnicodeString(static_cast<UChar32>(cp)) && !utf8.empty() && AllCp437(utf8)) {
      found = utf8;
    }
  }
  auto [it, inserted] = cache.emplace(cp, std::move(found));
  return it->second ? &*it->second : nullptr;
}

bool Cp437Encoder::Encode(std::string_view utf8, std::string& out, char32_t* failed) {
  return EncodeText(utf8, out, failed, false);
}

// Text composed otherwise than NFC (an o followed by a combining diaeresis, as some
// systems write file names and some spreadsheets paste text) is composed first: CP437
// has the composed letter. Only text with a character CP437 lacks is looked at by ICU.
bool Cp437Encoder::Recompose(std::string_view utf8, std::string& composed) {
  if (!impl_->made) impl_->Make();
  if (!impl_->nfc) return false;
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  if (impl_->nfc->isNormalized(text, status) || U_FAILURE(status)) return false;
  const icu::UnicodeString normal = impl_->nfc->normalize(text, status);
  if (U_FAILURE(status)) return false;
  composed.clear();
  normal.toUTF8String(composed);
  return true;
}

bool Cp437Encoder::EncodeText(std::string_view utf8, std::string& out, char32_t* failed,
                              bool composed) {
  const std::size_t start = out.size();
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  // Printable ASCII, eight bytes at a time, is copied as it is.
  const auto* run = p;
  while (end - run >= 8) {
    std::uint64_t x;
    std::memcpy(&x, run, 8);
    const std::uint64_t low = x & 0xE0E0E0E0E0E0E0E0ull;  // zero in a byte below 0x20
    const std::uint64_t del = x ^ 0x7F7F7F7F7F7F7F7Full;
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    if (((x | ((low - kOnes) & ~low) | ((del - kOnes) & ~del)) & kHighs) != 0) break;
    run += 8;
  }
  out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(run - p));
  p = run;
  while (p < end) {
    if (*p >= 0x20 && *p < 0x7F) {
      out += static_cast<char>(*p++);
      continue;
    }
    const char32_t cp = NextChar(p);
    const int byte = Cp437Byte(cp);
    if (byte >= 0) {
      out += static_cast<char>(byte);
      continue;
    }
    if (!composed) {
      std::string normal;
      if (Recompose(utf8, normal)) {
        out.resize(start);
        return EncodeText(normal, out, failed, true);
      }
      composed = true;  // it is composed already
    }
    const std::string* replacement = cp < 0x20 || cp == 0x7F ? nullptr : Transliterate(cp);
    if (!replacement) {
      if (failed) *failed = cp;
      return false;
    }
    // The replacement is CP437 text in UTF-8: encode it (it has no further replacements).
    const auto* r = reinterpret_cast<const unsigned char*>(replacement->data());
    const auto* rend = r + replacement->size();
    while (r < rend) out += static_cast<char>(Cp437Byte(NextChar(r)));
    std::string from;
    AppendUtf8(from, cp);
    ++pending_[{std::move(from), *replacement}];
  }
  return true;
}

void Cp437Encoder::Commit() {
  // Most rows have nothing pending: then nothing is written (a store per row into an
  // encoder beside another thread's would make their cache line travel).
  if (pending_.empty()) return;
  for (auto& [key, count] : pending_) {
    tally_[key] += count;
    changes_ += count;
  }
  pending_.clear();
}

void Cp437Encoder::Drop() {
  if (!pending_.empty()) pending_.clear();
}

void Cp437Encoder::Absorb(const Cp437Encoder& other) {
  for (const auto& [key, count] : other.tally_) tally_[key] += count;
  changes_ += other.changes_;
}

}  // namespace brightpost::cli
