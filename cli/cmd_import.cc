// brightpost import FILE.csv --name NAME: a new registered list from a table.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>

#include "cli/commands.h"
#include "cli/leftovers.h"
#include "cli/progress.h"
#include "cli/table_import.h"
#include "cli/workspace.h"
#include "common/files/background_write_back.h"
#include "common/files/local_path.h"
#include "common/format/counted.h"
#include "common/format/printable.h"

namespace brightpost::cli {

namespace {

namespace fs = std::filesystem;

struct ImportArguments {
  std::string file;
  std::string name;
  std::string dir;
  std::vector<std::string> maps;
  std::vector<std::string> userFields;
  std::string userFieldsFrom;
  std::vector<std::string> ignore;
  bool current = false;
  bool truncate = false;
  std::string delimiter;
  bool padZip = false;
  bool keepShortZip = false;
  bool skipBadRows = false;
  bool replace = false;
};

std::string InWorkspace(const Context& context, const std::string& path) {
  // Only the CSV file's path passes through here; the list's own files are resolved by the
  // workspace's FileSystem.
  if (path.empty() || path[0] == '/') return path;
  return (fs::path(context.dir) / path).string();
}

// The new list's files under temporary names in the list's folder; removed again unless
// they were renamed into place.
class TemporaryFiles {
 public:
  ~TemporaryFiles() {
    for (const std::string& path : paths_) {
      ::unlink(path.c_str());
      ForgetOnSignal(path);
    }
  }
  // Also removed should Ctrl-C or a kill signal end the import.
  void Add(std::string path) {
    RemoveOnSignal(path);
    paths_.push_back(std::move(path));
  }
  void Keep(const std::string& path) {
    ForgetOnSignal(path);
    paths_.erase(std::remove(paths_.begin(), paths_.end(), path), paths_.end());
  }

