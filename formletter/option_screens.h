#pragma once
// The merge export's option screens, shown after the selection criteria: the output
// form and order of the walk (screen 1), the fields and the output file (screen 2),
// the date print format and the generic salutation (each only when a chosen field
// needs it). Esc in a field of screens 1 and 2 hands over to "mainmenu".

#include "common/startup/session.h"
#include "formletter/merge_options.h"

namespace brightpost::formletter {

// Screen 1: Q/W, sorted order, reverse order and, for a sorted walk, bulk mail order.
void EnterFileOrder(Session& session, MergeOptions& options);

// Screen 2: the field letters, the output file name and append or overwrite.
void EnterFieldsAndFile(Session& session, MergeOptions& options);

// The date print format: only a digit key is an answer; every other key (Esc too)
// sounds the error tone.
void EnterDateFormat(Session& session, MergeOptions& options);

// The generic salutation for records without a person's name.
void EnterSalutation(Session& session, MergeOptions& options);

}  // namespace brightpost::formletter
