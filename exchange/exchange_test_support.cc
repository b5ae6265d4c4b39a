/*
 * Builds mail records with predictable contents, sets them up as the current list of a headless
 * platform, runs one of the four exchange programs on it and reads the list back for comparison. A
 * test calls MakeList and scripts its keys before RunExchange, because the program takes both from
 * the same platform object.
 */
#include "exchange/exchange_test_support.h"

#include <algorithm>
#include <filesystem>

#include "common/testing/bytes.h"
#include "common/testing/list_workspace.h"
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
  // Even n gives a five-digit ZIP and odd n a nine-digit one, so neighbouring records cover both
  // forms. The carrier route below is blank for multiples of 3; otherwise it ends in the last
  // digit of n, as C004 for 14.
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
  // Fully qualified because a plain Bytes would find this function first, and test_support:: would
  // name this namespace.
  return brightpost::test_support::Bytes(record.Encode());
}

void MakeList(HeadlessPlatform& p, const std::vector<MailRecord>& records, std::string_view name,
              std::string_view folder) {
  brightpost::test_support::RegisterList(p.dir,
                                         {.name = name, .records = records, .folder = folder});
  brightpost::test_support::MakeCurrent(p.dir, name);
}

std::vector<MailRecord> ReadList(const HeadlessPlatform& p, std::string_view file) {
  const std::string data = p.dir.Read(file);
  std::vector<MailRecord> records;
  // Takes whole records only: a file of 500 bytes yields two of 240, and the last 20 bytes are
  // ignored, so a test of the file's length must check it separately.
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

int RunExchange(HeadlessPlatform& p, Program program, FrameLog* log) {
  // Starts with the values for kDiskout, whose case therefore only breaks. The other export keeps
  // the ExportFailure hook, while both imports replace it.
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
  // Puts the log in the console's place but shares the clock, files and launcher, so the run works
  // on the same list as one without a log.
  Platform platform{*log, p.clock, p.files, p.launcher};
  return RunProgram(platform, *profile, body, hook);
}

}  // namespace brightpost::exchange::test_support