 private:
  std::vector<std::string> paths_;
};

void CheckListName(const std::string& name) {
  if (name.empty() || name.size() > 8) {
    throw CommandError(kExitUsage, "", "a list name has 1 to 8 characters, not '" + name + "'");
  }
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // The cast matters where char is signed: a byte such as 0xE9 would be negative and compare as
    // below a blank, while here it is caught by the upper bound. The listed characters would
    // change the path or the extension when the name is joined with .m or .um.
    if (u <= ' ' || u >= 0x7F || std::strchr("/\\.:*?\"<>|", c) != nullptr) {
      throw CommandError(kExitUsage, "",
                         "a list name is letters, digits and - _ $ # ! (it names its files), "
                         "not '" +
                             name + "'");
    }
  }
}

// The first line of the input, or its first 64 KiB (a pipe may hand out less at a time).
std::string ReadStart(int fd, const std::string& name) {
  constexpr std::size_t kMost = 64 * 1024;
  std::string start(kMost, '\0');
  std::size_t have = 0;
  while (have < kMost && start.find('\n') >= have) {
    const ssize_t n = ::read(fd, start.data() + have, kMost - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError(name, errno, "cannot read");
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  start.resize(have);
  return start;
}

std::string Arrow(const std::pair<std::string, std::string>& change) {
  return change.first + "\xE2\x86\x92" + change.second;  // from→to
}

// The import's options from the command line (user fields from --user-field only; the
// other sources are looked at later).
ImportOptions OptionsOf(const ImportArguments& args) {
  ImportOptions options;
  options.truncate = args.truncate;
  options.shortZip = args.padZip         ? ShortZip::kPad
                     : args.keepShortZip ? ShortZip::kKeep
                                         : ShortZip::kRefuse;
  options.ignore = args.ignore;
  for (const std::string& map : args.maps) {
    const std::size_t eq = map.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == map.size()) {
      throw CommandError(kExitUsage, "", "--map takes COLUMN=FIELD, not '" + map + "'");
    }
    options.maps.emplace_back(map.substr(0, eq), map.substr(eq + 1));
  }
  if (args.userFields.size() > 10) {
    throw CommandError(kExitUsage, "", "a list has at most 10 user fields");
  }
  for (std::size_t k = 0; k < args.userFields.size(); ++k) {
    options.userFields[k] = ParseUserField(args.userFields[k]);  // invalid_argument: usage
  }
  return options;
}

// Where the new list goes: the list it replaces (its files held locked from here on, so
// that a program holding them makes the import refuse before anything is written), the
// folder of its files and the path the table keeps for it.
struct ImportTarget {
  std::optional<lists::ListEntry> existing;
  std::vector<RecordFile> held;
  std::string folder;
  std::string base;  // folder + name: the files' names without their extension
};

ImportTarget FindTarget(const ImportArguments& args, const std::string& name,
                        const Workspace& workspace, const std::vector<lists::ListEntry>& table) {
  const FileSystem& files = workspace.files();
  ImportTarget target;
  target.existing = lists::FindList(table, name);
  const auto& existing = target.existing;
  if (existing && !args.replace) {
    throw CommandError(kExitFailure, lists::kTableFile,
                       "a list named " + name + " is registered already (--replace replaces it)");
  }
  if (existing) {
    // Each opened with its own record length, so that a rewrite of it stopped part-way
    // is rolled back first (as by every program that opens it) before it is replaced.
    const struct {
      const char* extension;
      std::size_t recordLength;
    } oldFiles[] = {{".m", MailRecord::kSize},
                    {".um", static_cast<std::size_t>(std::max(
                                1, LayoutOfUserFields(existing->entry.userFields).recordLength))},
                    {".srt", 4}};
    for (const auto& [extension, recordLength] : oldFiles) {
      const std::string oldName = existing->FileName(extension);
      if (files.Exists(oldName)) {
        target.held.push_back(workspace.Open(oldName, recordLength, OpenMode::kLocked));
      }
    }
  }
  std::string& folder = target.folder;
  if (!args.dir.empty()) {
    folder = args.dir;
    if (folder.back() != '/') folder += '/';
  } else if (existing) {
    folder = LocalPath(existing->entry.path.Trimmed());
  }
  if (folder.size() > 30) {
    throw CommandError(kExitUsage, folder,
                       "is longer than the 30 characters the table of lists keeps for a folder");
  }
  if (!folder.empty() && !files.IsDirectory(folder)) {
    throw CommandError(kExitFailure, folder, "no such folder");
  }
  target.base = folder + name;
  if (!existing) {
    for (const char* extension : {".m", ".um"}) {
      if (files.Exists(target.base + extension)) {
        throw CommandError(kExitFailure, files.Resolve(target.base + extension),
                           "exists but no list of that name is registered; remove it or "
                           "choose another name");
      }
    }
  }
  return target;
}

// The cached pages of the list an import replaces, dropped as the new list is written: as
// many bytes of the old files (in turn) as of the new ones, a step ahead. The pages the new
// files need are then those just given back, which the system hands out again at once;
// dropped all at the start, most of them would lie free long enough for a virtual
// machine's host to take them back, and each page of the new files would cost a fault on
// the host (at ten million records a quarter of the import's time). The drops run on a
// thread of their own where there is a processor for it.
class ReplacedPages {
 public:
  explicit ReplacedPages(const std::vector<RecordFile>& held) {
    for (const RecordFile& old : held) {
      files_.push_back(
          {old.path(), old.RecordCount() * static_cast<std::int64_t>(old.recordLength())});
    }
    DropUpTo(0);
  }

  // The new files hold `written` bytes: the old files' pages up to a step further go.
  // Called in order, one call at a time (from the threads that write the new files).
  void DropUpTo(std::int64_t written) {
    std::int64_t wanted = written + kWriteBackBytes;
    std::int64_t start = 0;  // of the file in the old files' bytes taken in turn
    for (const auto& [path, size] : files_) {
      const std::int64_t from = std::max(dropped_, start);
      const std::int64_t to = std::min(wanted, start + size);
      if (to > from) dropper_.QueueDrop(path, from - start, to - from);
      start += size;
    }
    dropped_ = std::max(dropped_, std::min(wanted, start));
  }
  // The pages of the old files not dropped yet (and any past their last whole record).
  void DropRest() {
    std::int64_t start = 0;
    for (const auto& [path, size] : files_) {
      if (dropped_ < start + size || size == 0) {
        dropper_.QueueDrop(path, std::max<std::int64_t>(0, dropped_ - start), 0);
      }
      start += size;
    }
    dropped_ = start;
  }

 private:
  struct OldFile {
    std::string path;
    std::int64_t size = 0;
  };
  std::vector<OldFile> files_;
  std::int64_t dropped_ = 0;  // bytes of the old files dropped, taken in turn
  BackgroundWriteBack dropper_;
};

// The user fields: --user-field, else --user-fields-from, else the header's definitions
// (export writes each user column's header as its definition), else the replaced list's.
void ChooseUserFields(const ImportArguments& args, const std::vector<lists::ListEntry>& table,
                      const ImportTarget& target, const TableHeader& header,
                      ImportOptions& options) {
  if (!args.userFields.empty()) return;
  if (!args.userFieldsFrom.empty()) {
    const auto from = lists::FindList(table, UpperAscii(args.userFieldsFrom));
    if (!from) {
      throw CommandError(
          kExitFailure, lists::kTableFile,
          "no list named " + UpperAscii(args.userFieldsFrom) + " to take the user fields from");
    }
    options.userFields = from->entry.userFields;
  } else if (const auto defined = HeaderUserFields(header)) {
    options.userFields = *defined;
  } else if (target.existing) {
    options.userFields = target.existing->entry.userFields;
  }
}

// The input file (or standard input), closed at the end.
class ImportInput {
 public:
  ImportInput(const Context& context, const std::string& file)
      : name_(file == "-" ? "standard input" : file) {
    if (file != "-") {
      fd_ = ::open(InWorkspace(context, file).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd_ < 0) throw FileError(name_, errno, "cannot read");
    }
  }
  ~ImportInput() {
    if (fd_ != STDIN_FILENO) ::close(fd_);
  }
  ImportInput(const ImportInput&) = delete;
  ImportInput& operator=(const ImportInput&) = delete;

  const std::string& name() const { return name_; }
  // The length of a regular file, else -1 (a pipe, a terminal).
  std::int64_t length() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<std::int64_t>(st.st_size);
  }

  // A reader of the input. The first line tells how the columns are separated: commas,
  // or tabs (what export --format tsv writes), or semicolons (a spreadsheet's CSV in many
  // locales, whose numbers then have decimal commas: refused unless asked for).
  std::unique_ptr<CsvReader> Reader(const std::string& delimiterOption) const {
    auto start = std::make_shared<std::string>(ReadStart(fd_, name_));
    const char sniffed = SniffDelimiter(*start);
    char delimiter = sniffed;
    if (!delimiterOption.empty()) {
      delimiter = delimiterOption == "tab" ? '\t' : delimiterOption[0];
    } else if (sniffed == ';') {
      throw CommandError(kExitProblems, name_,
                         "line 1: the columns are separated by semicolons, as a spreadsheet "
                         "saves CSV in many locales, not by commas: give --delimiter ';' (the "
                         "numbers must then have a decimal point, not a comma), or save the "
                         "file again with commas; nothing was registered");
    }
    const CsvReader::Source rest = FdSource(fd_);
    return std::make_unique<CsvReader>(
        [start, rest, given = std::size_t{0}](char* buffer, std::size_t size) mutable {
          if (given < start->size()) {
            const std::size_t n = std::min(size, start->size() - given);
            std::memcpy(buffer, start->data() + given, n);
            given += n;
            return n;
          }
          return rest(buffer, size);
        },
        CsvLimits{}, delimiter);
  }

 private:
  std::string name_;
  int fd_ = STDIN_FILENO;
};

// A table that cannot be read as one: the command's error, nothing registered.
[[noreturn]] void TableFailed(const std::string& input, const std::runtime_error& e) {
  throw CommandError(kExitProblems, input, std::string(e.what()) + "; nothing was registered");
}

// The new list's files under temporary names in its folder, locked from their creation to
// the end: a program that opens the list between the renames is refused until it is
// complete. Removed again unless renamed into place.
struct NewFiles {
  NewFiles(const FileSystem& files, const std::string& listBase, int userLength)
      : base(listBase),
        mailTemp(fs::absolute(files.Resolve(listBase + ".m")).string() + Suffix()),
        userTemp(fs::absolute(files.Resolve(listBase + ".um")).string() + Suffix()) {
    temporary.Add(mailTemp);
    mail.emplace(files.OpenRecords(mailTemp, MailRecord::kSize, OpenMode::kLocked));
    mail->TruncateTo(0);
    temporary.Add(userTemp);
    user.emplace(files.OpenRecords(userTemp, static_cast<std::size_t>(std::max(1, userLength)),
                                   OpenMode::kLocked));
    user->TruncateTo(0);
  }
  static std::string Suffix() { return ".import-" + std::to_string(::getpid()); }

