#pragma once
// The built-in printer code tables of the printer menus: one table per printer model,
// the codes of each print mode from slot 1 of its group, 0 in every other slot.

#include <array>
#include <cstdint>
#include <optional>

namespace brightpost::printcfg {

using CodesBlock = std::array<std::int16_t, 40>;  // four mode groups of ten slots

// The whole block for a menu key (E, N, I, R, O, T, H; upper case), or nullopt for a key
// that names no built-in table.
std::optional<CodesBlock> BuiltInCodes(char key);

}  // namespace brightpost::printcfg
