#pragma once
// Test support: the screen as a program left it when it handed over.

#include <optional>
#include <utility>

#include "common/screen/screen_buffer.h"
#include "common/startup/session.h"
#include "common/ui/hand_over.h"

namespace brightpost::test_support {

// Runs body(); when it hands over, `kept` takes the session's screen as it was then and
// the hand-over goes on.
template <class Body>
void KeepScreenOnHandOver(Session& session, std::optional<ScreenBuffer>& kept, Body&& body) {
  try {
    std::forward<Body>(body)();
  } catch (const HandOverSignal&) {
    kept = session.ui().screen();
    throw;
  }
}

}  // namespace brightpost::test_support
