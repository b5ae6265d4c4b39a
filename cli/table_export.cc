#include "cli/table_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "cli/csv.h"

namespace brightpost::cli {

namespace {

constexpr std::size_t kOutputBytes = 1 << 20;
constexpr std::size_t kBlockBytes = 1 << 20;

// JSON values with the list's numbers as 4-byte floats, so that they are written in
// their shortest exact form (1234.1, not 1234.0999755859375).
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                  std::int64_t, std::uint64_t, float>;

// Random access to the records of a file through one block, which serves runs of
// ascending record numbers (the user-fields pointers of a list, mostly).
class BlockCache {
 public:
  BlockCache(const RecordFile& file, std::size_t blockBytes)
      : file_(file),
        perBlock_(
            std::max<std::int64_t>(1, static_cast<std::int64_t>(blockBytes / file.recordLength()))),
        count_(file.RecordCount()),
        block_(static_cast<std::size_t>(perBlock_) * file.recordLength()) {}

  std::int64_t count() const { return count_; }

  // Record n (1..count()), valid until the next call.
  const std::uint8_t* Get(std::int64_t n) {
    if (n < first_ || n >= first_ + have_) {
      first_ = n;
      have_ = file_.ReadBlock(n, std::min(perBlock_, count_ - n + 1), block_);
      if (have_ <= 0) {
        first_ = 0;
        return nullptr;
      }
    }
    return block_.data() + static_cast<std::size_t>(n - first_) * file_.recordLength();
  }

  // Records going backwards: the block ends at n.
  const std::uint8_t* GetBackwards(std::int64_t n) {
    if (n < first_ || n >= first_ + have_) {
      const std::int64_t from = std::max<std::int64_t>(1, n - perBlock_ + 1);
      first_ = from;
      have_ = file_.ReadBlock(from, n - from + 1, block_);
      if (have_ <= 0) {
        first_ = 0;
        return nullptr;
      }
    }
    return block_.data() + static_cast<std::size_t>(n - first_) * file_.recordLength();
  }

 private:
  const RecordFile& file_;
  std::int64_t perBlock_;
  std::int64_t count_;
  std::vector<std::uint8_t> block_;
  std::int64_t first_ = 0;
  std::int64_t have_ = 0;
};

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

ExportSummary ExportTable(const ExportSource& source, const ExportOptions& options,
                          const ExportSink& sink) {
  const std::vector<Column> columns = PickColumns(ListColumns(source.userFields), options.fields);
  const bool needUser =
      source.user != nullptr &&
      std::any_of(columns.begin(), columns.end(), [](const Column& c) { return c.user; });

  const RecordFile& mail = *source.mail;
  const std::int64_t count = mail.RecordCount();
  std::optional<BlockCache> sortedOrder;
  if (options.order == RecordOrder::kSorted) {
    if (!source.sorted || source.sorted->RecordCount() != count) {
      throw ExportError("the list has no sorted order that fits it (its sorted-order file holds " +
                        std::to_string(source.sorted ? source.sorted->RecordCount() : 0) +
                        " entries for " + std::to_string(count) +
                        " records); make one with brightpost sort");
    }
    sortedOrder.emplace(*source.sorted, kBlockBytes);
  }

  ExportSummary summary;
  std::string out;
  out.reserve(kOutputBytes + 64 * 1024);
  const auto flush = [&] {
    if (!out.empty()) sink(out);
    out.clear();
  };

  // The header row.
  if (options.format != TableFormat::kJsonLines) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) out += options.format == TableFormat::kCsv ? ',' : '\t';
      if (options.format == TableFormat::kCsv) {
        AppendCsvField(out, columns[i].name);
      } else {
        out += columns[i].name;
      }
    }
    out += options.format == TableFormat::kCsv ? "\r\n" : "\n";
  }

  BlockCache mailBlocks(mail, kBlockBytes);
  std::optional<BlockCache> userBlocks;
  if (needUser) userBlocks.emplace(*source.user, 256 * 1024);
  std::string cell;

  for (std::int64_t i = 1; i <= count; ++i) {
    const std::uint8_t* record = nullptr;
    std::int64_t number = i;
    switch (options.order) {
      case RecordOrder::kRecord:
        record = mailBlocks.Get(i);
        break;
      case RecordOrder::kReverse:
        number = count - i + 1;
        record = mailBlocks.GetBackwards(number);
        break;
      case RecordOrder::kSorted: {
        const std::uint8_t* entry = sortedOrder->Get(i);
        MbfSingle m;
        if (entry) std::memcpy(m.bytes.data(), entry, 4);
        const double v = m.ToDouble();
        if (!entry || v != std::floor(v) || v < 1 || v > static_cast<double>(count)) {
          throw FileError(source.sorted->path(), 0,
                          "entry " + std::to_string(i) + " names no record of the list in");
        }
        number = static_cast<std::int64_t>(v);
        record = mailBlocks.Get(number);
        break;
      }
    }
    if (!record) throw FileError(mail.path(), 0, "cannot read record " + std::to_string(number));
    const bool deleted = record[0] == 'D';
    if (deleted && options.deleted == DeletedRecords::kLeaveOut) continue;
    if (!deleted && options.deleted == DeletedRecords::kOnly) continue;

    const std::uint8_t* user = nullptr;
    if (needUser) {
      MbfSingle pointer;
      std::memcpy(pointer.bytes.data(), record + 189, 4);
      const double v = pointer.ToDouble();
      if (v >= 1 && v == std::floor(v) && v <= static_cast<double>(userBlocks->count())) {
        user = userBlocks->Get(static_cast<std::int64_t>(v));
      }
    }

    if (options.format == TableFormat::kJsonLines) {
      Json row = Json::object();
      for (const Column& c : columns) {
        cell.clear();
        const CellKind kind = AppendCell(cell, c, record, user, options.rawDates, summary.counts);
        if (kind == CellKind::kEmpty) {
          row[c.name] = nullptr;
        } else if (kind == CellKind::kText) {
          row[c.name] = cell;
        } else {
          double value = 0;
          std::from_chars(cell.data(), cell.data() + cell.size(), value);
          if (value == std::floor(value) && std::fabs(value) < 9.0e15) {
            row[c.name] = static_cast<std::int64_t>(value);
          } else {
            row[c.name] = static_cast<float>(value);
          }
        }
      }
      out += row.dump();
      out += '\n';
    } else if (options.format == TableFormat::kCsv) {
      bool firstCell = true;
      for (const Column& c : columns) {
        if (!firstCell) out += ',';
        firstCell = false;
        const std::size_t start = out.size();
        if (AppendCell(out, c, record, user, options.rawDates, summary.counts) == CellKind::kText &&
            std::string_view(out).substr(start).find_first_of(",\"") != std::string_view::npos) {
          cell.assign(out, start);
          out.resize(start);
          AppendCsvField(out, cell);
        }
      }
      out += "\r\n";
    } else {
      bool firstCell = true;
      for (const Column& c : columns) {
        if (!firstCell) out += '\t';
        firstCell = false;
        AppendCell(out, c, record, user, options.rawDates, summary.counts);
      }
      out += '\n';
    }
    ++summary.rows;
    if (out.size() >= kOutputBytes) flush();
  }
  flush();
  return summary;
}

}  // namespace brightpost::cli
