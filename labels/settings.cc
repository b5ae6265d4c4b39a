// The labels program's settings file and the serial numbers of the Intelligent Mail
// barcode, reserved ahead in it.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "common/screen/cp437.h"
#include "labels/label_job.h"
#include "labels/text_io.h"

namespace brightpost::labels {
namespace {

// Held while the settings are read, changed and replaced, so that two jobs never reserve
// the same serials. A lock file of its own: the settings file is replaced by a rename,
// which would leave a lock on it behind on the old file.
constexpr char kLockFile[] = "labels.cfg.lock";
constexpr int kMostReturnLines = 6;

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
  text = TrimBlanks(text);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Strict UTF-8: no stray or missing continuation bytes, no overlong forms, no surrogates.
bool IsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    int more = 0;
    char32_t cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) {
      more = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      more = 2;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      more = 3;
      cp = b & 0x07;
    } else {
      return false;
    }
    if (i + more >= s.size()) return false;
    for (int k = 1; k <= more; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += more + 1;
  }
  return true;
}

// A line of the return address as the file holds it, in UTF-8: byte 255, the no-break
// space, as U+00A0, which reads back as 255 (the screen's table shows 255 as a blank, which
// would read back as a space).
std::string ReturnLineText(std::string_view line) {
  std::string text;
  std::size_t from = 0;
  for (std::size_t at = line.find('\xFF'); at != std::string_view::npos;
       at = line.find('\xFF', from)) {
    text += Cp437ToUtf8(line.substr(from, at - from)) + "\xC2\xA0";
    from = at + 1;
  }
  return text + Cp437ToUtf8(line.substr(from));
}

// The shortest text that reads back as the same number.
std::string FormatMm(double mm) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, mm);
  return ec == std::errc() ? std::string(buffer, end) : "0";
}

