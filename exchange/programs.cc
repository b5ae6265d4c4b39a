/*
 * Starts the session and then runs the shared export or import flow, with a program description
 * that sets the four entry points apart.
 */
#include "exchange/programs.h"

#include "common/format/mail_record.h"
#include "exchange/exchange_flow.h"

namespace brightpost::diskout {
void Run(Session& session) {
  session.Start();
  exchange::RunExport(session, exchange::DiskoutProgram());
}
}  // namespace brightpost::diskout

namespace brightpost::encout {
void Run(Session& session) {
  // Start has to run before this, so that the name is read from the context as start-up left it.
  session.Start();
  // The first screen names the file without its directory.
  const std::string shown = NormaliseListName(session.context().currentName).Trimmed() + ".zip";
  exchange::RunExport(session, exchange::EncoutProgram(shown));
}
}  // namespace brightpost::encout

namespace brightpost::diskin {
void Run(Session& session) {
  session.Start();
  exchange::RunImport(session, exchange::DiskinProgram());
}
}  // namespace brightpost::diskin

namespace brightpost::encin {
void Run(Session& session) {
  session.Start();
  exchange::RunImport(session, exchange::EncinProgram());
}
}  // namespace brightpost::encin
