#include "formletter/driver.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/files/local_path.h"
#include "common/format/mail_record.h"
#include "common/ui/field_editor.h"
#include "common/ui/prompts.h"
#include "formletter/merge_fields.h"
#include "formletter/merge_options.h"
#include "formletter/merge_writer.h"
#include "formletter/record_filter.h"
#include "formletter/user_fields.h"

namespace brightpost::formletter {
namespace {

constexpr char kMainMenu[] = "mainmenu";
constexpr char kCriteriaTitle[] = "Create Mail Merge File Selection Options";

constexpr std::size_t kSortedEntrySize = 4;  // one MbfSingle record number per .srt record

// Screen 1: the output form and the order of the walk.
constexpr BoxGeometry kOrderBox{3, 5, 13, 78};
constexpr int kPromptColumn = 10;
constexpr char kOutputTypePrompt[] = "Output file type: Quote/Comma delimited or WordPerfect (Q/W)";
constexpr char kSortedPrompt[] = "Do you want to output in sorted order ? (Y/N)";
constexpr char kReversePrompt[] = "Do you want to print in reverse order ? (Y/N)";
constexpr char kBulkPrompt[] = "Is the file sorted in bulk mail order ? (Y/N)";
constexpr int kOutputTypeRow = 5;
constexpr int kOutputTypeColumn = 72;
constexpr int kSortedRow = 7;
constexpr int kReverseRow = 9;
constexpr int kBulkRow = 11;
constexpr int kYesNoColumn = 57;

constexpr char kUnsortedText[] =
    "A check has been made and the file was determined to be unsorted.";

// Screen 2: the fields and the output file.
constexpr const char* kFieldMenu[] = {
    "A) Company.",      "B) First Name.",   "C) Last Name.", "D) Addr Line 1.",
    "E) Addr Line 2.",  "F) City.",         "G) State.",     "H) Zip Code.",
    "I) Select Codes.", "J) Phone Number.", "K) Date.",      "L) Numeric.",
    "M) Data Line.",    "N) Carrier Rt #.", "O) Record #.",  "P) Parsed Person's Name.",
};
constexpr char kNameNote[] = "(Title,1st,mi,last,sfx,sal)";
constexpr int kUserFieldColumn = 57;
constexpr char kLettersLine1[] =
    "Enter the letters corresponding to the fields above for the fields you";
constexpr char kLettersLine2[] = "want to include in the output file";
constexpr char kFileNamePrompt[] = "Output file name (path may be included)";
constexpr char kWriteModePrompt[] =
    "If output file exists, do you want to Append or Overwrite ? (A/O)";
constexpr char kEscHint[] = "Press Esc to exit.";
constexpr BoxGeometry kFieldsBox{3, 3, 24, 79};
constexpr int kLettersRow = 16;
constexpr int kLettersColumn = 41;
constexpr int kLettersLength = 25;
constexpr int kFileNameRow = 18;
constexpr int kFileNameColumn = 46;
constexpr int kFileNameLength = 30;
constexpr int kWriteModeRow = 20;
constexpr int kWriteModeColumn = 72;

// The date format screen.
constexpr BoxGeometry kDateBox{3, 16, 21, 60};
constexpr int kDateColumn = 20;
constexpr char kDateTitle[] = "Date Print Format:";
constexpr const char* kDateLines[] = {
    "1) MM/DD/YY: 11/24/87", "2) Tuesday Nov 24, 1987",
    "3) Tues Nov 24, 1987",  "4) Tues November 24, 1987",
    "5) Nov 24, 1987",       "6) November 1987",
    "7) November 24, 1987",  "8) MMDD: 1124 ",
    "9) MMYY: 1187",         "0) YYYY: 1987",
};
constexpr char kEnterOption[] = "Enter Option...";

// The generic salutation screen.
constexpr BoxGeometry kSalutationBox{5, 5, 11, 75};
constexpr char kSalutationLine1[] = "For records with not person's name, please enter a";
constexpr char kSalutationLine2[] = "generic salutation";
constexpr int kSalutationRow = 8;
constexpr int kSalutationColumn = 30;
constexpr int kSalutationLength = 30;

constexpr char kOpenErrorText[] = "<<< Error opening output file >>>";

// The walk.
constexpr BoxGeometry kWalkBox{3, 5, 11, 75};
constexpr char kWalkTitle[] = "Now creating mail merge file...";
constexpr char kWalkEscHint[] = "Press 'Esc' to exit.";
constexpr char kRestartCaption[] = "Restart Record # is ";
constexpr int kRestartRow = 7;
constexpr int kRestartNumberColumn = kPromptColumn + static_cast<int>(sizeof(kRestartCaption)) - 1;

// Walks with a step up to this read their files a block at a time; larger steps would
// read mostly records they skip, and read record by record.
constexpr std::int64_t kBlockedStepLimit = 16;
constexpr std::size_t kBlockBytes = 256 * 1024;

FieldVariant OptionVariant() { return TextVariant(false, kMainMenu); }

// A prompt, the marker with its blank, then `fillers` filler cells.
void PrintPrompt(Ui& ui, int row, int col, std::string_view text, int fillers) {
  std::string line(text);
  line += kMarkerText;
  line.append(static_cast<std::size_t>(fillers), static_cast<char>(kFiller));
  ui.PrintAt(row, col, line);
}

char YesNo(const FieldEntryResult& result) {
  return result.entryText == "Y" || result.entryText == "y" ? 'Y' : 'N';
}

// Screen 1. Esc in any field hands over to "mainmenu".
void EnterFileOrder(Session& session, MergeOptions& options) {
  Ui& ui = session.ui();
  ui.ClearScreen();
  ui.DrawBox(kOrderBox, session.context().screenAttribute);
  PrintPrompt(ui, kOutputTypeRow, kPromptColumn, kOutputTypePrompt, 1);
  PrintPrompt(ui, kSortedRow, kPromptColumn, kSortedPrompt, 1);
  PrintPrompt(ui, kReverseRow, kPromptColumn, kReversePrompt, 1);
  const FieldVariant variant = OptionVariant();
  enum class Step { kOutputType, kSorted, kReverse, kBulk, kDone };
  Step step = Step::kOutputType;
  while (step != Step::kDone) {
    switch (step) {
      case Step::kOutputType: {
        const FieldEntryResult result = FieldEntry(ui, variant, kOutputTypeRow, kOutputTypeColumn,
                                                   1, std::string(1, options.outputType));
        const std::string answer = UpperAscii(result.entryText);
        if (result.exit == FieldExit::kBack || (answer != "Q" && answer != "W")) {
          ui.ErrorTone();
          break;
        }
        options.outputType = answer[0];
        step = Step::kSorted;
        break;
      }
      case Step::kSorted: {
        const FieldEntryResult result = FieldEntry(ui, variant, kSortedRow, kYesNoColumn, 1,
                                                   std::string(1, options.sortedOrder));
        options.sortedOrder = YesNo(result);
        if (options.sortedOrder == 'N') {
          options.bulkMailOrder = 'N';
          // Back from the bulk question to a "no": the question no longer applies.
          ui.PrintAt(kBulkRow, kPromptColumn, std::string(sizeof(kBulkPrompt) + 2, ' '));
        }
        step = result.exit == FieldExit::kBack ? Step::kOutputType : Step::kReverse;
        break;
      }
      case Step::kReverse: {
        const FieldEntryResult result = FieldEntry(ui, variant, kReverseRow, kYesNoColumn, 1,
                                                   std::string(1, options.reverseOrder));
        options.reverseOrder = YesNo(result);
        if (result.exit == FieldExit::kBack) {
          step = Step::kSorted;
        } else {
          step = options.sortedOrder == 'Y' ? Step::kBulk : Step::kDone;
        }
        break;
      }
      case Step::kBulk: {
        PrintPrompt(ui, kBulkRow, kPromptColumn, kBulkPrompt, 1);
        const FieldEntryResult result = FieldEntry(ui, variant, kBulkRow, kYesNoColumn, 1,
                                                   std::string(1, options.bulkMailOrder));
        options.bulkMailOrder = YesNo(result);
        step = result.exit == FieldExit::kBack ? Step::kReverse : Step::kDone;
        break;
      }
      case Step::kDone:
        break;
    }
  }
}

// The sorted order is only trusted while .srt has one entry per mail record; otherwise
// the message, and the program ends before anything is written.
void CheckSortedOrder(Session& session, const RecordFile& mailFile, const RecordFile& sortedFile) {
  if (sortedFile.RecordCount() == mailFile.RecordCount()) return;
  Ui& ui = session.ui();
  ui.ClearScreen();
  ui.PrintAt(5, kPromptColumn, kUnsortedText);
  ui.TimedMessageWait(session.context().messageSeconds);
  HandOver(kMainMenu);
}

void DrawFieldsScreen(Session& session, int userFieldCount) {
  Ui& ui = session.ui();
  ui.ClearScreen();
  for (int i = 0; i < 8; ++i) {
    ui.PrintAt(5 + i, 10, kFieldMenu[i]);
    ui.PrintAt(5 + i, 30, kFieldMenu[8 + i]);
  }
  ui.PrintAt(13, 30, kNameNote);
  const auto& fields = session.context().userFields;
  for (int k = 1; k <= userFieldCount; ++k) {
    std::string line = " 0 ) ";
    line[1] = static_cast<char>('0' + k - 1);
    line += fields[static_cast<std::size_t>(k - 1)].fieldName.Trimmed();
    line += '.';
    ui.PrintAt(4 + k, kUserFieldColumn, line);
  }
  // The divider's ends are drawn first; the box frame drawn last runs over them.
  std::string divider(77, '\xC4');
  divider.front() = '\xC7';
  divider.back() = '\xB6';
  ui.PrintAt(14, 3, divider);
  ui.PrintAt(15, 5, kLettersLine1);
  PrintPrompt(ui, kLettersRow, 5, kLettersLine2, kLettersLength);
  PrintPrompt(ui, kFileNameRow, 5, kFileNamePrompt, kFileNameLength);
  ui.PrintAt(kWriteModeRow, 5, std::string(kWriteModePrompt) + "\x10  ");
  ui.PrintAt(22, 20, kEscHint);
  ui.DrawBox(kFieldsBox, session.context().screenAttribute);
}

// Screen 2: the field letters, the output file name and append or overwrite.
void EnterFieldsAndFile(Session& session, MergeOptions& options) {
  Ui& ui = session.ui();
  const int userFieldCount = LayoutOfUserFields(session.context().userFields).count;
  DrawFieldsScreen(session, userFieldCount);
  const FieldVariant variant = OptionVariant();
  std::string letters;  // as typed (upper-cased), shown again when the field is asked again
  enum class Step { kLetters, kFileName, kWriteMode, kDone };
  Step step = Step::kLetters;
  while (step != Step::kDone) {
    switch (step) {
      case Step::kLetters: {
        const FieldEntryResult result =
            FieldEntry(ui, variant, kLettersRow, kLettersColumn, kLettersLength, letters);
        letters = UpperAscii(result.entryText);
        if (result.exit == FieldExit::kBack) {
          ui.Beep();
          break;
        }
        options.fieldSlots = AcceptFieldLetters(letters, userFieldCount);
        if (options.fieldSlots.empty()) {
          ui.ErrorTone();
          break;
        }
        step = Step::kFileName;
        break;
      }
      case Step::kFileName: {
        const FieldEntryResult result = FieldEntry(ui, variant, kFileNameRow, kFileNameColumn,
                                                   kFileNameLength, options.outputFileName);
        options.outputFileName = result.entryText;
        step = result.exit == FieldExit::kBack ? Step::kLetters : Step::kWriteMode;
        break;
      }
      case Step::kWriteMode: {
        const FieldEntryResult result = FieldEntry(ui, variant, kWriteModeRow, kWriteModeColumn, 1,
                                                   std::string(1, options.writeMode));
        const std::string answer = UpperAscii(result.entryText);
        if (answer != "A" && answer != "O") {
          ui.ErrorTone();
          break;
        }
        options.writeMode = answer[0];
        step = result.exit == FieldExit::kBack ? Step::kFileName : Step::kDone;
        break;
      }
      case Step::kDone:
        break;
    }
  }
}

// Only a digit key is an answer; every other key (Esc too) sounds the error tone.
void EnterDateFormat(Session& session, MergeOptions& options) {
  Ui& ui = session.ui();
  ui.ClearScreen();
  ui.DrawBox(kDateBox, session.context().screenAttribute);
  ui.PrintAt(5, kDateColumn, kDateTitle);
  int row = 7;
  for (const char* line : kDateLines) ui.PrintAt(row++, kDateColumn, line);
  ui.PrintAt(19, kDateColumn, kEnterOption);
  for (;;) {
    const Key key = ui.WaitKeyUpper();
    if (key.ascii >= '0' && key.ascii <= '9') {
      options.dateFormat = static_cast<char>(key.ascii);
      return;
    }
    ui.ErrorTone();
  }
}

void EnterSalutation(Session& session, MergeOptions& options) {
  Ui& ui = session.ui();
  ui.ClearScreen();
  ui.DrawBox(kSalutationBox, session.context().screenAttribute);
  ui.PrintAt(7, kPromptColumn, kSalutationLine1);
  PrintPrompt(ui, kSalutationRow, kPromptColumn, kSalutationLine2, kSalutationLength);
  options.genericSalutation =
      FieldEntry(ui, OptionVariant(), kSalutationRow, kSalutationColumn, kSalutationLength, "")
          .entryText;
}

// The output file has its own trap: every failure of this open (an empty name, a missing
// folder, a file held by another program or by this one) is the message and the end of
// the run, never the file-in-use dialogue.
TextWriter OpenOutput(Session& session, const MergeOptions& options) {
  // Names typed with DOS separators and drives reach the same folders as the list's.
  const std::string name = LocalPath(options.outputFileName);
  if (!name.empty()) {
    try {
      return options.writeMode == 'A' ? session.files().AppendText(name)
                                      : session.files().CreateText(name);
    } catch (const FileError&) {
      // FileInUseError included: the message below.
    }
  }
  Ui& ui = session.ui();
  ui.ClearScreen();
  ui.PrintAt(5, kPromptColumn, kOpenErrorText);
  ui.TimedMessageWait(session.context().messageSeconds);
  HandOver(kMainMenu);
}

// Records of a file by number. With blocks on, a miss reads the block of records that
// lies ahead in the walk's direction, so a walk in file order costs one read per block;
// without, one record is read (and kept until another is asked for).
class RecordReader {
 public:
  RecordReader(const RecordFile& file, bool forward, bool blocked)
      : file_(file),
        count_(file.RecordCount()),
        forward_(forward),
        blockRecords_(blocked ? std::max<std::int64_t>(
                                    1, static_cast<std::int64_t>(kBlockBytes / file.recordLength()))
                              : 1),
        buffer_(static_cast<std::size_t>(blockRecords_) * file.recordLength()) {}

