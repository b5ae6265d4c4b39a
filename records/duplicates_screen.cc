// The review of likely duplicates: one group at a time, its records listed, the record to
// keep (the group's first) beside the one chosen of the others, field by field.

#include <algorithm>
#include <string>
#include <vector>

#include "common/duplicates/duplicates.h"
#include "common/format/printable.h"
#include "common/ui/counter_line.h"
#include "common/ui/prompts.h"
#include "records/record_form.h"
#include "records/records.h"

namespace brightpost::records {
namespace {

// Takes the user through groups of records that look like duplicates of one another. Find scans
// the whole list once and fills groups_, which stays unchanged for the rest of the run; the loop
// in Run then moves between groups and records by index. Each pass reads the kept and the chosen
// record from the store again and draws both, and a key may lead to Delete or CopyField. Both save
// through SaveOver against the images that were drawn, so a record changed elsewhere in between is
// shown again instead of being overwritten.
constexpr int kFirstFieldRow = 8;
constexpr int kMessageRow = 24;
constexpr char kFieldLetters[] = "ABCDEFGHIJKLMN";  // the record's fields after the status
constexpr char kNoDuplicates[] = "<<< No likely duplicates were found. >>>";
constexpr char kChangedMeanwhile[] =
    "<<< Changed at another workstation meanwhile; shown again. >>>";

// A record deleted here stays in its group: groups_ is not trimmed, and Draw marks the record as
// deleted by its status byte.
class Review {
 public:
  // The user field definitions are passed empty because the letters A-N cover only the mail fields
  // after the status, and CopyField writes only into the mail record.
  Review(Session& session, RecordStore& store)
      : session_(session), ui_(session.ui()), store_(store), fields_(LayOutFields({})) {}

  void Run() {
    Find();
    if (groups_.empty()) {
      ui_.PrintAt(kMessageRow, 3, kNoDuplicates);
      ui_.TimedMessageWait(session_.context().messageSeconds);
      return;
    }
    std::size_t group = 0;
    std::size_t other = 1;  // index in the group's records of the one beside the kept one
    for (;;) {
      const std::vector<std::uint32_t>& records = groups_[group].records;
      // The upper bound must not fall below 1, so each group needs at least two records.
      other = std::clamp<std::size_t>(other, 1, records.size() - 1);
      const RecordImage kept = store_.Read(records[0]);
      const RecordImage shown = store_.Read(records[other]);
      Draw(group, other, kept, shown);
      const Key key = ui_.WaitKeyUpper();
      if (key == kEsc) return;
      if (key == kPageDown || key == Key::Char('N') || key == Key::Char('K')) {
        if (group + 1 < groups_.size()) {
          ++group;
          other = 1;
        } else if (key == Key::Char('K')) {
          return;  // the last group kept: the review is done
        } else {
          ui_.Beep();
        }
      } else if (key == kPageUp || key == Key::Char('P')) {
        if (group > 0) {
          --group;
          other = 1;
        } else {
          ui_.Beep();
        }
      } else if (key == kDown || key == kUp) {
        // From index 1, Up gives 0, the place of the kept record; the test below refuses it, so
        // the kept record is never shown beside itself or deleted as the other one.
        const std::size_t next = key == kDown ? other + 1 : other - 1;
        if (next >= 1 && next < records.size()) {
          other = next;
        } else {
          ui_.Beep();
        }
      } else if (key == Key::Char('D')) {
        Delete(shown);
      } else if (key == Key::Char('C')) {
        CopyField(kept, shown);
      } else {
        ui_.Beep();
      }
    }
  }

 private:
  const StartupContext& context() const { return session_.context(); }
  // Adding or taking away 8 switches the intensity of the foreground: foreground 7 with attribute
  // 23 gives 31, foreground 15 with attribute 31 gives 23.
  int TitleAttribute() const {
    const StartupContext& c = context();
    return c.foreground >= 8 ? c.screenAttribute - 8 : c.screenAttribute + 8;
  }

  // The callbacks hold the counter and the options by reference, so the scan has to finish before
  // this method returns.
  void Find() {
    ui_.ClearScreen();
    ui_.ShowCursor(false);
    ui_.PrintAt(
        5, 10,
        "Looking for likely duplicates in " + PrintableScreenText(context().currentName) + "...");
    CounterLine counter(ui_, 7, 10, {.caption = "", .grouped = true, .width = 11});
    duplicates::Options options;
    options.progress = [&](std::int64_t done, std::int64_t) {
      counter.Show(done);
      ui_.Update();
    };
    store_.ReadWhole(
        [&](const RecordFile& mail) { groups_ = duplicates::FindDuplicates(mail, options); });
  }

