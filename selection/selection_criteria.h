#pragma once
// What the criteria screen collects: which records of the list the merge takes.

#include <array>
#include <cstdint>
#include <string>

namespace brightpost::selection {

inline constexpr std::size_t kListEntries = 30;  // zip, carrier-route and state lists
inline constexpr std::size_t kUserFieldSlots = 10;
inline constexpr std::int64_t kDefaultRecordLimit = 10'000'000;

// One positional data-line test: characters start..end of the data line
// compared with value by operatorText.
struct LineTest {
  int start = 0;             // 1-15; 0 = not set
  int end = 0;               // 1-15 and not below start; 0 = not set
  std::string operatorText;  // one or two of the characters < > =
  std::string value;         // up to 15 characters

  friend bool operator==(const LineTest&, const LineTest&) = default;
};

// The criteria with their defaults; a default-constructed value selects every
// record that is not deleted. Texts are stored as typed (after the screen's
// upper-casing where it has one); an empty text or a number bound of 0 is no bound.
struct SelectionCriteria {
  std::int64_t startRecord = 1;  // first walk position; the screen keeps it in 1..record count
  std::int64_t recordLimit = kDefaultRecordLimit;  // records written at most
  int printTimes = 1;                              // not used by the merge export
  std::string wantedCodes;                         // select codes asked for, A-Z and 0-9
  char codeLogic = 'O';                            // 'A' and, 'O' or, 'E' exact
  std::string searchText;                          // upper case
  std::string zipFrom;
  std::string zipTo;
  std::array<std::string, kListEntries> zipList{};  // prefixes of up to 5 characters
  std::int32_t dateFrom = 0;                        // YYMMDD
  std::int32_t dateTo = 0;
  double numericFrom = 0;
  double numericTo = 0;
  std::string lineFrom;
  std::string lineTo;
  LineTest lineTest1;
  LineTest lineTest2;
  std::string lineConnector;     // "AND", "OR" or empty
  bool userFieldSelect = false;  // tests userFrom/userTo
  std::array<std::string, kUserFieldSlots>
      userFrom{};  // per user field, as the range screen stores them
  std::array<std::string, kUserFieldSlots> userTo{};
  std::string routeFrom;  // upper case
  std::string routeTo;
  std::array<std::string, kListEntries> routeList{};  // prefixes, upper case
  std::array<std::string, kListEntries> stateList{};  // two-letter codes, upper case
  int samplingStep = 1;  // the walk reads every samplingStep-th position

  friend bool operator==(const SelectionCriteria&, const SelectionCriteria&) = default;
};

}  // namespace brightpost::selection
