#pragma once
// The hand-over: a program ends and another one of the suite starts in its place.

#include <string>
#include <utility>

namespace brightpost {

// Thrown to end the program and start another one of the suite (HandOver). The stack
// unwinds, closing every file, before the program runner restores the terminal and
// starts the target.
struct HandOverSignal {
  std::string target;
};

// Ends this program and starts `target` in its place. Never returns.
[[noreturn]] inline void HandOver(std::string target) { throw HandOverSignal{std::move(target)}; }

}  // namespace brightpost
