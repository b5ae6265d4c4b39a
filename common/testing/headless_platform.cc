/*
 * Runs a program against a temporary directory, a fake clock and scripted keys, and reads back
 * what it displayed. HeadlessPlatform wires the parts together and passes them to RunProgram as
 * one Platform. Afterwards the recorded launcher and the console's last frame hold the outcome,
 * and the text helpers cut rows and cells out of that frame.
 */
#include "common/testing/headless_platform.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "common/screen/cp437.h"

namespace brightpost::test_support {

TempDir::TempDir() {
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("brightpost-test-" + std::to_string(random()));
    // Returns false when the directory already exists, so a name in use by another test is never
    // shared; the loop draws another number.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::Write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as "", the same as an empty one; use Exists to tell them
// apart.
std::string TempDir::Read(std::string_view name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool TempDir::Exists(std::string_view name) const { return std::filesystem::exists(path_ / name); }

int RecordingLauncher::Start(const std::string& program, const std::string& self) {
  started.push_back(program);
  startedBy = self;
  return 0;
}

// Members are built in the order the class declares them: dir has to precede disk, which takes its
// path, and platform comes last because it is made from the others.
HeadlessPlatform::HeadlessPlatform(int startSeconds)
    : clock(startSeconds),
      console(clock),
      disk(dir.path().string()),
      files(disk),
      platform{console, clock, files, launcher} {}

int HeadlessPlatform::Run(const ProgramProfile& profile, const ProgramBody& body,
                          const FailureHook& onFailure) {
  return RunProgram(platform, profile, body, onFailure);
}

std::string HeadlessPlatform::Row(int row) const {
  const auto& rows = frame();
  if (row < 1 || row > static_cast<int>(rows.size())) return "";
  std::string text = rows[static_cast<std::size_t>(row - 1)];
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::vector<std::string> ScreenRows(const ScreenBuffer& screen) {
  std::vector<std::string> rows;
  for (int row = 1; row <= kScreenRows; ++row) rows.push_back(screen.RowText(row));
  return rows;
}

std::string JoinRows(const std::vector<std::string>& rows) {
  std::string out;
  for (const auto& row : rows) out += "|" + row + "|\n";
  return out;
}

std::string CellsText(const std::vector<std::string>& rows, int row, int col, int length) {
  if (row < 1 || row > static_cast<int>(rows.size()) || col < 1 || length <= 0) return "";
  // In CP437 one byte is one cell, so columns can be cut by index; the piece is then turned back
  // into UTF-8. A length past the end of the row is clipped.
  const std::string cells = Utf8ToCp437(rows[static_cast<std::size_t>(row - 1)]);
  if (static_cast<std::size_t>(col - 1) >= cells.size()) return "";
  return Cp437ToUtf8(
      cells.substr(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(length)));
}

}  // namespace brightpost::test_support
