/*
 * Turns the CSV table into checked rows, and those rows into sorted fixed-width dictionary
 * records. ReadZipTable stops at the first bad line, so a caller gets a complete table or an
 * exception. BuildCityDictionary does no checking of its own: it cuts or pads whatever rows it is
 * given.
 */
#include "tools/zip_table.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>

#include "common/format/codec.h"

namespace brightpost::sample {

namespace {

// Splits one CSV line into fields; a field may be quoted ("" inside stands for ").
std::vector<std::string> SplitCsv(const std::string& line) {
  // Starting with one empty field means that a line with n separating commas gives n + 1 fields,
  // so "12345,,ST" gives three with an empty middle one.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // The doubled quote has to be tested before the closing quote, or the first of the pair
      // would end the field.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// True for an empty string, so the caller tests the length first.
bool AllDigits(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

std::vector<ZipCity> ReadZipTable(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open the ZIP code table " + path);
  std::vector<ZipCity> table;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    // The stream is binary, so the CR of a CR LF line end may still be there and would otherwise
    // stick to the state.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (lineNumber == 1 && line.rfind("zip,", 0) == 0) continue;
    const auto fields = SplitCsv(line);
    // Lines are counted before blank ones are skipped, so the number in the message matches the
    // file.
    const auto bad = [&](const std::string& why) {
      return std::runtime_error(path + " line " + std::to_string(lineNumber) + ": " + why);
    };
    if (fields.size() != 3) throw bad("expected zip,city,state");
    if (fields[0].size() != 5 || !AllDigits(fields[0])) throw bad("ZIP code is not 5 digits");
    if (fields[1].empty()) throw bad("empty city name");
    if (fields[2].size() != 2) throw bad("state is not 2 letters");
    table.push_back({fields[0], fields[1], fields[2]});
  }
  // getline ends the loop both at the end of the file and on a read error; only bad() tells them
  // apart.
  if (in.bad()) throw std::runtime_error("cannot read the ZIP code table " + path);
  return table;
}

std::vector<CityRecord> BuildCityDictionary(const std::vector<ZipCity>& table) {
  std::vector<CityRecord> records;
  records.reserve(table.size());
  for (const ZipCity& row : table) {
    CityRecord r;
    // Blanks go in first, so a short city is already padded when its letters are copied over them.
    r.fill(' ');
    std::copy_n(row.zip.begin(), std::min<std::size_t>(row.zip.size(), 5), r.begin());
    const std::string city = UpperAscii(row.city);
    std::copy_n(city.begin(), std::min<std::size_t>(city.size(), 16), r.begin() + 5);
    records.push_back(r);
  }
  const auto zipLess = [](const CityRecord& a, const CityRecord& b) {
    return std::lexicographical_compare(
        a.begin(), a.begin() + 5, b.begin(), b.begin() + 5, [](char x, char y) {
          return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
  };
  // unique drops only adjacent repeats and keeps the first, so the rows must be sorted, and
  // stably, for the earliest table row of a ZIP code to win.
  std::stable_sort(records.begin(), records.end(), zipLess);
  const auto sameZip = [](const CityRecord& a, const CityRecord& b) {
    return std::equal(a.begin(), a.begin() + 5, b.begin());
  };
  records.erase(std::unique(records.begin(), records.end(), sameZip), records.end());
  return records;
}

}  // namespace brightpost::sample
