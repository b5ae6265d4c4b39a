#pragma once
// The two flows of the ZIP+4 coding exchange. The diskette programs and the Zip++
// programs share one export and one import; what differs between them (texts, boxes,
// the diskettes and their limit, the slush option, the delete prompt) is data.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/startup/session.h"

namespace brightpost::exchange {

// The first screen: a box of explanation and "Do you want to continue? (Y/N)".
struct ExplanationScreen {
  BoxGeometry box;
  std::vector<std::string> lines;  // printed at column 8 from row 5 down
  int promptRow = 13;              // the question at column 8, its field at column 40
};

// Diskettes in the drive folders A to D (subfolders of the working directory, either
// case), named FILE1.FXD, FILE2.FXD, ...
struct DiskettePlan {
  std::string drivePrompt;       // at (5, 10), followed by the marker
  std::string insertPrompt;      // at (7, 10) under the insert request
  std::int64_t perDiskette = 0;  // data lines per diskette (export); 0 = no limit
};

struct ExportProgram {
  ExplanationScreen explanation;
  std::optional<DiskettePlan> diskettes;  // nullopt: one temporary file beside the list
  std::vector<std::string> completion;
  int completionTop = 1;
};

struct ImportProgram {
  ExplanationScreen explanation;
  std::optional<DiskettePlan> diskettes;  // nullopt: the list's temporary file
  bool asksSlushOption = false;
  bool offersDelete = false;  // of the temporary file, after the import
};

// The programs' data. The Zip++ export names its temporary file on its first screen.
ExportProgram DiskoutProgram();
ExportProgram EncoutProgram(std::string_view temporaryName);
ImportProgram DiskinProgram();
ImportProgram EncinProgram();

// The diskette file k in the folder of `drive` ("A/FILE1.FXD").
std::string DisketteFileName(char drive, std::int64_t k);
// The list's temporary file for Zip++: path, upper-case name, ".zip".
std::string TemporaryFileName(const Session& session);

// Runs an export after start-up: explanation, drive letter, the walk over every record
// (deleted ones included) into the exchange files, the completion box, the hand-over to
// "utility". Failures propagate to the program runner (see ExportFailure).
[[noreturn]] void RunExport(Session& session, const ExportProgram& program);
// Runs an import after start-up: explanation, drive letter or slush option, the exchange
// lines stored into records 1, 2, ... in order, the delete prompt, the completion box.
[[noreturn]] void RunImport(Session& session, const ImportProgram& program);

// The problem boxes: for any failure other than a refused open, the screen is cleared,
// the error tone sounds, the box tells the user and the program hands over to "utility".
[[noreturn]] void ExportFailure(Session& session, const std::exception& failure);
[[noreturn]] void ImportFailure(Session& session, const std::exception& failure);

}  // namespace brightpost::exchange
