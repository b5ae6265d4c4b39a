// The exchange file reader with its block buffer over arbitrary files: the first input
// byte sets the bytes read at a time (one exchange line and up to 255 bytes more, so lines
// straddle reads), the second whether the caption line is checked first, the rest is the file.
// The reader must hand out exactly the lines, items and refusals that reading the whole
// file at once gives.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "common/files/local_file_system.h"
#include "exchange/exchange_line.h"

namespace {

using namespace brightpost;
using namespace brightpost::exchange;

void Check(bool condition) {
  if (!condition) std::abort();
}

// A folder of its own for the file, removed when the fuzzer ends.
struct Folder {
  Folder() {
    // In memory where there is a tmpfs: a file is written for every input.
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    if (std::filesystem::is_directory("/dev/shm")) base = "/dev/shm";
    std::string pattern = base + "/exchange_reader_fuzz.XXXXXX";
    Check(mkdtemp(pattern.data()) != nullptr);
    path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

bool SameItems(const ExchangeRecord& a, const ExchangeRecord& b) {
  return a.company == b.company && a.address1 == b.address1 && a.address2 == b.address2 &&
         a.city == b.city && a.state == b.state && a.zip == b.zip &&
         a.carrierRoute == b.carrierRoute && a.slushCode == b.slushCode;
}

enum class Reference { kEnd, kRefused, kLine };

// The next line of the whole file from `pos`, as the reader must see it: the end (or a
// Ctrl-Z starting a line), a line it must refuse (longer than the bound), or a line.
Reference ReferenceLine(std::string_view file, std::size_t& pos, std::string_view& line) {
  if (pos == file.size() || file[pos] == '\x1A') return Reference::kEnd;
  const std::size_t lf = file.find('\n', pos);
  const std::size_t stop = lf == std::string_view::npos ? file.size() : lf;
  std::size_t length = stop - pos;
  if (length > 0 && file[stop - 1] == '\r') --length;
  if (length > ExchangeReader::kMaxLineBytes) return Reference::kRefused;
  line = file.substr(pos, length);
  pos = lf == std::string_view::npos ? file.size() : lf + 1;
  return Reference::kLine;
}

// Whether a line's eight items are the captions, blanks around them and case aside.
bool IsCaption(std::string_view line) {
  const std::optional<ExchangeRecord> items = ParseExchangeLine(line);
  if (!items) return false;
  const std::string_view captions[] = {"COMPANY", "ADDRESS 1", "ADDRESS 2", "CITY",
                                       "ST",      "ZIP  ____", "CR99",      "SL"};
  const std::string_view values[] = {items->company,      items->address1, items->address2,
                                     items->city,         items->state,    items->zip,
                                     items->carrierRoute, items->slushCode};
  for (int i = 0; i < 8; ++i) {
    std::string value(values[i]);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    value.erase(0, std::min(value.find_first_not_of(' '), value.size()));
    for (char& c : value) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    if (value != captions[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return -1;
  static const Folder kFolder;
  const std::size_t blockBytes = kExchangeLineLength + data[0];
  const bool withCaption = (data[1] & 1) != 0;
  const std::string_view file(reinterpret_cast<const char*>(data) + 2, size - 2);
  {
    std::ofstream out(kFolder.path + "/IN.TXT", std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    Check(static_cast<bool>(out));
  }
  const LocalFileSystem files(kFolder.path);
  ExchangeReader reader(files.OpenRecords("IN.TXT", 1, OpenMode::kShared), "IN.TXT", blockBytes);

  std::size_t pos = 0;
  std::int64_t lines = 0;
  if (withCaption) {
    std::string_view first;
    const bool good = ReferenceLine(file, pos, first) == Reference::kLine && IsCaption(first);
    try {
      reader.SkipHeader();
      Check(good);
    } catch (const ExchangeFormatError&) {
      Check(!good);
      return 0;
    }
    ++lines;
    Check(reader.lineNumber() == lines);
  }
  for (;;) {
    std::string_view line;
    const Reference kind = ReferenceLine(file, pos, line);
    const std::optional<ExchangeRecord> expected =
        kind == Reference::kLine ? ParseExchangeLine(line) : std::nullopt;
    ExchangeRecord record;
    bool more = false;
    try {
      more = reader.Next(record);
    } catch (const ExchangeFormatError&) {
      Check(kind == Reference::kRefused || (kind == Reference::kLine && !expected.has_value()));
      return 0;
    }
    if (!more) {
      Check(kind == Reference::kEnd);
      return 0;
    }
    Check(expected.has_value() && SameItems(record, *expected));
    ++lines;
    Check(reader.lineNumber() == lines);
  }
}