  // A write to a temporary (a full disk, a file-size limit) is told with the list's own
  // file name: the temporary is gone by the time the message is read.
  CommandError FailedWrite(const FileError& e) const {
    if (e.path() != mailTemp && e.path() != userTemp) throw e;
    return CommandError(kExitFailure, base + (e.path() == mailTemp ? ".m" : ".um"),
                        std::string("cannot write: ") + std::strerror(e.errorNumber()) +
                            "; nothing was registered");
  }

  // The data on the disk, then the names in place (the replaced list's sorted order,
  // which names its records, removed first).
  void PutInPlace(const FileSystem& files, const ImportTarget& target) {
    try {
      files.SyncFile(mailTemp);
      files.SyncFile(userTemp);
    } catch (const FileError& e) {
      throw FailedWrite(e);
    }
    if (target.existing) {
      const std::string oldSorted = target.existing->FileName(".srt");
      if (files.Exists(oldSorted)) files.Remove(oldSorted);
    }
    const std::string userPath = files.Resolve(base + ".um");
    const std::string mailPath = files.Resolve(base + ".m");
    // (The names as the workspace's files resolve them, not the paths resolved already.)
    const auto rename = [&files](const std::string& from, const std::string& to,
                                 const std::string& shown) {
      try {
        files.Rename(from, to);
      } catch (const FileError& e) {
        throw FileError(shown, e.errorNumber(), "cannot write");
      }
    };
    rename(userTemp, base + ".um", userPath);
    temporary.Keep(userTemp);
    rename(mailTemp, base + ".m", mailPath);
    temporary.Keep(mailTemp);
    files.SyncFolder(base + ".m");
  }

