#include "formletter/select1.h"

namespace brightpost::formletter {

// Placeholder until the criteria screen lands: every record, from the first.
SelectionCriteria EnterSelectionCriteria(Session&, const CriteriaScreenInput&) { return {}; }

}  // namespace brightpost::formletter
