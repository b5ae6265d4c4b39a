#include "formletter/merge_walk.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/files/record_cache.h"
#include "common/files/record_map.h"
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
// Positions per chunk of the work the threads share in record order (about 1.2 ms of work
// with every field). Each chunk costs a few hand-offs between the threads, and a worker's
// wait for its turn to write, about 70-100 us of CPU on this machine whatever the chunk's
// size: a million records in chunks of 2048 took 1.25-1.45 times the CPU of the walk alone
// (every field, the text fields only, a select code), in chunks of 8192 1.1-1.17 times, and
// less time. A worker's chunk of every field (about 1.9 MB) is written from its own buffer.
constexpr std::int64_t kChunkPositions = 8192;
// The bytes a filler's buffer has room for per position of a chunk from the start (every
// field of a record makes about 230).
constexpr std::size_t kReservedRecordBytes = 256;
// Threads at most: each costs CPU for what it hands to this one. With each worker writing
// the chunks it made, two workers took a million records, every field, in 0.13 s against
// 0.22 s alone for 1.13 times the CPU (three, in chunks of 2048, 1.5 times for no less
// time; before the workers wrote, two took 1.5-1.65 times).
constexpr int kMostThreads = 2;
// In sorted order on workers (a list too large for the mapping) each chunk also holds the
// records its worker reads for it: chunks of 2048 keep four workers within 16 MiB.
constexpr std::int64_t kSparseChunkPositions = 2048;
// A walk in sorted order reads the records of a batch of positions in record-number order,
// copying them out of the list's pages in one pass through the file: a pass costs the
// kernel about the same whatever the batch (mapping the pages and giving them back), so
// the larger the batch the less it costs per record (a million records in random order,
// on a quiet machine: about 0.6 s in batches of 8192, 0.37 s in batches of 16384, 0.23 s
// in batches of 32768), within the memory a batch's records take (4 MB at 240 bytes a
// record: with the pages the copies hold, the walk of ten million stays within 16 MiB).
// The batch's chunks are then made from those records.
constexpr std::int64_t kSortedBatchPositions = 16384;
constexpr std::int64_t kSortedChunkPositions = 1024;
// No threads in sorted order where the batches are copied out of the mapping. While
// threads of the process run on other processors, each range of pages given back costs
// them all an interrupt to flush their address caches (on this virtual machine two fifths
// of the CPU with four threads reading parts of a batch at once); reading a batch alone
// and sharing only the making of its chunks, two workers took 1.2 times the CPU for a
// sixth less time and passed 16 MiB. In a list too large for the mapping (records read
// one by one) up to four workers each read and make chunks of kSparseChunkPositions positions
// of their own: reads cost little more on four threads than on one (ten million records:
// 4.3 s against 13.9 s, CPU 1.28 times, against the walk alone in batches).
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

// The records of a file that a batch of positions in sorted order asks for, read before
// the batch's positions go through them, in record-number order, each into the place of
// the position that asks for it (the positions then find their records in turn): copied
// out of the file's mapping, or, for a file that has none (or was cut under the walk), in
// reads of runs of records close together. A read that fails is kept for its records and
// thrown when one of them is asked for, at its position in the walk.
class BatchRecords {
 public:
  // `mapped`: whether records close together may be copied out of a mapping of the file.
  BatchRecords(const RecordFile& file, bool mapped)
      : file_(file),
        count_(file.RecordCount()),
        length_(file.recordLength()),
        mostSpan_(std::max<std::int64_t>(kMostSpanBytes / RecordBytes(length_), 1)),
        mostGap_(1 + kMostGapBytes / RecordBytes(length_)) {
    if (mapped) map_.emplace(file);
  }

  // Whether the records of a batch in random order would be too far apart in the file
  // for the mapping (see Dense): the records of large lists.
  static bool Sparse(const RecordFile& file) {
    return static_cast<std::uint64_t>(file.RecordCount()) * file.recordLength() >
           static_cast<std::uint64_t>(kSortedBatchPositions) * kMostMappedSpacing;
  }

