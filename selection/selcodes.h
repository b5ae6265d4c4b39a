#pragma once
// The full-screen editor of a list's select-code table (SELCODES), reached with Alt-S
// from the criteria screen, and its sort.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/format/codec.h"
#include "common/format/select_codes.h"
#include "common/screen/screen_buffer.h"
#include "common/startup/session.h"

namespace brightpost::selection {

enum class SelectCodeSortKey { kCode, kDescription };
// The editor's shell sort by code or description, each code moving with its
// description; empty keys (or a single blank) sort after every other key.
void SortSelectCodes(SelectCodeTable& table, SelectCodeSortKey key);

// EditSelectCodes: opens the current list's .sel file (the file-in-use dialogue on a
// refusal), lets the user edit the table and saves it with F10; Esc leaves without
// saving. The caller's screen and cursor are as they were when it returns; `buffer`
// holds the caller's screen meanwhile.
void EditSelectCodes(Session& session, ScreenSaveBuffer& buffer);

}  // namespace brightpost::selection
