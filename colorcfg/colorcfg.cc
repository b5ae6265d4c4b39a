#include "colorcfg/colorcfg.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "colorcfg/colour_cycle.h"
#include "common/ui/field_editor.h"
#include "common/ui/prompts.h"

namespace brightpost::colorcfg {
namespace {

constexpr char kUtility[] = "utility";

constexpr BoxGeometry kMenuBox{1, 19, 15, 58};
constexpr int kMenuColumn = 23;
constexpr char kTitle[] = "Color Setup Screen.";
constexpr char kMonochromeLine[] = "M) Monochrome Mode.";
constexpr char kForegroundLine[] = "F) Change Foreground Color.";
constexpr char kBackgroundLine[] = "B) Change Background Color.";
constexpr char kBorderLine[] = "D) Change Border Color.";
constexpr char kSaveLine[] = "S) Save Colors.";
constexpr char kPrompt[] = "Enter Option...";

// The border colour has no twin on a terminal: the console paints it around the 80x25
// screen when the window is larger. So that it can be seen in any window, the menu also
// shows it as a swatch of full blocks beside its line, on the screen's background.
constexpr int kSwatchRow = 8;
constexpr int kSwatchColumn = 48;
constexpr char kSwatch[] = "\xDB\xDB\xDB";

constexpr int kMessageRow = 20;
constexpr int kMessageColumn = 10;
constexpr char kMonochromeText[] = "<<< Monochrome monitors cannot be colored. >>>";
constexpr int kMessageBlanks = 65;

constexpr BoxGeometry kSecondsBox{3, 3, 8, 77};
constexpr char kSecondsLine1[] = "Enter the number of seconds you would like error messages";
constexpr char kSecondsLine2[] = "to be displayed on the screen (1-10 secs)";
constexpr int kSecondsRow = 6;
constexpr int kSecondsColumn = 53;
constexpr int kSecondsLength = 2;

// The record image of a file that holds no record yet: every code 0 except the form
// feed in the first form-feed slot.
SetupRecord EmptyImage() {
  SetupRecord image;
  image.formFeedCodes[0] = 12;
  return image;
}

// The field's text as a number: blanks are skipped, an empty text is 0.
int DigitsValue(std::string_view text) {
  int value = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
  }
  return value;
}

class ColourSetup {
 public:
  explicit ColourSetup(Session& session)
      : session_(session), ui_(session.ui()), context_(session.context()) {}

  void Run() {
    context_.messageSeconds = 3;
    ui_.ClearScreen();
    RecordFile setup = session_.OpenSetup(OpenMode::kLocked);
    const std::optional<SetupRecord> stored = Session::ReadSetupRecord(setup);
    image_ = stored ? *stored : EmptyImage();
    // Read through the descriptor held locked: a second open of the file would be refused.
    session_.ApplyScreenSettings(stored, WithoutColours::kWhiteOnBlack);
    ui_.Beep();
    monochrome_ = session_.platform().console.IsMonochrome();
    if (monochrome_) {
      // The screen keeps the file's colours until M; a save writes white on black.
      context_.foreground = 7;
      context_.background = 0;
      context_.border = 0;
    }
    Menu();
    SecondsScreen(setup);
  }

 private:
  void Menu() {
    for (;;) {
      DrawMenu();
      const Key key = ui_.WaitKeyUpper();
      const char choice = key.IsExtended() ? '\0' : static_cast<char>(key.ascii);
      switch (choice) {
        case 'M':
          context_.foreground = 7;
          context_.background = 0;
          context_.border = 0;
          ApplyColours();
          break;
        case 'F':
        case 'B':
        case 'D':
          if (monochrome_) {
            RefuseColours();
            break;
          }
          if (choice == 'F') {
            context_.foreground = NextForeground(context_.foreground, context_.background);
          } else if (choice == 'B') {
            context_.background = NextBackground(context_.foreground, context_.background);
          } else {
            context_.border = NextBorder(context_.border);
          }
          ApplyColours();
          break;
        case 'S':
          return;
        default:
          ui_.ErrorTone();
          break;
      }
    }
  }

  void DrawMenu() {
    ui_.ClearScreen();
    ui_.DrawBox(kMenuBox, context_.screenAttribute);
    ui_.PrintAt(3, kMenuColumn, kTitle);
    ui_.ShowCursor(true);
    ui_.PrintAt(5, kMenuColumn, kMonochromeLine);
    ui_.PrintAt(6, kMenuColumn, kForegroundLine);
    ui_.PrintAt(7, kMenuColumn, kBackgroundLine);
    ui_.PrintAt(kSwatchRow, kMenuColumn, kBorderLine);
    ui_.PrintAt(9, kMenuColumn, kSaveLine);
    if (!monochrome_) {
      const int attribute = (context_.background & 7) * 16 + (context_.border & 15);
      ui_.FastPrintAt(kSwatchRow, kSwatchColumn, kSwatch, attribute);
    }
    ui_.PrintAt(12, kMenuColumn, kPrompt);
  }

  // The screen colours and the attribute follow the working colours at once.
  void ApplyColours() {
    ui_.SetColours(context_.foreground, context_.background, context_.border);
    context_.screenAttribute = context_.background * 16 + context_.foreground;
  }

  void RefuseColours() {
    ui_.PrintAt(kMessageRow, kMessageColumn, kMonochromeText);
    ui_.TimedMessageWait(context_.messageSeconds);
    ui_.PrintAt(kMessageRow, kMessageColumn, std::string(kMessageBlanks, ' '));
  }

  void SecondsScreen(RecordFile& setup) {
    const FieldVariant variant = DigitsVariant(false, kUtility);
    for (;;) {
      ui_.ClearScreen();
      ui_.DrawBox(kSecondsBox, context_.screenAttribute);
      ui_.PrintAt(5, 10, kSecondsLine1);
      ui_.PrintAt(6, 10, std::string(kSecondsLine2) + kMarkerText);
      // Shown without a sign: the field takes digits only.
      const std::string initial = std::to_string(std::abs(context_.messageSeconds));
      const FieldEntryResult result =
          FieldEntry(ui_, variant, kSecondsRow, kSecondsColumn, kSecondsLength, initial);
      context_.messageSeconds = DigitsValue(result.entryText);
      if (context_.messageSeconds >= 1 && context_.messageSeconds <= 10) break;
      ui_.ErrorTone();
    }
    Save(setup);
  }

  // One write of the whole record. The printers' and the form-feed codes stay as read;
  // the bar-code codes and the reserved area are blanked, as the suite always did.
  void Save(RecordFile& setup) {
    image_.foreground = static_cast<std::int16_t>(context_.foreground);
    image_.background = static_cast<std::int16_t>(context_.background);
    image_.border = static_cast<std::int16_t>(context_.border);
    image_.messageSeconds = static_cast<std::int16_t>(context_.messageSeconds);
    image_.barcodeCodes.fill(0x2020);
    image_.reserved.fill(' ');
    setup.Write(1, image_.Encode());
    setup.Close();
    HandOver(kUtility);
  }

  Session& session_;
  Ui& ui_;
  StartupContext& context_;
  SetupRecord image_;
  bool monochrome_ = false;
};

}  // namespace

void Run(Session& session) { ColourSetup(session).Run(); }

}  // namespace brightpost::colorcfg
