#include "formletter/merge_walk.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "common/format/mail_record.h"
#include "common/ui/counter_line.h"
#include "formletter/merge_fields.h"
#include "formletter/record_filter.h"
#include "formletter/sorted_prefetch.h"
#include "formletter/user_fields.h"

namespace brightpost::formletter {
namespace {

constexpr int kPromptColumn = 10;
// The walk.
constexpr BoxGeometry kWalkBox{3, 5, 11, 75};
constexpr char kWalkTitle[] = "Now creating mail merge file...";
constexpr char kWalkEscHint[] = "Press 'Esc' to exit.";
constexpr char kRestartCaption[] = "Restart Record # is ";
constexpr int kRestartRow = 7;
constexpr int kRestartNumberColumn = kPromptColumn + static_cast<int>(sizeof(kRestartCaption)) - 1;

// Walks with a step up to this read their files a block at a time; larger steps would
// read mostly records they skip, and read record by record.
constexpr std::int64_t kBlockedStepLimit = 16;
constexpr std::size_t kBlockBytes = 256 * 1024;

// Records of a file by number. With blocks on, a miss reads the block of records that
// lies ahead in the walk's direction, so a walk in file order costs one read per block;
// without, one record is read (and kept until another is asked for).
class RecordReader {
 public:
  RecordReader(const RecordFile& file, bool forward, bool blocked)
      : file_(file),
        count_(file.RecordCount()),
        forward_(forward),
        blockRecords_(blocked ? std::max<std::int64_t>(
                                    1, static_cast<std::int64_t>(kBlockBytes / file.recordLength()))
                              : 1),
        buffer_(static_cast<std::size_t>(blockRecords_) * file.recordLength()) {}

  // The bytes of record n, or an empty span when n is not a record of the file.
  // Valid until the next call.
  Bytes Read(std::int64_t n) {
    if (n < 1 || n > count_) return {};
    if (n < first_ || n >= first_ + got_) {
      const std::int64_t start = forward_ ? n : std::max<std::int64_t>(1, n - blockRecords_ + 1);
      const std::int64_t wanted = std::min(blockRecords_, count_ - start + 1);
      first_ = start;
      got_ = file_.ReadBlock(start, wanted, buffer_);
      if (n >= first_ + got_) return {};  // the file ended early
    }
    const std::size_t length = file_.recordLength();
    return Bytes(buffer_).subspan(static_cast<std::size_t>(n - first_) * length, length);
  }

 private:
  const RecordFile& file_;
  std::int64_t count_;
  bool forward_;
  std::int64_t blockRecords_;
  std::vector<std::uint8_t> buffer_;
  std::int64_t first_ = 0;
  std::int64_t got_ = 0;
};

// The .um records for the filter and the digit slots; a number outside the file is no
// record (the filter then rejects, the digit slots are empty). The mail records of a list
// name their user records in about their own order, so a walk through the list in record
// order (either way) reads the user records in blocks in its direction too.
class UserFile final : public UserRecordSource {
 public:
  UserFile(const RecordFile& file, bool forward, bool blocked) : reader_(file, forward, blocked) {}
  std::optional<Bytes> ReadUserRecord(std::int64_t recordNumber) override {
    const Bytes bytes = reader_.Read(recordNumber);
    if (bytes.empty()) return std::nullopt;
    return bytes;
  }

 private:
  RecordReader reader_;
};

// The user records of a walk in sorted order: the one read ahead with the mail record, or
// any other read from the file.
class PrefetchedUserFile final : public UserRecordSource {
 public:
  explicit PrefetchedUserFile(UserFile& file) : file_(file) {}
  void Take(const SortedPrefetch::Entry& entry) {
    number_ = entry.userNumber;
    bytes_ = entry.user;
  }
  std::optional<Bytes> ReadUserRecord(std::int64_t recordNumber) override {
    if (recordNumber == number_ && !bytes_.empty()) return bytes_;
    return file_.ReadUserRecord(recordNumber);
  }