  std::string base;
  std::string mailTemp;
  std::string userTemp;
  TemporaryFiles temporary;
  std::optional<RecordFile> mail;
  std::optional<RecordFile> user;
};

// The refused rows on stderr (the input's name and the quoted cells escaped); false when
// they keep the list from being registered.
bool ReportRefusals(const ImportSummary& summary, const std::string& shownInput, bool skipBadRows,
                    std::ostream& err) {
  for (const RefusedRow& refusal : summary.refusals) {
    err << "brightpost: " << shownInput << ": line " << refusal.line << ": "
        << PrintableText(refusal.message) << "\n";
  }
  const auto kept = static_cast<std::int64_t>(summary.refusals.size());
  if (summary.refused > kept) {
    err << "brightpost: " << shownInput << ": and "
        << Counted(summary.refused - kept, "more row", "more rows") << " refused\n";
  }
  if (summary.refused > 0 && !skipBadRows) {
    err << "brightpost: " << shownInput << ": " << Counted(summary.refused, "row", "rows")
        << " refused; nothing was registered (--skip-bad-rows imports the others)\n";
    return false;
  }
  return true;
}

// The new list's entry in the table: the replaced list's rewritten in place (its other
// settings kept), or a new one appended.
void Register(const Workspace& workspace, const ImportArguments& args, const std::string& name,
              const ImportTarget& target, const ImportOptions& options) {
  FileTableEntry entry;
  if (target.existing) entry = target.existing->entry;
  entry.name = NormaliseListName(name);
  entry.path = args.dir.empty() && target.existing ? target.existing->entry.path
                                                   : TextField<30>(target.folder);
  entry.userFields = options.userFields;
  RecordFile tableFile =
      workspace.Open(lists::kTableFile, FileTableEntry::kSize, OpenMode::kLocked);
  const std::int64_t slot =
      target.existing ? target.existing->tableRecord : tableFile.RecordCount() + 1;
  tableFile.Write(slot, entry.Encode());
}

void PrintSummary(const ImportSummary& summary, const Cp437Encoder& encoder,
                  const std::string& name, bool replaced, const std::string& shownInput,
                  bool current, std::ostream& out) {
  out << "imported " << Counted(summary.rows, "record", "records") << " into list " << name
      << (replaced ? " (replaced)" : "") << " from " << shownInput;
  if (summary.userRecords > 0) {
    out << ", " << Counted(summary.userRecords, "user-field record", "user-field records");
  }
  out << "\n";
  if (encoder.changes() > 0) {
    out << Counted(encoder.changes(), "character", "characters") << " transliterated:";
    std::vector<std::pair<std::int64_t, std::pair<std::string, std::string>>> changes;
    for (const auto& [change, count] : encoder.tally()) changes.push_back({count, change});
    std::sort(changes.begin(), changes.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < changes.size() && i < 12; ++i) {
      out << " " << PrintableText(Arrow(changes[i].second)) << " " << changes[i].first;
    }
    if (changes.size() > 12) out << " ...";
    out << "\n";
  }
  if (summary.truncated > 0) {
    out << Counted(summary.truncated, "row", "rows") << " had text cut to its field\n";
  }
  if (summary.pointersCleared > 0) {
    out << Counted(summary.pointersCleared, "record", "records")
        << " named a user-fields record, but the list has no user fields: their "
           "userrec is 0\n";
  }
  if (summary.zipsPadded > 0) {
    out << (summary.zipsPadded == 1 ? std::string("1 ZIP code was given its leading zeros back")
                                    : std::to_string(summary.zipsPadded) +
                                          " ZIP codes were given their leading zeros back")
        << "\n";
  }
  if (summary.refused > 0) {
    out << Counted(summary.refused, "row", "rows") << " refused and left out\n";
  }
  if (current) out << name << " is the current list\n";
}

int RunImport(const ImportArguments& args, Context& context) {
  const std::string name = UpperAscii(args.name);
  CheckListName(name);
  ImportOptions options = OptionsOf(args);
  const Workspace workspace(context);
  const auto table = workspace.Table();
  RemoveImportLeftovers(workspace, table, args.dir, *context.err);  // of a killed import
  ImportTarget target = FindTarget(args, name, workspace, table);
  // The replaced list's pages in the system's cache are of no more use: dropped as the
  // new list is written, instead of by the close of its files at the end.
  ReplacedPages replaced(target.held);
  options.written = [&replaced](std::int64_t bytes) { replaced.DropUpTo(bytes); };

  const ImportInput input(context, args.file);
  options.inputBytes = input.length();
  const std::unique_ptr<CsvReader> reader = input.Reader(args.delimiter);
  TableHeader header;
  try {
    header = ReadTableHeader(*reader);
    ChooseUserFields(args, table, target, header, options);
  } catch (const CsvError& e) {
    TableFailed(input.name(), e);
  } catch (const ImportError& e) {
    TableFailed(input.name(), e);
  }

  const UserFieldLayout layout = LayoutOfUserFields(options.userFields);
  NewFiles made(workspace.files(), target.base, layout.recordLength);
  Cp437Encoder encoder;
  ImportSummary summary;
  try {
    summary = ImportTable(*reader, header, options, *made.mail,
                          layout.recordLength > 0 ? &*made.user : nullptr, encoder);
  } catch (const FileError& e) {
    throw made.FailedWrite(e);
  } catch (const CsvError& e) {
    TableFailed(input.name(), e);
  } catch (const ImportError& e) {
    TableFailed(input.name(), e);
  }

  replaced.DropRest();  // while the new files are flushed, where there is a processor for it
  const std::string shownInput = PrintableText(input.name());
  if (!ReportRefusals(summary, shownInput, args.skipBadRows, *context.err)) return kExitProblems;
  made.PutInPlace(workspace.files(), target);
  Register(workspace, args, name, target, options);
  if (args.current) lists::WriteCurrentName(workspace.opener(), name);
  PrintSummary(summary, encoder, name, target.existing.has_value(), shownInput, args.current,
               *context.out);
  return summary.refused > 0 ? kExitProblems : kExitOk;
}

}  // namespace