  // The bytes of record n, or an empty span when n is not a record of the file.
  // Valid until the next call.
  Bytes Read(std::int64_t n) {
    if (n < 1 || n > count_) return {};
    if (n < first_ || n >= first_ + got_) {
      const std::int64_t start = forward_ ? n : std::max<std::int64_t>(1, n - blockRecords_ + 1);
      const std::int64_t wanted = std::min(blockRecords_, count_ - start + 1);
      first_ = start;
      got_ = file_.ReadBlock(start, wanted, buffer_);
      if (n >= first_ + got_) return {};  // the file ended early
    }
    const std::size_t length = file_.recordLength();
    return Bytes(buffer_).subspan(static_cast<std::size_t>(n - first_) * length, length);
  }

 private:
  const RecordFile& file_;
  std::int64_t count_;
  bool forward_;
  std::int64_t blockRecords_;
  std::vector<std::uint8_t> buffer_;
  std::int64_t first_ = 0;
  std::int64_t got_ = 0;
};

// The .um records for the filter and the digit slots; a number outside the file is no
// record (the filter then rejects, the digit slots are empty).
class UserFile final : public UserRecordSource {
 public:
  explicit UserFile(const RecordFile& file) : reader_(file, true, false) {}
  std::optional<Bytes> ReadUserRecord(std::int64_t recordNumber) override {
    const Bytes bytes = reader_.Read(recordNumber);
    if (bytes.empty()) return std::nullopt;
    return bytes;
  }

