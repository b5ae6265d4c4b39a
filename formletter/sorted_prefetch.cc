/*
 * Splits the walk's positions into chunks of 1024 and assigns each chunk the slot at its index
 * modulo the ring size. A slot passes back and forth through its index and ready fields under
 * mutex_: a reader fills it while it is not ready, the walk empties it once it is, then relabels
 * it for a later chunk. One condition variable signals both directions. Without readers, Next
 * fills the same slots itself.
 */
#include "formletter/sorted_prefetch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "common/format/mail_record.h"
#include "formletter/user_fields.h"

namespace brightpost::formletter {
namespace {

constexpr std::int64_t kChunkPositions = 1024;
constexpr std::size_t kMostReaders = 4;
constexpr std::size_t kSortedEntrySize = 4;
constexpr std::size_t kUserPointerOffset = 189;  // userFieldsRecNo in a mail record
// A walk in steps up to this reads the sorted-order entries of a chunk in one read.
constexpr std::int64_t kSpanStepLimit = 16;

// Bytes that hold no record number give 0, which the callers' range tests reject.
std::int64_t RecordNumberOf(const std::uint8_t* bytes) {
  MbfSingle value;
  std::memcpy(value.bytes.data(), bytes, value.bytes.size());
  return StoredRecordNumber(value).value_or(0);
}

}  // namespace

// The files are held by reference and must outlive this object. step must not be 0, since the
// count of positions divides by it: 4999 down to 1 by -3 gives 4998 / 3 + 1 = 1667 positions.
SortedPrefetch::SortedPrefetch(const Files& files, std::int64_t first, std::int64_t step,
                               std::int64_t last, bool withUser)
    : files_(files),
      first_(first),
      step_(step),
      positions_(step > 0 ? (last >= first ? (last - first) / step + 1 : 0)
                          : (first >= last ? (first - last) / -step + 1 : 0)),
      withUser_(withUser),
      mailCount_(files.mail.RecordCount()),
      sortedCount_(files.sorted.RecordCount()),
      userCount_(files.user.RecordCount()),
      mailLength_(files.mail.recordLength()),
      userLength_(files.user.recordLength()) {
  // Rounds up, so 5000 positions make 5 chunks, the last one holding 904.
  chunks_ = (positions_ + kChunkPositions - 1) / kChunkPositions;
  const bool threads = files.mail.ReadsFromThreads() && files.sorted.ReadsFromThreads() &&
                       files.user.ReadsFromThreads();
  // hardware_concurrency may return 0 when unknown; the floor of 2 still leaves one reader, and
  // the subtraction keeps a core for the walk.
  const std::size_t cores = std::max(std::thread::hardware_concurrency(), 2u) - 1;
  // Without threads (or with a single chunk) the walk reads each chunk itself.
  readerCount_ =
      threads && chunks_ > 1
          ? std::min<std::size_t>({kMostReaders, cores, static_cast<std::size_t>(chunks_)})
          : 0;
  ring_.resize(2 * std::max<std::size_t>(readerCount_, 1) + 2);
  for (std::size_t i = 0; i < ring_.size(); ++i) {
    if (static_cast<std::int64_t>(i) < chunks_) ring_[i].index = static_cast<std::int64_t>(i);
  }
  // Started last, because the readers use the ring, chunks_ and readerCount_ at once, and hold
  // references to slots that a later resize would break.
  for (std::size_t w = 0; w < readerCount_; ++w) readers_.emplace_back([this, w] { Read(w); });
}

SortedPrefetch::~SortedPrefetch() {
  {
    // Set under the lock so that a reader about to wait cannot miss it. A reader inside Fill
    // finishes its chunk first.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& reader : readers_) reader.join();
}

// Runs without the lock: it writes to the given chunk alone and otherwise reads fields fixed since
// construction. The byte buffers keep old contents from the slot's previous use, so the valid
// flags decide what counts.
void SortedPrefetch::Fill(Chunk& chunk, std::int64_t index) const {
  const std::int64_t begin = index * kChunkPositions;
  const std::int64_t count = std::min(kChunkPositions, positions_ - begin);
  chunk.count = count;
  chunk.records.assign(static_cast<std::size_t>(count), 0);
  chunk.users.assign(static_cast<std::size_t>(count), 0);
  chunk.mailValid.assign(static_cast<std::size_t>(count), 0);
  chunk.userValid.assign(static_cast<std::size_t>(count), 0);
  chunk.mailBytes.resize(static_cast<std::size_t>(count) * mailLength_);
  if (withUser_) chunk.userBytes.resize(static_cast<std::size_t>(count) * userLength_);

  // The chunk's sorted-order entries: in one read when the positions lie close together.
  const std::int64_t p0 = first_ + begin * step_;
  const std::int64_t p1 = first_ + (begin + count - 1) * step_;
  // Clamped to the file's entries. If the whole chunk lies outside, low exceeds high, nothing is
  // read here and each position below yields 0.
  const std::int64_t low = std::max<std::int64_t>(std::min(p0, p1), 1);
  const std::int64_t high = std::min(std::max(p0, p1), sortedCount_);
  std::vector<std::uint8_t> span;
  const bool spanned = (step_ <= kSpanStepLimit && step_ >= -kSpanStepLimit) && low <= high;
  std::int64_t spanGot = 0;
  if (spanned) {
    span.resize(static_cast<std::size_t>(high - low + 1) * kSortedEntrySize);
    spanGot = files_.sorted.ReadBlock(low, high - low + 1, span);
  }
  std::array<std::uint8_t, kSortedEntrySize> one;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t p = first_ + (begin + i) * step_;
    std::int64_t r = 0;
    if (p >= 1 && p <= sortedCount_) {
      if (spanned) {
        // low is the smallest position in either direction: walking down from 5000, the first
        // chunk has low 3977 and position 5000 sits at index 1023. Entries past a short read stay
        // 0.
        if (p - low < spanGot) {
          r = RecordNumberOf(span.data() + static_cast<std::size_t>(p - low) * kSortedEntrySize);
        }
      } else if (files_.sorted.ReadBlock(p, 1, one) == 1) {
        r = RecordNumberOf(one.data());
      }
    }
    const auto at = static_cast<std::size_t>(i);
    // Stored before the range test, so the walk still sees the number of an entry that points
    // outside the list.
    chunk.records[at] = r;
    if (r < 1 || r > mailCount_) continue;
    const std::span<std::uint8_t> mail(chunk.mailBytes.data() + at * mailLength_, mailLength_);
    if (files_.mail.ReadBlock(r, 1, mail) != 1) continue;
    chunk.mailValid[at] = 1;
    if (!withUser_) continue;
    const std::int64_t u = RecordNumberOf(mail.data() + kUserPointerOffset);
    if (u < 1 || u > userCount_) continue;
    chunk.users[at] = u;
    const std::span<std::uint8_t> user(chunk.userBytes.data() + at * userLength_, userLength_);
    if (files_.user.ReadBlock(u, 1, user) == 1) chunk.userValid[at] = 1;
  }
}

SortedPrefetch::Chunk& SortedPrefetch::SlotOf(std::int64_t index) {
  return ring_[static_cast<std::size_t>(index) % ring_.size()];
}

// Reader `worker` reads the chunks worker, worker + readers, ..., each once its slot in
// the ring is free.
void SortedPrefetch::Read(std::size_t worker) {
  // With 4 readers, reader 1 takes chunks 1, 5, 9 and so on, so no chunk has two readers.
  for (auto index = static_cast<std::int64_t>(worker); index < chunks_;
       index += static_cast<std::int64_t>(readerCount_)) {
    Chunk& chunk = SlotOf(index);
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || (chunk.index == index && !chunk.ready); });
      if (stopping_) return;
    }
    std::exception_ptr error;
    try {
      Fill(chunk, index);
    } catch (...) {
      // An exception leaving a thread function would end the program, so it is kept in the slot
      // for the walk to rethrow.
      error = std::current_exception();
    }
    {
      const std::lock_guard lock(mutex_);
      chunk.error = error;
      chunk.ready = true;
    }
    changed_.notify_all();
  }
}