  // Reads the records `wanted` names, wanted[i] being asked for as the i-th (numbers
  // outside the file are left out).
  void Read(const std::vector<std::int64_t>& wanted) {
    entries_.clear();
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      const std::int64_t n = wanted[i];
      if (n < 1 || n > count_) continue;
      entries_.push_back(static_cast<std::uint64_t>(n) << kAskedBits | i);
    }
    bytes_.resize(wanted.size() * length_);
    state_.assign(wanted.size(), kNoRecord);
    failures_.clear();
    SortByRecord();
    if (map_ && map_->mapped() && Dense() && map_->Copy(entries_, kAskedBits, bytes_)) {
      for (const std::uint64_t entry : entries_) state_[entry & kAskedMask] = kRead;
      return;
    }
    ReadRuns();
  }

  // The record asked for as the i-th: its bytes, or an empty span when it is no record
  // of the file. Throws the failure of its read.
  Bytes At(std::size_t i) const {
    if (i >= state_.size()) return {};
    switch (state_[i]) {
      case kRead:
        return Bytes(bytes_).subspan(i * length_, length_);
      case kFailed:
        for (const auto& [asked, error] : failures_) {
          if (asked == i) std::rethrow_exception(error);
        }
        return {};
      default:
        return {};  // no record, or the file ended early
    }
  }
  // Record n, as At.
  Bytes Get(std::int64_t n) const {
    if (n < 1 || n > count_) return {};
    const auto at = std::lower_bound(entries_.begin(), entries_.end(),
                                     static_cast<std::uint64_t>(n) << kAskedBits);
    if (at == entries_.end() || (*at >> kAskedBits) != static_cast<std::uint64_t>(n)) return {};
    return At(*at & kAskedMask);
  }

 private:
  // A read spans at most kMostSpanBytes, the records it skips at most kMostGapBytes
  // between two it wants (copying that much costs about what a system call does).
  static constexpr std::int64_t kMostSpanBytes = 64 * 1024;
  static constexpr std::int64_t kMostGapBytes = 2048;
  // An entry of a part: the record number above the bits of the place it is asked at.
  static constexpr int kAskedBits = 24;
  static constexpr std::uint64_t kAskedMask = (std::uint64_t{1} << kAskedBits) - 1;
  static constexpr int kDigitBits = 12;  // of a pass of the sort: 4096 buckets
  static constexpr std::uint64_t kMostMappedSpacing = 24 * 1024;
  static_assert(kSortedBatchPositions <= static_cast<std::int64_t>(kAskedMask));
  // What became of the record asked for at a place.
  static constexpr std::uint8_t kNoRecord = 0;  // none asked, or the file ended early
  static constexpr std::uint8_t kRead = 1;
  static constexpr std::uint8_t kFailed = 2;

  static std::int64_t RecordBytes(std::size_t length) {
    return std::max<std::int64_t>(static_cast<std::int64_t>(length), 1);
  }
  // Whether the records wanted lie close enough together to be copied out of the mapping:
  // the pages the copy maps and gives back cost about what a read does when a wanted
  // record comes every 30 KB or so (measured: a million records of 240 bytes, in batches
  // of 8192); sparser, as in a list of ten million, each record costs a page fault and
  // the mapping of pages around it (there 4 us a record against 0.7 us with reads).
  bool Dense() const {
    if (entries_.empty()) return false;
    const auto span =
        static_cast<std::uint64_t>(NumberOf(entries_.back()) - NumberOf(entries_.front()) + 1) *
        length_;
    return span <= entries_.size() * kMostMappedSpacing;
  }

  // Sorts entries_ by record number (least significant digit first, each pass stable: the
  // places asked at stay in order among equal numbers, so the entries ascend whole), a few
  // passes over the entries instead of a comparison sort's many.
  void SortByRecord() {
    const int bits = std::bit_width(static_cast<std::uint64_t>(count_));
    const int passes = std::max(1, (bits + kDigitBits - 1) / kDigitBits);
    const int digitBits = (bits + passes - 1) / passes;
    const std::size_t buckets = std::size_t{1} << digitBits;
    sorted_.resize(entries_.size());
    counts_.resize(buckets + 1);
    for (int pass = 0; pass < passes; ++pass) {
      const int shift = kAskedBits + pass * digitBits;
      std::fill(counts_.begin(), counts_.end(), 0);
      for (const std::uint64_t entry : entries_) ++counts_[((entry >> shift) & (buckets - 1)) + 1];
      for (std::size_t b = 1; b <= buckets; ++b) counts_[b] += counts_[b - 1];
      for (const std::uint64_t entry : entries_) {
        sorted_[counts_[(entry >> shift) & (buckets - 1)]++] = entry;
      }
      entries_.swap(sorted_);
    }
  }

  static std::int64_t NumberOf(std::uint64_t entry) {
    return static_cast<std::int64_t>(entry >> kAskedBits);
  }

  // The records read with pread: a run of records close together in one read, the few
  // between them costing less to copy than a system call of their own.
  void ReadRuns() {
    const std::vector<std::uint64_t>& entries = entries_;
    std::vector<std::uint8_t>& scratch = scratch_;
    scratch.resize(static_cast<std::size_t>(mostSpan_) * length_);
    for (std::size_t i = 0; i < entries.size();) {
      std::size_t end = i + 1;
      while (end < entries.size() &&
             NumberOf(entries[end]) - NumberOf(entries[end - 1]) <= mostGap_ &&
             NumberOf(entries[end]) - NumberOf(entries[i]) < mostSpan_) {
        ++end;
      }
      const std::int64_t first = NumberOf(entries[i]);
      const std::int64_t span = NumberOf(entries[end - 1]) - first + 1;
      try {
        const std::int64_t got = file_.ReadBlock(
            first, span,
            std::span<std::uint8_t>(scratch).first(static_cast<std::size_t>(span) * length_));
        for (std::size_t e = i; e < end; ++e) Place(entries[e], first, got, scratch);
      } catch (...) {
        if (end == i + 1 || span == static_cast<std::int64_t>(end - i)) {
          for (std::size_t e = i; e < end; ++e) Fail(entries[e], std::current_exception());
        } else {
          // The failure may be of a record no one asked for: each wanted one on its own.
          for (std::size_t e = i; e < end; ++e) ReadOne(entries[e], scratch);
        }
      }
      i = end;
    }
  }

  void ReadOne(std::uint64_t entry, std::vector<std::uint8_t>& scratch) {
    try {
      const std::int64_t got =
          file_.ReadBlock(NumberOf(entry), 1, std::span<std::uint8_t>(scratch).first(length_));
      Place(entry, NumberOf(entry), got, scratch);
    } catch (...) {
      Fail(entry, std::current_exception());
    }
  }

  // The entry's record from a read of `got` records from record `first` into `from`.
  void Place(std::uint64_t entry, std::int64_t first, std::int64_t got,
             const std::vector<std::uint8_t>& from) {
    const std::int64_t at = NumberOf(entry) - first;
    if (at >= got) return;  // the file ended early
    const std::size_t asked = entry & kAskedMask;
    std::memcpy(bytes_.data() + asked * length_,
                from.data() + static_cast<std::size_t>(at) * length_, length_);
    state_[asked] = kRead;
  }

  void Fail(std::uint64_t entry, std::exception_ptr error) {
    const std::size_t asked = entry & kAskedMask;
    state_[asked] = kFailed;
    failures_.emplace_back(asked, std::move(error));
  }

  const RecordFile& file_;
  std::optional<RecordMap> map_;
  std::int64_t count_;
  std::size_t length_;
  std::int64_t mostSpan_;               // records in one read
  std::int64_t mostGap_;                // from one wanted to the next
  std::vector<std::uint64_t> entries_;  // (record, asked at), ascending
  std::vector<std::uint64_t> sorted_;   // the sort's other half
  std::vector<std::uint32_t> counts_;   // per bucket of a pass of the sort
  std::vector<std::uint8_t> bytes_;     // the record asked at i at i * length_
  std::vector<std::uint8_t> state_;     // per place asked at
  std::vector<std::pair<std::size_t, std::exception_ptr>> failures_;
  std::vector<std::uint8_t> scratch_;  // a read
};

