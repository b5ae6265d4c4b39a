// The one-record screen: every field of the record and the list's user fields in the
// suite's field editor, saved under a lock on that record only.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/format/printable.h"
#include "common/format/select_codes.h"
#include "common/ui/field_editor.h"
#include "common/ui/prompts.h"
#include "records/record_form.h"
#include "records/records.h"
#include "selection/date_entry.h"
#include "selection/date_entry_screen.h"

namespace brightpost::records {
namespace {

// Edits one record in memory and writes it only when a save is asked for. Run draws the screen,
// lets EditField take one field, stores its text in typed_ and then acts on the key that ended the
// entry. Save turns the differences between shown_ and typed_ into a new image and gives it to the
// store together with base_, the version the user started from. If the store reports a newer
// version, the user chooses between the two unless no shown field changed. After a save Fill loads
// the stored record, which starts the next round of editing.
constexpr int kMessageRow = 25;
constexpr int kHelpRow = 24;
constexpr int kCodesColumn = 52;
constexpr int kCodesRow = 3;
constexpr int kCodeLines = 12;
constexpr char kMainMenu[] = "mainmenu";
constexpr char kHelp[] = "F10 Save  F5 Delete/Undelete  Up/Down Fields  F1 Empty Field  Esc Leave";
constexpr char kLeaveQuestion[] = "Leave without saving your changes? (Y/N)...";
constexpr char kChangedElsewhere[] =
    "This record was changed at another workstation since it was shown here.";

// The select-code table of the list (read shared for the moment; an empty or missing
// file is a table of empty entries).
SelectCodeTable ReadSelectCodes(Session& session) {
  RecordFile file = session.Open(session.ListFileName(".sel"), kSelectCodeRecordSize,
                                 OpenMode::kShared, session.context().currentName);
  if (file.RecordCount() < 1) return {};
  std::array<std::uint8_t, kSelectCodeRecordSize> record{};
  file.Read(1, record);
  return DecodeSelectCodes(record);
}

// shown_ and typed_ have one entry for each entry of fields_, in the same order, and are always
// compared as a pair.
class RecordScreen {
 public:
  RecordScreen(Session& session, RecordStore& store, std::int64_t number)
      : session_(session),
        ui_(session.ui()),
        store_(store),
        fields_(LayOutFields(session.context().userFields)),
        codes_(ReadSelectCodes(session)) {
    variant_ = TextVariant(true, kMainMenu);
    // Esc has to come back to Run, which asks about unsaved changes before it leaves; F5 is handed
    // back in the same way as an extra key.
    variant_.esc = EscAction::kReturn;
    variant_.extraKeys = {kF5};
    if (number > 0) {
      Fill(store_.Read(number));
    } else {
      // A fresh image is treated as new for as long as its number is 0, which is what DrawTitle
      // and Save test.
      RecordImage fresh;
      MailRecord().Encode(fresh.mail);  // what combine gives the records it appends
      Fill(fresh);
    }
  }

  // Returns the number of the record on the screen when the user leaves: the new number once a new
  // record was added, or 0 if it never was.
  std::int64_t Run() {
    std::size_t index = 0;
    for (;;) {
      Draw();
      const FieldEntryResult result = EditField(index);
      // The text is taken over whichever key ended the entry, so F10 saves and Esc asks about the
      // field being typed in as well.
      typed_[index] = result.entryText;
      if (fields_[index].kind == FieldKind::kStatus) DrawTitle();
      if (result.exit == FieldExit::kNext) {
        // Going on from the last field leads back to the first, while going back from the first
        // only sounds the tone.
        index = (index + 1) % fields_.size();
      } else if (result.exit == FieldExit::kBack) {
        if (index == 0) {
          ui_.ErrorTone();
        } else {
          --index;
        }
      } else if (result.exit == FieldExit::kFinish) {
        // When a text cannot be stored, Save returns its index and the cursor moves to that field;
        // otherwise it stays where it was.
        if (const auto bad = Save()) index = static_cast<std::size_t>(*bad);
      } else if (result.exit == FieldExit::kExtraKey && result.key == kF5) {
        const bool deleted = !typed_[0].empty() && IsDeletedStatus(typed_[0][0]);
        // F5 changes the status text and then saves the whole screen, so other typed changes are
        // written with it. On a new record it adds the record already deleted.
        typed_[0] = deleted ? "" : std::string(1, kDeletedStatus);
        if (const auto bad = Save()) index = static_cast<std::size_t>(*bad);
      } else if (result.exit == FieldExit::kEscape) {
        if (!Changed()) return base_.number;
        ShowMessage(kLeaveQuestion, false);
        if (AskYesNoKey(ui_)) return base_.number;
        ClearMessage();
      }
    }
  }

 private:
  // Makes `image` the new starting point: anything typed and not saved is dropped, and Changed is
  // false afterwards.
  void Fill(const RecordImage& image) {
    base_ = image;
    shown_.clear();
    for (const FormField& field : fields_) shown_.push_back(FieldText(field, image));
    typed_ = shown_;
  }
  bool Changed() const { return typed_ != shown_; }