// The entry's spans point into the slot's buffers. The slot is therefore released on the call
// after its last entry, not on the one that returns it.
bool SortedPrefetch::Next(Entry& entry) {
  for (;;) {
    if (current_ >= 0) {
      Chunk& chunk = SlotOf(current_);
      if (at_ < chunk.count) {
        const auto at = static_cast<std::size_t>(at_++);
        entry.recordNumber = chunk.records[at];
        entry.mail = chunk.mailValid[at] != 0
                         ? Bytes(chunk.mailBytes).subspan(at * mailLength_, mailLength_)
                         : Bytes();
        entry.userNumber = chunk.users[at];
        entry.user = chunk.userValid[at] != 0
                         ? Bytes(chunk.userBytes).subspan(at * userLength_, userLength_)
                         : Bytes();
        return true;
      }
      // The chunk is done: its slot takes the chunk a ring's length further on.
      {
        const std::lock_guard lock(mutex_);
        chunk.ready = false;
        chunk.error = nullptr;
        // In a ring of 10, the slot of chunk 3 goes on to chunk 13. Past the last chunk it gets
        // -1, which no reader waits for.
        const std::int64_t later = current_ + static_cast<std::int64_t>(ring_.size());
        chunk.index = later < chunks_ ? later : -1;
      }
      changed_.notify_all();
      current_ = -1;
    }
    if (next_ >= chunks_) return false;
    Chunk& chunk = SlotOf(next_);
    if (readerCount_ == 0) {
      Fill(chunk, next_);
    } else {
      std::exception_ptr error;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return chunk.index == next_ && chunk.ready; });
        error = chunk.error;
      }
      // Thrown before next_ advances, so a further call meets the same slot and throws again.
      if (error) std::rethrow_exception(error);
    }
    current_ = next_++;
    at_ = 0;
  }
}

}  // namespace brightpost::formletter
