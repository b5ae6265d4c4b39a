#include "formletter/merge_walk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/format/mail_record.h"
#include "common/parallel/chunk_pipeline.h"
#include "common/parallel/processors.h"
#include "common/ui/counter_line.h"
#include "formletter/merge_chunks.h"
#include "formletter/merge_fields.h"
#include "formletter/selection_names.h"
#include "selection/record_filter.h"
#include "selection/user_fields.h"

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
// Positions per chunk of the work the threads share.
constexpr std::int64_t kChunkPositions = 512;
// Threads at most: a walk in file order gains nothing from more than four; one in sorted
// order reads each record on its own, from all over the list, and waits on the memory
// most of that time, so more threads keep more of those reads going at once.
constexpr int kMostThreads = 4;
constexpr int kMostSortedThreads = 8;

// Records of a file by number. With blocks on, a miss reads the block of records that
// lies ahead in the walk's direction (of up to `mostRecords` records), so a walk in file
// order costs one read per block; without, one record is read (and kept until another is
// asked for).
class RecordReader {
 public:
  RecordReader(const RecordFile& file, bool forward, bool blocked, std::int64_t mostRecords)
      : file_(file),
        count_(file.RecordCount()),
        forward_(forward),
        blockRecords_(blocked ? std::clamp<std::int64_t>(
                                    static_cast<std::int64_t>(kBlockBytes / file.recordLength()), 1,
                                    std::max<std::int64_t>(mostRecords, 1))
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
      got_ = 0;  // nothing is kept of a read that fails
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
  UserFile(const RecordFile& file, bool forward, bool blocked, std::int64_t mostRecords)
      : reader_(file, forward, blocked, mostRecords) {}
  std::optional<Bytes> ReadUserRecord(std::int64_t recordNumber) override {
    const Bytes bytes = reader_.Read(recordNumber);
    if (bytes.empty()) return std::nullopt;
    return bytes;
  }

 private:
  RecordReader reader_;
};

// The .um record of a mail record, nullopt when it names none or the file lacks it.
std::optional<Bytes> UserRecordOf(const MailRecord& record, UserRecordSource& userRecords) {
  const auto number = StoredRecordNumber(record.userFieldsRecNo);
  if (!number) return std::nullopt;
  return userRecords.ReadUserRecord(*number);
}

// The record number a .srt entry names, 0 for none.
std::int64_t SortedEntryRecord(Bytes entry) {
  if (entry.size() < kSortedEntrySize) return 0;
  MbfSingle value;
  std::memcpy(value.bytes.data(), entry.data(), value.bytes.size());
  return StoredRecordNumber(value).value_or(0);
}

// The restart position as the numeric template #,###,### prints it.
constexpr CounterFormat kRestartFormat{.grouped = true, .width = 9};

// Where the writer of a chunk's records puts them: the end of the chunk's bytes.
class ChunkSink final : public ByteSink {
 public:
  void Target(std::string& out) { out_ = &out; }
  void Write(std::string_view bytes) override { out_->append(bytes); }

 private:
  std::string* out_ = nullptr;
};

// The walk's positions in order and how each is read, selected and formatted.
struct WalkPlan {
  const SelectionCriteria& criteria;
  const MergeOptions& options;
  const ListFiles& files;
  const std::array<UserFieldDef, 10>& userFields;
  std::int64_t first;
  std::int64_t step;
  std::int64_t positions;  // first, first + step, ... : this many
  bool forward;
  bool sorted;
  bool bulk;
  bool blocked;
  bool wantsUserRecord;
};

// Reads, selects and formats chunks of positions: each thread has one, with readers of its
// own (in blocks of about a chunk's records, in the walk's direction) and its own formatter.
class ChunkFiller {
 public:
  explicit ChunkFiller(const WalkPlan& plan)
      : plan_(plan),
        mailReader_(plan.files.mail, plan.forward, plan.blocked && !plan.sorted, ChunkSpan()),
        sortedReader_(plan.files.sorted, plan.forward, plan.blocked, ChunkSpan()),
        users_(plan.files.user, plan.forward, plan.blocked && !plan.sorted, ChunkSpan()),
        filter_(plan.criteria, plan.userFields),
        formatter_(plan.userFields, plan.options.dateFormat.value_or('1'),
                   plan.options.genericSalutation),
        writer_(MakeMergeWriter(plan.options.outputType, sink_)),
        delimited_(dynamic_cast<DelimitedWriter*>(writer_.get())) {}

  void Fill(WalkChunk& chunk, std::int64_t index) {
    sink_.Target(chunk.out);
    const std::int64_t begin = index * kChunkPositions;
    const std::int64_t end = std::min(plan_.positions, begin + kChunkPositions);
    for (std::int64_t i = begin; i < end; ++i) {
      const std::int64_t p = plan_.first + i * plan_.step;
      try {
        if (!Position(chunk, p)) return;
      } catch (...) {
        chunk.AddFailure(p, std::current_exception());
        return;
      }
    }
  }

 private:
  // The records a chunk's positions span.
  std::int64_t ChunkSpan() const {
    return kChunkPositions * std::max<std::int64_t>(plan_.step < 0 ? -plan_.step : plan_.step, 1);
  }

