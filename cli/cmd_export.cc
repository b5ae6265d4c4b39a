// brightpost export [NAME] [-o FILE|-]: a list as a table for spreadsheets and scripts.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>

#include "cli/commands.h"
#include "cli/leftovers.h"
#include "cli/progress.h"
#include "cli/table_export.h"
#include "cli/workspace.h"
#include "common/files/background_write_back.h"
#include "common/format/counted.h"
#include "common/format/printable.h"

namespace brightpost::cli {

namespace {

namespace fs = std::filesystem;

// Exports one list as a table. SetupExport binds the options to a shared argument block and
// returns the function that does the work: it opens the list and its companion files under shared
// locks, checks the column names and the output path, then lets ExportTable push finished bytes
// through WriteAll. Output goes either straight to standard output or through OutputFile, whose
// Finish must be called after the last byte for the table to appear under its final name. Notes
// for the user go to the error stream, which keeps standard output pure table.
struct ExportArguments {
  std::string name;
  std::string output = "-";
  std::string format = "csv";
  std::vector<std::string> fields;
  bool rawDates = false;
  std::string deleted;
  std::string order = "record";
};

// Writes everything or throws FileError.
void WriteAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A signal that arrives before anything is written is no failure, so the same bytes are tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 leaves errno without a meaning, so it is reported as a full disk; treating it
    // as progress would loop forever.
    if (n <= 0) throw FileError(path, n < 0 ? errno : ENOSPC, "cannot write");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A path of the command line: relative ones are taken in the workspace folder (-C DIR),
// as if the command had been started there.
std::string InWorkspace(const Context& context, const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  // With the folder /srv/lists, out.csv becomes /srv/lists/out.csv.
  return (fs::path(context.dir) / path).string();
}

// The output file. A regular file (or a new one) is written under a temporary name beside
// it and renamed when complete, so that a failed export leaves no half-written table in
// its place; a symbolic link is followed to the file it names. Anything else (a device, a
// pipe) is written directly.
class OutputFile {
 public:
  OutputFile(const FileSystem& files, const std::string& path) : files_(files), path_(path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd_ < 0) throw FileError(path_, errno, "cannot write");
      direct_ = true;
      return;
    }
    std::error_code error;
    const fs::path real = fs::weakly_canonical(path, error);
    path_ = error ? fs::absolute(path).string() : real.string();
    // The partial file of an export that was killed before it could remove it.
    const std::string mark = fs::path(path_).filename().string() + ".partial-";
    RemoveDeadTemporaries(fs::path(path_).parent_path().string(),
                          [&mark](std::string_view name) -> std::optional<pid_t> {
                            if (name.rfind(mark, 0) != 0) return std::nullopt;
                            return TemporaryPid(name, mark);
                          });
    temp_ = path_ + ".partial-" + std::to_string(::getpid());
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) throw FileError(path_, errno, "cannot write");
    RemoveOnSignal(temp_);  // also removed should Ctrl-C or a kill signal end the export
  }
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!direct_ && !done_) ::unlink(temp_.c_str());
    if (!direct_) ForgetOnSignal(temp_);
  }
  // Writes everything or throws FileError. A file of its own is set writing to the disk
  // as it grows, so that the flush at the end finds little left to do.
  void Write(std::string_view bytes) {
    WriteAll(fd_, bytes, path_);
    written_ += static_cast<std::int64_t>(bytes.size());
    if (!direct_ && written_ - writtenBack_ >= kWriteBackBytes) {
      StartWriteBack(fd_, writtenBack_, written_ - writtenBack_);
      writtenBack_ = written_;
    }
  }
  void Finish() {
    const int fd = fd_;
    fd_ = -1;
    if (direct_) {
      if (::close(fd) != 0) throw FileError(path_, errno, "cannot write");
      return;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) throw FileError(path_, errno, "cannot write");
    // The name as given (the file system's Rename would take another file whose name
    // differs only in case for it).
    if (::rename(temp_.c_str(), path_.c_str()) != 0) throw FileError(path_, errno, "cannot write");
    done_ = true;
    // The new name on the disk too, before the export reports it written.
    files_.SyncFolder(path_);
  }

 private:
  const FileSystem& files_;
  std::string path_;
  std::string temp_;
  int fd_ = -1;
  bool direct_ = false;
  bool done_ = false;
  std::int64_t written_ = 0;
  std::int64_t writtenBack_ = 0;
};

// Compares the files themselves, not the spelling, so links and different paths to one file match.
// A path that does not exist yet gives an error and hence false.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

ExportOptions OptionsOf(const ExportArguments& args) {
  ExportOptions options;
  options.format = args.format == "tsv"     ? TableFormat::kTsv
                   : args.format == "jsonl" ? TableFormat::kJsonLines
                                            : TableFormat::kCsv;
  options.fields = args.fields;
  options.rawDates = args.rawDates;
  options.deleted = args.deleted == "include" ? DeletedRecords::kInclude
                    : args.deleted == "only"  ? DeletedRecords::kOnly
                                              : DeletedRecords::kLeaveOut;
  options.order = args.order == "sorted"    ? RecordOrder::kSorted
                  : args.order == "reverse" ? RecordOrder::kReverse
                                            : RecordOrder::kRecord;
  return options;
}

// The list's files the export reads, all under the shared lock: the mail file, the
// user-fields file when there are user fields, the sorted order when it is walked.
struct ListFiles {
  OpenedList list;
  std::optional<RecordFile> user;
  std::optional<RecordFile> sorted;

