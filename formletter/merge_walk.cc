#include "formletter/merge_walk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/files/record_cache.h"
#include "common/format/mail_record.h"
#include "common/parallel/chunk_pipeline.h"
#include "common/parallel/processors.h"
#include "common/ui/counter_line.h"
#include "formletter/merge_chunks.h"
#include "formletter/merge_fields.h"
#include "formletter/selection_names.h"
#include "selection/record_filter.h"
#include "selection/user_fields.h"
#include "selection/walk_positions.h"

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
// Positions per chunk of the work the threads share. A walk in sorted order reads the
// records of a chunk in record-number order, the list's pages in turn rather than all over
// it, which costs the kernel less the more records a chunk has: larger chunks there, the
// largest on one processor, where one chunk is in hand at a time (memory stays within
// about 10 MB either way).
constexpr std::int64_t kChunkPositions = 1024;
constexpr std::int64_t kSortedChunkPositions = 2048;
constexpr std::int64_t kSortedChunkPositionsAlone = 8192;
// Threads at most: a fourth buys little time and costs CPU (measured on a million records:
// three workers take about 1.25 times the CPU of the walk alone, four about 1.4 times).
constexpr int kMostThreads = 3;
// In sorted order (nearby records joined into one read) four workers take about the CPU of
// two and half their time (a million records: 0.36 s against 0.67 s, CPU 1.43 s against
// 1.38 s, peak 13.5 MiB); eight cost a quarter more CPU and pass the 16 MiB peak.
constexpr int kMostSortedThreads = 4;

// The .um records for the filter and the digit slots; a number outside the file is no
// record (the filter then rejects, the digit slots are empty). The mail records of a list
// name their user records in about their own order, so a walk through the list in record
// order (either way) reads the user records in blocks in its direction too.
class UserFile final : public UserRecordSource {
 public:
  UserFile(const RecordFile& file, RecordCache::Direction direction, std::int64_t blockRecords)
      : cache_(file, blockRecords, direction) {}
  std::optional<Bytes> ReadUserRecord(std::int64_t recordNumber) override {
    const Bytes bytes = cache_.Get(recordNumber);
    if (bytes.empty()) return std::nullopt;
    return bytes;
  }

 private:
  RecordCache cache_;
};

// The records of a file that a chunk in sorted order asks for, read before the chunk's
// positions go through them: each record once, in record-number order, a run of
// consecutive records in one read. A read that fails is kept for its records and thrown
// when one of them is asked for, at its position in the walk.
class GatheredRecords {
 public:
  explicit GatheredRecords(const RecordFile& file)
      : file_(file),
        count_(file.RecordCount()),
        length_(file.recordLength()),
        mostSpan_(std::max<std::int64_t>(kMostSpanBytes / RecordBytes(length_), 1)),
        mostGap_(1 + kMostGapBytes / RecordBytes(length_)),
        scratch_(static_cast<std::size_t>(mostSpan_) * length_) {}

