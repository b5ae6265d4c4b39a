#pragma once
// The user-defined field range window (USERSEL): one from/to range per defined
// user field of the current list, entered field by field over the criteria screen.

#include <array>
#include <string>

#include "common/startup/session.h"
#include "selection/selection_criteria.h"

namespace brightpost::selection {

// EnterUserFieldRanges: empties userFrom and userTo, then takes a range for each
// defined user field of the session's list (text, date or edit-mask number by the
// field's type) until F10. Esc is refused. The screen, cursor, colours and
// screenAttribute are as before when it returns; the criteria screen's save buffer
// holds its screen meanwhile. REQUIRES: user-field slot 1 is defined.
void EnterUserFieldRanges(Session& session, std::array<std::string, kUserFieldSlots>& userFrom,
                          std::array<std::string, kUserFieldSlots>& userTo, int messageSeconds);

}  // namespace brightpost::selection
