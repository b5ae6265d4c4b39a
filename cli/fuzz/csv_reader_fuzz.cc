// The CSV reader over arbitrary bytes, handed out in reads of arbitrary sizes: no crash,
// the limits hold, good rows hold UTF-8 without NUL, a good row written again as CSV
// reads back the same, and the reader of the same bytes held in memory reads the same
// rows, problems, lines and error, and so does the import's way of reading a piece.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/csv.h"

using brightpost::cli::CsvError;
using brightpost::cli::CsvLimits;
using brightpost::cli::CsvReader;
using brightpost::cli::CsvRow;

// The fields of the first row of `part`, 0 when it has none or it throws.
namespace {
std::size_t InMemoryWidth(std::string_view part, const CsvLimits& limits) {
  CsvReader reader(part, 1, limits, ',');
  CsvRow row;
  try {
    return reader.Next(row) ? row.fields.size() : 0;
  } catch (const CsvError&) {
    return 0;
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 17;  // the first byte: how much each read hands out
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const CsvLimits limits{64, 16};
  std::size_t at = 0;
  CsvReader reader(
      [&](char* buffer, std::size_t room) {
        const std::size_t n = std::min({room, chunk, text.size() - at});
        std::memcpy(buffer, text.data() + at, n);
        at += n;
        return n;
      },
      limits);
  // What a reader read, as text.
  const auto describe = [](const CsvRow& r) {
    std::string d =
        std::to_string(r.line) + ":" + std::to_string(r.problemLine) + ":" + r.problem + ":";
    if (!r.problem.empty()) return d;  // the fields of a bad row are left unspecified
    for (const std::string_view f : r.fields) d += std::to_string(f.size()) + "=" + std::string(f);
    return d;
  };
  std::vector<std::string> streamed;
  CsvRow row;
  try {
    while (reader.Next(row)) {
      streamed.push_back(describe(row));
      if (row.fields.size() > limits.maxColumns) std::abort();
      if (!row.problem.empty()) continue;
      // A byte-order mark first, so that a field beginning with U+FEFF is not taken for one.
      std::string again = "\xEF\xBB\xBF";
      for (std::size_t i = 0; i < row.fields.size(); ++i) {
        const std::string_view f = row.fields[i];
        if (f.size() > limits.maxFieldBytes) std::abort();
        if (f.find('\0') != std::string_view::npos || !brightpost::cli::IsValidUtf8(f))
          std::abort();
        if (i > 0) again += ',';
        brightpost::cli::AppendCsvField(again, f);
      }
      // A row of one empty field is an empty line, which the reader skips.
      if (row.fields.size() == 1 && row.fields[0].empty()) continue;
      const std::vector<std::string> fields(row.fields.begin(), row.fields.end());
      again += "\r\n";
      CsvReader back(brightpost::cli::StringSource(again), limits);
      CsvRow reread;
      if (!back.Next(reread) || !reread.problem.empty()) std::abort();
      if (std::vector<std::string>(reread.fields.begin(), reread.fields.end()) != fields)
        std::abort();
    }
  } catch (const CsvError& e) {
    if (e.line() < 1) std::abort();
    streamed.push_back(e.what());
  }

  // A UTF-16 file is refused by the streaming reader before its first row; the import
  // finds it so before it cuts the file into pieces for the in-memory reader.
  if (streamed.size() == 1 && streamed[0].find("UTF-16") != std::string::npos) return 0;

  // The same bytes in memory (that reader looks for no byte-order mark).
  std::string_view whole(text);
  if (whole.substr(0, 3) == "\xEF\xBB\xBF") whole.remove_prefix(3);
  CsvReader inMemory(whole, 1, limits, ',');
  std::size_t k = 0;
  try {
    while (inMemory.Next(row)) {
      if (k >= streamed.size() || streamed[k] != describe(row)) std::abort();
      ++k;
    }
  } catch (const CsvError& e) {
    if (k >= streamed.size() || streamed[k] != e.what()) std::abort();
    ++k;
  }
  if (k != streamed.size()) std::abort();

  // As the import reads a piece: the simple rows split by SimpleRows (for rows of the
  // width of the first row read), the others by the reader from where it left off: the
  // same rows, lines and error, and every field a view of the part.
  const std::size_t width = std::max<std::size_t>(InMemoryWidth(whole, limits), 1);
  brightpost::cli::SimpleRows simple(whole, ',', limits.maxFieldBytes);
  CsvReader other(whole, 1, limits, ',');
  std::vector<std::string_view> fields(width);
  std::int64_t line = 1;
  k = 0;
  try {
    for (;;) {
      std::int64_t rowLine = 0;
      const auto step = simple.Next(width, line, rowLine, [&](std::size_t i, std::string_view f) {
        if (i >= width || f.data() < whole.data() ||
            f.data() + f.size() > whole.data() + whole.size())
          std::abort();
        fields[i] = f;
      });
      if (step == brightpost::cli::SimpleRows::Step::kEnd) break;
      if (step == brightpost::cli::SimpleRows::Step::kRow) {
        CsvRow made;
        made.line = rowLine;
        made.fields = fields;
        if (k >= streamed.size() || streamed[k] != describe(made)) std::abort();
        ++k;
        continue;
      }
      other.Seek(simple.offset(), line);
      if (!other.Next(row)) break;
      if (k >= streamed.size() || streamed[k] != describe(row)) std::abort();
      ++k;
      line = other.line();
      simple.Seek(other.offset());
    }
  } catch (const CsvError& e) {
    if (k >= streamed.size() || streamed[k] != e.what()) std::abort();
    ++k;
  }
  if (k != streamed.size()) std::abort();
  return 0;
}
