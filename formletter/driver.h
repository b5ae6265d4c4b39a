#pragma once
// The merge export `formletter`: start-up on the current mail file, the selection
// criteria, the two merge option screens with the date-format and generic-salutation
// screens, the sorted-order check, the output file and the walk over the list.

#include <cstdint>
#include <functional>
#include <string>

#include "common/startup/startup.h"
#include "formletter/select1.h"
#include "formletter/selection_criteria.h"

namespace brightpost::formletter {

// The criteria screen as the driver calls it (EnterSelectionCriteria; tests pass their own).
using CriteriaScreen =
    std::function<SelectionCriteria(Session& session, const CriteriaScreenInput& input)>;

// The whole program with the real criteria screen. Ends by handing over to "mainmenu"
// (Esc on any screen, the end of the walk, the unsorted message, an output file that
// cannot be opened); a failure other than a refused open propagates to the runner.
void Run(Session& session);

// As Run, with the criteria taken from `criteriaScreen`.
void Run(Session& session, const CriteriaScreen& criteriaScreen);

// The walk position as the restart line prints it: right-aligned in 9 characters with
// a comma between groups of three digits (1234 gives "    1,234"); a position of more
// than seven digits takes the room it needs.
std::string RestartPositionText(std::int64_t position);

}  // namespace brightpost::formletter
