#include "printcfg/printer_tables.h"

#include <initializer_list>
#include <string_view>

namespace brightpost::printcfg {
namespace {

struct PrinterTable {
  std::string_view keys;
  // The codes of "8 lines per inch", "6 lines per inch", "Condensed (16.7 cpi)" and
  // "Regular (10 cpi)", in that order.
  std::initializer_list<std::int16_t> modes[4];
};

// Epson, NEC and IBM printers share one table.
const PrinterTable kTables[] = {
    {"ENI", {{27, 48}, {27, 50}, {15}, {18}}},
    {"R", {{27, 56}, {27, 54}, {27, 20}, {27, 19}}},
    {"O", {{27, 56}, {27, 54}, {29}, {30}}},
    {"T", {{27, 42, 48, 27, 76, 48, 54}, {27, 42, 48, 27, 76, 48, 56}, {27, 91}, {27, 93}}},
    {"H",
     {{27, 38, 108, 56, 68},
      {27, 38, 108, 54, 68},
      {27, 40, 115, 49, 54, 46, 54, 72},
      {27, 38, 107, 48, 83}}},
};

}  // namespace

std::optional<CodesBlock> BuiltInCodes(char key) {
  for (const PrinterTable& table : kTables) {
    if (key == '\0' || table.keys.find(key) == std::string_view::npos) continue;
    CodesBlock block{};
    for (int mode = 0; mode < 4; ++mode) {
      int slot = 0;
      for (std::int16_t code : table.modes[mode])
        block[static_cast<std::size_t>(mode * 10 + slot++)] = code;
    }
    return block;
  }
  return std::nullopt;
}

}  // namespace brightpost::printcfg
