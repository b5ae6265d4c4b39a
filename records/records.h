#pragma once
// records: finding, showing, correcting, adding, deleting and undeleting the names of the
// current list, safe for several workstations at once: no lock is held while a person
// types; a save locks only that record's bytes for the moment it writes them.

#include <string>

#include "common/startup/program_profile.h"
#include "common/startup/session.h"
#include "records/record_store.h"

namespace brightpost::records {

extern const ProgramProfile kRecordsProfile;

// The whole program: start-up on the current list, the option screen (find, add, back to
// the main menu) and its screens; ends by handing over to "mainmenu".
void Run(Session& session);

// The one-record screen for record `number` of the store (0: a new record, appended on
// save). Returns when the user leaves it; the number of the record it showed last (a
// new record's number once it is saved, else 0).
std::int64_t EditRecord(Session& session, RecordStore& store, std::int64_t number);

// The review of likely duplicates: the groups the duplicate finder gives, one at a time,
// each kept, its other record deleted, or a field of the other copied into the kept one
// (and the other deleted). Returns when the user leaves it.
void ReviewDuplicates(Session& session, RecordStore& store);

}  // namespace brightpost::records
