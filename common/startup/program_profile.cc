/*
 * Holds the constant rows that steer the common start-up code. Session keeps a reference to one
 * row and reads its colour rule, current-file flag, message text and hand-over target; it does not
 * act on emptyCheck itself. A field left out of a row keeps the default from ProgramProfile, so a
 * short row means false flags and empty texts.
 */
#include "common/startup/program_profile.h"

namespace brightpost {
namespace {

constexpr char kNoCurrentFile[] = "<<< There is no current file. >>>";
// The two diskette-import programs have always shown this text; stored as it stands.
constexpr char kNoCurrentFileImport[] = "<<< There is N current file. >>>";
constexpr char kMainMenu[] = "mainmenu";
constexpr char kUtility[] = "utility";

}  // namespace

// Designators have to follow the member order of ProgramProfile. The strings are built during
// static initialisation, so static objects in other source files must not read a row while they
// are being constructed.
const ProgramProfile kFormletterProfile{
    .name = "formletter",
    .withoutColours = WithoutColours::kKeepConsole,
    .usesCurrentFile = true,
    .noCurrentFileText = kNoCurrentFile,
    .startupTarget = kMainMenu,
    .emptyCheck = true,
};
const ProgramProfile kDiskoutProfile{
    .name = "diskout",
    .withoutColours = WithoutColours::kWhiteOnBlack,
    .usesCurrentFile = true,
    .noCurrentFileText = kNoCurrentFile,
    .startupTarget = kMainMenu,
};
const ProgramProfile kEncoutProfile{
    .name = "encout",
    .withoutColours = WithoutColours::kWhiteOnBlack,
    .usesCurrentFile = true,
    .noCurrentFileText = kNoCurrentFile,
    .startupTarget = kMainMenu,
};
const ProgramProfile kDiskinProfile{
    .name = "diskin",
    .withoutColours = WithoutColours::kWhiteOnBlack,
    .usesCurrentFile = true,
    .noCurrentFileText = kNoCurrentFileImport,
    .startupTarget = kMainMenu,
};
const ProgramProfile kEncinProfile{
    .name = "encin",
    .withoutColours = WithoutColours::kWhiteOnBlack,
    .usesCurrentFile = true,
    .noCurrentFileText = kNoCurrentFileImport,
    .startupTarget = kMainMenu,
};
// Stop messages go back to utility here, but M in the file-in-use dialogue still hands over to
// mainmenu.
const ProgramProfile kPlacenormProfile{
    .name = "placenorm",
    .withoutColours = WithoutColours::kWhiteOnBlack,
    .usesCurrentFile = true,
    .noCurrentFileText = kNoCurrentFile,
    .startupTarget = kUtility,
    .emptyCheck = true,
};
// Without usesCurrentFile, Start ends after the screen settings.
const ProgramProfile kCombineProfile{
    .name = "combine",
    .withoutColours = WithoutColours::kKeepConsole,
    .startupTarget = kMainMenu,
};
const ProgramProfile kPrintcfgProfile{
    .name = "printcfg",
    .withoutColours = WithoutColours::kWhiteOnBlack,
    .startupTarget = kUtility,
};
const ProgramProfile kColorcfgProfile{
    .name = "colorcfg",
    .withoutColours = WithoutColours::kWhiteOnBlack,
    .startupTarget = kUtility,
};

}  // namespace brightpost
