// The exchange file reader with its block buffer over arbitrary files: the first input
// byte sets the block size (one line and up to 255 bytes more, so lines straddle
// blocks), the second whether the caption line is checked first, the rest is the file.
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

// The next line of the whole file from `pos`, as the reader must see it: nullopt at the
// end (or a Ctrl-Z starting a line), the empty view for a line it must refuse.
std::optional<std::string_view> ReferenceLine(std::string_view file, std::size_t& pos) {
  if (pos == file.size() || file[pos] == '\x1A') return std::nullopt;
  if (file.size() - pos < kExchangeLineLength || file[pos + kExchangeLineLength - 2] != '\r' ||
      file[pos + kExchangeLineLength - 1] != '\n') {
    return std::string_view();
  }
  const std::string_view line = file.substr(pos, kExchangeLineLength - 2);
  pos += kExchangeLineLength;
  return line;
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
    const std::optional<std::string_view> first = ReferenceLine(file, pos);
    const ExchangeLine caption = HeaderLine();
    const bool good = first && *first == std::string_view(caption.data(), caption.size() - 2);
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
    const std::optional<std::string_view> line = ReferenceLine(file, pos);
    const std::optional<ExchangeRecord> expected =
        line && !line->empty() ? ParseExchangeLine(*line) : std::nullopt;
    ExchangeRecord record;
    bool more = false;
    try {
      more = reader.Next(record);
    } catch (const ExchangeFormatError&) {
      Check(line.has_value() && !expected.has_value());
      return 0;
    }
    if (!more) {
      Check(!line.has_value());
      return 0;
    }
    Check(expected.has_value() && SameItems(record, *expected));
    ++lines;
    Check(reader.lineNumber() == lines);
  }
}
