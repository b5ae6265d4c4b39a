#pragma once
// The labels program: address labels and envelopes from the current list. Start-up as
// formletter's (the list's files held locked), its menu (print, an alignment sheet, the
// return address and barcode, the printer offsets), the criteria screen shared with
// formletter, the order, stock and output screens, the walk with its restart line and the
// summary box; it ends by handing over to "mainmenu".

#include <cstdint>
#include <functional>

#include "common/startup/session.h"
#include "labels/label_screens.h"
#include "selection/select1.h"

namespace brightpost::labels {

extern const ProgramProfile kLabelsProfile;

// The criteria screen (EnterSelectionCriteria; tests pass their own).
using CriteriaScreen =
    std::function<selection::SelectionCriteria(Session&, const selection::CriteriaScreenInput&)>;

// Runs the program on a started or unstarted session: never returns but by a hand-over.
void Run(Session& session, const LabelOutputs& outputs = {},
         const CriteriaScreen& criteriaScreen = &selection::EnterSelectionCriteria);

// What a walk did, for the summary box.
struct WalkResult {
  std::int64_t records = 0;  // records whose labels were added
  std::int64_t lastPosition = 0;
  bool escaped = false;
};

}  // namespace brightpost::labels
