#include "placenorm/placenorm.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <string_view>

#include "common/files/block_rewriter.h"
#include "common/format/mail_record.h"
#include "common/ui/counter_line.h"
#include "placenorm/proper_case.h"

namespace brightpost::placenorm {
namespace {

constexpr BoxGeometry kProgressBox{3, 20, 11, 60};
constexpr char kTitleText[] = "Now Fixing City Names.";
constexpr char kEscText[] = "Press 'Esc' to Exit.";
constexpr char kProcessingText[] = "Processing Record # ";
constexpr int kProgressRow = 7;
constexpr int kProgressColumn = 25;
constexpr std::size_t kCityWidth = 16;
constexpr std::size_t kRecordSize = MailRecord::kSize;
// The walk asks the screen to catch up (which reads the clock) every this many records;
// the keyboard itself is polled after every active record.
constexpr std::int64_t kRecordsPerUpdate = 64;

std::string_view Chars(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
  return {reinterpret_cast<const char*>(bytes.data()) + offset, width};
}

// The record's city equals the dictionary's name once a-z are upper-cased, trailing
// blanks aside: both are 16-character blank-padded fields, so the whole fields compare.
bool SameCity(std::string_view city, std::string_view dictName) {
  for (std::size_t i = 0; i < kCityWidth; ++i) {
    const char c = city[i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c) != dictName[i]) {
      return false;
    }
  }
  return true;
}

bool IsBlank(std::string_view field) {
  return std::all_of(field.begin(), field.end(), [](char c) { return c == ' '; });
}

// The progress line: "Processing Record # ", the number as the screens print it
// (" 12 ") and five blanks, at (7, 25). It is shown for every record, so only the cells
// that differ from the last record's line are written.
constexpr CounterFormat kProgressFormat{
    .caption = kProcessingText, .signBlank = true, .trailingBlanks = 6};

}  // namespace

CityFixer::CityFixer(const CityDictionary& dictionary)
    : dictionary_(dictionary), entries_(static_cast<std::size_t>(dictionary.size()) + 1) {
  for (std::int64_t n = 1; n <= dictionary.size(); ++n) {
    Entry& entry = entries_[static_cast<std::size_t>(n)];
    const std::string_view name = dictionary.NameAt(n);
    std::copy_n(name.begin(), kCityWidth, entry.upper.begin());
    entry.mixed.fill('\0');
  }
  // A long list meets nearly every name, so the mixed-case forms are made up front.
  MakeMixed(1, entries_.size());
}

void CityFixer::MakeMixed(std::size_t from, std::size_t to) {
  for (std::size_t n = from; n < to; ++n) {
    Entry& entry = entries_[n];
    std::string_view name(entry.upper.data(), kCityWidth);
    if (IsBlank(name)) continue;
    while (name.back() == ' ') name.remove_suffix(1);
    entry.mixed = TextField<16>(ProperCase(name)).bytes;
  }
}

std::optional<TextField<16>> CityFixer::CorrectedCity(std::span<const std::uint8_t> record) {
  const std::int64_t found = dictionary_.FindEntry(Chars(record, kZipOffset, kZipCodeWidth));
  if (found == 0) return std::nullopt;
  Entry& entry = entries_[static_cast<std::size_t>(found)];
  const std::string_view name(entry.upper.data(), kCityWidth);
  if (IsBlank(name)) return std::nullopt;
  const std::string_view oldCity = Chars(record, kCityOffset, kCityWidth);
  if (SameCity(oldCity, name)) return std::nullopt;
  // A mixed-case form that itself starts with a NUL is made again each time: the same
  // answer, only slower, for a name no real dictionary holds.
  if (entry.mixed[0] == '\0') {
    std::string_view trimmed = name;
    while (trimmed.back() == ' ') trimmed.remove_suffix(1);
    entry.mixed = TextField<16>(ProperCase(trimmed)).bytes;
  }
  const std::string_view newCity(entry.mixed.data(), kCityWidth);
  // Writing the same bytes back would change nothing.
  if (newCity == oldCity) return std::nullopt;
  TextField<16> field;
  field.bytes = entry.mixed;
  return field;
}

void CityFixer::Prefetch(std::span<const std::uint8_t> records) const {
  for (std::size_t at = 0; at + kRecordSize <= records.size(); at += kRecordSize) {
    const std::int64_t found =
        dictionary_.FindEntry(Chars(records.subspan(at, kRecordSize), kZipOffset, kZipCodeWidth));
    __builtin_prefetch(&entries_[static_cast<std::size_t>(found)]);
  }
}

void Run(Session& session) {
  session.Start();
  RecordFile mailFile = session.OpenListFile(".m", kRecordSize);
  const RecordFile cityFile =
      session.Open(kCityFile, kCityEntrySize, OpenMode::kShared, kCityLabel);
  session.RequireRecords(mailFile);
  if (cityFile.RecordCount() == 0) session.StopWithMessage(kNotInstalledText);
  const CityDictionary dictionary = CityDictionary::Load(cityFile);
  CityFixer fixer(dictionary);

  Ui& ui = session.ui();
  ui.ClearScreen();
  ui.DrawBox(kProgressBox, session.context().screenAttribute);
  ui.PrintAt(5, 25, kTitleText);
  ui.PrintAt(9, 25, kEscText);
  ui.ShowCursor(false);
  CounterLine progress(ui, kProgressRow, kProgressColumn, kProgressFormat);

  // The list is read a block at a time and corrected in the block's buffer. The changed
  // stretch of a batch of blocks goes out in one write (through the rollback journal)
  // when the batch is full, before Esc ends the walk and before Ctrl-C ends the program.
  // One write per changed record costs more than copying the whole file.
  // The journal is written on this thread: a writer thread bought placenorm no time (its
  // work per batch is little beside the batch's write) for a third to a half more CPU.
  BlockRewriter rewriter(session.files(), mailFile, kWalkBlockRecords, 0,
                         BlockRewriter::Writer::kCallersThread);
  bool stopped = false;
  try {
    while (!stopped) {
      const RecordBlock block = rewriter.NextBlock(BlockRewriter::Edits::kThroughChange);
      if (block.empty()) break;
      fixer.Prefetch(block.bytes);
      for (std::int64_t number = block.first; number <= block.last() && !stopped; ++number) {
        const std::span<std::uint8_t> record = block.Record(number);
        progress.Show(number);
        if (number % kRecordsPerUpdate == 0) ui.Update();
        if (IsDeletedStatus(record[kStatusOffset])) continue;  // the keyboard is not polled for it
        if (const auto city = fixer.CorrectedCity(record)) {
          const auto* bytes = reinterpret_cast<const std::uint8_t*>(city->bytes.data());
          rewriter.Change(number, kCityOffset, std::span(bytes, kCityWidth));
        }
        const std::optional<Key> key = ui.console().PollKey();
        stopped = key && *key == kEsc;
      }
    }
    rewriter.Close();  // the journal goes while the list is still held
  } catch (const InterruptSignal&) {
    rewriter.Flush();  // Ctrl-C keeps what Esc would have kept
    throw;
  }
  ui.Refresh();  // the last record's number, not the last throttled frame
  HandOver(kEndTarget);
}

}  // namespace brightpost::placenorm
