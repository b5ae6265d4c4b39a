/*
 * Draws a bar that overwrites its own line after a carriage return, and blanks that line on
 * destruction. Update redraws only when the per-mille value has changed, so it can be called
 * often.
 */
#include "cli/progress.h"

#include <algorithm>
#include <iomanip>
#include <ostream>

namespace brightpost::cli {

Progress::Progress(const Context& context, std::string label, std::int64_t total)
    : enabled_(context.showProgress && context.err != nullptr && total > 0),
      err_(context.err),
      label_(std::move(label)),
      total_(total) {
  Update(0);
}

Progress::~Progress() {
  // The text after the label takes 2 + 40 + 2 + 3 + 1 = 48 columns.
  if (enabled_ && shown_ >= 0) {
    *err_ << '\r' << std::string(label_.size() + 48, ' ') << '\r' << std::flush;
  }
}

void Progress::Update(std::int64_t done) {
  if (!enabled_) return;
  // enabled_ implies total_ > 0. For example, 500 of 2000 gives 250, which fills 10 cells and
  // shows 25%.
  const int perMille = static_cast<int>(std::min<std::int64_t>(done, total_) * 1000 / total_);
  if (perMille == shown_) return;
  shown_ = perMille;
  constexpr int kWidth = 40;
  const int filled = perMille * kWidth / 1000;
  *err_ << '\r' << label_ << " [" << std::string(filled, '#') << std::string(kWidth - filled, '.')
        << "] " << std::setw(3) << perMille / 10 << '%' << std::flush;
}

}  // namespace brightpost::cli