  // Reads the records `wanted` names, wanted[i] being asked for as the i-th (numbers
  // outside the file are left out).
  void Gather(const std::vector<std::int64_t>& wanted) {
    order_.clear();
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      if (wanted[i] >= 1 && wanted[i] <= count_) order_.emplace_back(wanted[i], i);
    }
    std::sort(order_.begin(), order_.end());
    slotOf_.assign(wanted.size(), kNone);
    numbers_.clear();
    for (const auto& [number, asked] : order_) {
      if (numbers_.empty() || numbers_.back() != number) numbers_.push_back(number);
      slotOf_[asked] = numbers_.size() - 1;
    }
    bytes_.resize(numbers_.size() * length_);
    present_.assign(numbers_.size(), 0);
    failures_.clear();
    for (std::size_t i = 0; i < numbers_.size();) {
      // A run of records close together in one read: the few between them cost less to
      // copy than a system call of their own.
      std::size_t end = i + 1;
      while (end < numbers_.size() && numbers_[end] - numbers_[end - 1] <= mostGap_ &&
             numbers_[end] - numbers_[i] < mostSpan_) {
        ++end;
      }
      const std::int64_t span = numbers_[end - 1] - numbers_[i] + 1;
      const bool whole = span == static_cast<std::int64_t>(end - i);  // no gap: read in place
      try {
        const std::span<std::uint8_t> into =
            whole
                ? std::span<std::uint8_t>(bytes_).subspan(i * length_, (end - i) * length_)
                : std::span<std::uint8_t>(scratch_).first(static_cast<std::size_t>(span) * length_);
        const std::int64_t got = file_.ReadBlock(numbers_[i], span, into);
        for (std::size_t k = i; k < end; ++k) {
          const std::int64_t at = numbers_[k] - numbers_[i];
          if (at >= got) break;
          if (!whole) {
            std::memcpy(bytes_.data() + k * length_,
                        scratch_.data() + static_cast<std::size_t>(at) * length_, length_);
          }
          present_[k] = 1;
        }
      } catch (...) {
        if (whole) {
          failures_.emplace_back(i, end, std::current_exception());
        } else {
          // The failure may be of a record no one asked for: each wanted one on its own.
          for (std::size_t k = i; k < end; ++k) ReadRun(k, k + 1);
        }
      }
      i = end;
    }
  }

  // Slots from..to-1, records in a row, read in place.
  void ReadRun(std::size_t from, std::size_t to) {
    const auto run = static_cast<std::int64_t>(to - from);
    try {
      const std::int64_t got = file_.ReadBlock(
          numbers_[from], run,
          std::span<std::uint8_t>(bytes_).subspan(from * length_, (to - from) * length_));
      std::fill_n(present_.begin() + static_cast<std::ptrdiff_t>(from),
                  std::clamp<std::int64_t>(got, 0, run), 1);
    } catch (...) {
      failures_.emplace_back(from, to, std::current_exception());
    }
  }

  // The record asked for as the i-th: its bytes, or an empty span when it is no record
  // of the file. Throws the failure of its read.
  Bytes At(std::size_t i) const { return i < slotOf_.size() ? Slot(slotOf_[i]) : Bytes(); }
  // Record n, as At.
  Bytes Get(std::int64_t n) const {
    const auto at = std::lower_bound(numbers_.begin(), numbers_.end(), n);
    if (at == numbers_.end() || *at != n) return {};
    return Slot(static_cast<std::size_t>(at - numbers_.begin()));
  }
  // Whether the i-th asked for is record n.
  bool Holds(std::size_t i, std::int64_t n) const {
    return i < slotOf_.size() && slotOf_[i] != kNone && numbers_[slotOf_[i]] == n;
  }

 private:
  // A read spans at most kMostSpanBytes, the records it skips at most kMostGapBytes
  // between two it wants (copying that much costs about what a system call does).
  static constexpr std::int64_t kMostSpanBytes = 64 * 1024;
  static constexpr std::int64_t kMostGapBytes = 2048;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static std::int64_t RecordBytes(std::size_t length) {
    return std::max<std::int64_t>(static_cast<std::int64_t>(length), 1);
  }

  Bytes Slot(std::size_t slot) const {
    if (slot == kNone) return {};
    if (present_[slot] == 0) {
      for (const auto& [from, to, error] : failures_) {
        if (slot >= from && slot < to) std::rethrow_exception(error);
      }
      return {};  // the file ended early
    }
    return Bytes(bytes_).subspan(slot * length_, length_);
  }

  const RecordFile& file_;
  std::int64_t count_;
  std::size_t length_;
  std::vector<std::pair<std::int64_t, std::size_t>> order_;  // (record, asked as) by record
  std::vector<std::size_t> slotOf_;                          // per asked: its slot
  std::vector<std::int64_t> numbers_;                        // per slot, ascending
  std::vector<std::uint8_t> bytes_;                          // slot i at i * length_
  std::vector<std::uint8_t> present_;                        // per slot: read
  std::int64_t mostSpan_;                                    // records in one read
  std::int64_t mostGap_;                                     // from one wanted to the next
  std::vector<std::uint8_t> scratch_;                        // a read with gaps
  std::vector<std::tuple<std::size_t, std::size_t, std::exception_ptr>> failures_;
};

// The gathered user records as the filter and the digit slots ask for them: those of the
// position at hand directly, any other by its number.
class GatheredUserFile final : public UserRecordSource {
 public:
  explicit GatheredUserFile(const GatheredRecords& records) : records_(records) {}
  void AtPosition(std::size_t offset) { offset_ = offset; }
  std::optional<Bytes> ReadUserRecord(std::int64_t recordNumber) override {
    const Bytes bytes =
        records_.Holds(offset_, recordNumber) ? records_.At(offset_) : records_.Get(recordNumber);
    if (bytes.empty()) return std::nullopt;
    return bytes;
  }

