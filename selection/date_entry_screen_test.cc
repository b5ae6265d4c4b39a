/*
 * Drives DateEntry through the real FieldEntry with queued keys and checks the result, the screen
 * cells, the bells and the clock. Keys and snapshots are queued first, and Run then plays them
 * through one or more entries. A snapshot queued between keys records the screen as it stands at
 * that point of the typing.
 */
#include "selection/date_entry_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selection/screen_test_support.h"

namespace brightpost::selection {
namespace {

using screen_test::Fill;
using screen_test::ScreenBench;
using screen_test::Snapshot;

struct DateBench : ScreenBench {
  DateEntryResult Run(std::string_view remembered) {
    const FieldVariant variant = TextVariant(true, "mainmenu");
    const FieldEntryRunner runner = [&](int row, int column, int length, std::string_view text) {
      return FieldEntry(ui(), variant, row, column, length, text);
    };
    // Field of 8 cells at row 16, column 22; message at row 17, column 14, for 4 seconds. The
    // tests below repeat these positions.
    return DateEntry(ui(), runner, DatePlace{16, 22, 8, 17, 14}, remembered, 4);
  }
};

TEST(DateEntryScreenTest, AcceptedDatesAreRememberedAndShown) {
  struct Case {
    const char* typed;
    const char* text;
    std::int32_t number;
  };
  const Case cases[] = {
      {"12/25/87", "12/25/87", 871225},
      {"122587", "12/25/87", 871225},
      {"1/05/87", "01/05/87", 870105},
      {"", "00/00/00", 0},
  };
  for (const Case& c : cases) {
    // A fresh bench for each case, so that cells and bells left by one case cannot satisfy the
    // next.
    DateBench bench;
    bench.keys().Type(c.typed).Press(kEnter);
    const DateEntryResult result = bench.Run("");
    EXPECT_EQ(result.rememberedText, c.text) << c.typed;
    EXPECT_EQ(result.dateNumber, c.number) << c.typed;
    EXPECT_EQ(bench.Cells(16, 22, 8), c.text) << c.typed;
    EXPECT_EQ(bench.bells(), 0) << c.typed;
  }
}

TEST(DateEntryScreenTest, InvalidDateShowsTheMessageAndStartsAgainEmpty) {
  DateBench bench;
  std::vector<Snapshot> shots;
  // Month 13 is refused, so this F10 must not show up as the exit of the result.
  bench.keys().Type("13/01/87").Press(kF10);  // F10 does not get past a refused date
  // The snapshot falls after the first refusal and before the second entry is typed. 4/5/87 has
  // only four digits and is read as 04/58/70, so day 58 is refused too.
  bench.SnapshotInto(shots).Type("4/5/87").Press(kEnter);
  bench.keys().Type("040587").Press(kUp);
  const std::int64_t began = bench.p.clock.nowMs();
  const DateEntryResult result = bench.Run("01/05/87");
  EXPECT_EQ(result.rememberedText, "04/05/87");
  // The exit belongs to the third entry, ended with Up, the only accepted one.
  EXPECT_EQ(result.entry.exit, FieldExit::kBack);
  EXPECT_TRUE(bench.log.Showed(17, 14, "<<< Invalid Date >>>"));
  EXPECT_EQ(bench.bells(), 2);
  EXPECT_GE(bench.p.clock.nowMs() - began, 2 * 3000) << "two waits of 3 to 4 seconds";
  // The field is empty again: the remembered 01/05/87 does not come back after a refusal.
  EXPECT_EQ(test_support::CellsText(shots.at(0).rows, 16, 22, 8), Fill(8));
  EXPECT_EQ(test_support::CellsText(shots.at(0).rows, 17, 14, 22), std::string(22, ' '));
}

TEST(DateEntryScreenTest, TheRememberedTextIsTheInitialText) {
  struct Case {
    const char* remembered;
    std::string shown;
  };
  // The zero date and an empty text both open as an empty field; only a real date is shown for
  // editing.
  const Case cases[] = {{"01/05/87", "01/05/87"}, {"00/00/00", Fill(8)}, {"", Fill(8)}};
  for (const Case& c : cases) {
    DateBench bench;
    std::vector<Snapshot> shots;
    // Queued ahead of the key, so it shows the initial text before the accepted date is printed
    // over the field.
    bench.SnapshotInto(shots).Press(kF10);
    const DateEntryResult result = bench.Run(c.remembered);
    EXPECT_EQ(result.entry.exit, FieldExit::kFinish);
    EXPECT_EQ(test_support::CellsText(shots.at(0).rows, 16, 22, 8), c.shown) << c.remembered;
  }
}

}  // namespace
}  // namespace brightpost::selection