  ExportSource Source() const {
    return {&list.mail, user ? &*user : nullptr, sorted ? &*sorted : nullptr,
            list.list.entry.userFields};
  }
};

ListFiles OpenListFiles(const Workspace& workspace, const std::string& name,
                        const ExportOptions& options) {
  ListFiles files{workspace.OpenList(name, OpenMode::kShared), {}, {}};
  try {
    PickColumns(ListColumns(files.list.list.entry.userFields), options.fields);
  } catch (const ExportError& e) {
    throw CommandError(kExitUsage, "", e.what());
  }
  const UserFieldLayout layout = LayoutOfUserFields(files.list.list.entry.userFields);
  const std::string userName = files.list.list.FileName(".um");
  if (layout.recordLength > 0 && workspace.files().Exists(userName)) {
    files.user.emplace(
        workspace.Open(userName, static_cast<std::size_t>(layout.recordLength), OpenMode::kShared));
  }
  const std::string sortedName = files.list.list.FileName(".srt");
  if (options.order == RecordOrder::kSorted && workspace.files().Exists(sortedName)) {
    files.sorted.emplace(workspace.Open(sortedName, 4, OpenMode::kShared));
  }
  return files;
}

// An output file that is one of the list's own files would destroy what is being read.
void RefuseListFileAsOutput(const ListFiles& files, const std::string& outputPath) {
  const ExportSource source = files.Source();
  for (const RecordFile* file : {source.mail, source.user, source.sorted}) {
    if (file && SameFile(file->path(), outputPath)) {
      throw CommandError(kExitUsage, outputPath, "is a file of the list " + files.list.list.Name());
    }
  }
}

int RunExport(const ExportArguments& args, Context& context) {
  const ExportOptions options = OptionsOf(args);
  const Workspace workspace(context, Need::kWorkspace);
  const ListFiles files = OpenListFiles(workspace, args.name, options);
  const OpenedList& list = files.list;

  const bool toStdout = args.output == "-";
  const std::string outputPath = toStdout ? "standard output" : InWorkspace(context, args.output);
  if (!toStdout) RefuseListFileAsOutput(files, outputPath);
  std::optional<OutputFile> output;
  if (!toStdout) output.emplace(workspace.files(), outputPath);
  if (toStdout) context.out->flush();

  Progress progress(context, "export " + list.list.Name(), list.mail.RecordCount());
  ExportSummary summary;
  try {
    summary = ExportTable(
        files.Source(), options,
        [&](std::string_view bytes) {
          if (output) {
            output->Write(bytes);
          } else {
            WriteAll(STDOUT_FILENO, bytes, outputPath);
          }
        },
        [&](std::int64_t done) { progress.Update(done); });
  } catch (const ExportError& e) {
    throw CommandError(kExitFailure, list.mail.path(), e.what());
  }
  if (output) output->Finish();

  if (summary.counts.datesNotDates > 0) {
    *context.err << "brightpost: " << PrintableText(list.mail.path()) << ": "
                 << (summary.counts.datesNotDates == 1
                         ? "1 stored date is no calendar day; it was written as its number"
                         : std::to_string(summary.counts.datesNotDates) +
                               " stored dates are no calendar day; they were written as "
                               "their numbers")
                 << "\n";
  }
  // What was done goes to stdout like every command's report, unless the table went there.
  if (!toStdout) {
    *context.out << "wrote " << Counted(summary.rows, "record", "records") << " of "
                 << PrintableText(list.list.Name()) << " to " << PrintableText(outputPath) << "\n";
  }
  return kExitOk;
}

}  // namespace

RunFunction SetupExport(CLI::App& sub) {
  auto args = std::make_shared<ExportArguments>();
  sub.footer(
      "Writes the list NAME (or the current list) as a table in UTF-8: CSV as RFC 4180 has it\n"
      "(a header row of column names, CR LF line ends), tab-separated text, or one JSON object\n"
      "a line. The columns are every field of the mail record and then the list's user fields:\n"
      "  status company first last address1 address2 city state zip codes phone date userrec\n"
      "  number dataline route index1 .. index6, then the user fields by name (\"Member Type\"\n"
      "  is member_type).\n"
      "Text is decoded from the list's code page 437 with trailing blanks removed; a ZIP code\n"
      "of nine digits is written 12345-6789. Dates are YYYY-MM-DD, the two-digit years read\n"
      "as the merge file's dates read them: 00-10 are 2000-2010, 11-99 are 1911-1999.\n"
      "Deleted records are left out unless --deleted says otherwise. The list is read under\n"
      "a shared lock, so a program rewriting it makes the export wait (--wait) or refuse.");
  sub.add_option("name", args->name, "the list (default: the current list)")->type_name("NAME");
  sub.add_option("-o,--output", args->output, "the file to write, - for standard output (default)")
      ->type_name("FILE");
  sub.add_option("--format", args->format, "csv (default), tsv or jsonl")
      ->check(CLI::IsMember({"csv", "tsv", "jsonl"}));
  sub.add_option("--fields", args->fields, "the columns to write, in this order (comma-separated)")
      ->delimiter(',')
      ->type_name("COLUMN,...");
  sub.add_flag("--raw-dates", args->rawDates, "write dates as their stored YYMMDD numbers");
  sub.add_option("--deleted", args->deleted, "include: deleted records too; only: only them")
      ->check(CLI::IsMember({"include", "only"}));
  sub.add_option("--order", args->order,
                 "record (default), sorted (the list's sorted-order file) or reverse")
      ->check(CLI::IsMember({"record", "sorted", "reverse"}));

  return [args](Context& context) { return RunExport(*args, context); };
}

}  // namespace brightpost::cli
