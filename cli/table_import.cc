#include "cli/table_import.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

namespace brightpost::cli {

namespace {

std::string Quoted(std::string_view text) {
  std::string q = "\"";
  q.append(text.substr(0, 40));
  if (text.size() > 40) q += "...";
  return q + "\"";
}

// Header names that tables made elsewhere often use for the mail record's fields.
const char* const kAliases[][2] = {
    {"first_name", "first"},   {"firstname", "first"},     {"given_name", "first"},
    {"last_name", "last"},     {"lastname", "last"},       {"surname", "last"},
    {"family_name", "last"},   {"address", "address1"},    {"address_1", "address1"},
    {"street", "address1"},    {"address_2", "address2"},  {"zip_code", "zip"},
    {"zipcode", "zip"},        {"postal_code", "zip"},     {"st", "state"},
    {"select_codes", "codes"}, {"carrier_route", "route"}, {"data_line", "dataline"},
    {"phone_number", "phone"}, {"telephone", "phone"},
};

// Where each header column goes: an index into the list's columns, or -1 (ignored).
struct HeaderPlan {
  std::vector<int> target;
  int userRecColumn = -1;  // the header position of userrec, when present
};

HeaderPlan PlanHeader(const CsvRow& header, const std::vector<Column>& columns,
                      const ImportOptions& options) {
  if (!header.problem.empty()) {
    throw ImportError("line " + std::to_string(header.problemLine) + ": the header row " +
                      header.problem);
  }
  HeaderPlan plan;
  std::vector<std::string> unknown;
  std::vector<bool> used(columns.size(), false);
  bool anyKnown = false;
  for (std::size_t i = 0; i < header.fields.size(); ++i) {
    std::string key = ColumnKey(header.fields[i]);
    const bool ignored = std::any_of(options.ignore.begin(), options.ignore.end(),
                                     [&](const std::string& n) { return ColumnKey(n) == key; });
    if (ignored) {
      plan.target.push_back(-1);
      continue;
    }
    for (const auto& [from, to] : options.maps) {
      if (ColumnKey(from) == key) key = ColumnKey(to);
    }
    auto it = std::find_if(columns.begin(), columns.end(),
                           [&](const Column& c) { return c.name == key; });
    for (const auto& alias : kAliases) {
      if (it != columns.end()) break;
      if (key == alias[0]) {
        it = std::find_if(columns.begin(), columns.end(),
                          [&](const Column& c) { return c.name == alias[1]; });
      }
    }
    if (it == columns.end()) {
      unknown.push_back(std::string(header.fields[i]));
      plan.target.push_back(-1);
      continue;
    }
    const auto index = static_cast<std::size_t>(it - columns.begin());
    if (used[index]) {
      throw ImportError("the header names the column " + it->name + " twice");
    }
    used[index] = true;
    anyKnown = true;
    plan.target.push_back(static_cast<int>(index));
    if (it->type == ColumnType::kRecordNumber) plan.userRecColumn = static_cast<int>(i);
  }
  if (!unknown.empty()) {
    std::string names;
    for (const std::string& u : unknown) names += (names.empty() ? "" : ", ") + Quoted(u);
    std::string known;
    for (const Column& c : columns) known += (known.empty() ? "" : " ") + c.name;
    std::string message = "line " + std::to_string(header.line) + ": unknown column" +
                          (unknown.size() > 1 ? "s " : " ") + names +
                          ": name the field with --map COLUMN=FIELD, define a user field with "
                          "--user-field NAME:TYPE:LENGTH, or leave it out with --ignore COLUMN";
    if (!anyKnown) message += "; the first line must be the header row of column names";
    throw ImportError(message + " (the columns: " + known + ")");
  }
  return plan;
}

}  // namespace

UserFieldDef ParseUserField(std::string_view text) {
  const std::size_t second = text.rfind(':');
  const std::size_t first = second == std::string_view::npos || second == 0
                                ? std::string_view::npos
                                : text.rfind(':', second - 1);
  if (first == std::string_view::npos) {
    throw std::invalid_argument("a user field is NAME:TYPE:LENGTH, not " + std::string(text));
  }
  const std::string_view name = text.substr(0, first);
  const std::string_view type = text.substr(first + 1, second - first - 1);
  const std::string_view length = text.substr(second + 1);
  if (name.empty())
    throw std::invalid_argument("the user field " + std::string(text) + " has no name");
  if (type.size() != 1 || std::string_view("CDNcdn").find(type[0]) == std::string_view::npos) {
    throw std::invalid_argument("the type of user field " + std::string(name) +
                                " is C (text), D (date) or N (number)");
  }
  int width = 0;
  const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), width);
  const char kind = UpperAscii(type[0]);
  if (error != std::errc() || end != length.data() + length.size() || width < 1 || width > 255 ||
      (kind != 'C' && width < 4)) {
    throw std::invalid_argument("the length of user field " + std::string(name) + " is " +
                                (kind == 'C' ? "1" : "4") + " to 255");
  }
  Cp437Encoder encoder;
  std::string caption;
  char32_t failed = 0;
  if (!encoder.Encode(name, caption, &failed)) {
    throw std::invalid_argument("the name of user field " + std::string(name) + ": " +
                                DescribeChar(failed) + " has no form in the list's character set");
  }
  if (caption.size() > 15) {
    throw std::invalid_argument("the name of user field " + std::string(name) +
                                " is longer than 15 characters");
  }
  UserFieldDef def;
  def.fieldType = kind;
  def.fieldName = caption;
  def.fieldLength = static_cast<std::int16_t>(width);
  return def;
}