  void Draw(std::size_t group, std::size_t other, const RecordImage& kept,
            const RecordImage& shown) {
    const duplicates::Group& g = groups_[group];
    ui_.ClearScreen();
    ui_.ShowCursor(false);
    std::string reasons;
    for (const std::string_view reason : duplicates::ReasonTexts(g.reasons)) {
      reasons += (reasons.empty() ? "" : ", ") + std::string(reason);
    }
    ui_.FastPrintAt(1, 1,
                    Cut(" Likely duplicates, group " + std::to_string(group + 1) + " of " +
                            std::to_string(groups_.size()) + ": score " + std::to_string(g.score),
                        80),
                    TitleAttribute());
    ui_.PrintAt(2, 2, Cut(reasons, 78));
    std::string numbers = "Records: ";
    // The list stops growing once it has 70 characters, which keeps a large group on its one row.
    for (std::size_t i = 0; i < g.records.size() && numbers.size() < 70; ++i) {
      numbers += (i == 0 ? "" : i == other ? " >" : "  ") + std::to_string(g.records[i]);
      if (i == 0) numbers += " (kept)";
    }
    ui_.PrintAt(4, 2, numbers);
    ui_.PrintAt(6, 2,
                Cut("   Field         Record " + std::to_string(kept.number) + " (kept)", 44) +
                    "Record " + std::to_string(shown.number) +
                    (IsDeletedStatus(shown.mail[0]) ? " (deleted)" : ""));
    // Starting at 1 leaves out the status: field 1 is A on row 8 and field 14 is N on row 21,
    // clear of the prompts on rows 23 and 24.
    for (std::size_t i = 1; i < fields_.size(); ++i) {
      const FormField& field = fields_[i];
      const std::string a = FieldText(field, kept);
      const std::string b = FieldText(field, shown);
      std::string line = std::string(1, kFieldLetters[i - 1]) + (a == b ? "  " : "* ") +
                         field.caption.substr(0, 13) + " " + Cut(PrintableScreenText(a), 30);
      ui_.PrintAt(kFirstFieldRow + static_cast<int>(i) - 1, 2,
                  Cut(line, 46) + PrintableScreenText(b));
    }
    ui_.PrintAt(kMessageRow - 1, 2,
                "K) Keep both  D) Delete the other  C) Copy a field of the other, delete it");
    ui_.PrintAt(kMessageRow, 2,
                "N/PgDn next group  P/PgUp previous  Up/Down the other record  Esc back");
  }

  // Saves `wanted` over `base` unless another workstation changed it meanwhile.
  bool SaveOver(const RecordImage& base, const RecordImage& wanted) {
    // An empty result means the record was written; otherwise Save hands back the record as it
    // stands now, and nothing was replaced.
    if (!store_.Save(base, wanted)) return true;
    ui_.PrintAt(kMessageRow + 1, 2, kChangedMeanwhile);
    ui_.TimedMessageWait(context().messageSeconds);
    return false;
  }

  // Deleting changes the status byte only, so the rest of the record stays readable. A record
  // already deleted gets a beep and no write.
  void Delete(const RecordImage& other) {
    if (IsDeletedStatus(other.mail[0])) {
      ui_.Beep();
      return;
    }
    RecordImage wanted = other;
    wanted.mail[0] = kDeletedStatus;
    SaveOver(other, wanted);
  }

  void CopyField(const RecordImage& kept, const RecordImage& other) {
    ui_.PrintAt(kMessageRow + 1, 2, "Copy which field of the other (A-N, Esc: none)? ");
    ui_.ShowCursor(true);
    const char letter = MenuChoice(ui_, std::string(kFieldLetters) + "\x1B");
    if (letter == '\x1B') return;
    // The letter's index plus 1 skips the status: K is index 10, so it picks fields_[11], the Date
    // at offset 185.
    const FormField& field = fields_[std::string_view(kFieldLetters).find(letter) + 1];
    RecordImage wanted = kept;
    // The stored bytes are copied, not the shown text, so a number keeps its exact value and text
    // too long for the column comes across whole.
    std::copy_n(other.mail.begin() + field.offset, field.width, wanted.mail.begin() + field.offset);
    // The copy is saved first, so when that save is refused the other record is not deleted and
    // its field is not lost.
    if (SaveOver(kept, wanted)) Delete(other);
  }

  Session& session_;
  Ui& ui_;
  RecordStore& store_;
  std::vector<FormField> fields_;
  std::vector<duplicates::Group> groups_;
};

}  // namespace

void ReviewDuplicates(Session& session, RecordStore& store) {
  Review review(session, store);
  review.Run();
}

}  // namespace brightpost::records
