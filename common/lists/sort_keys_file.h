#pragma once
// The keys each list was last sorted by, kept in the workspace file sortkeys.mai (layout
// in docs/file_formats.md) by the brightpost command's sort and the main menu's Sort
// screen, so that a program that changed a list can offer to sort it again the same way.

#include <optional>
#include <string_view>
#include <vector>

#include "common/lists/list_table.h"
#include "common/lists/sort_order.h"

namespace brightpost::lists {

inline constexpr char kSortKeysFile[] = "sortkeys.mai";
inline constexpr std::size_t kSortKeysRecordSize = 80;  // name (8) + keys as text (72)

// Remembers `keys` as the last sort of the list `name` (its entry written in place, or
// appended), under the file's write lock. Throws FileInUseError (when `open` gives up)
// or FileError.
void RememberSortKeys(const Opener& open, std::string_view name, const std::vector<SortKey>& keys);

// The keys the list `name` was last sorted by (its first entry, read under a shared
// lock), or nullopt when none are kept or the kept text is not keys.
std::optional<std::vector<SortKey>> LastSortKeys(const Opener& open, std::string_view name);

}  // namespace brightpost::lists
