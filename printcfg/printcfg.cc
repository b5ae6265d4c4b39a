/*
 * Runs the set-up as one fixed sequence over an in-memory copy of the set-up record: menu and grid
 * for LPT1, the same for LPT2, then the form-feed grid and the bar-code grid. The menus and grids
 * change the arrays of image_ in place, and Save encodes the whole copy at the end. setup.mai
 * stays open and locked from before the first menu until that write, so an early hand-over drops
 * the changes in memory and leaves the file alone.
 */
#include "printcfg/printcfg.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/ui/prompts.h"
#include "printcfg/code_grid.h"
#include "printcfg/printer_tables.h"

namespace brightpost::printcfg {
namespace {

constexpr char kUtility[] = "utility";

constexpr BoxGeometry kMenuBox{1, 19, 20, 58};
constexpr int kMenuColumn = 23;
// Must hold the letter of each line in kMenuLines; letters other than C and M also need a table in
// BuiltInCodes.
constexpr char kMenuOptions[] = "ENOTRIHCM";
constexpr const char* kMenuLines[] = {
    "E) Epson and Compatibles.",
    "N) NEC.",
    "O) Okidata.",
    "T) Toshiba.",
    "R) Radio Shack.",
    "I) IBM.",
    "H) HP Laserjet II.",
    "C) Custom Printer Setup.",
    "M) Return to Menu (without saving).",
};
constexpr int kFirstMenuLineRow = 5;
constexpr int kPromptRow = 16;
constexpr char kPrompt[] = "Enter Option...";

// The bar-code slots read 8224 (two blanks) after a colour save, which blanks them; a
// first slot above this means the codes were never set here.
constexpr int kBarcodeUnsetAbove = 300;
constexpr std::int16_t kFormFeed = 12;
constexpr std::int16_t kBarcodeLeadIn = 16;

class PrinterSetup {
 public:
  explicit PrinterSetup(Session& session)
      : session_(session), ui_(session.ui()), context_(session.context()) {}

  void Run() {
    ui_.ClearScreen();
    RecordFile setup = session_.OpenSetup(OpenMode::kLocked);
    const std::optional<SetupRecord> stored = Session::ReadSetupRecord(setup);
    // Read through the descriptor held locked: a second open of the file would be refused.
    session_.ApplyScreenSettings(stored, WithoutColours::kWhiteOnBlack);
    // The defaults further down depend on this flag, so codes stored as zero are not taken for a
    // missing record.
    hasRecord_ = stored.has_value();
    image_ = stored.value_or(SetupRecord{});
    titleAttribute_ = TitleAttribute(context_.foreground, context_.screenAttribute);

    Printer(1, image_.lpt1Codes);
    ui_.Beep();
    Printer(2, image_.lpt2Codes);

    ui_.Beep();
    // The braces set slot 1 to 12 and zero the other nine.
    if (!hasRecord_) image_.formFeedCodes = {kFormFeed};
    Grid(FormFeedScreen(), image_.formFeedCodes);

    ui_.Beep();
    if (!hasRecord_ || image_.barcodeCodes[0] > kBarcodeUnsetAbove) {
      image_.barcodeCodes = {kBarcodeLeadIn};
    }
    Grid(BarcodeScreen(), image_.barcodeCodes);

    Save(setup);
  }

 private:
  void Printer(int printer, CodesBlock& block) {
    Menu(printer, block);
    Grid(LptCodesScreen(printer), block);
  }

  void Menu(int printer, CodesBlock& block) {
    ui_.ClearScreen();
    ui_.DrawBox(kMenuBox, context_.screenAttribute);
    ui_.ShowCursor(true);
    const std::string title = "LPT" + std::to_string(printer) + " Printer Setup Menu.";
    ui_.FastPrintAt(3, kMenuColumn, title, titleAttribute_);
    int row = kFirstMenuLineRow;
    for (const char* line : kMenuLines) ui_.PrintAt(row++, kMenuColumn, line);
    ui_.PrintAt(kPromptRow, kMenuColumn, kPrompt);
    // The choice comes back in upper case whichever case is typed; the comparisons and
    // BuiltInCodes rely on that.
    const char choice = MenuChoice(ui_, kMenuOptions);
    if (choice == 'M') HandOver(kUtility);  // nothing written: earlier choices are lost
    if (choice == 'C') {
      if (!hasRecord_) block.fill(0);
      return;
    }
    // The optional has a value here because C and M have left by now and the other seven letters
    // each have a table.
    block = *BuiltInCodes(choice);
  }

  void Grid(const CodeGridScreen& screen, std::span<std::int16_t> slots) {
    ui_.ClearScreen();
    DrawCodeGrid(ui_, screen, slots, context_.screenAttribute);
    EnterCodes(ui_, screen, slots);
  }

  // The one write of the run: the screen fields as taken at the start, the codes as
  // entered, the reserved area blank.
  void Save(RecordFile& setup) {
    image_.foreground = static_cast<std::int16_t>(context_.foreground);
    image_.background = static_cast<std::int16_t>(context_.background);
    image_.border = static_cast<std::int16_t>(context_.border);
    image_.messageSeconds = static_cast<std::int16_t>(context_.messageSeconds);
    image_.reserved.fill(' ');
    setup.Write(1, image_.Encode());
    setup.Close();
    HandOver(kUtility);
  }

  Session& session_;
  Ui& ui_;
  StartupContext& context_;
  SetupRecord image_;
  bool hasRecord_ = false;
  int titleAttribute_ = 15;
};

}  // namespace

int TitleAttribute(int foreground, int screenAttribute) {
  // Foreground 14 with attribute 30 gives 22; foreground 4 with attribute 4 gives 12. The 8 is the
  // intensity bit, and testing the foreground first keeps the change out of the background bits.
  return foreground >= 8 ? screenAttribute - 8 : screenAttribute + 8;
}

void Run(Session& session) { PrinterSetup(session).Run(); }

}  // namespace brightpost::printcfg
