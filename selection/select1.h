#pragma once
// The selection criteria screen of the merge export (SELECT1) with its pop-up
// windows, the user-field range screen (USERSEL) and the select-code editor
// (SELCODES) it opens.

#include <cstdint>
#include <string>

#include "common/startup/session.h"
#include "selection/selection_criteria.h"

namespace brightpost::selection {

// What the caller passes besides the session (whose context holds the list's path,
// name, user-field definitions, colours, screenAttribute and save buffer).
struct CriteriaScreenInput {
  std::string screenTitle;       // the heading on row 2
  char screenKind = 'M';         // 'M' for the merge export
  std::int64_t recordCount = 0;  // records of the mail file
  char exitLetter = 'M';         // where Esc hands over to: 'M' is "mainmenu"
};

// Shows the criteria screen starting from the defaults and returns the filled criteria
// when the user presses F10 or leaves the last field. Esc hands over (never returns).
SelectionCriteria EnterSelectionCriteria(Session& session, const CriteriaScreenInput& input);

}  // namespace brightpost::selection