 private:
  RecordReader reader_;
};

// The .um record of a mail record, nullopt when it names none or the file lacks it.
std::optional<Bytes> UserRecordOf(const MailRecord& record, UserFile& userRecords) {
  const auto number = StoredRecordNumber(record.userFieldsRecNo);
  if (!number) return std::nullopt;
  return userRecords.ReadUserRecord(*number);
}

class OutputSink final : public ByteSink {
 public:
  explicit OutputSink(TextWriter& output) : output_(output) {}
  void Write(std::string_view bytes) override { output_.Write(bytes); }

 private:
  TextWriter& output_;
};

// Room for the restart position: a sign, 19 digits and 6 commas, or 9 characters.
using RestartText = std::array<char, 32>;

// The position as the numeric template #,###,### prints it, formatted from the end of
// `text` without allocating (the walk prints one per position).
std::string_view FormatRestartPosition(std::int64_t position, RestartText& text) {
  const bool negative = position < 0;
  // Digits of the magnitude as unsigned, so that the most negative value has one too.
  std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(position) : static_cast<std::uint64_t>(position);
  std::size_t begin = text.size();
  int digits = 0;
  do {
    if (digits > 0 && digits % 3 == 0) text[--begin] = ',';
    text[--begin] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
    ++digits;
  } while (magnitude != 0);
  if (negative) text[--begin] = '-';
  constexpr std::size_t kWidth = 9;
  while (text.size() - begin < kWidth) text[--begin] = ' ';
  return {text.data() + begin, text.size() - begin};
}

// The restart position on the walk screen, written into its cells directly (the cursor is
// hidden): the same cells as printing with the console colours. Only the cells that
// differ from the position shown before are written, and while a position differs from
// that one in its last digit alone (nine positions in ten of a walk in steps of one),
// that digit is all that is formatted.
class RestartLine {
 public:
  RestartLine(Ui& ui, int attribute)
      : ui_(ui), attribute_(static_cast<std::uint8_t>(attribute & 0xFF)) {}

