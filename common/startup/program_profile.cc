/*
 * Fills in the per-program rows that let one shared start-up serve the whole suite. RunMain passes
 * a row to AnswerArguments for the command line and then to RunProgram, whose Session keeps a
 * reference to it and reads the colour rule, the current-file settings and the hand-over target
 * from it. A setting a row leaves out keeps its default from the struct, so an omission is a
 * choice too: no emptyCheck means that an empty list is let through.
 */
#include "common/startup/program_profile.h"

namespace brightpost {
namespace {

// The start-up tests compare this text character by character, so a change here needs the same
// change there.
constexpr char kNoCurrentFile[] = "<<< There is no current file. >>>";
// The two diskette-import programs have always shown this text; stored as it stands.
constexpr char kNoCurrentFileImport[] = "<<< There is N current file. >>>";
// These two names become a row's startupTarget. The file-in-use dialogue does not look at them:
// its M key goes to "mainmenu" even for a row that names "utility".
constexpr char kMainMenu[] = "mainmenu";
constexpr char kUtility[] = "utility";

}  // namespace

// Initialisers must stay in the order of the struct's members, as C++ requires of designated
// initialisers.
const ProgramProfile kFormletterProfile{
    .name = "formletter",
    .withoutColours = WithoutColours::kKeepConsole,
    .usesCurrentFile = true,
    .noCurrentFileText = kNoCurrentFile,
    .startupTarget = kMainMenu,
    .emptyCheck = true,
    .about =
        "Writes a merge file for a word processor's form letters from the current list: one output "
        "record per selected mail record, quote/comma delimited or as a WordPerfect secondary "
        "merge file, with the fields, the order of the walk, the date format and the salutation "
        "chosen on its screens.",
};
// Start-up does not stop on an empty list here, so the program's body has to cope with zero
// records.
const ProgramProfile kDiskoutProfile{
    .name = "diskout",
    .withoutColours = WithoutColours::kWhiteOnBlack,
    .usesCurrentFile = true,
    .noCurrentFileText = kNoCurrentFile,
    .startupTarget = kMainMenu,
    .about =
        "Exports the addresses of the current list as 148-byte lines onto numbered diskettes (2400 "
        "records each, the drive folders A to D) for ZIP+4 and carrier-route coding by the Post "
        "Office; diskin reads them back.",
};
const ProgramProfile kEncoutProfile{
    .name = "encout",
    .withoutColours = WithoutColours::kWhiteOnBlack,
    .usesCurrentFile = true,
    .noCurrentFileText = kNoCurrentFile,
    .startupTarget = kMainMenu,
    .about =
        "Exports the addresses of the current list into one temporary exchange file of 148-byte "
        "lines for the outside Zip++ encoder; encin reads the encoded file back.",
};
// Takes the import wording, as encin does; the two export rows use the ordinary one.
const ProgramProfile kDiskinProfile{
    .name = "diskin",
    .withoutColours = WithoutColours::kWhiteOnBlack,
    .usesCurrentFile = true,
    .noCurrentFileText = kNoCurrentFileImport,
    .startupTarget = kMainMenu,
    .about =
        "Reads the diskettes coded by the Post Office (written by diskout) back into the records "
        "of the current list: ZIP+4 codes and carrier routes.",
};
const ProgramProfile kEncinProfile{
    .name = "encin",
    .withoutColours = WithoutColours::kWhiteOnBlack,
    .usesCurrentFile = true,
    .noCurrentFileText = kNoCurrentFileImport,
    .startupTarget = kMainMenu,
    .about =
        "Reads the exchange file encoded by the outside Zip++ encoder (written by encout) back "
        "into the records of the current list, optionally storing the slush code, and can remove "
        "the file.",
};
// The one row that needs a current list yet stops to the utility menu, which makes it the useful
// one for telling the two targets apart in tests.
const ProgramProfile kPlacenormProfile{
    .name = "placenorm",
    .withoutColours = WithoutColours::kWhiteOnBlack,
    .usesCurrentFile = true,
    .noCurrentFileText = kNoCurrentFile,
    .startupTarget = kUtility,
    .emptyCheck = true,
    .about =
        "Corrects the city names of the current list against the ZIP-to-city dictionary city.mai "
        "and normalises their capitalisation and common abbreviations.",
};
// usesCurrentFile stays false, so Start ends after the colours and noCurrentFileText can stay
// empty.
const ProgramProfile kCombineProfile{
    .name = "combine",
    .withoutColours = WithoutColours::kKeepConsole,
    .startupTarget = kMainMenu,
    .about =
        "Merges two lists into a new list, registers it in the table of lists and makes it the "
        "current list.",
};
const ProgramProfile kPrintcfgProfile{
    .name = "printcfg",
    .withoutColours = WithoutColours::kWhiteOnBlack,
    .startupTarget = kUtility,
    .about =
        "Sets the printer control codes of the two printer ports, the envelope form-feed codes and "
        "the bar-code codes, stored in setup.mai for the suite's printing programs.",
};
// Has white on black as its fallback, so its screens are readable before any colours have been
// stored.
const ProgramProfile kColorcfgProfile{
    .name = "colorcfg",
    .withoutColours = WithoutColours::kWhiteOnBlack,
    .startupTarget = kUtility,
    .about =
        "Sets the screen colours of the suite and how long error messages stay on the screen, "
        "stored in setup.mai, which every program reads at start.",
};

}  // namespace brightpost
