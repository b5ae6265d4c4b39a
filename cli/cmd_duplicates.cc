// brightpost duplicates [NAME] [--households] [--format text|csv|jsonl] [--mark]: groups
// of records that are likely one person (or household) at one address.

#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/commands.h"
#include "cli/cp437_text.h"
#include "cli/csv.h"
#include "cli/progress.h"
#include "cli/workspace.h"
#include "common/duplicates/duplicates.h"
#include "common/files/block_rewriter.h"
#include "common/format/counted.h"
#include "common/format/mail_record.h"

namespace brightpost::cli {
namespace {

// Reports groups of records that look like duplicates and, when asked, marks all but the first
// record of each group deleted. The entry function binds the command line to a shared argument
// struct; the function it returns opens the list, lets the duplicates library find the groups,
// then reads each member again for the report. The writer prints group by group in one of three
// formats, while the numbers of the records not kept are gathered, sorted and handed to the
// marking step. The summary comes last, so it speaks of marks already made.
struct DuplicatesArgs {
  std::string name;
  bool households = false;
  std::string format = "text";
  int minimumScore = 70;
  bool mark = false;
};

std::string Utf8(std::string_view cp437) {
  std::string out;
  AppendCp437AsUtf8(out, cp437);
  return out;
}

// Takes blanks off the end only and before the conversion to UTF-8; leading blanks stay, and an
// all-blank field gives an empty string, which OneLine relies on to leave the part out.
std::string Trim(std::string_view field) {
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  return Utf8(field);
}

// Splits on length alone: nine characters such as 021081234 become 02108-1234, and any other
// length is passed on without a hyphen.
std::string Zip(const MailRecord& r) {
  const std::string zip = r.zip.Trimmed();
  return zip.size() == 9 ? zip.substr(0, 5) + "-" + zip.substr(5) : Utf8(zip);
}

std::string Reasons(std::uint32_t reasons, std::string_view separator) {
  std::string text;
  for (const auto reason : duplicates::ReasonTexts(reasons)) {
    if (!text.empty()) text += separator;
    text += reason;
  }
  return text;
}

// "JOHN SMITH, ACME, 12 MAIN ST, BOSTON MA 02108": the record's non-blank parts.
std::string OneLine(const MailRecord& r) {
  std::string text;
  // An empty part is dropped together with its separator, so blank fields leave no doubled commas.
  auto add = [&text](const std::string& part, std::string_view separator = ", ") {
    if (part.empty()) return;
    if (!text.empty()) text += separator;
    text += part;
  };
  std::string name = Trim(r.firstName.View());
  const std::string last = Trim(r.lastName.View());
  // The blank goes in only when both names are there, so a record with one name gets no stray
  // space.
  if (!name.empty() && !last.empty()) name += ' ';
  add(name + last);
  add(Trim(r.company.View()));
  add(Trim(r.address1.View()));
  add(Trim(r.address2.View()));
  std::string place = Trim(r.city.View());
  // City, state and ZIP are joined by blanks into one part (BOSTON, MA and 02108 give "BOSTON MA
  // 02108"); with a blank city the part simply starts at the state.
  for (const std::string& part : {Trim(r.state.View()), Zip(r)}) {
    if (part.empty()) continue;
    if (!place.empty()) place += ' ';
    place += part;
  }
  add(place);
  return text;
}

class Report {
 public:
  // The CSV header is written here rather than with the first group, so a search that finds
  // nothing still gives a table with its column names.
  Report(std::ostream& out, std::string format) : out_(out), format_(std::move(format)) {
    if (format_ == "csv")
      out_ << "group,score,record,keep,company,first,last,address1,address2,city,state,zip,"
              "reasons\r\n";
  }