 private:
  UserFile& file_;
  std::int64_t number_ = 0;
  Bytes bytes_;
};

// The .um record of a mail record, nullopt when it names none or the file lacks it.
std::optional<Bytes> UserRecordOf(const MailRecord& record, UserRecordSource& userRecords) {
  const auto number = StoredRecordNumber(record.userFieldsRecNo);
  if (!number) return std::nullopt;
  return userRecords.ReadUserRecord(*number);
}

// The restart position as the numeric template #,###,### prints it.
constexpr CounterFormat kRestartFormat{.grouped = true, .width = 9};

}  // namespace

void Walk(Session& session, const SelectionCriteria& criteria, const MergeOptions& options,
          const ListFiles& files, MergeWriter& writer) {
  Ui& ui = session.ui();
  ui.ClearScreen();
  ui.DrawBox(kWalkBox, session.context().screenAttribute);
  ui.PrintAt(5, kPromptColumn, kWalkTitle);
  ui.PrintAt(9, kPromptColumn, kWalkEscHint);
  ui.ShowCursor(false);
  ui.PrintAt(kRestartRow, kPromptColumn, kRestartCaption);

  const std::int64_t count = files.mail.RecordCount();
  const bool forward = !options.reverseOrder;
  const bool sorted = options.sortedOrder;
  const bool bulk = sorted && options.bulkMailOrder;
  // The criteria screen never gives a step below 1; one would never move the walk.
  const std::int64_t stride = std::max(criteria.samplingStep, 1);
  const std::int64_t step = forward ? stride : -stride;
  std::int64_t first = criteria.startRecord;
  if (!forward && first <= 1) first = count;
  const std::int64_t last = forward ? count : 1;

  const bool blocked = stride <= kBlockedStepLimit;
  RecordReader mailReader(files.mail, forward, blocked && !sorted);
  UserFile userRecords(files.user, forward, blocked && !sorted);
  const auto& userFields = session.context().userFields;
  const MergeFieldFormatter formatter(userFields, options.dateFormat.value_or('1'),
                                      options.genericSalutation);
  const bool wantsUserRecord = std::any_of(options.fieldSlots.begin(), options.fieldSlots.end(),
                                           [](char c) { return c >= '0' && c <= '9'; });
  const RecordFilter filter(criteria, userFields);
  // In sorted order the records (and their user records) are read ahead by other threads.
  std::optional<SortedPrefetch> prefetch;
  if (sorted) {
    prefetch.emplace(SortedPrefetch::Files{files.mail, files.sorted, files.user}, first, step, last,
                     wantsUserRecord || criteria.userFieldSelect);
  }
  PrefetchedUserFile prefetchedUsers(userRecords);
  UserRecordSource& users = sorted ? static_cast<UserRecordSource&>(prefetchedUsers)
                                   : static_cast<UserRecordSource&>(userRecords);
  SortedPrefetch::Entry entry;
  // The delimited form is written without a virtual call per value.
  DelimitedWriter* const delimited = dynamic_cast<DelimitedWriter*>(&writer);

  // The position goes into its cells directly, in the console colours (the cursor is
  // hidden), once per position.
  CounterLine restartLine(ui, kRestartRow, kRestartNumberColumn, kRestartFormat);
  std::int64_t written = 0;
  for (std::int64_t p = first; forward ? p <= last : p >= last; p += step) {
    // Esc is looked for before the line changes, so after Esc the line shows the last
    // position whose record was done: the start position of a later run.
    if (const std::optional<Key> key = ui.PollKey(); key && *key == kEsc) break;
    std::int64_t r = p;
    Bytes bytes;
    if (prefetch) {
      if (!prefetch->Next(entry)) break;
      r = entry.recordNumber;
      bytes = entry.mail;
      prefetchedUsers.Take(entry);
    } else {
      bytes = mailReader.Read(r);
    }
    restartLine.Show(p);
    // A .srt entry that names no record of the list is skipped: nothing outside the
    // file is read.
    if (bytes.empty()) continue;
    const MailRecord record = MailRecord::Decode(bytes.first<MailRecord::kSize>());
    if (bulk) {
      // In bulk mail order the deleted records come last: going forwards they end the
      // run, going backwards they are passed over. The filter is not asked.
      if (record.status == 'D' || record.status == 'n') {
        if (forward) break;
        continue;
      }
    } else if (!filter.Selected(record, users)) {
      continue;
    }
    const std::optional<Bytes> userRecord =
        wantsUserRecord ? UserRecordOf(record, users) : std::nullopt;
    if (delimited != nullptr) {
      formatter.WriteRecord(options.fieldSlots, record, r, userRecord, *delimited);
    } else {
      formatter.WriteRecord(options.fieldSlots, record, r, userRecord, writer);
    }
    if (++written >= criteria.recordLimit) break;
  }
}

std::string RestartPositionText(std::int64_t position) {
  return CounterText(kRestartFormat, position);
}

}  // namespace brightpost::formletter
