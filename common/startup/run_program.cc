/*
 * Runs the body inside two nested try blocks and turns the way it ended into a target, a report or
 * a status. The inner block gives an ordinary failure its tone and hook; the outer one also
 * catches a hand-over thrown by that hook. Output to stderr and the next program wait until the
 * console is restored.
 */
#include "common/startup/run_program.h"

#include <cstdio>
#include <string>

#include "common/format/printable.h"
#include "common/ui/hand_over.h"

namespace brightpost {

int RunProgram(Platform& platform, const ProgramProfile& profile, const ProgramBody& body,
               const FailureHook& onFailure) {
  Session session(platform, profile);
  std::string target;
  std::string report;
  int status = 0;
  try {
    try {
      body(session);
    } catch (const HandOverSignal&) {
      // Handing over is no failure, so neither the tone nor the hook runs for it.
      throw;
    } catch (const InterruptSignal&) {
      throw;
    } catch (const std::exception& failure) {
      session.ui().ErrorTone();
      if (!onFailure) throw;
      // A hook that returns instead of handing over leaves status 0 and no report.
      onFailure(session, failure);
    }
  } catch (const HandOverSignal& handOver) {
    target = handOver.target;
  } catch (const InterruptSignal&) {
    status = 130;
  } catch (const std::exception& failure) {
    session.ui().ClearScreen();
    session.ui().Refresh();
    // File names come from the table of lists: no control byte reaches the terminal.
    report = profile.name + ": " + PrintableText(failure.what());
    status = 1;
  }
  if (target.empty()) session.ui().Refresh();
  platform.console.Restore();
  if (!report.empty()) std::fprintf(stderr, "%s\n", report.c_str());
  if (!target.empty()) return platform.launcher.Start(target, profile.name);
  return status;
}

}  // namespace brightpost
