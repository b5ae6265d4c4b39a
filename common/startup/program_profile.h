#pragma once
// The start-up table: what each program of the suite does before its own screens.

#include <string>

namespace brightpost {

// What start-up does with the console when setup.mai sets no colours (no record, or
// foreground, background and border all 0).
enum class WithoutColours {
  kKeepConsole,   // the console's colours are left as they are
  kWhiteOnBlack,  // the console is set to white on black
};

// One program's row of the start-up table.
struct ProgramProfile {
  std::string name;  // the executable's name, also used in messages on stderr
  WithoutColours withoutColours = WithoutColours::kWhiteOnBlack;
  bool usesCurrentFile = false;
  std::string noCurrentFileText{};  // shown when current.mai names no list
  std::string startupTarget{};      // where the start-up stop messages hand over to
  bool emptyCheck = false;          // the program refuses an empty mail file
  // What --help says the program does: one paragraph, wrapped when shown. The manual
  // page named there is the program's name, section 1.
  std::string about{};
};

extern const ProgramProfile kFormletterProfile;
extern const ProgramProfile kDiskoutProfile;
extern const ProgramProfile kEncoutProfile;
extern const ProgramProfile kDiskinProfile;
extern const ProgramProfile kEncinProfile;
extern const ProgramProfile kPlacenormProfile;
extern const ProgramProfile kCombineProfile;
extern const ProgramProfile kPrintcfgProfile;
extern const ProgramProfile kColorcfgProfile;

}  // namespace brightpost
