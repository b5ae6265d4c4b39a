// brightpost lists: the table of lists with what each list's files hold.

#include <iomanip>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "cli/commands.h"
#include "cli/workspace.h"
#include "common/files/local_path.h"
#include "common/screen/cp437.h"

namespace brightpost::cli {
namespace {

// `records` and `deleted` are either both set or both empty. When they are empty, `inUse` tells a
// held mail file from a missing one.
struct ListRow {
  lists::ListEntry list;
  bool current = false;
  bool inUse = false;                   // the mail file is held by a program
  std::optional<std::int64_t> records;  // nullopt: mail file missing or in use
  std::optional<std::int64_t> deleted;
  int userFields = 0;
  std::vector<std::string> files;  // the extensions of the files that exist
};

// ".m" must stay first, because Describe looks at the front of the found extensions to learn
// whether the mail file exists. Each entry needs its leading dot, which PrintJson skips to form
// its keys.
constexpr const char* kCompanions[] = {".m", ".um", ".srt", ".sel"};

// Fills one row by probing the companion files and then, if there is a mail file, reading it
// through to count the deleted records. The cost therefore grows with the size of each list.
ListRow Describe(const Workspace& workspace, const lists::ListEntry& list, bool current) {
  ListRow row;
  row.list = list;
  row.current = current;
  row.userFields = LayoutOfUserFields(list.entry.userFields).count;
  for (const char* extension : kCompanions) {
    if (workspace.files().Exists(list.FileName(extension))) row.files.emplace_back(extension);
  }
  // Extensions are added in the order of kCompanions, so a front other than ".m" means that there
  // is no mail file. A list with only .um and .sel returns here with both counts empty.
  if (row.files.empty() || row.files.front() != ".m") return row;
  try {
    // `mail` refers into `opened`, which therefore has to live as long as the scan does.
    const OpenedList opened = workspace.OpenList(list, OpenMode::kShared);
    const RecordFile& mail = opened.mail;
    std::int64_t deleted = 0;
    RecordScanner scanner(mail);
    // An empty result marks the end of the records, and testing for it first also makes bytes[0]
    // valid.
    for (auto bytes = scanner.Next(); !bytes.empty(); bytes = scanner.Next()) {
      if (IsDeletedStatus(bytes[0])) ++deleted;
    }
    // Both counts are stored only after the whole scan, so an exception on the way leaves no
    // half-filled pair.
    row.records = mail.RecordCount();
    // Only a file in use becomes a row of its own kind; any other exception leaves Describe and
    // ends the listing.
    row.deleted = deleted;
  } catch (const FileInUseError&) {
    row.inUse = true;
  }
  return row;
}

std::string Utf8(std::string_view cp437) { return Cp437ToUtf8(cp437); }

void PrintText(std::ostream& out, const std::vector<ListRow>& rows) {
  out << "  " << std::left << std::setw(9) << "NAME" << std::right << std::setw(10) << "RECORDS"
      << std::setw(9) << "DELETED" << std::setw(6) << "USER"
      << "  " << std::left << std::setw(17) << "FILES"
      << "FOLDER\n";
  for (const ListRow& row : rows) {
    std::string files;
    for (const auto& f : row.files) files += (files.empty() ? "" : " ") + f;
    // An empty count prints as "in use" or "-" by the row's state. The DELETED column bypasses
    // this for a held file and shows "-", so "in use" appears once in a row.
    const auto number = [&](const std::optional<std::int64_t>& n) {
      return n ? std::to_string(*n) : std::string(row.inUse ? "in use" : "-");
    };
    const std::string path = row.list.entry.path.Trimmed();
    out << (row.current ? "* " : "  ") << std::left << std::setw(9) << Utf8(row.list.Name())
        << std::right << std::setw(10) << number(row.records) << std::setw(9)
        << (row.inUse ? std::string("-") : number(row.deleted)) << std::setw(6) << row.userFields
        << "  " << std::left << std::setw(17) << files
        << (path.empty() ? std::string("(the workspace)") : Utf8(path)) << '\n';
  }
}

// The ordered JSON type keeps the keys in the order they are assigned here. Text from the table
// goes through Utf8 first, because dump throws on strings that are not valid UTF-8.
void PrintJson(std::ostream& out, const std::vector<ListRow>& rows) {
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (const ListRow& row : rows) {
    nlohmann::ordered_json item;
    item["name"] = Utf8(row.list.Name());
    item["path"] = Utf8(row.list.entry.path.Trimmed());
    // "path" as the table stores it; "folder" the folder it names here ("" for the
    // workspace itself); "base" what the extensions are added to.
    item["folder"] = Utf8(LocalPath(row.list.entry.path.Trimmed()));
    item["base"] = Utf8(row.list.FileName(""));
    item["table_record"] = row.list.tableRecord;
    item["current"] = row.current;
    item["in_use"] = row.inUse;
    // An unknown count is written as null, so a script can tell it from a list with 0 records.
    item["records"] = row.records ? nlohmann::ordered_json(*row.records) : nullptr;
    item["deleted"] = row.deleted ? nlohmann::ordered_json(*row.deleted) : nullptr;
    nlohmann::ordered_json fields = nlohmann::ordered_json::array();
    for (const UserFieldDef& def : row.list.entry.userFields) {
      // The definitions are taken up to the first undefined one; anything after a gap is not
      // listed.
      if (!def.IsDefined()) break;
      // The nested braces build an object with three keys. The type is a single char, wrapped in a
      // string because a bare char would be written as a number.
      fields.push_back({{"name", Utf8(def.fieldName.Trimmed())},
                        {"type", std::string(1, def.fieldType)},
                        {"length", def.fieldLength}});
    }
    item["user_fields"] = fields;
    nlohmann::ordered_json files;
    for (const char* extension : kCompanions) {
      // Adding 1 skips the dot, so ".um" gives the key "um". All four keys are written, with false
      // for a missing file.
      files[extension + 1] =
          std::find(row.files.begin(), row.files.end(), extension) != row.files.end();
    }
    item["files"] = files;
    all.push_back(item);
  }
  out << all.dump(2) << '\n';
}

}  // namespace

RunFunction SetupLists(CLI::App& sub) {
  // The flag is on the heap and shared with the returned function, because parsing sets it after
  // SetupLists has returned.
  auto json = std::make_shared<bool>(false);
  sub.footer(
      "Shows the lists registered in mfnames.mai: name, records, deleted records, user\n"
      "fields, which of the list's files exist (.m .um .srt .sel) and the folder; the\n"
      "current list is marked *. A list whose mail file a program holds shows \"in use\".");
  sub.add_flag("--json", *json, "print a JSON array for scripts");
  return [json](Context& context) {
    const Workspace workspace(context, Need::kWorkspace);
    const auto table = workspace.Table();
    const std::string current = workspace.CurrentName();
    std::vector<ListRow> rows;
    bool currentSeen = false;
    // With entries A, B, A and current name A, only the first A is marked: once currentSeen is
    // true, later matches fail the test.
    for (const auto& list : table) {
      // Only the first entry of a name is the one the programs find.
      const bool isCurrent = !currentSeen && list.Name() == current;
      currentSeen = currentSeen || isCurrent;
      rows.push_back(Describe(workspace, list, isCurrent));
    }
    // The rows are complete before anything is printed, so an exception while reading a list
    // leaves no partial table or broken JSON on the output.
    if (*json) {
      PrintJson(*context.out, rows);
    } else {
      PrintText(*context.out, rows);
    }
    return kExitOk;
  };
}

}  // namespace brightpost::cli
