/*
 * Carries a program from its profile to open files: start-up reads the colours and message time,
 * then follows the current list name through the table to a path, and leaves the findings in
 * context_. Record files are opened through Open, which sets the label, retries refusals through
 * the dialogue and undoes a stopped rewrite. Control leaves early by exception when
 * StopWithMessage or the M key calls HandOver. ListFileName and OpenListFile need the name and
 * path, so Start has to come before them.
 */
#include "common/startup/session.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "common/files/local_path.h"
#include "common/files/rollback_journal.h"
#include "common/format/printable.h"
#include "common/lists/list_table.h"

namespace brightpost {
namespace {

constexpr char kMainMenu[] = "mainmenu";

constexpr BoxGeometry kInUseBox{15, 5, 21, 75};
constexpr char kInUsePrompt[] = "Press T to try access again, or M to return to menu (T/M)...";

}  // namespace

Session::Session(Platform& platform, const ProgramProfile& profile)
    : platform_(platform), profile_(profile), ui_(platform.console, platform.clock) {}

void Session::Start() {
  // Settings come first, so a stop message from ResolveCurrentFile already has the set-up colours
  // and the stored waiting time.
  ReadScreenSettings(profile_.withoutColours);
  if (profile_.usesCurrentFile) ResolveCurrentFile();
}

RecordFile Session::Open(std::string_view name, std::size_t recordLength, OpenMode mode,
                         std::string_view label) {
  // Set before the open because FileInUseDialogue reads it when the open is refused.
  context_.openLabel = std::string(label);
  const auto open = [&](OpenMode how) {
    return Retrying([&] { return platform_.files.OpenRecords(name, recordLength, how); });
  };
  // A rewrite stopped part-way (a kill, a power loss) is undone before anything reads the
  // file.
  return OpenRollingBack(platform_.files, mode, open);
}

RecordFile Session::OpenSetup(OpenMode mode) {
  return Open(lists::kSetupFile, SetupRecord::kSize, mode, "SETUP");
}

std::optional<SetupRecord> Session::ReadSetupRecord(const RecordFile& setup) {
  if (setup.RecordCount() < 1) return std::nullopt;
  std::array<std::uint8_t, SetupRecord::kSize> bytes{};
  setup.Read(1, bytes);
  return SetupRecord::Decode(bytes);
}

void Session::ReadScreenSettings(WithoutColours withoutColours) {
  std::optional<SetupRecord> record;
  {
    // The inner scope ends the shared hold at once; kept for the run, it would refuse a set-up
    // writer's locked open.
    RecordFile setup = OpenSetup(OpenMode::kShared);
    record = ReadSetupRecord(setup);
  }
  ApplyScreenSettings(record, withoutColours);
}

void Session::ApplyScreenSettings(const std::optional<SetupRecord>& record,
                                  WithoutColours withoutColours) {
  StartupContext& c = context_;
  c.messageSeconds = record ? record->messageSeconds : 3;
  // Three zeros count as no colours, yet the record's message time still applies: 0, 0, 0 with 4
  // seconds gives attribute 7 and a 4-second wait.
  const bool noColours =
      !record || (record->foreground == 0 && record->background == 0 && record->border == 0);
  if (noColours) {
    c.foreground = 7;
    c.background = 0;
    c.border = 0;
    c.screenAttribute = 7;
    if (withoutColours == WithoutColours::kWhiteOnBlack) ui_.SetColours(7, 0, 0);
    return;
  }
  c.foreground = record->foreground;
  c.background = record->background;
  c.border = record->border;
  c.screenAttribute = c.background * 16 + c.foreground;
  ui_.SetColours(c.foreground, c.background, c.border);
}

lists::Opener Session::Opener() {
  // The function captures this, so it must not outlive the session.
  return [this](std::string_view file, std::size_t recordLength, OpenMode mode,
                std::string_view label) { return Open(file, recordLength, mode, label); };
}

TableLookup Session::LookUpList(std::string_view name) {
  const std::optional<lists::ListEntry> found = lists::FindList(lists::ReadTable(Opener()), name);
  if (!found) return TableLookup{};
  return TableLookup{true, found->tableRecord, found->entry};
}

void Session::ResolveCurrentFile() {
  // A current.mai just created empty names no list, like eight blanks.
  const std::string name = lists::ReadCurrentName(Opener());
  if (name.empty()) StopWithMessage(profile_.noCurrentFileText);
  // The name is checked before the table is read, and the path before a list file is opened, since
  // both become part of a file name.
  if (const char* problem = ListNameProblem(name)) {
    StopWithMessage(std::string(kUnsafeNameText) + problem + ". >>>");
  }
  context_.currentName = name;
  const TableLookup lookup = LookUpList(name);
  if (!lookup.found) StopWithMessage(kNotInTableText);
  context_.currentPath = lookup.entry.path.Trimmed();
  if (const char* problem = ListPathProblem(context_.currentPath)) {
    StopWithMessage(std::string(kUnsafePathText) + problem + ". >>>");
  }
  context_.userFields = lookup.entry.userFields;
  context_.tableRecord = lookup.recordNumber;
  // The table lookup left its own label behind, so the list's name is put back.
  context_.openLabel = context_.currentName;
}

std::string Session::ListFileName(std::string_view extension) const {
  std::string name = NormaliseListName(context_.currentName).Trimmed();
  // No separator is added: lists/ and SMITH with .m give lists/SMITH.m, so a path has to end in
  // its own.
  return LocalPath(context_.currentPath) + name + std::string(extension);
}

RecordFile Session::OpenListFile(std::string_view extension, std::size_t recordLength) {
  return Open(ListFileName(extension), recordLength, OpenMode::kLocked, context_.currentName);
}

void Session::RequireRecords(const RecordFile& mailFile) {
  if (mailFile.RecordCount() == 0) StopWithMessage(kEmptyFileText);
}

void Session::StopWithMessage(std::string_view text) {
  ui_.ClearScreen();
  ui_.PrintAt(5, 10, text);
  ui_.TimedMessageWait(context_.messageSeconds);
  HandOver(profile_.startupTarget);
}

void Session::FileInUseDialogue() {
  ui_.ErrorTone();
  // This is the same buffer that saveBuffer() lends out, so a refused open replaces what a caller
  // stored there. Saving comes before the box is drawn, or T would bring the box back.
  ui_.SaveScreen(saveBuffer_);
  ClearBoxInside(ui_.screen(), kInUseBox, context_.screenAttribute);
  ui_.DrawBox(kInUseBox, context_.screenAttribute);
  ui_.PrintAt(17, 10,
              "The file " + PrintableScreenText(context_.openLabel) + " is already in use.");
  for (;;) {
    ui_.ShowCursor(true);
    ui_.PrintAt(19, 10, kInUsePrompt);
    const Key key = ui_.WaitKey();
    if (key.ascii == 't' || key.ascii == 'T') {
      ui_.RestoreScreen(saveBuffer_);
      return;
    }
    // HandOver throws, so the beep below is for other keys.
    if (key.ascii == 'm' || key.ascii == 'M') HandOver(kMainMenu);
    ui_.Beep();
  }
}

}  // namespace brightpost
