#include "placenorm/placenorm.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <string_view>

#include "common/format/mail_record.h"
#include "placenorm/proper_case.h"

namespace brightpost::placenorm {
namespace {

constexpr BoxGeometry kProgressBox{3, 20, 11, 60};
constexpr char kTitleText[] = "Now Fixing City Names.";
constexpr char kEscText[] = "Press 'Esc' to Exit.";
constexpr char kProcessingText[] = "Processing Record # ";
constexpr int kProgressRow = 7;
constexpr int kProgressColumn = 25;
constexpr std::size_t kCityWidth = 16;

std::string_view Chars(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
  return {reinterpret_cast<const char*>(bytes.data()) + offset, width};
}

// "Processing Record # ", the number as the screens print it (" 12 "), five blanks,
// at (7, 25): built without allocating, since it is printed for every record.
void ShowProgress(Ui& ui, std::int64_t recordNumber) {
  std::array<char, sizeof(kProcessingText) + 32> line{};
  char* out = std::copy_n(kProcessingText, sizeof(kProcessingText) - 1, line.data());
  *out++ = ' ';
  out = std::to_chars(out, line.data() + line.size(), recordNumber).ptr;
  out = std::fill_n(out, 6, ' ');  // the number's trailing blank, then five blanks
  ui.PrintAt(kProgressRow, kProgressColumn, std::string_view(line.data(), out - line.data()));
}

}  // namespace

std::optional<TextField<16>> CorrectedCity(std::span<const std::uint8_t> record,
                                           const CityDictionary& dictionary) {
  const std::string dictCity = dictionary.LookupCity(Chars(record, kZipOffset, kZipCodeWidth));
  if (dictCity.empty()) return std::nullopt;
  const std::string_view oldCity = Chars(record, kCityOffset, kCityWidth);
  std::string_view current = oldCity;
  while (!current.empty() && current.back() == ' ') current.remove_suffix(1);
  if (UpperAscii(current) == dictCity) return std::nullopt;
  TextField<16> newCity(ProperCase(dictCity));
  // Writing the same bytes back would change nothing but the file's time.
  if (newCity.View() == oldCity) return std::nullopt;
  return newCity;
}

void Run(Session& session) {
  session.Start();
  RecordFile mailFile = session.OpenListFile(".m", MailRecord::kSize);
  const RecordFile cityFile =
      session.Open(kCityFile, kCityEntrySize, OpenMode::kShared, kCityLabel);
  session.RequireRecords(mailFile);
  if (cityFile.RecordCount() == 0) session.StopWithMessage(kNotInstalledText);
  const CityDictionary dictionary = CityDictionary::Load(cityFile);

  Ui& ui = session.ui();
  ui.ClearScreen();
  ui.DrawBox(kProgressBox, session.context().screenAttribute);
  ui.PrintAt(5, 25, kTitleText);
  ui.PrintAt(9, 25, kEscText);
  ui.ShowCursor(false);

  std::array<std::uint8_t, MailRecord::kSize> changed{};
  RecordScanner scanner(mailFile);
  for (auto record = scanner.Next(); !record.empty(); record = scanner.Next()) {
    const std::int64_t number = scanner.recordNumber();
    ShowProgress(ui, number);
    if (record[kStatusOffset] == 'D') {
      ui.Update();  // the keyboard is not polled for a deleted record; the screen goes on
      continue;
    }
    if (const auto city = CorrectedCity(record, dictionary)) {
      std::copy(record.begin(), record.end(), changed.begin());
      std::copy(city->bytes.begin(), city->bytes.end(), changed.begin() + kCityOffset);
      mailFile.Write(number, changed);
    }
    const std::optional<Key> key = ui.PollKey();
    if (key && *key == kEsc) break;
  }
  HandOver(kEndTarget);
}

}  // namespace brightpost::placenorm