  // `records` must hold the decoded members of `group` in the order of group.records, because one
  // index is used for both; index 0 is the record to keep.
  void Add(std::size_t number, const duplicates::Group& group,
           const std::vector<MailRecord>& records) {
    if (format_ == "text") {
      out_ << "group " << number << " (score " << group.score << ": "
           << Reasons(group.reasons, "; ") << ")\n";
      for (std::size_t i = 0; i < records.size(); ++i)
        out_ << "  " << (i == 0 ? "keep   " : "       ") << "record " << group.records[i] << ": "
             << OneLine(records[i]) << '\n';
    } else if (format_ == "csv") {
      const std::string reasons = Reasons(group.reasons, "; ");
      for (std::size_t i = 0; i < records.size(); ++i) {
        const MailRecord& r = records[i];
        // Numbers and yes/no can hold no comma or quote, so they are joined directly; the text
        // fields below go through AppendCsvField.
        std::string row = std::to_string(number) + ',' + std::to_string(group.score) + ',' +
                          std::to_string(group.records[i]) + ',' + (i == 0 ? "yes" : "no");
        // The order must match the header written by the constructor. The group's score and
        // reasons are repeated on each of its rows, so a row can be read alone.
        for (const std::string& field :
             {Trim(r.company.View()), Trim(r.firstName.View()), Trim(r.lastName.View()),
              Trim(r.address1.View()), Trim(r.address2.View()), Trim(r.city.View()),
              Trim(r.state.View()), Zip(r), reasons}) {
          row += ',';
          AppendCsvField(row, field);
        }
        out_ << row << "\r\n";
      }
    } else {
      // Reached for jsonl, the one other value the option check lets through. dump() throws on
      // text that is not UTF-8, so the fields must be converted first, as Trim and Zip do.
      nlohmann::json line;
      line["group"] = number;
      line["score"] = group.score;
      line["reasons"] = duplicates::ReasonTexts(group.reasons);
      auto& list = line["records"] = nlohmann::json::array();
      for (std::size_t i = 0; i < records.size(); ++i) {
        const MailRecord& r = records[i];
        list.push_back({{"record", group.records[i]},
                        {"keep", i == 0},
                        {"company", Trim(r.company.View())},
                        {"first", Trim(r.firstName.View())},
                        {"last", Trim(r.lastName.View())},
                        {"address1", Trim(r.address1.View())},
                        {"address2", Trim(r.address2.View())},
                        {"city", Trim(r.city.View())},
                        {"state", Trim(r.state.View())},
                        {"zip", Zip(r)}});
      }
      // dump() without an indent puts the whole object on one line and escapes line breaks inside
      // strings, which keeps it to one line a group.
      out_ << line.dump() << '\n';
    }
  }

 private:
  std::ostream& out_;
  std::string format_;
};

// Sets status D on every record of `marked` (ascending) through the crash-safe rewriter,
// so that a kill leaves each record entirely as it was or marked.
void MarkDeleted(const Workspace& workspace, RecordFile& mail,
                 const std::vector<std::uint32_t>& marked) {
  BlockRewriter rewriter(workspace.files(), mail, 1024);
  static constexpr std::uint8_t kDeleted[] = {kDeletedStatus};
  for (const std::uint32_t n : marked) {
    // Record numbers start at 1, so one equal to the count is still valid. Leaving the loop at the
    // first number past the end is right only because the list is ascending.
    if (n > rewriter.recordCount()) break;
    rewriter.Record(n);
    rewriter.Change(n, 0, kDeleted);
  }
  rewriter.Close();
}

int RunDuplicates(Context& context, const DuplicatesArgs& args) {
  const Workspace workspace(context, Need::kWorkspace);
  // One opening serves both the search and the marking, so with --mark the lock is already held
  // when the records are compared.
  OpenedList opened =
      workspace.OpenList(args.name, args.mark ? OpenMode::kLocked : OpenMode::kShared);
  duplicates::Options options;
  options.households = args.households;
  options.minimumScore = args.minimumScore;
  const std::int64_t count = opened.mail.RecordCount();
  std::vector<duplicates::Group> groups;
  {
    Progress progress(context, "finding duplicates in " + opened.list.Name(), 2 * count);
    // Rescales the search's own units to the bar's 2 * count: with 500 records, 1000 done of 4000
    // shows as 250 of 1000. The callback refers to `progress`, so `options` must not drive another
    // search after this block.
    options.progress = [&progress, count](std::int64_t done, std::int64_t total) {
      if (total > 0) progress.Update(done * 2 * count / total);
    };
    groups = duplicates::FindDuplicates(opened.mail, options);
  }

  Report report(*context.out, args.format);
  std::vector<std::uint32_t> marked;
  std::size_t records = 0;
  std::vector<MailRecord> members;
  std::array<std::uint8_t, MailRecord::kSize> bytes{};
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // Emptied for each group, so that members[i] stays the record numbered groups[g].records[i].
    members.clear();
    for (const std::uint32_t n : groups[g].records) {
      opened.mail.Read(n, bytes);
      members.push_back(MailRecord::Decode(bytes));
    }
    report.Add(g + 1, groups[g], members);
    records += groups[g].records.size();
    // Skips the first member, the one kept: a group of 4, 9 and 17 adds 9 and 17. The group must
    // not be empty, or begin() + 1 would be past its end.
    marked.insert(marked.end(), groups[g].records.begin() + 1, groups[g].records.end());
  }
  // Groups can interleave: {1, 50} and {2, 7} give 50, 7 here, while MarkDeleted needs 7, 50.
  std::sort(marked.begin(), marked.end());
  if (args.mark && !marked.empty()) MarkDeleted(workspace, opened.mail, marked);

