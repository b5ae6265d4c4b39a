#pragma once
// Program start-up shared by the suite: the set-up colours and message time, the
// current mail file found through current.mai and mfnames.mai, the file-in-use
// dialogue around every open, the start-up stop messages, and the program runner
// that turns a hand-over or a failure into the program's end.

#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/console/console.h"
#include "common/files/file_system.h"
#include "common/format/mail_record.h"
#include "common/format/setup_record.h"
#include "common/ui/hand_over.h"
#include "common/ui/ui.h"

namespace brightpost {

// A path written on DOS as this system names it: backslashes become '/', and a leading
// drive letter names a folder of the working directory, as the diskette drives do
// ("C:\\LISTS\\" is "C/LISTS/"). Other paths are returned as they are.
std::string LocalPath(std::string_view dosPath);

// The four seams to the machine, passed to every program by reference.
struct Platform {
  Console& console;
  Clock& clock;
  FileSystem& files;
  Launcher& launcher;
};

enum class SetupVariant {
  kA,  // without colours, the console's colours are left as they are
  kB,  // without colours, the console is set to white on black
};

// One program's row of the start-up table.
struct ProgramProfile {
  std::string name;  // the executable's name, also used in messages on stderr
  SetupVariant setupVariant = SetupVariant::kB;
  bool usesCurrentFile = false;
  std::string noCurrentFileText;  // shown when current.mai names no list
  std::string startupTarget;      // where the start-up stop messages hand over to
  bool emptyCheck = false;        // the program refuses an empty mail file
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

inline constexpr char kEmptyFileText[] = "<<< The current mail file is empty >>>";
inline constexpr char kNotInTableText[] = "<<< The current mail file is not in filename table. >>>";

// What start-up leaves for the rest of a program.
struct StartupContext {
  int foreground = 7;
  int background = 0;
  int border = 0;
  int screenAttribute = 7;
  int messageSeconds = 3;
  std::string currentName;  // upper case once the table lookup has run
  std::string currentPath;  // the entry's path, trailing blanks removed, maybe empty
  std::array<UserFieldDef, 10> userFields{};
  std::int64_t tableRecord = 0;  // record number of the entry in mfnames.mai
  std::string openLabel;         // the name the file-in-use dialogue shows for the open under way
};

// The result of looking a list name up in mfnames.mai.
struct TableLookup {
  bool found = false;
  std::int64_t recordNumber = 0;
  FileTableEntry entry;
};

// A running program: its screen, its files, its start-up context and its one save buffer.
class Session {
 public:
  Session(Platform& platform, const ProgramProfile& profile);

  Ui& ui() { return ui_; }
  FileSystem& files() { return platform_.files; }
  Platform& platform() { return platform_; }
  const ProgramProfile& profile() const { return profile_; }
  StartupContext& context() { return context_; }
  ScreenSaveBuffer& saveBuffer() { return saveBuffer_; }

  // The common start: the set-up colours (the profile's variant), then, for the programs
  // of the current mail file, ResolveCurrentFile. May hand over (StopWithMessage).
  void Start();

  // Opens setup.mai (record length 348, label "SETUP") with the dialogue on refusal. The
  // two set-up writers open it locked and keep it for their whole run.
  RecordFile OpenSetup(OpenMode mode);
  // Record 1 of an open setup.mai, or nullopt when it holds no whole record.
  static std::optional<SetupRecord> ReadSetupRecord(const RecordFile& setup);
  // Opens setup.mai shared, takes its screen fields and closes it.
  void ReadScreenSettings(SetupVariant variant);
  // Applies a set-up record's screen fields (nullopt: the file holds no record).
  void ApplyScreenSettings(const std::optional<SetupRecord>& record, SetupVariant variant);
  // Finds the current mail file; on failure shows the stop message and hands over.
  void ResolveCurrentFile();
  // Clears the screen, shows text at (5, 10), waits messageSeconds and hands over to the
  // profile's start-up target.
  [[noreturn]] void StopWithMessage(std::string_view text);

  // Looks a name up in mfnames.mai (opened shared with openLabel "MFNAMES" and closed).
  TableLookup LookUpList(std::string_view name);
  // The name of a file of the current list: currentPath + currentName + extension.
  std::string ListFileName(std::string_view extension) const;

  // Runs open() until it is not refused; every refusal shows the file-in-use dialogue for
  // the current openLabel (T retries, M hands over to "mainmenu").
  template <class OpenFunction>
  auto Retrying(OpenFunction&& open) -> decltype(open()) {
    for (;;) {
      try {
        return open();
      } catch (const FileInUseError&) {
        FileInUseDialogue();
      }
    }
  }
  // Opens a record file with the dialogue on refusal, showing `label`.
  RecordFile Open(std::string_view name, std::size_t recordLength, OpenMode mode,
                  std::string_view label);
  // Opens a file of the current list, locked, labelled with the list's name.
  RecordFile OpenListFile(std::string_view extension, std::size_t recordLength);
  // The empty check: stops with the empty-file message when the file has no records.
  void RequireRecords(const RecordFile& mailFile);

  // The file-in-use dialogue: tone, save the screen, the box and its texts, T/M.
  // Returns after T with the screen and cursor restored; M hands over to "mainmenu".
  void FileInUseDialogue();

 private:
  Platform& platform_;
  const ProgramProfile& profile_;
  Ui ui_;
  StartupContext context_;
  ScreenSaveBuffer saveBuffer_;
};

// The body of a program. It ends by HandOver (or by returning, which ends with status 0).
using ProgramBody = std::function<void(Session&)>;
// A program's own answer to a failure other than a refused open (the exchange programs'
// problem box). Called after the error tone; it normally hands over.
using FailureHook = std::function<void(Session&, const std::exception&)>;

// Runs a program on a platform: the body, then the hand-over it asked for, or the error
// report (terminal restored, one line on stderr, status 1), or Ctrl-C (status 130).
// Returns the exit status (a successful start of the next program does not return).
int RunProgram(Platform& platform, const ProgramProfile& profile, const ProgramBody& body,
               const FailureHook& onFailure = nullptr);

}  // namespace brightpost
