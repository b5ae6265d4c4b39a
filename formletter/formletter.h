#pragma once
// The merge export `formletter`: start-up on the current mail file, the selection
// criteria, the option screens, the sorted-order check, the output file and the walk
// over the list, in that order.

#include <functional>

#include "common/startup/session.h"
#include "formletter/selection_names.h"
#include "selection/select1.h"
#include "selection/selection_criteria.h"

namespace brightpost::formletter {

// The criteria screen as the program calls it (EnterSelectionCriteria; tests pass their own).
using CriteriaScreen =
    std::function<SelectionCriteria(Session& session, const CriteriaScreenInput& input)>;

// The whole program with the real criteria screen. Ends by handing over to "mainmenu"
// (Esc on any screen, the end of the walk, the unsorted message, an output file that
// cannot be opened); a failure other than a refused open propagates to the runner.
void Run(Session& session);

// As Run, with the criteria taken from `criteriaScreen`.
void Run(Session& session, const CriteriaScreen& criteriaScreen);

}  // namespace brightpost::formletter