  void Show(std::int64_t position) {
    if (length_ > 0 && position >= 0 && position_ >= 0 && position / 10 == position_ / 10) {
      SetCell(length_ - 1, static_cast<char>('0' + position % 10));
    } else {
      RestartText formatted;
      const std::string_view text = FormatRestartPosition(position, formatted);
      if (text.size() == length_) {
        for (std::size_t i = 0; i < length_; ++i) SetCell(i, text[i]);
      } else {
        // The first position, or one of another width: printed whole, which also puts
        // the cursor at its start, where it stays.
        ui_.FastPrintAt(kRestartRow, kRestartNumberColumn, text, attribute_);
        std::copy(text.begin(), text.end(), shown_.begin());
        length_ = text.size();
      }
    }
    position_ = position;
  }

 private:
  void SetCell(std::size_t i, char c) {
    if (shown_[i] == c) return;
    shown_[i] = c;
    ui_.screen().Set(kRestartRow, kRestartNumberColumn + static_cast<int>(i),
                     Cell{static_cast<std::uint8_t>(c), attribute_});
  }

  Ui& ui_;
  std::uint8_t attribute_;
  RestartText shown_;       // the text in the cells: its first length_ characters
  std::size_t length_ = 0;  // 0 until the first position is shown
  std::int64_t position_ = 0;
};

// The mail record number a .srt entry names; 0 when it names none.
std::int64_t SortedRecordNumber(Bytes entry) {
  if (entry.size() != kSortedEntrySize) return 0;
  MbfSingle value;
  std::copy(entry.begin(), entry.end(), value.bytes.begin());
  return StoredRecordNumber(value).value_or(0);
}

struct ListFiles {
  const RecordFile& mail;
  const RecordFile& sorted;
  const RecordFile& user;
};

// The walk: positions from startRecord in steps of samplingStep, each mapped to a record
// (itself, or through .srt), filtered and written, until the far end, Esc or recordLimit.
void Walk(Session& session, const SelectionCriteria& criteria, const MergeOptions& options,
          const ListFiles& files, MergeWriter& writer) {
  Ui& ui = session.ui();
  ui.ClearScreen();
  ui.DrawBox(kWalkBox, session.context().screenAttribute);
  ui.PrintAt(5, kPromptColumn, kWalkTitle);
  ui.PrintAt(9, kPromptColumn, kWalkEscHint);
  ui.ShowCursor(false);
  ui.PrintAt(kRestartRow, kPromptColumn, kRestartCaption);

  const std::int64_t count = files.mail.RecordCount();
  const bool forward = options.reverseOrder != 'Y';
  const bool sorted = options.sortedOrder == 'Y';
  const bool bulk = sorted && options.bulkMailOrder == 'Y';
  // The criteria screen never gives a step below 1; one would never move the walk.
  const std::int64_t stride = std::max(criteria.samplingStep, 1);
  const std::int64_t step = forward ? stride : -stride;
  std::int64_t first = criteria.startRecord;
  if (!forward && first <= 1) first = count;
  const std::int64_t last = forward ? count : 1;

  const bool blocked = stride <= kBlockedStepLimit;
  RecordReader mailReader(files.mail, forward, blocked && !sorted);
  RecordReader sortedReader(files.sorted, forward, blocked);
  UserFile userRecords(files.user);
  const auto& userFields = session.context().userFields;
  const MergeFieldFormatter formatter(userFields, options.dateFormat.value_or('1'),
                                      options.genericSalutation);
  const bool wantsUserRecord = std::any_of(options.fieldSlots.begin(), options.fieldSlots.end(),
                                           [](char c) { return c >= '0' && c <= '9'; });
  const RecordFilter filter(criteria, userFields);
  // The delimited form is written without a virtual call per value.
  DelimitedWriter* const delimited = dynamic_cast<DelimitedWriter*>(&writer);

  RestartLine restartLine(ui, ui.screen().TextAttribute());
  std::int64_t written = 0;
  for (std::int64_t p = first; forward ? p <= last : p >= last; p += step) {
    // Esc is looked for before the line changes, so after Esc the line shows the last
    // position whose record was done: the start position of a later run.
    if (const std::optional<Key> key = ui.PollKey(); key && *key == kEsc) break;
    const std::int64_t r = sorted ? SortedRecordNumber(sortedReader.Read(p)) : p;
    restartLine.Show(p);
    // A .srt entry that names no record of the list is skipped: nothing outside the
    // file is read.
    const Bytes bytes = mailReader.Read(r);
    if (bytes.empty()) continue;
    const MailRecord record = MailRecord::Decode(bytes.first<MailRecord::kSize>());
    if (bulk) {
      // In bulk mail order the deleted records come last: going forwards they end the
      // run, going backwards they are passed over. The filter is not asked.
      if (record.status == 'D' || record.status == 'n') {
        if (forward) break;
        continue;
      }
    } else if (!filter.Selected(record, userRecords)) {
      continue;
    }
    const std::optional<Bytes> userRecord =
        wantsUserRecord ? UserRecordOf(record, userRecords) : std::nullopt;
    if (delimited != nullptr) {
      formatter.WriteRecord(options.fieldSlots, record, r, userRecord, *delimited);
    } else {
      formatter.WriteRecord(options.fieldSlots, record, r, userRecord, writer);
    }
    if (++written >= criteria.recordLimit) break;
  }
}

}  // namespace

std::string RestartPositionText(std::int64_t position) {
  RestartText text;
  return std::string(FormatRestartPosition(position, text));
}

void Run(Session& session) { Run(session, &EnterSelectionCriteria); }

void Run(Session& session, const CriteriaScreen& criteriaScreen) {
  session.Start();
  const RecordFile mailFile = session.OpenListFile(".m", MailRecord::kSize);
  session.RequireRecords(mailFile);
  const RecordFile sortedFile = session.OpenListFile(".srt", kSortedEntrySize);
  // A list without user fields has a .um all the same; a record length of 0 cannot be
  // opened, and nothing of the file is read then.
  const UserFieldLayout layout = LayoutOfUserFields(session.context().userFields);
  const RecordFile userFile =
      session.OpenListFile(".um", static_cast<std::size_t>(std::max(layout.recordLength, 1)));

  const SelectionCriteria criteria =
      criteriaScreen(session, CriteriaScreenInput{.screenTitle = kCriteriaTitle,
                                                  .screenKind = 'M',
                                                  .recordCount = mailFile.RecordCount(),
                                                  .exitLetter = 'M'});
  MergeOptions options;
  EnterFileOrder(session, options);
  if (options.sortedOrder == 'Y') CheckSortedOrder(session, mailFile, sortedFile);
  EnterFieldsAndFile(session, options);
  if (NeedsDateFormat(options.fieldSlots, session.context().userFields)) {
    EnterDateFormat(session, options);
  }
  if (NeedsGenericSalutation(options.fieldSlots)) EnterSalutation(session, options);

  TextWriter output = OpenOutput(session, options);
  OutputSink sink(output);
  const std::unique_ptr<MergeWriter> writer = MakeMergeWriter(options.outputType, sink);
  Walk(session, criteria, options, ListFiles{mailFile, sortedFile, userFile}, *writer);
  output.Close();  // a failure to complete the file is reported, not taken for success
  session.ui().Refresh();
  HandOver(kMainMenu);
}

}  // namespace brightpost::formletter
