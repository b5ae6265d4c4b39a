#include "colorcfg/colour_cycle.h"

namespace brightpost::colorcfg {
namespace {

// One step on in 0..count-1. The suite wrapped only at exactly `count`; a value read from
// a damaged set-up file (beyond the range, or negative) would then never come back into
// it, so anything outside the range starts again from 0.
int StepOn(int value, int count) {
  const int next = value + 1;
  return next >= count || next < 0 ? 0 : next;
}

}  // namespace

int NextForeground(int foreground, int background) {
  int next = StepOn(foreground, 16);
  if (next == background || (next == 0 && background == 8) || (next == 8 && background == 0)) {
    next = StepOn(next, 16);
  }
  return next;
}

int NextBackground(int foreground, int background) {
  int next = StepOn(background, 8);
  if (next == foreground || (foreground == 8 && next == 0)) next = StepOn(next, 8);
  return next;
}

int NextBorder(int border) { return ((border + 1) % 16 + 16) % 16; }

}  // namespace brightpost::colorcfg
