#pragma once
// The four programs of the ZIP+4 coding exchange, each a start-up followed by the shared
// export or import flow with its own data.

#include "common/startup/session.h"

namespace brightpost::diskout {
// Exports the current mail file onto diskettes of 2400 records in a drive folder.
void Run(Session& session);
}  // namespace brightpost::diskout

namespace brightpost::encout {
// Exports the current mail file into its temporary file NAME.zip for Zip++.
void Run(Session& session);
}  // namespace brightpost::encout

namespace brightpost::diskin {
// Imports the coded diskettes into the current mail file, in the order they are inserted.
void Run(Session& session);
}  // namespace brightpost::diskin

namespace brightpost::encin {
// Imports the coded temporary file NAME.zip, optionally with its slush codes.
void Run(Session& session);
}  // namespace brightpost::encin