class SettingsLock {
 public:
  explicit SettingsLock(const FileSystem& workspace) {
    const std::string path = workspace.Resolve(kLockFile);
    file_ = workspace.OpenFile(path, FileSystem::Access::kReadWrite);
    // Another job holds it only for the moment of a reservation.
    for (int attempt = 0;; ++attempt) {
      const int e = file_->Lock(true);
      if (e == 0) return;
      if (attempt == 500) throw FileInUseError(path);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  std::unique_ptr<File> file_;  // the lock lives as long as the open
};

// Writes the settings under the lock already held; never lowers the stored next serial
// of the same mailer ID unless `giveBack` (a job handing back what it did not use).
void SaveHeld(const FileSystem& workspace, LabelSettings settings, bool giveBack) {
  if (!giveBack && workspace.Exists(kSettingsFile)) {
    const LabelSettings stored = LabelSettings::Load(workspace);
    if (stored.mailerId == settings.mailerId) {
      settings.nextSerial = std::max(settings.nextSerial, stored.nextSerial);
    }
  }
  ReplaceText(workspace, kSettingsFile, settings.Format());
}

}  // namespace

PrinterOffset LabelSettings::OffsetFor(std::string_view queue) const {
  const auto found = printerOffsets.find(std::string(queue));
  return found == printerOffsets.end() ? PrinterOffset{} : found->second;
}

LabelSettings LabelSettings::Parse(std::string_view text, std::string_view fileName) {
  LabelSettings s;
  s.returnAddress.clear();
  int lineNumber = 0;
  const auto fail = [&](const std::string& what) {
    throw LabelError(std::string(fileName) + ":" + std::to_string(lineNumber) + ": " + what);
  };
  ForEachSettingsLine(text, [&](const SettingsLine& settingsLine) {
    lineNumber = settingsLine.number;
    const std::string_view line = settingsLine.text;
    if (settingsLine.controlCharacter) fail("a control character in the line");
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) fail("expected KEY = VALUE");
    const std::string_view key = TrimBlanks(line.substr(0, eq));
    const std::string_view value = TrimBlanks(line.substr(eq + 1));
    if (key == "return-address") {
      if (static_cast<int>(s.returnAddress.size()) == kMostReturnLines) {
        fail("at most " + std::to_string(kMostReturnLines) + " return-address lines");
      }
      if (!IsUtf8(value)) fail("the return address is not UTF-8 text");
      s.returnAddress.push_back(Utf8ToCp437(value));
    } else if (key == "barcode-identifier") {
      if (value.size() != 2 || !AllDigits(value) || value[1] > '4') {
        fail("barcode-identifier is 2 digits, the second 0-4");
      }
      s.barcodeIdentifier = std::string(value);
    } else if (key == "service-type") {
      if (value.size() != 3 || !AllDigits(value)) fail("service-type is 3 digits");
      s.serviceType = std::string(value);
    } else if (key == "mailer-id") {
      if (!value.empty() && (!AllDigits(value) || (value.size() != 6 && value.size() != 9))) {
        fail("mailer-id is 6 or 9 digits");
      }
      s.mailerId = std::string(value);
    } else if (key == "next-serial") {
      if (!ParseNumber(value, s.nextSerial) || s.nextSerial < 0 || s.nextSerial > 1000000000) {
        fail("next-serial is a number from 0 to 1000000000");
      }
    } else if (key == "postal-form") {
      if (value != "yes" && value != "no") fail("postal-form is yes or no");
      s.postalForm = value == "yes";
    } else if (key == "last-stock") {
      s.lastStock = std::string(value);
    } else if (key == "printer-offset") {
      // QUEUE X Y, in millimetres
      const std::size_t a = value.find_first_of(" \t");
      const std::size_t b = a == std::string_view::npos ? a : value.find_last_of(" \t");
      PrinterOffset offset;
      if (a == std::string_view::npos || a == b ||
          !ParseNumber(value.substr(a + 1, b - a - 1), offset.xMm) ||
          !ParseNumber(value.substr(b + 1), offset.yMm) || std::fabs(offset.xMm) > 100 ||
          std::fabs(offset.yMm) > 100) {
        fail("printer-offset takes QUEUE X Y, in millimetres (each -100 to 100)");
      }
      s.printerOffsets[std::string(value.substr(0, a))] = offset;
    } else {
      fail("unknown key " + std::string(key));
    }
  });
  return s;
}

std::string LabelSettings::Format() const {
  std::string out =
      "# Settings of the labels program. KEY = VALUE, one a line; the format is described\n"
      "# in docs/file_formats.md. next-serial is kept by the program: lowering it by hand\n"
      "# would print serial numbers that are already on mail pieces.\n";
  for (const std::string& line : returnAddress) {
    out += "return-address = " + ReturnLineText(line) + "\n";
  }
  out += "barcode-identifier = " + barcodeIdentifier + "\n";
  out += "service-type = " + serviceType + "\n";
  out += "mailer-id = " + mailerId + "\n";
  out += "next-serial = " + std::to_string(nextSerial) + "\n";
  out += std::string("postal-form = ") + (postalForm ? "yes" : "no") + "\n";
  if (!lastStock.empty()) out += "last-stock = " + lastStock + "\n";
  for (const auto& [queue, offset] : printerOffsets) {
    out += "printer-offset = " + queue + " " + FormatMm(offset.xMm) + " " + FormatMm(offset.yMm) +
           "\n";
  }
  return out;
}

LabelSettings LabelSettings::Load(const FileSystem& workspace) {
  if (!workspace.Exists(kSettingsFile)) return {};
  return Parse(ReadWholeText(workspace, kSettingsFile), kSettingsFile);
}

void LabelSettings::Save(const FileSystem& workspace) const {
  const SettingsLock lock(workspace);
  SaveHeld(workspace, *this, false);
}

