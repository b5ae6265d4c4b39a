/*
 * Checks WrapWords against a table of texts, widths and expected lines, from an empty text to a
 * path cut in pieces.
 */
#include "common/format/word_wrap.h"

#include <gtest/gtest.h>

namespace brightpost {
namespace {

TEST(WrapWords, BreaksAtBlanksAndCutsAWordLongerThanALine) {
  const struct {
    std::string_view text;
    std::size_t width;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 10, {}},
      {"one two three", 7, {"one two", "three"}},
      {"one two three", 13, {"one two three"}},
      {"a  b", 10, {"a b"}},  // a run of blanks is one break
      {"see /a/very/long/path here", 8, {"see", "/a/very/", "long/pat", "h here"}},
  };
  // In the last case the cut path leaves "h" as the open line, so "here" still joins it.
  for (const auto& c : cases) {
    EXPECT_EQ(WrapWords(c.text, c.width), c.lines) << c.text << " in " << c.width;
  }
}

}  // namespace
}  // namespace brightpost