  void DrawTitle() {
    std::string title =
        base_.number > 0 ? "Record " + std::to_string(base_.number) : std::string("New record");
    title += " of " + PrintableScreenText(session_.context().currentName);
    const char status = typed_[0].empty() ? ' ' : typed_[0][0];
    const std::string state = IsDeletedStatus(status)            ? "Deleted"
                              : status == kBulkMailDeletedStatus ? "Status n"
                                                                 : "Active";
    // The row is blanked first because the new state may be shorter than the old one, as when
    // Deleted becomes Active.
    ui_.FastPrintAt(1, 1, std::string(80, ' '), session_.context().screenAttribute);
    ui_.FastPrintAt(1, 3, title, TitleAttribute());
    // The state is set against the right side: Active starts at column 72 and Deleted at 71, both
    // ending at 77.
    ui_.FastPrintAt(1, 80 - 2 - static_cast<int>(state.size()), state, TitleAttribute());
  }

  int TitleAttribute() const {
    const StartupContext& c = session_.context();
    return c.foreground >= 8 ? c.screenAttribute - 8 : c.screenAttribute + 8;
  }

  void Draw() {
    ui_.ClearScreen();
    DrawTitle();
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const FormField& field = fields_[i];
      ui_.PrintAt(field.row, field.captionColumn, field.caption + kMarkerText);
      ShowField(i);
    }
    if (store_.hasUserFields()) {
      ui_.PrintAt(18, 1, std::string(80, '\xC4'));
      ui_.PrintAt(18, 3, " User Fields ");
    }
    ui_.PrintAt(kCodesRow, kCodesColumn, "Select codes:");
    // Index 9 is the Select Codes field in the order of LayOutFields. The typed text is used, so
    // the descriptions follow an edit before it is saved.
    const std::vector<std::string> lines = SelectCodeLines(typed_[9], codes_);
    // All twelve lines are printed, the unused ones as blanks; the field holds ten codes, so they
    // fit.
    for (int i = 0; i < kCodeLines; ++i) {
      const std::string line =
          i < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(i)] : "";
      std::string cell = PrintableScreenText(line);
      cell.resize(80 - kCodesColumn - 1, ' ');
      ui_.PrintAt(kCodesRow + 1 + i, kCodesColumn, cell);
    }
    ui_.PrintAt(kHelpRow, 3, kHelp);
  }

  void ShowField(std::size_t i) {
    const FormField& field = fields_[i];
    std::string text = typed_[i];
    // The text is cut or filled to the size of the entry field: a city of 8 letters in 16 cells is
    // followed by 8 fillers.
    text.resize(static_cast<std::size_t>(field.cells), static_cast<char>(kFiller));
    std::replace(text.begin(), text.end(), ' ', static_cast<char>(kFiller));
    // Inner blanks show as blanks: only the cells after the text are filler.
    for (std::size_t c = 0; c < typed_[i].size() && c < text.size(); ++c) {
      text[c] = typed_[i][c];
    }
    ui_.FastPrintAt(field.row, field.column, text, Attribute());
  }

  FieldEntryResult EditField(std::size_t index) {
    const FormField& field = fields_[index];
    if (field.kind != FieldKind::kDate) {
      return FieldEntry(ui_, variant_, field.row, field.column, field.cells, typed_[index]);
    }
    // The date entry runs the same field editor with the same variant, so F10, F5 and Esc end a
    // date field as they end any other.
    const selection::FieldEntryRunner runner = [this](int row, int column, int length,
                                                      std::string_view text) {
      return FieldEntry(ui_, variant_, row, column, length, text);
    };
    const selection::DatePlace place{field.row, field.column, field.cells, kMessageRow, 3};
    // The date entry works with a no-date text where this screen keeps an empty one. It is put in
    // here and taken out again below, so passing through an empty date does not count as a change.
    const std::string remembered =
        typed_[index].empty() ? std::string(selection::kNoDateText) : typed_[index];
    selection::DateEntryResult date =
        selection::DateEntry(ui_, runner, place, remembered, session_.context().messageSeconds);
    date.entry.entryText = date.rememberedText == selection::kNoDateText ? "" : date.rememberedText;
    return date.entry;
  }

  // An untimed message stays up for the question or the key wait that follows it; a timed one is
  // cleared here.
  void ShowMessage(std::string_view text, bool timed) {
    ClearMessage();
    ui_.PrintAt(kMessageRow, 3, text);
    if (timed) {
      ui_.TimedMessageWait(session_.context().messageSeconds);
      ClearMessage();
    }
  }
  void ClearMessage() { ui_.FastPrintAt(kMessageRow, 1, std::string(79, ' '), Attribute()); }
  int Attribute() const { return session_.context().screenAttribute; }

