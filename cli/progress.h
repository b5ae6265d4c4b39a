#pragma once
// The progress bar of long jobs, drawn on stderr only when stderr is a terminal.

#include <cstdint>
#include <string>

#include "cli/cli.h"

namespace brightpost::cli {

class Progress {
 public:
  Progress(const Context& context, std::string label, std::int64_t total);
  ~Progress();  // clears the bar
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void Update(std::int64_t done);

 private:
  bool enabled_;
  std::ostream* err_;
  std::string label_;
  std::int64_t total_;
  int shown_ = -1;  // the per-mille value drawn last
};

}  // namespace brightpost::cli
