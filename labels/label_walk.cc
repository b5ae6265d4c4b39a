/*
 * Walks a mailing list in record, sorted, reverse or bulk mail order and hands the chosen records
 * to a callback. WalkSelected plans the positions, turns each into a record number (through the
 * sorted file when the order is sorted), reads and decodes that record, then lets the filter or
 * the bulk mail step decide. Mail, sorted entries and user records are each read through their own
 * block buffer, so neighbouring numbers share one file read.
 */
#include "labels/label_walk.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "labels/label_job.h"
#include "selection/record_filter.h"
#include "selection/user_fields.h"
#include "selection/walk_positions.h"

namespace brightpost::labels {
namespace {

constexpr std::int64_t kBlockRecords = 1024;

// Records by number, read a block at a time in the walk's direction.
class BlockedRecords {
 public:
  BlockedRecords(const RecordFile& file, bool forward)
      : file_(file),
        count_(file.RecordCount()),
        forward_(forward),
        buffer_(static_cast<std::size_t>(kBlockRecords) * file.recordLength()) {}

  // The bytes of record n, or empty when the file has no such record.
  std::span<const std::uint8_t> Read(std::int64_t n) {
    if (n < 1 || n > count_) return {};
    // The buffer holds records first_ to first_ + got_ - 1. On a miss, a backward reader ends the
    // new block at n: for n = 5000 it loads 3977 to 5000, so the next 1023 lower numbers need no
    // read.
    if (n < first_ || n >= first_ + got_) {
      const std::int64_t start = forward_ ? n : std::max<std::int64_t>(1, n - kBlockRecords + 1);
      first_ = start;
      // Zeroed before the read, so that if ReadBlock throws, the old range is not taken for the
      // buffer's new contents.
      got_ = 0;
      got_ = file_.ReadBlock(start, std::min(kBlockRecords, count_ - start + 1), buffer_);
      if (n >= first_ + got_) return {};
    }
    // The span points into buffer_ and holds only until a Read that loads another block.
    return std::span<const std::uint8_t>(buffer_).subspan(
        static_cast<std::size_t>(n - first_) * file_.recordLength(), file_.recordLength());
  }

 private:
  const RecordFile& file_;
  std::int64_t count_;
  bool forward_;
  std::vector<std::uint8_t> buffer_;
  std::int64_t first_ = 0;
  std::int64_t got_ = 0;
};

class UserRecords final : public selection::UserRecordSource {
 public:
  explicit UserRecords(const RecordFile* file) {
    if (file != nullptr) reader_.emplace(*file, true);
  }
  std::optional<Bytes> ReadUserRecord(std::int64_t recordNumber) override {
    if (!reader_) return std::nullopt;
    const auto bytes = reader_->Read(recordNumber);
    if (bytes.empty()) return std::nullopt;
    return bytes;
  }

 private:
  std::optional<BlockedRecords> reader_;
};

}  // namespace

std::optional<WalkOrder> ParseWalkOrder(std::string_view word) {
  if (word == "record") return WalkOrder::kRecord;
  if (word == "sorted") return WalkOrder::kSorted;
  if (word == "reverse") return WalkOrder::kReverse;
  if (word == "bulk") return WalkOrder::kBulk;
  return std::nullopt;
}

selection::WalkOrder WalkOrderOf(WalkOrder order) {
  switch (order) {
    case WalkOrder::kRecord:
      break;
    case WalkOrder::kSorted:
      return {.sorted = true};
    case WalkOrder::kReverse:
      return {.reverse = true};
    case WalkOrder::kBulk:
      return {.sorted = true, .bulkMail = true};
  }
  return {};
}

std::int64_t WalkSelected(const WalkFiles& files, const selection::SelectionCriteria& criteria,
                          const selection::WalkOrder& order, const RecordVisit& visit,
                          const PositionHook& atPosition) {
  const std::int64_t count = files.mail.RecordCount();
  const bool sorted = order.sorted;
  // Bulk mail counts only with a sorted order; without one the flag is ignored.
  const bool bulk = order.sorted && order.bulkMail;
  if (sorted && (files.sorted == nullptr || files.sorted->RecordCount() != count)) {
    throw LabelError(
        "the list's sorted order does not match the list (sort it again: brightpost sort)");
  }
  const selection::WalkPositions walk =
      selection::PlanWalk(criteria.startRecord, criteria.samplingStep, order.reverse, count);
  // In a sorted walk the record numbers follow the entries, not the walk's direction, so mail
  // blocks then load forward even in reverse.
  BlockedRecords mail(files.mail, walk.forward() || sorted);
  std::optional<BlockedRecords> sortedEntries;
  if (sorted) sortedEntries.emplace(*files.sorted, walk.forward());
  UserRecords users(files.user);
  const selection::RecordFilter filter(criteria, files.userFields);
  std::int64_t visited = 0;
  for (std::int64_t i = 0; i < walk.count; ++i) {
    const std::int64_t position = walk.At(i);
    // The hook gets every position reached, also those whose record is then passed over; false
    // ends the walk before that record is read.
    if (atPosition && !atPosition(position)) break;
    const std::int64_t number = selection::RecordAtPosition(
        position, sorted, sorted ? sortedEntries->Read(position) : Bytes{});
    const auto bytes = mail.Read(number);
    if (bytes.empty()) continue;  // a sorted entry naming no record of the list
    const MailRecord record = MailRecord::Decode(bytes.first<MailRecord::kSize>());
    // In bulk order the record's status alone decides, and the selection filter is not asked.
    if (bulk) {
      const selection::BulkStep step = selection::BulkMailStep(record.status, walk.forward());
      if (step == selection::BulkStep::kStop) break;
      if (step == selection::BulkStep::kPass) continue;
    } else if (!filter.Selected(record, users)) {
      continue;
    }
    ++visited;
    if (!visit(record, number)) break;
    // The limit counts visited records, not positions walked.
    if (visited >= criteria.recordLimit) break;
  }
  return visited;
}

}  // namespace brightpost::labels
