#include "cli/table_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/csv.h"
#include "common/files/record_cache.h"
#include "common/format/counted.h"
#include "common/parallel/chunk_pipeline.h"
#include "common/parallel/processors.h"

namespace brightpost::cli {

namespace {

constexpr std::size_t kBlockBytes = 512 * 1024;

// JSON values with the list's numbers as 4-byte floats, so that they are written in
// their shortest exact form (1234.1, not 1234.0999755859375).
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                  std::int64_t, std::uint64_t, float>;

std::string KnownNames(const std::vector<Column>& all) {
  std::string names;
  for (const Column& c : all) names += (names.empty() ? "" : " ") + c.name;
  return names;
}

}  // namespace

std::vector<Column> PickColumns(const std::vector<Column>& all,
                                const std::vector<std::string>& names) {
  if (names.empty()) return all;
  std::vector<Column> picked;
  for (const std::string& name : names) {
    const std::string key = ColumnKey(name);
    const auto it =
        std::find_if(all.begin(), all.end(), [&](const Column& c) { return c.name == key; });
    if (it == all.end()) {
      throw ExportError("no column " + name + " (the columns: " + KnownNames(all) + ")");
    }
    picked.push_back(*it);
  }
  return picked;
}

namespace {

constexpr std::int64_t kChunkRecords = 2048;

// One piece of the export: the rows of positions first..last of the walk, formatted.
struct Chunk {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::string out;
  ExportSummary summary;
};

// More workers than this stop paying: with eight the same export cost about 1.4 times the
// CPU time of one thread and was no faster (memory bandwidth, the writing in order).
constexpr int kMostWorkers = 4;

// Formats chunks of the walk; one per worker thread (each has its own blocks).
class ChunkFormatter {
 public:
  ChunkFormatter(const ExportSource& source, const ExportOptions& options,
                 const std::vector<Column>& columns, bool needUser)
      : source_(source),
        options_(options),
        columns_(columns),
        mailBlocks_(*source.mail, RecordCache::RecordsIn(*source.mail, kBlockBytes)),
        count_(source.mail->RecordCount()) {
    if (needUser) {
      userBlocks_.emplace(*source.user, RecordCache::RecordsIn(*source.user, 128 * 1024));
    }
    if (options.order == RecordOrder::kSorted) {
      sortedBlocks_.emplace(*source.sorted, RecordCache::RecordsIn(*source.sorted, 64 * 1024));
    }
    rowBound_ = 2;
    for (const Column& c : columns) rowBound_ += MaxCellBytes(c) + 1;
  }

  void Format(Chunk& chunk) {
    chunk.out.clear();
    chunk.summary = {};
    std::size_t used = 0;
    const auto room = [&](std::size_t n) {
      if (used + n > chunk.out.size()) chunk.out.resize(std::max(2 * chunk.out.size(), used + n));
      return chunk.out.data() + used;
    };
    for (std::int64_t i = chunk.first; i <= chunk.last; ++i) {
      std::int64_t number = i;
      const std::uint8_t* record = nullptr;
      switch (options_.order) {
        case RecordOrder::kRecord:
          record = mailBlocks_.Get(i).data();
          break;
        case RecordOrder::kReverse:
          number = count_ - i + 1;
          record = mailBlocks_.Get(number, RecordCache::Direction::kBackward).data();
          break;
        case RecordOrder::kSorted: {
          const std::uint8_t* entry = sortedBlocks_->Get(i).data();
          MbfSingle m;
          if (entry) std::memcpy(m.bytes.data(), entry, 4);
          const double v = m.ToDouble();
          if (!entry || v != std::floor(v) || v < 1 || v > static_cast<double>(count_)) {
            throw FileError(source_.sorted->path(), 0,
                            "entry " + std::to_string(i) + " names no record of the list in");
          }
          number = static_cast<std::int64_t>(v);
          record = mailBlocks_.Get(number).data();
          break;
        }
      }
      if (!record) {
        throw FileError(source_.mail->path(), 0, "cannot read record " + std::to_string(number));
      }
      const bool deleted = IsDeletedStatus(record[0]);
      if (deleted && options_.deleted == DeletedRecords::kLeaveOut) continue;
      if (!deleted && options_.deleted == DeletedRecords::kOnly) continue;

      const std::uint8_t* user = nullptr;
      if (userBlocks_) {
        MbfSingle pointer;
        std::memcpy(pointer.bytes.data(), record + 189, 4);
        const double v = pointer.ToDouble();
        if (v >= 1 && v == std::floor(v) && v <= static_cast<double>(userBlocks_->count())) {
          user = userBlocks_->Get(static_cast<std::int64_t>(v)).data();
        }
      }

      if (options_.format == TableFormat::kJsonLines) {
        std::string line = JsonRow(record, user, chunk.summary.counts);
        std::memcpy(room(line.size()), line.data(), line.size());
        used += line.size();
      } else {
        const bool csv = options_.format == TableFormat::kCsv;
        char* start = room(rowBound_);
        char* p = start;
        bool firstCell = true;
        for (const Column& c : columns_) {
          if (!firstCell) *p++ = csv ? ',' : '\t';
          firstCell = false;
          p = WriteCell(p, c, record, user, options_.rawDates, csv, chunk.summary.counts);
        }
        if (csv) *p++ = '\r';
        *p++ = '\n';
        used += static_cast<std::size_t>(p - start);
      }
      ++chunk.summary.rows;
    }
    chunk.out.resize(used);
  }