 private:
  const GatheredRecords& records_;
  std::size_t offset_ = 0;
};

// The .um record of a mail record, nullopt when it names none or the file lacks it.
std::optional<Bytes> UserRecordOf(const MailRecord& record, UserRecordSource& userRecords) {
  const auto number = StoredRecordNumber(record.userFieldsRecNo);
  if (!number) return std::nullopt;
  return userRecords.ReadUserRecord(*number);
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
  selection::WalkPositions walk;
  std::int64_t chunkPositions;
  bool sorted;
  bool bulk;
  bool blocked;
  bool wantsUserRecord;  // a digit slot writes a user field
  bool filterReadsUser;  // the filter looks at user fields
};

// Reads, selects and formats chunks of positions: each thread has one, with readers of its
// own (in blocks of about a chunk's records, in the walk's direction) and its own formatter.
class ChunkFiller {
 public:
  explicit ChunkFiller(const WalkPlan& plan)
      : plan_(plan),
        mailCache_(plan.files.mail, BlockRecords(plan.files.mail, plan.blocked && !plan.sorted),
                   Direction()),
        sortedCache_(plan.files.sorted, BlockRecords(plan.files.sorted, plan.blocked), Direction()),
        users_(plan.files.user, Direction(),
               BlockRecords(plan.files.user, plan.blocked && !plan.sorted)),
        gatheredMail_(plan.files.mail),
        gatheredUsers_(plan.files.user),
        gatheredUserFile_(gatheredUsers_),
        filter_(plan.criteria, plan.userFields),
        formatter_(plan.userFields, plan.options.dateFormat.value_or('1'),
                   plan.options.genericSalutation),
        writer_(MakeMergeWriter(plan.options.outputType, sink_)),
        delimited_(dynamic_cast<DelimitedWriter*>(writer_.get())) {}

  void Fill(WalkChunk& chunk, std::int64_t index) {
    sink_.Target(chunk.out);
    const std::int64_t begin = index * plan_.chunkPositions;
    const std::int64_t end = std::min(plan_.walk.count, begin + plan_.chunkPositions);
    if (plan_.sorted) Gather(begin, end);
    for (std::int64_t i = begin; i < end; ++i) {
      const std::int64_t p = plan_.walk.At(i);
      try {
        if (!Position(chunk, p, i - begin)) return;
      } catch (...) {
        chunk.AddFailure(p, std::current_exception());
        return;
      }
    }
  }

 private:
  RecordCache::Direction Direction() const {
    return plan_.walk.forward() ? RecordCache::Direction::kForward
                                : RecordCache::Direction::kBackward;
  }
  // Records per read: blocks of about a chunk's span of records, or one.
  std::int64_t BlockRecords(const RecordFile& file, bool blocked) const {
    if (!blocked) return 1;
    const std::int64_t stride = plan_.walk.step < 0 ? -plan_.walk.step : plan_.walk.step;
    return RecordCache::RecordsIn(file, kBlockBytes,
                                  plan_.chunkPositions * std::max<std::int64_t>(stride, 1));
  }

  // The records of positions begin..end-1 in sorted order, and their user records when
  // anything looks at them, read in record-number order.
  void Gather(std::int64_t begin, std::int64_t end) {
    records_.clear();
    for (std::int64_t i = begin; i < end; ++i) {
      // A .srt entry that cannot be read makes no record here: the position's own read
      // below meets the failure again, at its place in the walk.
      std::int64_t r = 0;
      try {
        r = selection::SortedEntryRecord(sortedCache_.Get(plan_.walk.At(i)));
      } catch (const FileError&) {
        r = -1;
      }
      records_.push_back(r);
    }
    gatheredMail_.Gather(records_);
    if (!plan_.wantsUserRecord && !plan_.filterReadsUser) return;
    usersOf_.assign(records_.size(), 0);
    for (std::size_t i = 0; i < records_.size(); ++i) {
      try {
        const Bytes bytes = gatheredMail_.At(i);
        if (bytes.empty()) continue;
        MbfSingle stored;
        std::memcpy(stored.bytes.data(), bytes.data() + MailRecord::kUserFieldsRecNoAt,
                    stored.bytes.size());
        usersOf_[i] = StoredRecordNumber(stored).value_or(0);
      } catch (const FileError&) {
        // met again at the position's turn
      }
    }
    gatheredUsers_.Gather(usersOf_);
  }

