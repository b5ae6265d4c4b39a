#pragma once
// combine: makes a new mail list from two lists named by the user (a copy of the first
// with the active records of the second appended), registers it in the filename table
// and makes it the current mail file.

#include <optional>
#include <string_view>

#include "combine/merge.h"
#include "common/startup/session.h"

namespace brightpost::combine {

// The whole program: set-up colours, the name screen with its checks, the merge and the
// closing screen; ends by handing over to "mainmenu".
void Run(Session& session);

// A list name as the name screen accepts it: 1 to 8 letters A-Z, a-z or digits.
bool IsValidListName(std::string_view name);

// The name screen (fields and refusals) until three valid names are accepted; an empty
// entry or Esc hands over to "mainmenu".
struct TypedNames {
  std::string first;
  std::string second;
  std::string created;
};
TypedNames EnterNames(Session& session);

// The four checks in order against mfnames.mai; on a failure shows its message, waits
// and returns nullopt (the caller starts the name screen again).
std::optional<MergeRequest> CheckNames(Session& session, const TypedNames& names);

}  // namespace brightpost::combine
