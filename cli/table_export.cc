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
#include "cli/row_encoder.h"
#include "common/files/record_cache.h"
#include "common/format/counted.h"
#include "common/parallel/chunk_pipeline.h"
#include "common/parallel/processors.h"
#include "common/parallel/turns.h"

namespace brightpost::cli {

namespace {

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

// The result follows the order of names, and a name given twice is kept twice, though a JSON row
// then holds its key once. Matching uses ColumnKey of the name; the error shows the name as given.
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

// Records a chunk: each chunk costs its hand-offs between the threads (a wait and a wake
// or two) whatever its size. A million records on three workers: 2048 a chunk, CPU 1.17
// times one thread's; 4096, 1.12; 8192, 1.11 (about 1.3 MB of rows a worker).
constexpr std::int64_t kChunkRecords = 8192;
// Records read at once (mail and user records, in record and reverse order): a chunk's
// reads stay in the processor's cache beside its rows.
constexpr std::int64_t kBlockRecords = 2048;
// The records read at once in a walk in sorted order (about 4 KiB).
constexpr std::int64_t kSortedBlockRecords = 16;

// Formatted rows, in a buffer that grows and is kept (one for each formatter).
struct Rows {
  std::unique_ptr<char[]> buffer;  // not cleared
  std::size_t capacity = 0;
  std::size_t used = 0;
  ExportSummary summary;

  std::string_view out() const { return {buffer.get(), used}; }
  // Room for n more bytes at the end.
  char* Room(std::size_t n) {
    if (used + n > capacity) {
      const std::size_t grown = std::max(2 * capacity, used + n);
      auto bigger = std::make_unique_for_overwrite<char[]>(grown);
      if (used > 0) std::memcpy(bigger.get(), buffer.get(), used);
      buffer = std::move(bigger);
      capacity = grown;
    }
    return buffer.get() + used;
  }
};

// One piece of the export: the rows of positions first..last of the walk, formatted and
// written by the thread that filled it.
struct Chunk {
  std::int64_t first = 0;
  std::int64_t last = 0;
  ExportSummary summary;
};

// The output, written a chunk at a time in the chunks' order by the threads that fill
// them, each in its turn.
struct Output {
  const ExportSink& sink;
  parallel::Turns turns;
  bool failed = false;  // a chunk failed: nothing more is written (used in turn)
};

// The whole number of MBF bytes when it is one from 1 up (below 2^40), else 0.
std::int64_t MbfCount(const std::uint8_t* b) {
  if ((b[2] & 0x80) != 0) return 0;
  const int shift = b[3] - 129;
  if (shift < 0 || shift > 39) return 0;
  const std::int64_t mantissa = 0x800000 | (static_cast<std::int64_t>(b[2] & 0x7F) << 16) |
                                (static_cast<std::int64_t>(b[1]) << 8) | b[0];
  if (shift >= 23) return mantissa << (shift - 23);
  const int fractionBits = 23 - shift;
  if ((mantissa & ((std::int64_t{1} << fractionBits) - 1)) != 0) return 0;
  return mantissa >> fractionBits;
}

// More workers than this cost too much CPU time for what they buy: the rows are written
// one chunk at a time, which more workers would wait for. For a million records to a file
// on all 15 processors of a virtual machine, ten runs of each, alternated: one thread
// 0.150 s (CPU 0.141 s); two workers 0.083 s for 0.151 s (1.07 times, 0.15-0.16 s); three
// 0.069 s for 0.165 s on average (1.17 times, up to 0.20 s: 1.42 times in one run).
constexpr int kMostWorkers = 2;
// Chunks of the walk a worker is started for. A worker costs about 2 ms of CPU whatever it
// does (its start, the first touch of its buffers and blocks), three chunks' formatting:
// 100,000 records (13 chunks) took 20.5 ms of CPU on one thread and 26.9 ms on three
// workers (1.3 times); 20,000 (3 chunks, 2 workers) 12.0 and 12.1 ms.
constexpr std::int64_t kChunksPerWorker = 32;

// Formats chunks of the walk; one per worker thread (each has its own blocks).
class ChunkFormatter {
 public:
  ChunkFormatter(const ExportSource& source, const ExportOptions& options,
                 const std::vector<Column>& columns, bool needUser, Output& output)
      : source_(source),
        output_(output),
        options_(options),
        columns_(columns),
        // A walk in sorted order goes to the records at random: a block of a chunk's
        // records for each would read the list thousands of times over.
        mailBlocks_(*source.mail,
                    options.order == RecordOrder::kSorted ? kSortedBlockRecords : kBlockRecords),
        count_(source.mail->RecordCount()),
        rows_(columns, source.user ? static_cast<int>(source.user->recordLength()) : 0,
              options.format == TableFormat::kCsv, options.rawDates) {
    if (needUser) {
      // As many user records as a block has mail records: a chunk's records point to
      // about as many, most often in order, and each worker reads only those of its
      // chunks (blocks of 128 KiB read nearly three times the user file on four workers).
      userBlocks_.emplace(*source.user, kBlockRecords);
    }
    if (options.order == RecordOrder::kSorted) {
      sortedBlocks_.emplace(*source.sorted, RecordCache::RecordsIn(*source.sorted, 64 * 1024));
    }
  }