// The gathered user records as the filter and the digit slots ask for them: those of the
// position at hand directly, any other by its number.
class GatheredUserFile final : public UserRecordSource {
 public:
  explicit GatheredUserFile(const BatchRecords& records) : records_(records) {}
  // The position at `offset` of the batch, whose mail record names user record `own`.
  void AtPosition(std::size_t offset, std::int64_t own) {
    offset_ = offset;
    own_ = own;
  }
  std::optional<Bytes> ReadUserRecord(std::int64_t recordNumber) override {
    const Bytes bytes = recordNumber == own_ ? records_.At(offset_) : records_.Get(recordNumber);
    if (bytes.empty()) return std::nullopt;
    return bytes;
  }

 private:
  const BatchRecords& records_;
  std::size_t offset_ = 0;
  std::int64_t own_ = 0;
};

// A batch of positions of a walk in sorted order: the records their .srt entries name,
// and those records and their user records read in record-number order. Filled before
// its chunks are made, then only read by their filler.
struct SortedBatch {
  SortedBatch(const ListFiles& files, bool mapped)
      : mail(files.mail, mapped), users(files.user, mapped) {}

  std::int64_t begin = 0;             // the batch's first walk index
  std::int64_t end = 0;               // and one past its last
  std::vector<std::int64_t> records;  // per index from begin: its record (-1: entry unread)
  std::vector<std::int64_t> usersOf;  // and its user record
  BatchRecords mail;
  BatchRecords users;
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
// In sorted order a chunk is one of the batch at hand, whose records are read already.
class ChunkFiller {
 public:
  explicit ChunkFiller(const WalkPlan& plan)
      : plan_(plan),
        mailCache_(plan.files.mail, BlockRecords(plan.files.mail, plan.blocked && !plan.sorted),
                   Direction()),
        sortedCache_(plan.files.sorted, BlockRecords(plan.files.sorted, plan.blocked), Direction()),
        users_(plan.files.user, Direction(),
               BlockRecords(plan.files.user, plan.blocked && !plan.sorted)),
        filter_(plan.criteria, plan.userFields),
        formatter_(plan.userFields, plan.options.dateFormat.value_or('1'),
                   plan.options.genericSalutation),
        writer_(MakeMergeWriter(plan.options.outputType, sink_)),
        delimited_(dynamic_cast<DelimitedWriter*>(writer_.get())) {
    // In record order, room for a chunk of records of up to kReservedRecordBytes each,
    // taken at once (its pages are touched only as they are written): grown by doubling,
    // the buffer left the smaller ones it outgrew in the heap, 3.5 MB more for a chunk of
    // every field. (In sorted order the chunks are smaller, and on workers their own.)
    if (!plan.sorted) {
      bytes_.reserve(static_cast<std::size_t>(plan.chunkPositions) * kReservedRecordBytes);
      ends_.reserve(static_cast<std::size_t>(plan.chunkPositions));
    }
  }