 private:
  std::string JsonRow(const std::uint8_t* record, const std::uint8_t* user, ExportCounts& counts) {
    Json row = Json::object();
    for (const Column& c : columns_) {
      cell_.clear();
      const CellKind kind = AppendCell(cell_, c, record, user, options_.rawDates, counts);
      if (kind == CellKind::kEmpty) {
        row[c.name] = nullptr;
      } else if (kind == CellKind::kText) {
        row[c.name] = cell_;
      } else {
        double value = 0;
        std::from_chars(cell_.data(), cell_.data() + cell_.size(), value);
        if (value == std::floor(value) && std::fabs(value) < 9.0e15) {
          row[c.name] = static_cast<std::int64_t>(value);
        } else {
          row[c.name] = static_cast<float>(value);
        }
      }
    }
    std::string line = row.dump();
    line += '\n';
    return line;
  }

  const ExportSource& source_;
  const ExportOptions& options_;
  const std::vector<Column>& columns_;
  RecordCache mailBlocks_;
  std::optional<RecordCache> userBlocks_;
  std::optional<RecordCache> sortedBlocks_;
  std::int64_t count_;
  std::size_t rowBound_;
  std::string cell_;
};

}  // namespace

namespace {

// A sorted order that names another number of records than the list has cannot be walked.
void CheckSortedOrder(const ExportSource& source, const ExportOptions& options) {
  const std::int64_t count = source.mail->RecordCount();
  if (options.order == RecordOrder::kSorted &&
      (!source.sorted || source.sorted->RecordCount() != count)) {
    throw ExportError(
        "the list has no sorted order that fits it (its sorted-order file holds " +
        Counted(source.sorted ? source.sorted->RecordCount() : 0, "entry", "entries") + " for " +
        Counted(count, "record", "records") + "); make one with brightpost sort");
  }
}

// The header row of CSV and TSV (JSON lines have none).
std::string HeaderRow(const std::vector<Column>& columns, TableFormat format) {
  std::string header;
  if (format == TableFormat::kJsonLines) return header;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) header += format == TableFormat::kCsv ? ',' : '\t';
    if (format == TableFormat::kCsv) {
      AppendCsvField(header, columns[i].header);
    } else {
      header += columns[i].header;
    }
  }
  header += format == TableFormat::kCsv ? "\r\n" : "\n";
  return header;
}

}  // namespace

ExportSummary ExportTable(const ExportSource& source, const ExportOptions& options,
                          const ExportSink& sink,
                          const std::function<void(std::int64_t)>& visited) {
  const std::vector<Column> columns = PickColumns(ListColumns(source.userFields), options.fields);
  const bool needUser =
      source.user != nullptr &&
      std::any_of(columns.begin(), columns.end(), [](const Column& c) { return c.user; });
  CheckSortedOrder(source, options);
  if (const std::string header = HeaderRow(columns, options.format); !header.empty()) {
    sink(header);
  }

  // The walk is cut into chunks that worker threads format ahead while this thread writes
  // them in order; the pipeline's ring keeps memory flat.
  const std::int64_t count = source.mail->RecordCount();
  const std::int64_t chunks = (count + kChunkRecords - 1) / kChunkRecords;
  parallel::ChunkPipeline<Chunk> pipeline(chunks, parallel::WorkersFor(kMostWorkers), [&] {
    auto formatter = std::make_shared<ChunkFormatter>(source, options, columns, needUser);
    return [formatter, count](Chunk& chunk, std::int64_t index) {
      chunk.first = index * kChunkRecords + 1;
      chunk.last = std::min(count, (index + 1) * kChunkRecords);
      formatter->Format(chunk);
    };
  });
  ExportSummary summary;
  while (Chunk* chunk = pipeline.Next()) {
    if (const std::exception_ptr failure = pipeline.failure()) std::rethrow_exception(failure);
    if (!chunk->out.empty()) sink(chunk->out);
    summary.rows += chunk->summary.rows;
    summary.counts.datesNotDates += chunk->summary.counts.datesNotDates;
    if (visited) visited(chunk->last);
  }
  return summary;
}

}  // namespace brightpost::cli
