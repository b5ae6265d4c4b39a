#include "exchange/exchange_test_support.h"

#include <algorithm>
#include <filesystem>

#include "exchange/exchange_flow.h"
#include "exchange/programs.h"

namespace brightpost::exchange::test_support {

MailRecord Addressee(int n, bool deleted) {
  const std::string k = std::to_string(n);
  MailRecord r;
  r.status = deleted ? 'D' : ' ';
  r.company = "Company " + k + " Inc.";
  r.firstName = "First" + k;
  r.lastName = "Last" + k;
  r.address1 = k + " Main Street";
  r.address2 = "Suite " + k;
  r.city = "Springfield";
  r.state = "IL";
  r.zip = n % 2 == 0 ? "62701" : "627011234";
  r.selectCodes = "AB";
  r.phone = "(217) 555-" + k;
  r.date = MbfSingle::FromWhole(871124);
  r.userFieldsRecNo = MbfSingle::FromWhole(n);
  r.numeric = MbfSingle::FromWhole(1000 + n);
  r.dataLine = "data " + k;
  r.carrierRoute = n % 3 == 0 ? "" : "C00" + std::to_string(n % 10);
  for (std::size_t i = 0; i < r.indexWords.size(); ++i) {
    r.indexWords[i] = MbfSingle::FromWhole(n * 10 + static_cast<int>(i) + 1);
  }
  return r;
}

std::string Bytes(const MailRecord& record) {
  const auto bytes = record.Encode();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void MakeList(HeadlessPlatform& p, const std::vector<MailRecord>& records, std::string_view name,
              std::string_view folder) {
  FileTableEntry entry;
  entry.name = NormaliseListName(name);
  entry.path.Set(folder);
  const auto table = entry.Encode();
  p.dir.Write("mfnames.mai",
              p.dir.Read("mfnames.mai") +
                  std::string(reinterpret_cast<const char*>(table.data()), table.size()));
  p.dir.Write("current.mai", std::string(NormaliseListName(name).View()));
  if (!folder.empty()) std::filesystem::create_directories(p.dir.path() / folder);
  std::string data;
  for (const MailRecord& record : records) data += Bytes(record);
  p.dir.Write(std::string(folder) + NormaliseListName(name).Trimmed() + ".m", data);
}

std::vector<MailRecord> ReadList(const HeadlessPlatform& p, std::string_view file) {
  const std::string data = p.dir.Read(file);
  std::vector<MailRecord> records;
  for (std::size_t at = 0; at + MailRecord::kSize <= data.size(); at += MailRecord::kSize) {
    std::array<std::uint8_t, MailRecord::kSize> bytes;
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), MailRecord::kSize, bytes.begin());
    records.push_back(MailRecord::Decode(bytes));
  }
  return records;
}

void PressThenHold(HeadlessPlatform& p, Key key) {
  HeadlessConsole& console = p.console;
  // The hold is taken while `key` is read, so it is in force at the next poll.
  console.Then([&console] { console.HoldKeysForPolls(1); }).Press(key);
}

std::string Screen(const HeadlessPlatform& p) {
  return brightpost::test_support::JoinRows(p.frame());
}

std::string Cells(const std::vector<std::string>& frame, int row, int col, int length) {
  if (row < 1 || row > static_cast<int>(frame.size())) return "";
  const std::string& text = frame[static_cast<std::size_t>(row - 1)];
  std::string out;
  int cell = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t size = 1;
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0xF0) {
      size = 4;
    } else if (lead >= 0xE0) {
      size = 3;
    } else if (lead >= 0xC0) {
      size = 2;
    }
    ++cell;
    if (cell >= col && cell < col + length) out += text.substr(i, size);
    i += size;
  }
  return out;
}

void FrameLog::Present(const ScreenBuffer& screen) {
  inner_.Present(screen);
  frames.push_back(inner_.lastFrame());
}

bool FrameLog::Showed(int row, int col, std::string_view text) const {
  const int cells = static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // UTF-8 lead bytes
  }));
  for (const auto& frame : frames) {
    if (Cells(frame, row, col, cells) == text) return true;
  }
  return false;
}

int RunExchange(HeadlessPlatform& p, Program program, FrameLog* log) {
  const ProgramProfile* profile = &kDiskoutProfile;
  ProgramBody body = &diskout::Run;
  FailureHook hook = &ExportFailure;
  switch (program) {
    case Program::kDiskout:
      break;
    case Program::kEncout:
      profile = &kEncoutProfile;
      body = &encout::Run;
      break;
    case Program::kDiskin:
      profile = &kDiskinProfile;
      body = &diskin::Run;
      hook = &ImportFailure;
      break;
    case Program::kEncin:
      profile = &kEncinProfile;
      body = &encin::Run;
      hook = &ImportFailure;
      break;
  }
  if (log == nullptr) return p.Run(*profile, body, hook);
  Platform platform{*log, p.clock, p.files, p.launcher};
  return RunProgram(platform, *profile, body, hook);
}

}  // namespace brightpost::exchange::test_support