  // Saves the screen; returns the index of a field whose text cannot be stored.
  std::optional<int> Save() {
    // A new record may be added just as it came up, but an existing one without changes is not
    // written.
    if (!Changed() && base_.number > 0) {
      ShowMessage("<<< Nothing was changed. >>>", true);
      return std::nullopt;
    }
    const Applied applied = ApplyTexts(fields_, base_, shown_, typed_, store_.EmptyUserRecord());
    if (applied.badField >= 0) {
      ShowMessage(applied.problem, true);
      return applied.badField;
    }
    if (base_.number == 0) {
      const std::int64_t number = store_.Append(applied.image.mail, applied.image.user);
      // Reading the record back gives base_ its number, so the next save overwrites this record
      // and does not add a second one.
      Fill(store_.Read(number));
      Draw();
      ShowMessage("Record " + std::to_string(number) + " was added.", false);
      ui_.WaitKey();  // NOLINT(bugprone-unused-return-value): any key goes on
      return std::nullopt;
    }
    // `base` is the version the store must still find, and `wanted` is what should replace it.
    // They are copies, so base_ and the typed texts stay as they are until the outcome is known.
    RecordImage base = base_;
    RecordImage wanted = applied.image;
    for (;;) {
      const std::optional<RecordImage> now = store_.Save(base, wanted);
      if (!now) break;
      // A change only of bytes this screen does not show (a reindex's index words) is
      // kept without a question; any other is shown beside this screen's version.
      if (!OnlyHiddenBytesDiffer(base, *now) && !KeepMineOver(*now, wanted)) {
        // Taking the other version ends the save with nothing written and puts that version on the
        // screen.
        Fill(*now);
        return std::nullopt;
      }
      // Mine is kept over theirs: the fields this suite does not interpret are theirs.
      std::copy(now->mail.begin() + 216, now->mail.end(), wanted.mail.begin() + 216);
      // The next pass compares with the version just seen, so Save refuses again only if the
      // record has changed once more.
      base = *now;
    }
    Fill(store_.Read(base_.number));
    Draw();
    ShowMessage("Record " + std::to_string(base_.number) + " was saved.", false);
    ui_.WaitKey();  // NOLINT(bugprone-unused-return-value): any key goes on
    return std::nullopt;
  }

  // Compares the texts as the screen shows them, user fields included, and not the bytes.
  bool OnlyHiddenBytesDiffer(const RecordImage& a, const RecordImage& b) const {
    return std::all_of(fields_.begin(), fields_.end(), [&](const FormField& field) {
      return FieldText(field, a) == FieldText(field, b);
    });
  }

  // Both versions side by side, field by field where they differ; true to keep mine.
  bool KeepMineOver(const RecordImage& theirs, const RecordImage& mine) {
    ui_.ClearScreen();
    ui_.FastPrintAt(1, 3, kChangedElsewhere, TitleAttribute());
    ui_.PrintAt(3, 3, "Field            Theirs (now on the disk)       Yours (on this screen)");
    int row = 4;
    int more = 0;
    for (const FormField& field : fields_) {
      const std::string a = FieldText(field, theirs);
      const std::string b = FieldText(field, mine);
      if (a == b) continue;
      // Rows 4 to 20 hold 17 differing fields; any further ones are only counted, for the line on
      // row 21.
      if (row > 20) {
        ++more;
        continue;
      }
      std::string left = PrintableScreenText(a);
      std::string right = PrintableScreenText(b);
      // The widths 17 + 30 + 1 + 30 make 78 cells, which from column 3 end exactly at column 80.
      left.resize(30, ' ');
      right.resize(30, ' ');
      std::string caption = field.caption.substr(0, 15);
      caption.resize(17, ' ');
      ui_.PrintAt(row++, 3, caption + left + " " + right);
    }
    // No row was printed, although a shown field changed on the disk: the other workstation
    // entered the same text as this one.
    if (row == 4) ui_.PrintAt(row, 3, "(the fields not shown here differ)");
    if (more > 0) ui_.PrintAt(21, 3, "... and " + std::to_string(more) + " more fields differ.");
    ui_.PrintAt(22, 3, "Y) Keep yours, written over theirs.   T) Take theirs, yours dropped.");
    ui_.PrintAt(23, 3, "Enter Option...");
    ui_.ShowCursor(true);
    // Only Y and T are offered, so the user has to decide for one of the two versions.
    return MenuChoice(ui_, "YT") == 'Y';
  }

  Session& session_;
  Ui& ui_;
  RecordStore& store_;
  std::vector<FormField> fields_;
  SelectCodeTable codes_;
  FieldVariant variant_;
  // The record as last read from the store, or the fresh image of a new one; saves are checked
  // against it.
  RecordImage base_;
  std::vector<std::string> shown_;
  std::vector<std::string> typed_;
};

}  // namespace

// A `number` of 0 or less starts a new record.
std::int64_t EditRecord(Session& session, RecordStore& store, std::int64_t number) {
  RecordScreen screen(session, store, number);
  return screen.Run();
}

}  // namespace brightpost::records
