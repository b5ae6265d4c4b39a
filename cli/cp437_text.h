#pragma once
// The list's text as Unicode and back. Every CP437 byte has one character (the screen's
// table, with 0 as U+2400 SYMBOL FOR NULL and 255 as the no-break space, so that the two
// bytes the screen shows as blanks stay apart); text coming in is encoded to CP437, and a
// character CP437 lacks becomes its nearest letters where it has some (ő becomes ö, ł
// becomes l, “ becomes "), each such change counted.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace brightpost::cli {

// The character a CP437 byte stands for in exported text.
char32_t Cp437Char(std::uint8_t byte);
// Appends the UTF-8 form of CP437 bytes.
void AppendCp437AsUtf8(std::string& out, std::string_view cp437);
// The CP437 byte of a character that has one (the exact inverse of Cp437Char).
int Cp437Byte(char32_t cp);  // -1 when CP437 lacks it

// How often each character was replaced by which text (UTF-8 both).
using TransliterationTally = std::map<std::pair<std::string, std::string>, std::int64_t>;

// Encodes UTF-8 text into CP437. Not thread-safe (one per import). Results of the
// transliteration are kept in a bounded cache, so memory stays flat.
class Cp437Encoder {
 public:
  Cp437Encoder();
  ~Cp437Encoder();
  Cp437Encoder(const Cp437Encoder&) = delete;
  Cp437Encoder& operator=(const Cp437Encoder&) = delete;

  // Appends the CP437 form of `utf8` (which must be valid UTF-8, composed or not: it is
  // read as its NFC form) to `out`. Returns
  // false when a character has neither a CP437 byte nor a transliteration (control
  // characters have none); `failed` then names it and `out` holds a part.
  bool Encode(std::string_view utf8, std::string& out, char32_t* failed = nullptr);
  // Changes made since the last Commit/Drop are pending: Commit adds them to the
  // totals (the row was kept), Drop forgets them (the row was refused).
  void Commit();
  void Drop();
  // Adds the committed changes of another encoder (one of several threads') to these.
  void Absorb(const Cp437Encoder& other);
  std::int64_t changes() const { return changes_; }
  const TransliterationTally& tally() const { return tally_; }

 private:
  struct Impl;
  const std::string* Transliterate(char32_t cp);
  bool EncodeText(std::string_view utf8, std::string& out, char32_t* failed, bool composed);
  bool Recompose(std::string_view utf8, std::string& composed);

  std::unique_ptr<Impl> impl_;
  std::int64_t changes_ = 0;
  TransliterationTally tally_;
  TransliterationTally pending_;
};

// "U+0141 Ł" style name of a character for messages.
std::string DescribeChar(char32_t cp);

}  // namespace brightpost::cli