  // Position p (the chunk's `offset`-th) into the chunk; false when the walk ends there.
  bool Position(WalkChunk& chunk, std::int64_t p, std::int64_t offset) {
    Bytes bytes;
    std::int64_t r = p;
    if (plan_.sorted) {
      r = records_[static_cast<std::size_t>(offset)];
      if (r < 0) r = selection::SortedEntryRecord(sortedCache_.Get(p));  // throws its failure
      bytes = gatheredMail_.At(static_cast<std::size_t>(offset));
      gatheredUserFile_.AtPosition(static_cast<std::size_t>(offset));
    } else {
      bytes = mailCache_.Get(r);
    }
    // A .srt entry that names no record of the list is passed over: nothing outside the
    // file is read.
    if (bytes.empty()) {
      chunk.Add(p, PositionOutcome::kPassed);
      return true;
    }
    UserRecordSource& users = plan_.sorted ? static_cast<UserRecordSource&>(gatheredUserFile_)
                                           : static_cast<UserRecordSource&>(users_);
    const MailRecord record = MailRecord::Decode(bytes.first<MailRecord::kSize>());
    if (plan_.bulk) {
      // In bulk mail order the deleted records come last: going forwards they end the
      // run, going backwards they are passed over. The filter is not asked.
      switch (selection::BulkMailStep(record.status, plan_.walk.forward())) {
        case selection::BulkStep::kStop:
          chunk.Add(p, PositionOutcome::kStop);
          return false;
        case selection::BulkStep::kPass:
          chunk.Add(p, PositionOutcome::kPassed);
          return true;
        case selection::BulkStep::kTake:
          break;
      }
    } else if (!filter_.Selected(record, users)) {
      chunk.Add(p, PositionOutcome::kPassed);
      return true;
    }
    const std::optional<Bytes> userRecord =
        plan_.wantsUserRecord ? UserRecordOf(record, users) : std::nullopt;
    if (delimited_ != nullptr) {
      formatter_.WriteRecord(plan_.options.fieldSlots, record, r, userRecord, *delimited_);
    } else {
      formatter_.WriteRecord(plan_.options.fieldSlots, record, r, userRecord, *writer_);
    }
    chunk.AddWritten(p);
    return true;
  }

  const WalkPlan& plan_;
  RecordCache mailCache_;
  RecordCache sortedCache_;
  UserFile users_;
  GatheredRecords gatheredMail_;
  GatheredRecords gatheredUsers_;
  GatheredUserFile gatheredUserFile_;
  std::vector<std::int64_t> records_;  // the record of each position of a sorted chunk
  std::vector<std::int64_t> usersOf_;  // and its user record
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

  const selection::WalkPositions walk = selection::PlanWalk(
      criteria.startRecord, criteria.samplingStep, options.reverseOrder, files.mail.RecordCount());
  // Threads read, select and format chunks of positions ahead of this one, which goes
  // through them in order (on one processor it fills each chunk itself).
  const bool sorted = options.sortedOrder;
  const int workers = parallel::WorkersFor(sorted ? kMostSortedThreads : kMostThreads);
  const WalkPlan plan{
      .criteria = criteria,
      .options = options,
      .files = files,
      .userFields = session.context().userFields,
      .walk = walk,
      .chunkPositions = !sorted        ? kChunkPositions
                        : workers == 0 ? kSortedChunkPositionsAlone
                                       : kSortedChunkPositions,
      .sorted = sorted,
      .bulk = sorted && options.bulkMailOrder,
      .blocked = walk.step <= kBlockedStepLimit && walk.step >= -kBlockedStepLimit,
      .wantsUserRecord = std::any_of(options.fieldSlots.begin(), options.fieldSlots.end(),
                                     [](char c) { return c >= '0' && c <= '9'; }),
      .filterReadsUser = criteria.userFieldSelect};
  // Sorted chunks are large: one ahead per worker keeps the memory within bounds.
  parallel::ChunkPipeline<WalkChunk> pipeline(
      (walk.count + plan.chunkPositions - 1) / plan.chunkPositions, workers,
      [&plan]() -> parallel::ChunkPipeline<WalkChunk>::Fill {
        auto filler = std::make_shared<ChunkFiller>(plan);
        return [filler](WalkChunk& chunk, std::int64_t index) {
          chunk.Clear();
          filler->Fill(chunk, index);
        };
      },
      sorted ? 1 : 2);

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
