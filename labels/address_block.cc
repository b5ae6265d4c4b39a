// What a label says: the address block of a mail record.

#include <algorithm>

#include "common/format/case_fold.h"
#include "labels/label_job.h"
#include "selection/name_parse.h"

namespace brightpost::labels {
namespace {

std::string Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// Words joined by single blanks, empty ones left out.
void AppendWord(std::string& line, std::string_view word) {
  if (word.empty()) return;
  if (!line.empty()) line += ' ';
  line += word;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The Post Office's form of a line: capitals, and no punctuation but the characters that
// carry meaning in an address ("#" of a unit, "/" of a fraction, "-" inside a number or
// word, "&"); blanks that punctuation leaves behind close up.
std::string PostalForm(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (const char c : line) {
    switch (c) {
      case '.':
      case ',':
      case ';':
      case ':':
      case '!':
      case '?':
      case '"':
      case '\'':
      case '(':
      case ')':
      case '*':
        continue;
      default:
        break;
    }
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += static_cast<char>(kCaseFold[static_cast<std::uint8_t>(c)]);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

std::string RoutingCode(const MailRecord& record) {
  const std::string_view zip = record.zip.View();
  if (!std::all_of(zip.begin(), zip.begin() + 5, IsDigit)) return {};
  if (std::all_of(zip.begin() + 5, zip.end(), IsDigit)) return std::string(zip);
  return std::string(zip.substr(0, 5));
}

std::vector<std::string> BuildAddressBlock(const MailRecord& record, bool postalForm) {
  std::vector<std::string> lines;
  const selection::NameParts name(record.firstName.View(), record.lastName.View(), "");
  std::string nameLine;
  AppendWord(nameLine, name.title);
  AppendWord(nameLine, name.first);
  if (!name.middleInitial.empty()) {
    AppendWord(nameLine, std::string(name.middleInitial) + ".");
  }
  AppendWord(nameLine, name.last);
  AppendWord(nameLine, name.suffix);
  lines.push_back(Trimmed(nameLine));
  lines.push_back(Trimmed(record.company.View()));
  lines.push_back(Trimmed(record.address1.View()));
  lines.push_back(Trimmed(record.address2.View()));

  std::string cityLine = Trimmed(record.city.View());
  AppendWord(cityLine, Trimmed(record.state.View()));
  const std::string routing = RoutingCode(record);
  if (routing.size() == 9) {
    AppendWord(cityLine, routing.substr(0, 5) + "-" + routing.substr(5));
  } else if (!routing.empty()) {
    AppendWord(cityLine, routing);
  } else {
    AppendWord(cityLine, Trimmed(record.zip.View()));
  }
  lines.push_back(cityLine);

  std::vector<std::string> block;
  for (std::string& line : lines) {
    if (postalForm) line = PostalForm(line);
    if (!line.empty()) block.push_back(std::move(line));
  }
  return block;
}

}  // namespace brightpost::labels