ImportSummary ImportTable(CsvReader& reader, const ImportOptions& options, RecordFile& mail,
                          RecordFile* user, Cp437Encoder& encoder) {
  const std::vector<Column> columns = ListColumns(options.userFields);
  const UserFieldLayout layout = LayoutOfUserFields(options.userFields);
  if (layout.recordLength == 0) user = nullptr;

  CsvRow row;
  if (!reader.Next(row)) throw ImportError("the file is empty: no header row");
  const HeaderPlan plan = PlanHeader(row, columns, options);
  const std::size_t width = row.fields.size();

  ImportSummary summary;
  const auto refuse = [&](std::int64_t line, std::string message) {
    ++summary.refused;
    if (summary.refusals.size() < ImportSummary::kKeptRefusals) {
      summary.refusals.push_back({line, std::move(message)});
    }
    encoder.Drop();
  };

  const auto blankMail = BlankMailRecord();
  const std::vector<std::uint8_t> blankUser = BlankUserRecord(columns, layout.recordLength);
  std::array<std::uint8_t, MailRecord::kSize> mailImage;
  std::vector<std::uint8_t> userImage(blankUser.size());
  RecordAppender mailOut(mail);
  std::optional<RecordAppender> userOut;
  if (user) userOut.emplace(*user);
  std::int64_t userCount = 0;  // records of the user-fields file so far
  std::string scratch;

  while (reader.Next(row)) {
    if (!row.problem.empty()) {
      refuse(row.problemLine, row.problem);
      continue;
    }
    if (row.fields.size() != width) {
      refuse(row.line, "the row has " + std::to_string(row.fields.size()) + " fields, the header " +
                           std::to_string(width));
      continue;
    }
    mailImage = blankMail;
    std::copy(blankUser.begin(), blankUser.end(), userImage.begin());
    bool anyUserValue = false;
    bool truncated = false;
    std::string problem;
    for (std::size_t i = 0; i < width && problem.empty(); ++i) {
      if (plan.target[i] < 0) continue;
      const Column& column = columns[static_cast<std::size_t>(plan.target[i])];
      if (column.user && !row.fields[i].empty()) anyUserValue = true;
      const std::string error = StoreCell(column, row.fields[i], mailImage.data(), userImage.data(),
                                          encoder, {options.truncate}, scratch, truncated);
      if (!error.empty())
        problem = "column " + column.name + ": " + Quoted(row.fields[i]) + " " + error;
    }
    if (!problem.empty()) {
      refuse(row.line, problem);
      continue;
    }

    // The user-fields record: where the userrec column says, or the next one when the
    // row has user values and the table has no userrec column.
    std::int64_t target = 0;
    if (plan.userRecColumn >= 0) {
      MbfSingle pointer;
      std::memcpy(pointer.bytes.data(), mailImage.data() + 189, 4);
      target = static_cast<std::int64_t>(pointer.ToDouble());
      if (target == 0 && anyUserValue && user) {
        refuse(row.line, "user fields are given but userrec is 0");
        continue;
      }
    } else if (anyUserValue && user) {
      target = userCount + 1;
      const MbfSingle pointer = MbfSingle::FromWhole(static_cast<std::int32_t>(target));
      std::memcpy(mailImage.data() + 189, pointer.bytes.data(), 4);
    }
    if (target > 0 && user) {
      if (target > userCount) {
        for (; userCount + 1 < target; ++userCount) userOut->Append(blankUser);
        userOut->Append(userImage);
        ++userCount;
      } else {
        userOut->Flush();  // a pointer back into the written part (records sharing one)
        user->Write(target, userImage);
      }
    }
    mailOut.Append(mailImage);
    encoder.Commit();
    ++summary.rows;
    if (truncated) ++summary.truncated;
  }
  mailOut.Flush();
  if (userOut) userOut->Flush();
  summary.userRecords = userCount;
  return summary;
}

}  // namespace brightpost::cli
