#include "printcfg/printer_tables.h"

#include <gtest/gtest.h>

#include <vector>

namespace brightpost::printcfg {
namespace {

// The block written out by hand: four groups of ten, the codes from slot 1, zeros after.
CodesBlock Block(const std::vector<std::vector<std::int16_t>>& modes) {
  CodesBlock block{};
  for (std::size_t g = 0; g < modes.size(); ++g) {
    for (std::size_t j = 0; j < modes[g].size(); ++j) block[g * 10 + j] = modes[g][j];
  }
  return block;
}

TEST(PrinterTables, EveryMenuKeyGivesExactlyItsTable) {
  const CodesBlock epson = Block({{27, 48}, {27, 50}, {15}, {18}});
  struct Case {
    char key;
    std::optional<CodesBlock> expected;
  } cases[] = {
      {'E', epson},
      {'N', epson},
      {'I', epson},
      {'R', Block({{27, 56}, {27, 54}, {27, 20}, {27, 19}})},
      {'O', Block({{27, 56}, {27, 54}, {29}, {30}})},
      {'T',
       Block({{27, 42, 48, 27, 76, 48, 54}, {27, 42, 48, 27, 76, 48, 56}, {27, 91}, {27, 93}})},
      {'H', Block({{27, 38, 108, 56, 68},
                   {27, 38, 108, 54, 68},
                   {27, 40, 115, 49, 54, 46, 54, 72},
                   {27, 38, 107, 48, 83}})},
      // Not tables: the custom set-up, the way out, other keys (the menu upper-cases first).
      {'C', std::nullopt},
      {'M', std::nullopt},
      {'X', std::nullopt},
      {'e', std::nullopt},
      {'\0', std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuiltInCodes(c.key), c.expected) << "key " << (c.key ? c.key : '0');
  }
}

}  // namespace
}  // namespace brightpost::printcfg