  // The summary: after a text report on stdout; with csv and jsonl, where the table is
  // stdout's, on stderr.
  std::ostream& summary = args.format == "text" ? *context.out : *context.err;
  const char* unit = args.households ? "household" : "group";
  const auto found = static_cast<std::int64_t>(groups.size());
  summary << opened.list.Name() << ": "
          << (args.households ? Counted(found, "household", "households")
                              : Counted(found, "group", "groups"))
          << " of likely " << (args.households ? "one household" : "one person") << ", "
          << Counted(static_cast<std::int64_t>(records), "record", "records") << '\n';
  if (args.mark) {
    // Walks the groups again instead of `marked`, which no longer tells which record was kept for
    // each number.
    for (std::size_t g = 0; g < groups.size(); ++g) {
      for (std::size_t i = 1; i < groups[g].records.size(); ++i)
        summary << "record " << groups[g].records[i] << " marked deleted (kept: record "
                << groups[g].records[0] << ")\n";
    }
    summary << Counted(static_cast<std::int64_t>(marked.size()), "record", "records")
            << " marked deleted (status D); the records program's undelete restores one\n";
  } else if (!marked.empty()) {
    summary << Counted(static_cast<std::int64_t>(marked.size()), "record", "records")
            << " would be marked deleted with --mark (all but the first of each " << unit << ")\n";
  }
  return kExitOk;
}

}  // namespace

// The options write into the struct when the command line is parsed, after this function has
// returned; the shared pointer held by the returned function keeps it alive until then and through
// the run.
RunFunction SetupDuplicates(CLI::App& sub) {
  auto args = std::make_shared<DuplicatesArgs>();
  sub.footer(
      "Finds groups of records of the list NAME (default: the current list) that are likely\n"
      "one person at one address (with --households: one household, the same last name at\n"
      "one address). Addresses compare after letter case, punctuation and the Post Office's\n"
      "abbreviations (STREET/ST, AVENUE/AVE, APARTMENT/APT, NORTH/N) are set aside; an\n"
      "apartment on one record only still matches. Names forgive typing slips, initials,\n"
      "short forms of given names (BOB/ROBERT) and first and last name swapped. Records are\n"
      "compared within their ZIP code and house number only. Deleted records take no part.\n"
      "\n"
      "Each group has a score (100: the same name at the same address) and the reasons.\n"
      "The first record of a group (the lowest number) is the one to keep. --mark sets\n"
      "status D on the others and lists each one, so that it can be undeleted again.\n"
      "\n"
      "Formats: text (the default), csv (one row a record, with the group's number) and\n"
      "jsonl (one line a group); the summary goes to stderr with csv and jsonl.");
  sub.add_option("name", args->name, "the list (default: the current list)")->type_name("NAME");
  sub.add_flag("--households", args->households,
               "groups of one household (same last name, same address) instead of one person");
  // Report and RunDuplicates compare these strings directly, so a new format needs a branch there
  // too; otherwise it would come out as JSON.
  sub.add_option("--format", args->format, "text, csv or jsonl")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"text", "csv", "jsonl"}));
  sub.add_option("--min-score", args->minimumScore,
                 "join records only from this score on (0-100, default 70)")
      ->type_name("N")
      ->check(CLI::Range(0, 100));
  sub.add_flag("--mark", args->mark,
               "mark all but the first record of each group deleted (status D)");
  return [args](Context& context) { return RunDuplicates(context, *args); };
}

}  // namespace brightpost::cli
