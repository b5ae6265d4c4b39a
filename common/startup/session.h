#pragma once
// A running program of the suite: its screen, its files, what start-up found (the
// set-up colours and message time, the current mail file through current.mai and
// mfnames.mai), the file-in-use dialogue around every open and the start-up stop
// messages.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/files/file_system.h"
#include "common/format/mail_record.h"
#include "common/format/setup_record.h"
#include "common/lists/list_table.h"
#include "common/startup/platform.h"
#include "common/startup/program_profile.h"
#include "common/ui/hand_over.h"
#include "common/ui/ui.h"

namespace brightpost {

inline constexpr char kEmptyFileText[] = "<<< The current mail file is empty >>>";
inline constexpr char kNotInTableText[] = "<<< The current mail file is not in filename table. >>>";
// Our own texts: a current list whose name or path could not name its own files.
inline constexpr char kUnsafeNameText[] = "<<< The current mail file name ";
inline constexpr char kUnsafePathText[] = "<<< The current mail file's table path ";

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

  // The common start: the set-up colours (the profile's rule without colours), then, for the
  // programs of the current mail file, ResolveCurrentFile. May hand over (StopWithMessage).
  void Start();

  // Opens setup.mai (record length 348, label "SETUP") with the dialogue on refusal. The
  // two set-up writers open it locked and keep it for their whole run.
  RecordFile OpenSetup(OpenMode mode);
  // Record 1 of an open setup.mai, or nullopt when it holds no whole record.
  static std::optional<SetupRecord> ReadSetupRecord(const RecordFile& setup);
  // Opens setup.mai shared, takes its screen fields and closes it.
  void ReadScreenSettings(WithoutColours withoutColours);
  // Applies a set-up record's screen fields (nullopt: the file holds no record).
  void ApplyScreenSettings(const std::optional<SetupRecord>& record, WithoutColours withoutColours);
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
  // Session::Open as the table-of-lists reader takes it.
  lists::Opener Opener();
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

}  // namespace brightpost