std::string MailerIdentityProblem(const MailerIdentity& identity) {
  if (identity.barcodeIdentifier.size() != 2 || !AllDigits(identity.barcodeIdentifier) ||
      identity.barcodeIdentifier[1] > '4') {
    return "the barcode identifier is 2 digits, the second 0-4";
  }
  if (identity.serviceType.size() != 3 || !AllDigits(identity.serviceType)) {
    return "the service type is 3 digits";
  }
  if (identity.mailerId.empty()) return "no mailer ID is set (mailer-id in labels.cfg)";
  if (!AllDigits(identity.mailerId) ||
      (identity.mailerId.size() != 6 && identity.mailerId.size() != 9)) {
    return "the mailer ID is 6 or 9 digits";
  }
  // The Post Office gives 9-digit IDs only from 900000000 and 6-digit ones below 900000.
  if (identity.mailerId.size() == 6 && identity.mailerId[0] == '9') {
    return "a 6-digit mailer ID does not begin with 9";
  }
  if (identity.mailerId.size() == 9 && identity.mailerId[0] != '9') {
    return "a 9-digit mailer ID begins with 9";
  }
  return {};
}

std::int64_t LargestSerial(const MailerIdentity& identity) {
  return identity.mailerId.size() == 9 ? 999999 : 999999999;
}

std::string TrackingCode(const MailerIdentity& identity, std::int64_t serial) {
  const int width = identity.mailerId.size() == 9 ? 6 : 9;
  std::string digits = std::to_string(serial);
  if (serial < 0 || static_cast<int>(digits.size()) > width) {
    throw LabelError("serial " + digits + " does not fit the " + std::to_string(width) +
                     " digits a " + std::to_string(identity.mailerId.size()) +
                     "-digit mailer ID leaves");
  }
  digits.insert(0, width - digits.size(), '0');
  return identity.barcodeIdentifier + identity.serviceType + identity.mailerId + digits;
}

SettingsSerials::SettingsSerials(const FileSystem& workspace, MailerIdentity identity,
                                 std::int64_t blockSize)
    : workspace_(workspace),
      identity_(std::move(identity)),
      blockSize_(std::max<std::int64_t>(blockSize, 1)) {}

SettingsSerials::~SettingsSerials() { Finish(); }

std::int64_t SettingsSerials::Take() {
  if (next_ < blockEnd_) return next_++;
  const SettingsLock lock(workspace_);
  LabelSettings settings = LabelSettings::Load(workspace_);
  if (settings.mailerId != identity_.mailerId) {
    throw LabelError("the mailer ID " + identity_.mailerId + " is not the one saved in " +
                     kSettingsFile + " (" + settings.mailerId +
                     "): save it there first, so its serial numbers are kept");
  }
  const std::int64_t largest = LargestSerial(identity_);
  const std::int64_t start = std::max(settings.nextSerial, next_);
  if (start > largest) {
    throw LabelError("every serial number of mailer ID " + identity_.mailerId +
                     " has been used (the last is " + std::to_string(largest) + ")");
  }
  const std::int64_t end = std::min(start + blockSize_, largest + 1);
  settings.nextSerial = end;
  // The reservation is on the disk before any of its serials is printed.
  SaveHeld(workspace_, settings, true);
  next_ = start;
  blockEnd_ = end;
  return next_++;
}

void SettingsSerials::Finish() noexcept {
  if (next_ >= blockEnd_) return;
  try {
    const SettingsLock lock(workspace_);
    LabelSettings settings = LabelSettings::Load(workspace_);
    // Only when no other job reserved after this one: the serials from next_ on are
    // then ours to hand back.
    if (settings.mailerId == identity_.mailerId && settings.nextSerial == blockEnd_) {
      settings.nextSerial = next_;
      SaveHeld(workspace_, settings, true);
    }
  } catch (...) {
    // Serials skipped: a gap is harmless, a serial used twice is not.
  }
  blockEnd_ = next_;
}

}  // namespace brightpost::labels
