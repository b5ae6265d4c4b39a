/*
 * Runs one table of byte strings through both functions, so each row shows where the UTF-8 and the
 * screen result agree and where they part. They part on bytes from 0x80 up that are not printable
 * UTF-8.
 */
#include "common/format/printable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brightpost {
namespace {

TEST(PrintableText, EscapesEveryControlAndStrayByteAndKeepsText) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string stderrText;  // PrintableText
    std::string screenText;  // PrintableScreenText
  };
  // The NUL row passes an explicit length because a plain literal would end at the NUL. "\x9b" and
  // "2J" are separate literals since a hex escape would swallow the 2 as another digit.
  const std::vector<Case> cases = {
      {"plain path", "LISTS/SMITH.m", "LISTS/SMITH.m", "LISTS/SMITH.m"},
      {"DOS path", "C:\\LISTS\\", "C:\\LISTS\\", "C:\\LISTS\\"},
      {"a title sequence", "\x1b]0;owned\x07.m", "\\x1b]0;owned\\x07.m", "\\x1b]0;owned\\x07.m"},
      {"NUL, CR, LF, DEL", std::string("a\0b\r\n\x7f", 6), "a\\x00b\\x0d\\x0a\\x7f",
       "a\\x00b\\x0d\\x0a\\x7f"},
      {"UTF-8 letters stay", "M\xc3\xbcller \xe2\x80\x9c", "M\xc3\xbcller \xe2\x80\x9c",
       "M\xc3\xbcller \xe2\x80\x9c"},
      {"8-bit CSI",
       "\x9b"
       "2J",
       "\\x9b2J",
       "\x9b"
       "2J"},
      {"C1 CSI in UTF-8",
       "\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J",
       "\xc2\x9b"
       "2J"},
      {"CP437 letter (not UTF-8)", "M\x81ller", "M\\x81ller", "M\x81ller"},
      {"overlong and cut sequences", "\xc0\xaf\xe2\x80", "\\xc0\\xaf\\xe2\\x80",
       "\xc0\xaf\xe2\x80"},
      {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\xed\xa0\x80"},
  };
  for (const Case& c : cases) {
    // The streamed label names the row that failed.
    EXPECT_EQ(PrintableText(c.bytes), c.stderrText) << c.what;
    EXPECT_EQ(PrintableScreenText(c.bytes), c.screenText) << c.what;
  }
}

}  // namespace
}  // namespace brightpost
