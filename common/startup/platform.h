#pragma once
// The four seams to the machine that every program runs against: the real ones in a
// program's main, headless ones in tests.

#include "common/console/console.h"
#include "common/files/file_system.h"

namespace brightpost {

// The four seams to the machine, passed to every program by reference.
struct Platform {
  Console& console;
  Clock& clock;
  FileSystem& files;
  Launcher& launcher;
};

}  // namespace brightpost