  // Position p into the chunk; false when the walk ends there.
  bool Position(WalkChunk& chunk, std::int64_t p) {
    const std::int64_t r = plan_.sorted ? SortedEntryRecord(sortedReader_.Read(p)) : p;
    const Bytes bytes = mailReader_.Read(r);
    // A .srt entry that names no record of the list is passed over: nothing outside the
    // file is read.
    if (bytes.empty()) {
      chunk.Add(p, PositionOutcome::kPassed);
      return true;
    }
    const MailRecord record = MailRecord::Decode(bytes.first<MailRecord::kSize>());
    if (plan_.bulk) {
      // In bulk mail order the deleted records come last: going forwards they end the
      // run, going backwards they are passed over. The filter is not asked.
      if (record.status == 'D' || record.status == 'n') {
        chunk.Add(p, plan_.forward ? PositionOutcome::kStop : PositionOutcome::kPassed);
        return !plan_.forward;
      }
    } else if (!filter_.Selected(record, users_)) {
      chunk.Add(p, PositionOutcome::kPassed);
      return true;
    }
    const std::optional<Bytes> userRecord =
        plan_.wantsUserRecord ? UserRecordOf(record, users_) : std::nullopt;
    if (delimited_ != nullptr) {
      formatter_.WriteRecord(plan_.options.fieldSlots, record, r, userRecord, *delimited_);
    } else {
      formatter_.WriteRecord(plan_.options.fieldSlots, record, r, userRecord, *writer_);
    }
    chunk.AddWritten(p);
    return true;
  }

  const WalkPlan& plan_;
  RecordReader mailReader_;
  RecordReader sortedReader_;
  UserFile users_;
  RecordFilter filter_;
  MergeFieldFormatter formatter_;
  ChunkSink sink_;
  std::unique_ptr<MergeWriter> writer_;
  DelimitedWriter* delimited_;  // writer_ when it is of the delimited form
};

}  // namespace

void Walk(Session& session, const SelectionCriteria& criteria, const MergeOptions& options,
          const ListFiles& files, ByteSink& output) {
  Ui& ui = session.ui();
  ui.ClearScreen();
  ui.DrawBox(kWalkBox, session.context().screenAttribute);
  ui.PrintAt(5, kPromptColumn, kWalkTitle);
  ui.PrintAt(9, kPromptColumn, kWalkEscHint);
  ui.ShowCursor(false);
  ui.PrintAt(kRestartRow, kPromptColumn, kRestartCaption);

  const std::int64_t count = files.mail.RecordCount();
  const bool forward = !options.reverseOrder;
  // The criteria screen never gives a step below 1; one would never move the walk.
  const std::int64_t stride = std::max(criteria.samplingStep, 1);
  std::int64_t first = criteria.startRecord;
  if (!forward && first <= 1) first = count;
  const std::int64_t last = forward ? count : 1;
  const std::int64_t span = forward ? last - first : first - last;
  const WalkPlan plan{
      .criteria = criteria,
      .options = options,
      .files = files,
      .userFields = session.context().userFields,
      .first = first,
      .step = forward ? stride : -stride,
      .positions = span >= 0 ? span / stride + 1 : 0,
      .forward = forward,
      .sorted = options.sortedOrder,
      .bulk = options.sortedOrder && options.bulkMailOrder,
      .blocked = stride <= kBlockedStepLimit,
      .wantsUserRecord = std::any_of(options.fieldSlots.begin(), options.fieldSlots.end(),
                                     [](char c) { return c >= '0' && c <= '9'; })};

  // Threads read, select and format chunks of positions ahead of this one, which goes
  // through them in order (on one processor it fills each chunk itself).
  const int workers = parallel::WorkersFor(plan.sorted ? kMostSortedThreads : kMostThreads);
  parallel::ChunkPipeline<WalkChunk> pipeline(
      (plan.positions + kChunkPositions - 1) / kChunkPositions, workers,
      [&plan]() -> parallel::ChunkPipeline<WalkChunk>::Fill {
        auto filler = std::make_shared<ChunkFiller>(plan);
        return [filler](WalkChunk& chunk, std::int64_t index) {
          chunk.Clear();
          filler->Fill(chunk, index);
        };
      });

  // The position goes into its cells directly, in the console colours (the cursor is
  // hidden), once per position.
  CounterLine restartLine(ui, kRestartRow, kRestartNumberColumn, kRestartFormat);
  std::int64_t written = 0;
  // The positions of a chunk one by one, as if each were read, selected and written there
  // and then; false once the walk ends. The chunk's records up to where it ends go to the
  // output in one write: whole records only, and all of those the restart line passed,
  // whatever ends the walk (Esc, the limit, a failure, or Ctrl-C thrown by the key poll).
  const auto take = [&](const WalkChunk& chunk, const std::exception_ptr& lost) {
    std::size_t done = 0;  // written positions gone through
    bool goOn = true;
    std::exception_ptr failure;
    try {
      for (const WalkChunk::Position& at : chunk.positions) {
        // Esc is looked for before the line changes, so after Esc the line shows the last
        // position whose record was done: the start position of a later run.
        if (const std::optional<Key> key = ui.PollKey(); key && *key == kEsc) {
          goOn = false;
          break;
        }
        if (at.outcome == PositionOutcome::kFailed) {
          failure = chunk.error;
          break;
        }
        restartLine.Show(at.position);
        if (at.outcome == PositionOutcome::kStop) {
          goOn = false;
          break;
        }
        if (at.outcome == PositionOutcome::kWritten) {
          ++done;
          if (++written >= criteria.recordLimit) {
            goOn = false;
            break;
          }
        }
      }
    } catch (...) {
      output.Write(std::string_view(chunk.out).substr(0, chunk.BytesOf(done)));
      throw;
    }
    if (done > 0) output.Write(std::string_view(chunk.out).substr(0, chunk.BytesOf(done)));
    if (goOn && !failure) failure = lost;  // what escaped the chunk's filler, after its positions
    if (failure) std::rethrow_exception(failure);
    return goOn;
  };
  while (const WalkChunk* chunk = pipeline.Next()) {
    if (!take(*chunk, pipeline.failure())) break;
  }
}

std::string RestartPositionText(std::int64_t position) {
  return CounterText(kRestartFormat, position);
}

}  // namespace brightpost::formletter
