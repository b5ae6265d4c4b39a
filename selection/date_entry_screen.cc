/*
 * Runs the field editor until NormaliseDateEntry accepts what was typed, then prints the
 * normalised text over the field and returns it with its number and the way that last entry ended.
 */
#include "selection/date_entry_screen.h"

#include "selection/date_entry.h"

namespace brightpost::selection {

namespace {

// Two more than the 20 characters of kInvalidDateText, so the blanks cover the whole message.
constexpr std::size_t kMessageBlanks = 22;

}  // namespace

DateEntryResult DateEntry(Ui& ui, const FieldEntryRunner& entry, const DatePlace& place,
                          std::string_view remembered, int messageSeconds) {
  std::string text(remembered == kNoDateText ? std::string_view() : remembered);
  for (;;) {
    FieldEntryResult ended = entry(place.row, place.column, place.cells, text);
    const NormalisedDate date = NormaliseDateEntry(ended.entryText);
    if (!date.accepted) {
      ui.PrintAt(place.messageRow, place.messageColumn, kInvalidDateText);
      ui.TimedMessageWait(messageSeconds);
      ui.PrintAt(place.messageRow, place.messageColumn, std::string(kMessageBlanks, ' '));
      // The remembered text is not offered again, and the key that ended the refused entry is
      // dropped with `ended`.
      text.clear();
      continue;
    }
    ui.PrintAt(place.row, place.column, date.dateText);
    return DateEntryResult{date.dateText, date.dateNumber, std::move(ended)};
  }
}

}  // namespace brightpost::selection
