/*
 * Drives EnterSelectionCriteria through scripted keystrokes on a headless console and checks what
 * comes back: the filled criteria, the cells drawn, the error tones and the program handed over
 * to. A test first queues its whole key script, then calls Run, which plays it; results are read
 * only after that. A snapshot queued between keys captures the screen at that point of the script,
 * so snapshot indices follow script order. Most scripts walk to a field with Enter, type there and
 * end with F10, so they depend on the field numbering and on which fields the screen kind shows.
 */
#include "selection/select1.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "selection/screen_test_support.h"

namespace brightpost::selection {
namespace {

using screen_test::Fill;
using screen_test::ScreenBench;
using screen_test::Snapshot;

// Exactly 40 characters long; the layout test relies on that when it looks for the heading in the
// 40 cells from column 20.
constexpr char kTitle[] = "Create Mail Merge File Selection Options";

// Holds the caller's input beside the session and keys of the base. Tests change either one before
// Run, because the screen reads them while it plays the script.
struct CriteriaBench : ScreenBench {
  // The 40 records are the upper bound for the start record: the count-field test types 50 and
  // expects 40.
  CriteriaScreenInput input{kTitle, 'M', 40, 'M'};

  // Plays the queued script to its end. Esc on this screen leaves by a thrown HandOverSignal, so a
  // script with Esc there gives no return value.
  SelectionCriteria Run() { return EnterSelectionCriteria(session, input); }
  // Enter from field 1 to `field` (field 3 is hidden on the merge export's screen).
  HeadlessConsole& ToField(int field) {
    // Counts one Enter per shown field before the target. Field 4 takes 2 presses (fields 1 and 2)
    // and field 19 takes 17. The walk assumes the script is still at field 1 and that screenKind
    // hides only field 3.
    int presses = 0;
    for (int f = 1; f < field; ++f) presses += f == 3 ? 0 : 1;
    return keys().Press(kEnter, presses);
  }
  // Fills one slot of the session's definitions. It must run before Run: with no field defined, a
  // Y in field 8 is refused with a message instead of opening the ranges.
  void DefineUserField(std::size_t slot, char type, std::string_view name, int length) {
    session.context().userFields[slot] =
        UserFieldDef{type, TextField<15>(name), static_cast<std::int16_t>(length)};
  }
};

TEST(SelectionCriteriaScreenTest, FinishingUntouchedGivesTheDefaults) {
  struct Case {
    const char* name;
    std::function<void(CriteriaBench&)> keys;
  };
  // The merge export shows 18 of the 19 fields, so the 18th Enter or Down leaves the last one and
  // ends the screen without F10.
  const Case cases[] = {
      {"F10 in the first field", [](CriteriaBench& b) { b.keys().Press(kF10); }},
      {"Enter through every field", [](CriteriaBench& b) { b.keys().Press(kEnter, 18); }},
      {"Down through every field", [](CriteriaBench& b) { b.keys().Press(kDown, 18); }},
  };
  for (const Case& c : cases) {
    CriteriaBench bench;
    c.keys(bench);
    EXPECT_EQ(bench.Run(), SelectionCriteria{}) << c.name;
    // An empty script shows the screen did not end early; a field too few would leave keys unread.
    EXPECT_TRUE(bench.keys().ScriptEmpty()) << c.name;
  }
}

TEST(SelectionCriteriaScreenTest, DrawsTheMergeExportLayout) {
  CriteriaBench bench;
  // Differs from the 0x07 of the texts, so the attribute checks below can tell frames from texts.
  bench.session.context().screenAttribute = 0x1E;
  std::vector<Snapshot> shots;
  // Queued before the only key, so it captures the freshly drawn screen with field 1 entered.
  bench.SnapshotInto(shots).Press(kF10);
  bench.Run();
  ASSERT_EQ(shots.size(), 1u);
  const auto& rows = shots[0].rows;
  auto cells = [&](int row, int col, int n) { return test_support::CellsText(rows, row, col, n); };
  EXPECT_EQ(cells(2, 20, 40), kTitle);  // centred: (80 - 40) / 2
  EXPECT_EQ(cells(1, 15, 3), "╔══");
  EXPECT_EQ(cells(3, 1, 1), "╔");
  EXPECT_EQ(cells(3, 15, 1), "╩");
  EXPECT_EQ(cells(3, 65, 1), "╩");
  EXPECT_EQ(cells(25, 79, 1), "╝");
  // The prompt takes 18 cells from column 5, so the 7-cell field starts at column 23. While
  // entered, the value stands at the left with fill after it; once left, it is right-aligned.
  EXPECT_EQ(cells(6, 5, 25), "Start at Label #► 1" + Fill(6)) << "field 1 entered";
  // The record limit starts at its default, which is displayed as an empty field rather than as a
  // number.
  EXPECT_EQ(cells(6, 40, 35), "Number of records to print► " + Fill(7));
  EXPECT_EQ(cells(7, 5, 20), std::string(20, ' ')) << "printTimes is hidden for the merge";
  EXPECT_EQ(cells(10, 61, 19), "┌─────────────────╢");
  EXPECT_EQ(cells(14, 61, 11), "│ ◄--------");
  EXPECT_EQ(cells(25, 61, 1), "╧");
  EXPECT_EQ(cells(18, 5, 31), "Numeric:   From►   " + Fill(12));
  EXPECT_EQ(cells(24, 5, 55), "Enter N for Nth Sampling (print every Nth record)► " + Fill(4));
  EXPECT_EQ(cells(11, 26, 1), Fill(1));
  // The frames take the screen attribute, the texts the console colours.
  const auto attributeAt = [&](int row, int col) {
    // Cells are stored row by row, 80 to a row, while rows and columns count from 1: row 10,
    // column 61 is index 9 * 80 + 60 = 780.
    return shots[0].cells[static_cast<std::size_t>((row - 1) * 80 + col - 1)].attr;
  };
  EXPECT_EQ(attributeAt(3, 1), 0x1E);
  EXPECT_EQ(attributeAt(1, 15), 0x1E);
  EXPECT_EQ(attributeAt(4, 5), 0x07);
  // The small box beginning here is drawn in the console colours, although it consists of line
  // characters like the outer frame.
  EXPECT_EQ(attributeAt(10, 61), 0x07);
}

TEST(SelectionCriteriaScreenTest, HiddenRowsFollowTheScreenKind) {
  struct Case {
    char kind;
    bool counts;    // rows 6 (start and limit)
    bool times;     // row 7
    bool sampling;  // row 24
    int enters;     // Enter presses that go through every shown field
  };
  // The Enter counts follow from the hidden fields. L shows all 19; M and G lose field 3; B also
  // loses fields 1 and 2, giving 16; N loses field 19 as well, giving 15.
  const Case cases[] = {
      {'M', true, false, true, 18},  {'G', true, false, true, 18},   {'L', true, true, true, 19},
      {'B', false, false, true, 16}, {'N', false, false, false, 15},
  };
  for (const Case& c : cases) {
    CriteriaBench bench;
    bench.input.screenKind = c.kind;
    std::vector<Snapshot> shots;
    bench.SnapshotInto(shots).Press(kEnter, c.enters);
    EXPECT_EQ(bench.Run(), SelectionCriteria{}) << c.kind;
    // Together with the returned defaults this pins the number of shown fields: one field fewer
    // would leave an Enter unread.
    EXPECT_TRUE(bench.keys().ScriptEmpty()) << c.kind;
    const auto& rows = shots.at(0).rows;
    // Comparing the match with the flag checks both directions: a shown row must have its prompt
    // and a hidden row must not.
    EXPECT_EQ(test_support::CellsText(rows, 6, 5, 5) == "Start", c.counts) << c.kind;
    EXPECT_EQ(test_support::CellsText(rows, 7, 5, 6) == "Number", c.times) << c.kind;
    EXPECT_EQ(test_support::CellsText(rows, 24, 5, 5) == "Enter", c.sampling) << c.kind;
  }
}

TEST(SelectionCriteriaScreenTest, UpOnTheFirstShownFieldSoundsTheErrorTone) {
  CriteriaBench bench;
  // The first Up is refused in field 1, Enter goes to field 2, the next Up returns and the last Up
  // is refused again, which makes the two tones. The typed 5 replaces the 1 already shown instead
  // of following it.
  bench.keys().Press(kUp).Press(kEnter).Press(kUp).Press(kUp).Type("5").Press(kF10);
  const SelectionCriteria result = bench.Run();
  // Up in field 2 went back to field 1; there Up is refused, so 5 lands in field 1.
  EXPECT_EQ(result.startRecord, 5);
  EXPECT_EQ(bench.bells(), 2);
}

TEST(SelectionCriteriaScreenTest, EscHandsOverToTheProgramTheCallerNames) {
  struct Case {
    char exitLetter;
    const char* target;
  };
  // The last case is a letter with no program of its own; it falls back to the main menu.
  const Case cases[] = {{'M', "mainmenu"}, {'U', "utility"}, {'L', "labels"},
                        {'R', "reports"},  {'S', "sorts1"},  {'X', "mainmenu"}};
  for (const Case& c : cases) {
    // Uses the platform's own Run instead of the bench, because that is where a hand-over ends up
    // as an exit status and a target name.
    test_support::HeadlessPlatform p;
    p.console.Type("12").Press(kEnter).Type("SMITH").Press(kEsc);
    // Stays false when Esc works, since the hand-over unwinds past the assignment at the end of
    // the lambda.
    bool returned = false;
    const int status = p.Run(kFormletterProfile, [&](Session& session) {
      session.context().currentName = "DEMO";
      EnterSelectionCriteria(session, CriteriaScreenInput{kTitle, 'M', 40, c.exitLetter});
      returned = true;
    });
    EXPECT_EQ(status, 0) << c.exitLetter;
    EXPECT_FALSE(returned) << c.exitLetter;
    EXPECT_EQ(p.handedOverTo(), c.target) << c.exitLetter;
  }
}

TEST(SelectionCriteriaScreenTest, EscInAPopUpWindowHandsOverToo) {
  CriteriaBench bench;
  // Alt-O opens the zip window from field 10, so this Esc is read in a window cell and not in a
  // field of the main screen.
  bench.ToField(10).Press(kAltO).Type("123").Press(kEsc);
  try {
    bench.Run();
    // Without this line a screen that simply returned would pass, as the check in the catch block
    // would never run.
    ADD_FAILURE() << "the screen returned";
  } catch (const HandOverSignal& signal) {
    EXPECT_EQ(signal.target, "mainmenu");
  }
}

TEST(SelectionCriteriaScreenTest, CountFieldsKeepTheirRules) {
  struct Case {
    int field;
    const char* typed;
    std::int64_t expected;
    const char* shown;  // the field's cells afterwards
  };
  // A start record is held between 1 and the 40 records, and text without a number counts as 1. An
  // empty or zero limit means the default. The sampling step is rounded to a whole number, with 1
  // as the result for 0.
  const Case cases[] = {
      {1, "0", 1, "      1"},
      {1, "-3", 1, "      1"},
      {1, "50", 40, "     40"},  // above the record count
      {1, "7", 7, "      7"},
      {1, "", 1, "      1"},
      {1, "abc", 1, "      1"},
      {2, "25", 25, "     25"},
      {2, "0", kDefaultRecordLimit, "▬▬▬▬▬▬▬"},  // the default shows as an empty field
      {2, "", kDefaultRecordLimit, "▬▬▬▬▬▬▬"},
      {19, "2.5", 2, "   2"},  // halves go to the even neighbour
      {19, "3.5", 4, "   4"},
      {19, "0", 1, "   1"},
      {19, "12", 12, "  12"},
  };
  for (const Case& c : cases) {
    CriteriaBench bench;
    // F1 empties the field first; field 1 already shows a 1 that would otherwise mix with the
    // typed text.
    bench.ToField(c.field).Press(kF1).Type(c.typed).Press(kEnter);
    // Enter in field 19 has already ended the screen, so an F10 is queued only for the other
    // fields.
    if (c.field != 19) bench.keys().Press(kF10);
    const SelectionCriteria result = bench.Run();
    const std::int64_t got = c.field == 1   ? result.startRecord
                             : c.field == 2 ? result.recordLimit
                                            : result.samplingStep;
    EXPECT_EQ(got, c.expected) << c.field << " '" << c.typed << "'";
    // Screen position of each field's first cell: fields 1 and 2 share row 6 with 7 cells each,
    // field 19 has 4 cells on row 24.
    const int col = c.field == 1 ? 23 : c.field == 2 ? 68 : 56;
    const int row = c.field == 19 ? 24 : 6;
    const int cells = c.field == 19 ? 4 : 7;
    EXPECT_EQ(bench.Cells(row, col, cells), c.shown) << c.field << " '" << c.typed << "'";
  }
}

// The default limit is shown as an empty field, so entering that field again must read the
// emptiness back as the default and not as zero.
TEST(SelectionCriteriaScreenTest, ReenteredLimitKeepsItsValue) {
  // Up back into field 2 and Enter: a shown 25 and the hidden default both stay.
  for (const char* typed : {"25", ""}) {
    CriteriaBench bench;
    bench.ToField(2).Type(typed).Press(kEnter).Press(kUp).Press(kEnter).Press(kF10);
    const SelectionCriteria result = bench.Run();
    // The first character is zero only for the empty text, which selects the default as the
    // expected value.
    EXPECT_EQ(result.recordLimit, *typed ? 25 : kDefaultRecordLimit) << typed;
  }
}

TEST(SelectionCriteriaScreenTest, SelectCodesAreUpperCasedAndChecked) {
  struct Case {
    const char* typed;
    std::string stored;
    bool refused;
  };
  // Letters and digits are accepted and upper-cased, and a lone blank counts as no codes. A
  // hyphen, or a blank between letters, makes the whole text invalid.
  const Case cases[] = {
      {"abc", "ABC", false}, {"Z9", "Z9", false}, {" ", "", false},
      {"A-B", "", true},     {"a b", "", true},
  };
  for (const Case& c : cases) {
    CriteriaBench bench;
    bench.ToField(4).Type(c.typed).Press(kUp);  // Up does not get past a refused text
    std::vector<Snapshot> refused;
    // A refused text stays in the field and would be refused again, so it is cleared with F1
    // before Enter can move on. That is also why the stored result is empty.
    if (c.refused) bench.SnapshotInto(refused).Press(kF1).Press(kEnter);
    bench.keys().Press(kF10);
    const SelectionCriteria result = bench.Run();
    EXPECT_EQ(result.wantedCodes, c.stored) << c.typed;
    // The log is asked because the message is gone from the screen by the time the snapshot is
    // taken. The comparison also proves that accepted texts never show it.
    EXPECT_EQ(bench.log.Showed(11, 10, "<<< Invalid Select Code(s) Entered >>>"), c.refused)
        << c.typed;
    if (c.refused) {
      // The same field again with the refused text, and the prompts on row 11 back.
      const auto& rows = refused.at(0).rows;
      EXPECT_EQ(test_support::CellsText(rows, 9, 19, 3), UpperAscii(c.typed)) << c.typed;
      EXPECT_EQ(test_support::CellsText(rows, 11, 5, 23), "State Select? (Y/N)► " + Fill(1) + " ")
          << c.typed;
      EXPECT_EQ(refused[0].cursorRow, 9) << c.typed;
    }
  }
}

TEST(SelectionCriteriaScreenTest, CodeLogicOutsideAOEBeeps) {
  CriteriaBench bench;
  // The first F10 is refused along with the x, so it does not end the screen. F1 and Enter then
  // try an empty field, and only the final e lets F10 through.
  bench.ToField(5).Press(kF1).Type("x").Press(kF10).Press(kF1).Press(kEnter).Type("e").Press(kF10);
  const SelectionCriteria result = bench.Run();
  EXPECT_EQ(result.codeLogic, 'E');
  EXPECT_EQ(bench.bells(), 2);  // the x and the empty field
}

TEST(SelectionCriteriaScreenTest, YesNoAnswersOtherThanYAreN) {
  CriteriaBench bench;
  // With a field defined, an N can come only from the x itself and not from the refusal for a list
  // without user fields.
  bench.DefineUserField(0, 'C', "Code", 4);
  // Leaves field 8 upwards and ends in field 6. Had the x counted as Y, the range window would
  // have opened and taken these keys.
  bench.ToField(8).Type("x").Press(kUp).Press(kUp).Press(kF10);
  EXPECT_FALSE(bench.Run().userFieldSelect);
}

TEST(SelectionCriteriaScreenTest, StateWindowFillsTheListUpperCased) {
  CriteriaBench bench;
  std::vector<Snapshot> window;
  bench.ToField(6).Type("y").Press(kEnter);
  // NY goes to cell 1 and CA to cell 2; Up stores CA and returns to cell 1, where NJ replaces NY.
  bench.SnapshotInto(window).Type("ny").Press(kEnter).Type("ca").Press(kUp).Type("NJ").Press(
      kEnter);
  // TX replaces the CA stored in cell 2. The first F10 closes only the window; the second ends the
  // screen.
  bench.keys().Type("tx").Press(kF10).Press(kF10);
  const SelectionCriteria result = bench.Run();
  EXPECT_EQ(result.stateList[0], "NJ");
  EXPECT_EQ(result.stateList[1], "TX");
  EXPECT_EQ(result.stateList[2], "");
  const auto& rows = window.at(0).rows;
  EXPECT_EQ(test_support::CellsText(rows, 3, 12, 23), "Enter States to Select:");
  EXPECT_EQ(test_support::CellsText(rows, 19, 12, 24), "Press F10 when finished.");
  EXPECT_EQ(test_support::CellsText(rows, 2, 10, 2), "╔═");
  EXPECT_EQ(test_support::CellsText(rows, 7, 15, 16),
            Fill(2) + "     " + Fill(2) + "     " + Fill(2));
  // The cells lie three to a row, 7 columns apart (15, 22, 29), from row 7 down. Ten rows end at
  // row 16, so its third cell is the thirtieth.
  EXPECT_EQ(test_support::CellsText(rows, 16, 29, 2), Fill(2)) << "cell 30";
}

TEST(SelectionCriteriaScreenTest, F10OnYesOpensTheWindowAndTheScreenGoesOn) {
  CriteriaBench bench;
  // F10 with Y in the state field: the window, then the search field follows.
  bench.ToField(6).Type("y").Press(kF10).Press(kF10);
  bench.keys().Type("y").Press(kEnter).Type("smith").Press(kEnter).Press(kF10);
  const SelectionCriteria result = bench.Run();
  EXPECT_EQ(result.searchText, "SMITH");
  EXPECT_TRUE(bench.keys().ScriptEmpty());
  EXPECT_TRUE(bench.log.Showed(18, 10, "Enter Search String► "));
}

TEST(SelectionCriteriaScreenTest, AnsweringNDropsWhatAnEarlierYEntered) {
  CriteriaBench bench;
  bench.ToField(6).Type("y").Press(kEnter).Type("ny").Press(kF10);   // states: NY
  bench.keys().Type("y").Press(kEnter).Type("smith").Press(kEnter);  // search: SMITH
  // From field 8, Up reaches the search question and then the state question. Each N takes effect
  // on leaving the field, whether by Up or by F10, and empties what its window had stored.
  bench.keys().Press(kUp).Type("n").Press(kUp).Type("n").Press(kF10);
  const SelectionCriteria result = bench.Run();
  EXPECT_EQ(result.stateList[0], "");
  EXPECT_EQ(result.searchText, "");
}

TEST(SelectionCriteriaScreenTest, ZipWindowOpensWithAltOAndKeepsEntriesAsTyped) {
  CriteriaBench bench;
  bench.ToField(10).Type("14").Press(kAltO);
  bench.keys().Press(kUp);  // Up in cell 1: stored, error tone, stays
  // Cell 1 takes 123, cell 2 takes ab9, then Up returns to cell 1, where F1 and 789 replace the
  // first entry. Down leads back to cell 2 with its text intact.
  bench.keys().Type("123").Press(kEnter).Type("ab9").Press(kUp).Press(kF1).Type("789").Press(kDown);
  bench.keys().Press(kF10);  // F10 in cell 2 (which keeps ab9) closes the window
  bench.keys().Press(kF10);  // then the date field: the screen ends
  const SelectionCriteria result = bench.Run();
  EXPECT_EQ(result.zipTo, "14");
  EXPECT_EQ(result.zipList[0], "789");
  EXPECT_EQ(result.zipList[1], "ab9");
  EXPECT_EQ(bench.bells(), 1);
  EXPECT_TRUE(bench.log.Showed(3, 12, "Enter Specific Zip Codes:"));
}

TEST(SelectionCriteriaScreenTest, EnterInTheLastCellClosesTheListWindow) {
  CriteriaBench bench;
  // 29 Enters pass the empty cells 1 to 29, so the zip code lands in cell 30, where Enter closes
  // the window.
  bench.ToField(10).Press(kAltO).Press(kEnter, 29).Type("99999").Press(kEnter);
  bench.keys().Type("010287").Press(kF10);  // the cursor is in the first date field
  const SelectionCriteria result = bench.Run();
  EXPECT_EQ(result.zipList[29], "99999");
  // Dates are typed month, day, year but stored as year, month, day in one number: 01/02/87
  // becomes 870102.
  EXPECT_EQ(result.dateFrom, 870102);
}

TEST(SelectionCriteriaScreenTest, RouteWindowAndRangeAreUpperCased) {
  CriteriaBench bench;
  // Closing the route window moves on to field 18, so c9 becomes the upper end of the range.
  // Unlike zip codes, route entries are upper-cased in the range and in the list.
  bench.ToField(17).Type("c0").Press(kAltO).Type("r1").Press(kEnter).Type("h0").Press(kF10);
  bench.keys().Type("c9").Press(kF10);
  const SelectionCriteria result = bench.Run();
  EXPECT_EQ(result.routeFrom, "C0");
  EXPECT_EQ(result.routeTo, "C9");
  EXPECT_EQ(result.routeList[0], "R1");
  EXPECT_EQ(result.routeList[1], "H0");
}

TEST(SelectionCriteriaScreenTest, AltOBeepsOutsideTheOptionalFields) {
  // A sample of fields without an optional window; one tone each shows that Alt-O was refused, and
  // the following F10 still ends the screen.
  for (int field : {1, 4, 11, 13}) {
    CriteriaBench bench;
    bench.ToField(field).Press(kAltO).Press(kF10);
    bench.Run();
    EXPECT_EQ(bench.bells(), 1) << field;
  }
}

TEST(SelectionCriteriaScreenTest, LineTestWindowChecksEachField) {
  CriteriaBench bench;
  bench.ToField(15).Type("dl").Press(kAltO);
  auto& k = bench.keys();
  // Each refusal sounds one tone and keeps the cursor and the wrong text in the field, hence the
  // F1 before each new attempt. The five tones expected at the end are 16, end 2 below start 3,
  // the operator =!, the empty value and xor.
  k.Type("16").Press(kEnter).Press(kF1).Type("3").Press(kEnter);     // 16 refused
  k.Type("2").Press(kEnter).Press(kF1).Type("4").Press(kEnter);      // end below start refused
  k.Type("=!").Press(kEnter).Press(kF1).Type("=").Press(kEnter);     // only < > =
  k.Press(kEnter).Type("AB").Press(kEnter);                          // empty value refused
  k.Type("xor").Press(kEnter).Press(kF1).Type("and").Press(kEnter);  // AND or OR
  // The operator may combine the permitted signs, as >< does here.
  k.Type("1").Press(kEnter).Type("2").Press(kEnter).Type("><").Press(kEnter);
  k.Press(kEnter);  // the second value may be empty; leaving it closes the window
  k.Press(kF10);
  const SelectionCriteria result = bench.Run();
  EXPECT_EQ(result.lineFrom, "dl");
  EXPECT_EQ(result.lineTest1, (LineTest{3, 4, "=", "AB"}));
  EXPECT_EQ(result.lineConnector, "AND");
  EXPECT_EQ(result.lineTest2, (LineTest{1, 2, "><", ""}));
  EXPECT_EQ(bench.bells(), 5);
  EXPECT_TRUE(bench.log.Showed(12, 10, "  1" + Fill(1) + "         1" + Fill(1)));
  EXPECT_TRUE(bench.log.Showed(10, 10, "Example:"));
}

TEST(SelectionCriteriaScreenTest, LineTestWindowClosesOnF10AndUpWalksBack) {
  CriteriaBench bench;
  bench.ToField(16).Press(kAltO);
  auto& k = bench.keys();
  k.Press(kUp);                                                    // field 1, empty: refused
  k.Type("2").Press(kUp);                                          // stored, error tone, stays
  // Enter accepts the 2 that Up had stored. Up from the end field stores 5 and returns to the
  // start field.
  k.Press(kEnter).Type("5").Press(kUp);                            // end 5, back to start
  // Start becomes 3, which 5 still satisfies as the end. The second Enter reaches the operator,
  // and F10 closes the window although that is empty.
  k.Press(kF1).Type("3").Press(kEnter).Press(kEnter).Press(kF10);  // F10 empty: closes
  // The window again shows the stored texts; F10 in field 1 keeps them.
  k.Press(kUp).Press(kAltO);
  std::vector<Snapshot> again;
  bench.SnapshotInto(again).Press(kF10).Press(kF10);
  const SelectionCriteria result = bench.Run();
  EXPECT_EQ(result.lineTest1.start, 3);
  EXPECT_EQ(result.lineTest1.end, 5);
  EXPECT_EQ(result.lineTest1.operatorText, "");
  EXPECT_EQ(test_support::CellsText(again.at(0).rows, 7, 12, 13),
            "3" + Fill(1) + "         5" + Fill(1));
  EXPECT_EQ(bench.bells(), 2);  // the refused Up and the error tone
}

TEST(SelectionCriteriaScreenTest, SearchWindowStoresTheTextUpperCased) {
  CriteriaBench bench;
  bench.ToField(7).Type("y").Press(kEnter).Type("Gold smith").Press(kUp).Press(kF10);
  const SelectionCriteria result = bench.Run();
  EXPECT_EQ(result.searchText, "GOLD SMITH");  // the window closed on Up as on any key
}

TEST(SelectionCriteriaScreenTest, NumericFieldsKeepTheNumberCharacters) {
  struct Case {
    const char* typed;
    double value;
    const char* shown;  // 12 columns from one column left of the field
    const char* again;  // the text the field shows when entered again
  };
  // Characters that cannot belong to a number are dropped, as the comma is, but a minus inside is
  // kept in the text while the value stops before it: 12-3 counts as 12. The formatted display
  // reserves its last column for a minus sign. Twelve digits with separators and decimals would
  // not fit in 12 columns, so they appear plain.
  const Case cases[] = {
      {"1,234.5", 1234.5, "   1,234.50 ", "1234.5"},
      {"12-3", 12, "      12.00 ", "12-3"},
      {"-5", -5, "       5.00-", "-5"},
      {"abc", 0, "       0.00 ", ""},
      {"999999999999", 999999999999.0, "999999999999", "999999999999"},
  };
  for (const Case& c : cases) {
    CriteriaBench bench;
    std::vector<Snapshot> shots;
    bench.ToField(14).Type(c.typed).Press(kEnter);
    // The first snapshot sees field 14 after it was left, in its formatted form; the second sees
    // it entered again, with the kept text.
    bench.SnapshotInto(shots).Press(kUp);  // back to field 14
    bench.SnapshotInto(shots).Press(kF10);
    const SelectionCriteria result = bench.Run();
    EXPECT_EQ(result.numericTo, c.value) << c.typed;
    EXPECT_EQ(test_support::CellsText(shots.at(0).rows, 18, 45, 12), c.shown) << c.typed;
    const std::string again = c.again;
    // Field 14 starts at column 46, one column right of the formatted display.
    EXPECT_EQ(test_support::CellsText(shots.at(1).rows, 18, 46, static_cast<int>(again.size())),
              again)
        << c.typed;
  }
}

TEST(SelectionCriteriaScreenTest, DateFieldsRefuseInvalidDates) {
  CriteriaBench bench;
  std::vector<Snapshot> shots;
  // Month 13 is refused and the field is emptied, so the next date can be typed without F1.
  bench.ToField(11).Type("13/01/87").Press(kEnter);
  bench.SnapshotInto(shots).Type("122587").Press(kEnter);  // the same field, empty again
  // A date may be typed with or without slashes and without the leading zero; Up checks and stores
  // it just as Enter does.
  bench.keys().Type("1/05/87").Press(kUp);
  bench.SnapshotInto(shots).Press(kF10);  // back in field 11
  const SelectionCriteria result = bench.Run();
  EXPECT_EQ(result.dateFrom, 871225);
  EXPECT_EQ(result.dateTo, 870105);
  EXPECT_TRUE(bench.log.Showed(17, 14, "<<< Invalid Date >>>"));
  EXPECT_EQ(test_support::CellsText(shots.at(0).rows, 16, 22, 8), Fill(8));
  EXPECT_EQ(test_support::CellsText(shots.at(0).rows, 17, 14, 22), std::string(22, ' '));
  EXPECT_EQ(test_support::CellsText(shots.at(1).rows, 16, 22, 8), "12/25/87");
  EXPECT_EQ(test_support::CellsText(shots.at(1).rows, 16, 44, 8), "01/05/87");
}

TEST(SelectionCriteriaScreenTest, UserFieldQuestionWithoutFieldsShowsTheMessage) {
  CriteriaBench bench;
  std::vector<Snapshot> shots;
  // Up does not get away from field 8 here: the refusal turns the answer into N and keeps the
  // cursor in the field.
  bench.ToField(8).Type("y").Press(kUp);  // refused whatever ended the entry
  bench.SnapshotInto(shots).Press(kF10);
  const SelectionCriteria result = bench.Run();
  EXPECT_FALSE(result.userFieldSelect);
  EXPECT_TRUE(bench.log.Showed(13, 5, "<<< No user defined fields created for this file >>>"));
  EXPECT_EQ(test_support::CellsText(shots.at(0).rows, 12, 43, 1), "N");
  EXPECT_EQ(shots.at(0).cursorRow, 12) << "field 8 again";
}

TEST(SelectionCriteriaScreenTest, F10OnTheUserFieldQuestionRunsTheRangesThenEnds) {
  CriteriaBench bench;
  bench.DefineUserField(0, 'C', "Region", 3);
  bench.ToField(8).Type("y").Press(kF10);
  // One F10 is enough: since field 8 was left with F10, closing the ranges ends the main screen
  // too. The state question differs, as entry goes on after its window. The range texts keep their
  // lower case.
  bench.keys().Type("ab").Press(kEnter).Type("ac").Press(kF10);
  const SelectionCriteria result = bench.Run();
  EXPECT_TRUE(result.userFieldSelect);
  EXPECT_EQ(result.userFrom[0], "ab");
  EXPECT_EQ(result.userTo[0], "ac");
  EXPECT_TRUE(bench.keys().ScriptEmpty());
}

TEST(SelectionCriteriaScreenTest, UserFieldRangesAreEmptiedWhenTheWindowOpensAgain) {
  CriteriaBench bench;
  bench.DefineUserField(0, 'C', "Region", 3);
  bench.ToField(8).Type("y").Press(kEnter).Type("ab").Press(kF10);  // back on the screen
  std::vector<Snapshot> shots;
  // Field 8 still holds its Y, so Enter alone opens the window a second time.
  bench.keys().Press(kUp).Press(kEnter);  // field 8 again: Y opens the window again
  bench.SnapshotInto(shots).Press(kF10).Press(kF10);
  const SelectionCriteria result = bench.Run();
  // Opening the window discards the earlier ab even though nothing is typed on the second visit;
  // the line test window, by contrast, shows its stored texts again.
  EXPECT_EQ(result.userFrom[0], "");
  EXPECT_EQ(test_support::CellsText(shots.at(0).rows, 8, 7, 3), Fill(3));
}

TEST(SelectionCriteriaScreenTest, AltSOpensTheSelectCodeEditorAndGivesTheScreenBack) {
  CriteriaBench bench;
  std::vector<Snapshot> shots;
  bench.ToField(4).Type("AB");
  bench.SnapshotInto(shots).Press(kAltS);
  // Esc inside the editor only returns to the criteria screen; it does not hand over as it does on
  // that screen itself.
  bench.SnapshotInto(shots).Press(kEsc);
  bench.SnapshotInto(shots).Type("C").Press(kF10);
  const SelectionCriteria result = bench.Run();
  EXPECT_EQ(result.wantedCodes, "ABC") << "the cursor stayed where it was";
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_EQ(test_support::CellsText(shots[1].rows, 3, 5, 39),
            "Select Code Definition Screen for DEMO.");
  // Compares whole cells, attributes included, so a restored text in the wrong colour would fail
  // as well.
  EXPECT_EQ(shots[2].cells, shots[0].cells);
  EXPECT_EQ(shots[2].cursorRow, shots[0].cursorRow);
  EXPECT_EQ(shots[2].cursorCol, shots[0].cursorCol);
  // The editor leaves a select-code file for the list even when it is left with Esc and nothing
  // was entered.
  EXPECT_TRUE(bench.p.dir.Exists("DEMO.sel"));
}

TEST(SelectionCriteriaScreenTest, AltSInAWindowStillGivesTheMainScreenBack) {
  // The same walk with and without a visit to the select-code editor from the zip
  // window: the main screen after the window closes is the same.
  std::vector<Snapshot> shots;
  // Both rounds append to the same vector: index 0 is the walk without the editor, index 1 the one
  // with it.
  for (bool visit : {false, true}) {
    CriteriaBench bench;
    bench.ToField(9).Type("1").Press(kAltO).Type("5");
    if (visit) bench.keys().Press(kAltS).Press(kF10);
    bench.keys().Type("2").Press(kF10);
    bench.SnapshotInto(shots).Press(kF10);
    const SelectionCriteria result = bench.Run();
    // The 5 typed before the visit and the 2 typed after it form one entry, so the cell kept its
    // text and cursor.
    EXPECT_EQ(result.zipList[0], "52") << visit;
  }
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(shots[1].cells, shots[0].cells) << test_support::JoinRows(shots[1].rows);
}

TEST(SelectionCriteriaScreenTest, AltSWorksInDateFieldsAndTheSearchWindow) {
  CriteriaBench bench;
  bench.ToField(7).Type("y").Press(kEnter).Type("JO").Press(kAltS).Press(kEsc).Type("NES").Press(
      kEnter);
  // The three Enters pass fields 8, 9 and 10 to the first date field. The date is split around the
  // editor visit, and 12 and 2587 must still join to 12/25/87.
  bench.keys().Press(kEnter, 3).Type("12").Press(kAltS).Press(kEsc).Type("2587").Press(kF10);
  const SelectionCriteria result = bench.Run();
  EXPECT_EQ(result.searchText, "JONES");
  EXPECT_EQ(result.dateFrom, 871225);
}

}  // namespace
}  // namespace brightpost::selection