  // Empties `chunk` for a fill, its records to go into this filler's buffers.
  void Begin(WalkChunk& chunk) { chunk.Clear(0, bytes_, ends_); }
  // Chunk `index` of the walk, or of `batch` in sorted order, after Begin.
  void Fill(WalkChunk& chunk, std::int64_t index, const SortedBatch* batch) {
    sink_.Target(*chunk.out);
    const std::int64_t first = batch != nullptr ? batch->begin : 0;
    const std::int64_t last = batch != nullptr ? batch->end : plan_.walk.count;
    const std::int64_t begin = first + index * plan_.chunkPositions;
    const std::int64_t end = std::min(last, begin + plan_.chunkPositions);
    chunk.first = begin;
    batch_ = batch;
    for (std::int64_t i = begin; i < end; ++i) {
      const std::int64_t p = plan_.walk.At(i);
      try {
        if (!Position(chunk, p, i - first)) return;
      } catch (...) {
        chunk.AddFailure(std::current_exception());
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

  // Position p (the batch's or the walk's `offset`-th) into the chunk; false when the walk
  // ends there.
  bool Position(WalkChunk& chunk, std::int64_t p, std::int64_t offset) {
    Bytes bytes;
    std::int64_t r = p;
    std::optional<GatheredUserFile> gatheredUsers;
    if (batch_ != nullptr) {
      const auto at = static_cast<std::size_t>(offset);
      r = batch_->records[at];
      if (r < 0) r = selection::SortedEntryRecord(sortedCache_.Get(p));  // throws its failure
      bytes = batch_->mail.At(at);
      gatheredUsers.emplace(batch_->users)
          .AtPosition(at, at < batch_->usersOf.size() ? batch_->usersOf[at] : 0);
    } else {
      bytes = mailCache_.Get(r);
    }
    // A .srt entry that names no record of the list is passed over: nothing outside the
    // file is read.
    if (bytes.empty()) {
      chunk.Add(PositionOutcome::kPassed);
      return true;
    }
    UserRecordSource& users = gatheredUsers ? static_cast<UserRecordSource&>(*gatheredUsers)
                                            : static_cast<UserRecordSource&>(users_);
    const MailRecord record = MailRecord::Decode(bytes.first<MailRecord::kSize>());
    if (plan_.bulk) {
      // In bulk mail order the deleted records come last: going forwards they end the
      // run, going backwards they are passed over. The filter is not asked.
      switch (selection::BulkMailStep(record.status, plan_.walk.forward())) {
        case selection::BulkStep::kStop:
          chunk.Add(PositionOutcome::kStop);
          return false;
        case selection::BulkStep::kPass:
          chunk.Add(PositionOutcome::kPassed);
          return true;
        case selection::BulkStep::kTake:
          break;
      }
    } else if (!filter_.Selected(record, users)) {
      chunk.Add(PositionOutcome::kPassed);
      return true;
    }
    const std::optional<Bytes> userRecord =
        plan_.wantsUserRecord ? UserRecordOf(record, users) : std::nullopt;
    if (delimited_ != nullptr) {
      formatter_.WriteRecord(plan_.options.fieldSlots, record, r, userRecord, *delimited_);
    } else {
      formatter_.WriteRecord(plan_.options.fieldSlots, record, r, userRecord, *writer_);
    }
    chunk.AddWritten();
    return true;
  }

  const WalkPlan& plan_;
  RecordCache mailCache_;
  RecordCache sortedCache_;
  UserFile users_;
  const SortedBatch* batch_ = nullptr;  // of the chunk at hand, in sorted order
  RecordFilter filter_;
  MergeFieldFormatter formatter_;
  ChunkSink sink_;
  std::unique_ptr<MergeWriter> writer_;
  DelimitedWriter* delimited_;     // writer_ when it is of the delimited form
  std::string bytes_;              // the records of the chunk at hand
  std::vector<std::size_t> ends_;  // and where each ends
};

// Reads the batch of walk indexes begin..end-1 in sorted order: their .srt entries, then
// their records and the user records those name.
void ReadBatch(const WalkPlan& plan, RecordCache& entries, std::int64_t begin, std::int64_t end,
               SortedBatch& batch) {
  batch.begin = begin;
  batch.end = end;
  batch.records.clear();
  for (std::int64_t i = begin; i < end; ++i) {
    // A .srt entry that cannot be read makes no record here: the position's own read
    // meets the failure again, at its place in the walk.
    std::int64_t r = 0;
    try {
      r = selection::SortedEntryRecord(entries.Get(plan.walk.At(i)));
    } catch (const FileError&) {
      r = -1;
    }
    batch.records.push_back(r);
  }
  batch.mail.Read(batch.records);
  if (!plan.wantsUserRecord && !plan.filterReadsUser) return;
  batch.usersOf.assign(batch.records.size(), 0);
  for (std::size_t i = 0; i < batch.records.size(); ++i) {
    try {
      const Bytes bytes = batch.mail.At(i);
      if (bytes.empty()) continue;
      MbfSingle stored;
      std::memcpy(stored.bytes.data(), bytes.data() + MailRecord::kUserFieldsRecNoAt,
                  stored.bytes.size());
      batch.usersOf[i] = StoredRecordNumber(stored).value_or(0);
    } catch (const FileError&) {
      // met again at the position's turn
    }
  }
  batch.users.Read(batch.usersOf);
}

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
  const bool sparse = sorted && BatchRecords::Sparse(files.mail);
  const int workers = !sorted  ? parallel::WorkersFor(kMostThreads)
                      : sparse ? parallel::WorkersFor(kMostSortedThreads)
                               : 0;
  const bool sortedAlone = sorted && workers == 0;
  const WalkPlan plan{
      .criteria = criteria,
      .options = options,
      .files = files,
      .userFields = session.context().userFields,
      .walk = walk,
      .chunkPositions = !sorted       ? kChunkPositions
                        : sortedAlone ? kSortedChunkPositions
                                      : kSparseChunkPositions,
      .sorted = sorted,
      .bulk = sorted && options.bulkMailOrder,
      .blocked = walk.step <= kBlockedStepLimit && walk.step >= -kBlockedStepLimit,
      .wantsUserRecord = std::any_of(options.fieldSlots.begin(), options.fieldSlots.end(),
                                     [](char c) { return c >= '0' && c <= '9'; }),
      .filterReadsUser = criteria.userFieldSelect};

  // The position goes into its cells directly, in the console colours (the cursor is
  // hidden), once per position.
  CounterLine restartLine(ui, kRestartRow, kRestartNumberColumn, kRestartFormat);
  std::int64_t written = 0;
  // The positions of a chunk one by one, as if each were read, selected and written there
  // and then; false once the walk ends, `failure` set when a failure ends it. The chunk's
  // records up to where the walk ends are kept for the file (chunk.keep, written before
  // the failure is thrown): whole records only, and all of those the restart line passed,
  // whatever ends the walk (Esc, the limit, a failure, or Ctrl-C thrown by the key poll).
  const auto take = [&](WalkChunk& chunk, const std::exception_ptr& lost,
                        std::exception_ptr& failure) {
    std::size_t done = 0;  // written positions gone through
    struct Keep {
      WalkChunk& chunk;
      const std::size_t& done;
      ~Keep() { chunk.keep = chunk.BytesOf(done); }
    } keeping{chunk, done};
    for (std::size_t i = 0; i < chunk.outcomes.size(); ++i) {
      const PositionOutcome outcome = chunk.outcomes[i];
      const std::int64_t position = walk.At(chunk.first + static_cast<std::int64_t>(i));
      // Esc is looked for before the line changes, so after Esc the line shows the last
      // position whose record was done: the start position of a later run.
      if (const std::optional<Key> key = ui.PollKey(); key && *key == kEsc) return false;
      if (outcome == PositionOutcome::kFailed) {
        failure = chunk.error;
        return false;
      }
      restartLine.Show(position);
      chunk.shown = position;
      if (outcome == PositionOutcome::kStop) return false;
      if (outcome == PositionOutcome::kWritten) {
        ++done;
        if (++written >= criteria.recordLimit) return false;
      }
    }
    failure = lost;  // what escaped the chunk's filler, after its positions
    return !failure;
  };
  const auto write = [&output](const WalkChunk& chunk) {
    if (chunk.keep > 0) output.Write(std::string_view(*chunk.out).substr(0, chunk.keep));
  };

  const auto direction =
      walk.forward() ? RecordCache::Direction::kForward : RecordCache::Direction::kBackward;
  if (!sortedAlone) {
    // Each worker reads and makes whole chunks; in sorted order it reads a chunk's
    // records (with reads, no mapping: see kMostSortedThreads) before it makes the chunk.
    struct Worker {
      Worker(const WalkPlan& plan, RecordCache::Direction direction)
          : filler(plan),
            batch(plan.files, false),
            entries(plan.files.sorted,
                    plan.blocked
                        ? RecordCache::RecordsIn(
                              plan.files.sorted, kBlockBytes,
                              plan.chunkPositions *
                                  std::max<std::int64_t>(
                                      plan.walk.step < 0 ? -plan.walk.step : plan.walk.step, 1))
                        : 1,
                    direction) {}
      ChunkFiller filler;
      SortedBatch batch;
      RecordCache entries;
    };
    // In record order what was kept of each chunk is written by the worker that made it,
    // once the chunk before it is written (the pipeline's commit): the bytes go to the
    // file from the cache of the processor that made them, instead of crossing to this
    // one (which cost the walk a third more CPU: stores into lines another processor last
    // read, and the kernel's copy reading lines another processor wrote). In sorted order
    // this thread writes them, out of the chunks' own buffers: a worker that waited for
    // its turn to write before it read the records of another chunk left the reads of
    // ten million records a tenth slower (4.8 s against 4.3 s), for the same CPU.
    const bool workersWrite = !plan.sorted;
    parallel::ChunkPipeline<WalkChunk> pipeline(
        (walk.count + plan.chunkPositions - 1) / plan.chunkPositions, workers,
        [&plan, direction]() -> parallel::ChunkPipeline<WalkChunk>::Fill {
          auto worker = std::make_shared<Worker>(plan, direction);
          return [worker, &plan](WalkChunk& chunk, std::int64_t index) {
            if (!plan.sorted) {
              worker->filler.Begin(chunk);
              worker->filler.Fill(chunk, index, nullptr);
              return;
            }
            chunk.Clear(0, chunk.ownBytes, chunk.ownEnds);
            const std::int64_t begin = index * plan.chunkPositions;
            ReadBatch(plan, worker->entries, begin,
                      std::min(plan.walk.count, begin + plan.chunkPositions), worker->batch);
            worker->filler.Fill(chunk, 0, &worker->batch);
          };
        },
        sorted ? 1 : 2,  // sorted: a worker's own records besides its chunks
        workersWrite ? parallel::ChunkPipeline<WalkChunk>::Commit(
                           [&write](WalkChunk& chunk, std::int64_t) { write(chunk); })
                     : parallel::ChunkPipeline<WalkChunk>::Commit());
    // Every chunk gone through is written; a write that fails is the walk's failure, met as
    // without threads: before any failure of a later chunk, with the restart line at the
    // last position of the chunk whose records it did not write.
    const auto finish = [&] {
      try {
        pipeline.Finish();
      } catch (...) {
        const WalkChunk* failed = pipeline.failedCommit();
        if (failed != nullptr && failed->shown >= 0) restartLine.Show(failed->shown);
        throw;
      }
    };
    std::exception_ptr failure;
    while (WalkChunk* chunk = pipeline.Next()) {
      bool goOn = false;
      try {
        goOn = take(*chunk, pipeline.failure(), failure);
      } catch (...) {
        // What the walk kept (before Ctrl-C) is written first.
        if (!workersWrite) write(*chunk);
        finish();
        throw;
      }
      if (!workersWrite) write(*chunk);  // a failure leaves the walk: no later chunk is written
      if (!goOn) break;
    }
    finish();
    if (failure) std::rethrow_exception(failure);
    return;
  }

  // In sorted order the walk goes a batch at a time, on this thread alone: the batch's
  // records read first, in the order of the list, then its chunks made from them.
  // A list too large for the mapping has its user records read with reads as well: their
  // mapping held more of the file's pages and took longer (ten million records: 15.3 MiB and
  // 17.3 s against 11.5 MiB and 14.5 s).
  SortedBatch batch(files, !sparse);
  RecordCache entries(files.sorted,
                      plan.blocked ? RecordCache::RecordsIn(files.sorted, kBlockBytes) : 1,
                      direction);
  ChunkFiller filler(plan);
  WalkChunk chunk;
  for (std::int64_t begin = 0; begin < walk.count; begin += kSortedBatchPositions) {
    const std::int64_t end = std::min(walk.count, begin + kSortedBatchPositions);
    ReadBatch(plan, entries, begin, end, batch);
    for (std::int64_t index = 0; index * plan.chunkPositions < end - begin; ++index) {
      filler.Begin(chunk);
      std::exception_ptr lost;
      try {
        filler.Fill(chunk, index, &batch);
      } catch (...) {
        lost = std::current_exception();
      }
      std::exception_ptr failure;
      bool goOn = false;
      try {
        goOn = take(chunk, lost, failure);
      } catch (...) {
        write(chunk);
        throw;
      }
      write(chunk);
      if (failure) std::rethrow_exception(failure);
      if (!goOn) return;
    }
  }
}

std::string RestartPositionText(std::int64_t position) {
  return CounterText(kRestartFormat, position);
}

}  // namespace brightpost::formletter