  // Formats the chunk's rows into this formatter's buffer and writes them once the chunk
  // before is written (in its turn), from the cache of the processor that made them. A
  // chunk that fails (a read or a write) ends the writing: no later chunk writes a byte.
  void Format(Chunk& chunk, std::int64_t index) {
    std::exception_ptr failure;
    try {
      FormatInto(chunk, own_);
    } catch (...) {
      failure = std::current_exception();
    }
    const parallel::Turns::Held turn(output_.turns, index);
    if (!failure && !output_.failed && own_.used > 0) {
      try {
        output_.sink(own_.out());
      } catch (...) {
        failure = std::current_exception();
      }
    }
    if (failure) {
      output_.failed = true;
      std::rethrow_exception(failure);
    }
    chunk.summary = own_.summary;
  }

 private:
  void FormatInto(const Chunk& walk, Rows& chunk) {
    chunk.used = 0;
    chunk.summary = {};
    for (std::int64_t i = walk.first; i <= walk.last; ++i) {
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
          number = entry ? MbfCount(entry) : 0;
          if (number < 1 || number > count_) {
            throw FileError(source_.sorted->path(), 0,
                            "entry " + std::to_string(i) + " names no record of the list in");
          }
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
        // The user record's number, a whole number from 1 (0 for any other value).
        const std::int64_t pointer = MbfCount(record + 189);
        if (pointer >= 1 && pointer <= userBlocks_->count()) {
          user = userBlocks_->Get(pointer).data();
        }
      }

      if (options_.format == TableFormat::kJsonLines) {
        std::string line = JsonRow(record, user, chunk.summary.counts);
        std::memcpy(chunk.Room(line.size()), line.data(), line.size());
        chunk.used += line.size();
      } else {
        char* start = chunk.Room(rows_.rowBound());
        chunk.used += static_cast<std::size_t>(
            rows_.Write(start, record, user, chunk.summary.counts) - start);
      }
      ++chunk.summary.rows;
    }
  }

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
        // Whole numbers become integers, so 150.00 is written as 150; below 9.0e15 a double still
        // holds them exactly. Others go through float, which gives 1234.1 its short form.
        if (value == std::floor(value) && std::fabs(value) < 9.0e15) {
          row[c.name] = static_cast<std::int64_t>(value);
        } else {
          row[c.name] = static_cast<float>(value);
        }
      }
    }
    // Without an indent, dump() gives one line and escapes line breaks in text, so each row stays
    // on its own line. It throws on text that is not UTF-8.
    std::string line = row.dump();
    line += '\n';
    return line;
  }

  const ExportSource& source_;
  Output& output_;
  const ExportOptions& options_;
  const std::vector<Column>& columns_;
  RecordCache mailBlocks_;
  std::optional<RecordCache> userBlocks_;
  std::optional<RecordCache> sortedBlocks_;
  std::int64_t count_;
  RowEncoder rows_;
  Rows own_;  // the rows of the chunk filled last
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

  // The walk is cut into chunks that worker threads format ahead, each written, in turn,
  // by the thread that formatted it, from its processor's cache: when the rows crossed to
  // this thread to be written, that copy and the stores into lines another processor last
  // read cost a fifth more CPU than one thread. (The pipeline's commits would write them so
  // too, but only once this thread has taken each chunk: twice the threads' waits.) The
  // pipeline's ring keeps memory flat.
  const std::int64_t count = source.mail->RecordCount();
  const std::int64_t chunks = (count + kChunkRecords - 1) / kChunkRecords;
  // One worker for each kChunksPerWorker chunks, up to kMostWorkers; none where that makes
  // one (a single worker leaves this thread waiting: the work of one thread at the cost of
  // two).
  int most = static_cast<int>(std::min<std::int64_t>(kMostWorkers, chunks / kChunksPerWorker));
  if (most < 2) most = 0;
  const int workers = parallel::WorkersFor(options.workers > 0 ? options.workers : most);
  Output output{sink, {}};
  parallel::ChunkPipeline<Chunk> pipeline(chunks, workers, [&] {
    auto formatter = std::make_shared<ChunkFormatter>(source, options, columns, needUser, output);
    return [formatter, count](Chunk& chunk, std::int64_t index) {
      chunk.first = index * kChunkRecords + 1;
      chunk.last = std::min(count, (index + 1) * kChunkRecords);
      formatter->Format(chunk, index);
    };
  });
  ExportSummary summary;
  while (Chunk* chunk = pipeline.Next()) {
    if (const std::exception_ptr failure = pipeline.failure()) std::rethrow_exception(failure);
    summary.rows += chunk->summary.rows;
    summary.counts.datesNotDates += chunk->summary.counts.datesNotDates;
    if (visited) visited(chunk->last);
  }
  return summary;
}

}  // namespace brightpost::cli