RunFunction SetupImport(CLI::App& sub) {
  auto args = std::make_shared<ImportArguments>();
  sub.footer(
      "Makes a new registered list NAME from a CSV file (RFC 4180, UTF-8, - for standard\n"
      "input) or tab-separated text (as 'brightpost export --format tsv' writes it) whose\n"
      "first row names the columns as 'brightpost export' writes them, letter case and\n"
      "blanks aside. The user fields are those --user-field or --user-fields-from gives, else\n"
      "those the header defines (export writes a user column's header as its definition,\n"
      "CAPTION:TYPE:LENGTH, so that a table it wrote imports as it is), else those of the\n"
      "list --replace replaces.\n"
      "Columns left out are blank in every record. Text is encoded to code page 437; a character "
      "it lacks becomes its nearest letters where there are any\n"
      "(o with double acute becomes o with umlaut, l with stroke becomes l, typographic\n"
      "quotes become \"), and the changes are counted. A value longer than its field, a date\n"
      "that is not a date (YYYY-MM-DD from 1911 to 2010, or YYMMDD) or a number that is not a\n"
      "number refuses its row, reported with its line; then nothing is registered unless\n"
      "--skip-bad-rows is given (the exit status is 1 either way).\n"
      "The list's files are written under temporary names, renamed into place and registered\n"
      "last, so a failure leaves the table of lists, current.mai and every list as they were.\n"
      "A spreadsheet reads 02108 as the number 2108 unless it is told the column is text, and\n"
      "saves it so: open the CSV with the zip and phone columns as text (LibreOffice: in the\n"
      "Text Import dialogue click each of the two columns and set its type to Text). A ZIP code\n"
      "of 3-4 or 7-8 digits refuses its row; --pad-zip gives it its zeros back.");
  sub.add_option("file", args->file, "the CSV file, or - for standard input")
      ->type_name("FILE.csv")
      ->required();
  sub.add_option("--name", args->name, "the new list's name (up to 8 characters)")
      ->type_name("NAME")
      ->required();
  sub.add_option("--dir", args->dir,
                 "the folder of the list's files (default: the workspace folder)")
      ->type_name("FOLDER");
  sub.add_option("--map", args->maps, "read the CSV column COLUMN as the field FIELD")
      ->type_name("COLUMN=FIELD");
  sub.add_option("--user-field", args->userFields,
                 "define a user field (TYPE C text, D date, N number), in slot order")
      ->type_name("NAME:TYPE:LENGTH");
  sub.add_option("--user-fields-from", args->userFieldsFrom,
                 "take the user fields of the registered list LIST")
      ->type_name("LIST")
      ->excludes("--user-field");
  sub.add_option("--ignore", args->ignore, "leave the CSV column COL out")->type_name("COL");
  sub.add_flag("--current", args->current, "make the new list the current list");
  sub.add_flag("--truncate", args->truncate, "cut text longer than its field instead of refusing");
  sub.add_option("--delimiter", args->delimiter,
                 "what separates the columns: , or ; or tab (default: tab when the header row "
                 "has more tabs than commas, else ,)")
      ->check(CLI::IsMember({",", ";", "tab"}))
      ->type_name("CHAR");
  sub.add_flag("--pad-zip", args->padZip,
               "give a ZIP code of 3-4 or 7-8 digits its leading zeros back (2108 is 02108)");
  sub.add_flag("--keep-short-zip", args->keepShortZip,
               "store a ZIP code of 3-4 or 7-8 digits as it is")
      ->excludes("--pad-zip");
  sub.add_flag("--skip-bad-rows", args->skipBadRows, "register the list without the refused rows");
  sub.add_flag("--replace", args->replace,
               "replace the registered list of that name (its files are held locked meanwhile)");

  return [args](Context& context) { return RunImport(*args, context); };
}

}  // namespace brightpost::cli
