/*
 * Decides whether a mail record belongs to a selection. The RecordFilter constructor works out
 * once which criteria are set and turns numeric and date bounds into comparable numbers; Selected
 * then runs the set tests in a fixed order and stops at the first failure. The filter refers to
 * the criteria and field definitions without copying them, so both must outlive it and stay
 * unchanged, or its flags and bounds no longer agree with them. RecordSelected wraps the same path
 * for a single record.
 */
#include "selection/record_filter.h"

#include <algorithm>
#include <string>

#include "selection/date_entry.h"
#include "selection/user_fields.h"

namespace brightpost::selection {

namespace {

constexpr std::size_t kActiveListEntries = 3;  // a list counts only when one of these is filled

// prefix(field, bound): as many characters of the field as the bound has.
std::string_view Prefix(std::string_view field, std::string_view bound) {
  // A field shorter than the bound is returned whole, since substr stops at its end; "1" against
  // the bound "12" then compares as less.
  return field.substr(0, bound.size());
}

// The text range test of zip, data line, carrier route and "C" user fields; an
// empty bound is no bound. string_view compares by byte values.
bool InTextRange(std::string_view field, std::string_view from, std::string_view to) {
  // Cutting the field to the bound makes the upper bound take in everything that begins with it:
  // zip 139998888 lies in "12" to "13", because its "13" is not above "13".
  if (!from.empty() && Prefix(field, from) < from) return false;
  if (!to.empty() && Prefix(field, to) > to) return false;
  return true;
}

// The number range test; a bound of 0 is no bound.
bool InNumberRange(double value, double from, double to) {
  // Only the bound has 0 as "not set". A value of 0 is still compared, so a record with no date
  // fails a lower bound of 870101. Negative bounds count as set.
  if (from != 0 && value < from) return false;
  if (to != 0 && value > to) return false;
  return true;
}

// A bound as the single it stood for in the old program, so that a value typed
// as 1234.56 equals a stored 1234.56 (which is no exact double either).
double AsSingle(double bound) {
  // When FromDouble yields no single, the bound is compared as the double it is.
  const auto single = MbfSingle::FromDouble(bound);
  return single ? single->ToDouble() : bound;
}

// Looks at the first three entries alone, although an active list is searched to its end. A list
// with just its fourth entry filled therefore restricts nothing.
bool ListActive(const std::array<std::string, kListEntries>& list) {
  return std::any_of(list.begin(), list.begin() + kActiveListEntries,
                     [](const std::string& e) { return !e.empty(); });
}

bool AnyPrefixMatches(const std::array<std::string, kListEntries>& list, std::string_view field) {
  // Empty entries must be skipped: an empty prefix equals the start of any field, so one unused
  // entry would let every record through.
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& e) { return !e.empty() && Prefix(field, e) == e; });
}

// A date bound stored as MM/DD/YY, as the number YYMMDD (empty or short texts read 0s).
double DateBoundNumber(std::string_view text) {
  // substr throws when its start lies beyond the text, so a short or empty bound gives an empty
  // part instead.
  const auto part = [&](std::size_t at) {
    return at < text.size() ? text.substr(at, 2) : std::string_view();
  };
  std::string yymmdd;
  // Year, month, day: "07/04/87" gives "87", "07", "04" and so 870704, which orders dates
  // correctly within a century. An empty text gives 0, which InNumberRange takes as no bound.
  yymmdd.append(part(6)).append(part(0)).append(part(3));
  return ReadNumber(yymmdd);
}

// Room for the upper-cased text of any field the search looks at.
using UpperBuffer = std::array<
    char, std::max({decltype(MailRecord::company)::kWidth, decltype(MailRecord::firstName)::kWidth,
                    decltype(MailRecord::lastName)::kWidth, decltype(MailRecord::address1)::kWidth,
                    decltype(MailRecord::address2)::kWidth, decltype(MailRecord::city)::kWidth})>;

// UpperAscii of a field no wider than UpperBuffer, written into `buffer`.
std::string_view UpperField(std::string_view field, UpperBuffer& buffer) {
  const std::size_t n = std::min(field.size(), buffer.size());
  std::transform(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(n), buffer.begin(),
                 [](char c) { return UpperAscii(c); });
  // The view points into the caller's buffer and holds only until the next call that writes there.
  return {buffer.data(), n};
}

// The record's text is upper-cased but searchText is used as given, so it must already be in upper
// case to match. Fields are searched one by one; a text running from the first name into the last
// name is not found.
bool SearchFound(const MailRecord& record, std::string_view searchText) {
  UpperBuffer buffer;
  for (std::string_view field :
       {record.company.View(), record.firstName.View(), record.lastName.View(),
        record.address1.View(), record.address2.View(), record.city.View()}) {
    if (UpperField(field, buffer).find(searchText) != std::string_view::npos) return true;
  }
  return false;
}

// A half-filled test counts as not set, and a position of 0 means that position was not given.
bool LineTestSet(const LineTest& test) {
  return !test.value.empty() && !test.operatorText.empty() && test.end != 0 && test.start != 0;
}

// Selected calls this only when test 1 is set. With test 2 incomplete or no connector, test 1
// decides alone; a connector other than AND or OR fails the record.
bool LineTestsMatch(const SelectionCriteria& criteria, std::string_view dataLine) {
  if (!LineTestSet(criteria.lineTest2) || criteria.lineConnector.empty()) {
    return LineTestMatch(criteria.lineTest1, dataLine);
  }
  if (criteria.lineConnector == "AND") {
    return LineTestMatch(criteria.lineTest1, dataLine) &&
           LineTestMatch(criteria.lineTest2, dataLine);
  }
  if (criteria.lineConnector == "OR") {
    return LineTestMatch(criteria.lineTest1, dataLine) ||
           LineTestMatch(criteria.lineTest2, dataLine);
  }
  return false;
}

}  // namespace

bool CodeMatch(std::string_view recordCodes, std::string_view wantedCodes, char codeLogic) {
  // The trailing blanks are padding. Left in, they would make the single-code 'E' comparison of "A
  // " with "A" fail.
  std::size_t n = recordCodes.size();
  while (n > 0 && recordCodes[n - 1] == ' ') --n;
  const std::string_view codes = recordCodes.substr(0, n);
  const auto has = [&](char c) { return codes.find(c) != std::string_view::npos; };
  switch (codeLogic) {
    case 'A':
      return std::all_of(wantedCodes.begin(), wantedCodes.end(), has);
    case 'E':
      // Several codes must stand together in the given order: "XAB" matches "AB", "BAX" does not.
      // A single code must be the record's whole code text, so "AB" does not match "A".
      if (wantedCodes.size() > 1) return codes.find(wantedCodes) != std::string_view::npos;
      return codes == wantedCodes;
    default:
      return std::any_of(wantedCodes.begin(), wantedCodes.end(), has);
  }
}

bool LineTestMatch(const LineTest& test, std::string_view dataLine) {
  // Widened to 64 bits before the subtraction: from -2147483647 to 2147483647 the length would
  // overflow a 32-bit int.
  const std::int64_t start = test.start;
  const std::int64_t end = test.end;
  if (end < start) return false;  // no characters to compare: the screen never allows it
  const std::int64_t length = end - start + 1;
  // The characters of positions start..end that lie inside the line.
  const std::int64_t lineSize = static_cast<std::int64_t>(dataLine.size());
  // With 15 characters in the line, positions 14 to 20 become 14 to 15 and -5 to 2 become 1 to 2.
  // Positions 16 to 20 become first 16 and last 15, which yields the empty part.
  const std::int64_t first = std::clamp<std::int64_t>(start, 1, lineSize + 1);
  const std::int64_t last = std::clamp<std::int64_t>(end, 0, lineSize);
  const std::string_view part = last >= first
                                    ? dataLine.substr(static_cast<std::size_t>(first - 1),
                                                      static_cast<std::size_t>(last - first + 1))
                                    : std::string_view();
  // Cut to the length asked for, not to what the line could supply. For positions 14 to 20 the
  // value "NOPQRST" keeps its seven characters and so differs from the part "NO", which sorts
  // below it.
  const std::string_view value =
      std::string_view(test.value).substr(0, static_cast<std::size_t>(length));
  const std::string_view op = test.operatorText;
  if (op == "=") return part == value;
  if (op == "<") return part < value;
  if (op == ">") return part > value;
  if (op == "<=" || op == "=<") return part <= value;
  if (op == ">=" || op == "=>") return part >= value;
  if (op == "<>" || op == "><") return part != value;
  return false;
}

bool RecordSelected(const MailRecord& record, const SelectionCriteria& criteria,
                    const std::array<UserFieldDef, 10>& userFields, UserRecordSource& userRecords) {
  // Builds a filter for this one call. A walk over many records should keep one RecordFilter, so
  // that the criteria are not prepared again for each.
  return RecordFilter(criteria, userFields).Selected(record, userRecords);
}

RecordFilter::RecordFilter(const SelectionCriteria& criteria,
                           const std::array<UserFieldDef, 10>& userFields)
    : criteria_(criteria),
      userFields_(userFields),
      layout_(LayoutOfUserFields(userFields)),
      codes_(!criteria.wantedCodes.empty()),
      states_(ListActive(criteria.stateList)),
      search_(!criteria.searchText.empty()),
      zipRange_(!criteria.zipFrom.empty() || !criteria.zipTo.empty()),
      zipList_(ListActive(criteria.zipList)),
      dateRange_(criteria.dateFrom != 0 || criteria.dateTo != 0),
      numericRange_(criteria.numericFrom != 0 || criteria.numericTo != 0),
      userRanges_(criteria.userFieldSelect),
      lineRange_(!criteria.lineFrom.empty() || !criteria.lineTo.empty()),
      lineTests_(LineTestSet(criteria.lineTest1)),
      routeRange_(!criteria.routeFrom.empty() || !criteria.routeTo.empty()),
      routeList_(ListActive(criteria.routeList)),
      numericFrom_(AsSingle(criteria.numericFrom)),
      numericTo_(AsSingle(criteria.numericTo)) {
  // Must name every flag above: a criterion left out here would be ignored whenever it is the only
  // one set, because Selected returns early.
  anySet_ = codes_ || states_ || search_ || zipRange_ || zipList_ || dateRange_ || numericRange_ ||
            userRanges_ || lineRange_ || lineTests_ || routeRange_ || routeList_;
  // Bounds are kept by slot and read according to that slot's field type. Text fields use their
  // bounds straight from the criteria, so their numbers stay 0.
  for (std::size_t k = 0; k < kUserFieldSlots; ++k) {
    const std::string& from = criteria.userFrom[k];
    const std::string& to = criteria.userTo[k];
    switch (userFields[k].fieldType) {
      case 'D':
        // No rounding to a single is needed here: a six-digit whole number fits one exactly.
        userFrom_[k] = DateBoundNumber(from);
        userTo_[k] = DateBoundNumber(to);
        break;
      case 'N':
        // The stored number is a single, so the bound is rounded in the same way; otherwise a
        // value equal to its own bound could fall just outside it.
        userFrom_[k] = AsSingle(ReadNumber(from));
        userTo_[k] = AsSingle(ReadNumber(to));
        break;
      default:
        break;
    }
  }
}

bool RecordFilter::UserFieldsInRange(Bytes userRecord) const {
  for (std::size_t k = 0; k < userFields_.size(); ++k) {
    // Skipped without closing up the numbering, since k also picks the bounds and the field's
    // place in the record.
    if (!userFields_[k].IsDefined()) continue;
    const Bytes bytes = UserFieldBytes(userRecord, userFields_, layout_, k);
    switch (userFields_[k].fieldType) {
      case 'C':
        if (!InTextRange(UserFieldText(bytes), criteria_.userFrom[k], criteria_.userTo[k])) {
          return false;
        }
        break;
      case 'D':
      case 'N':
        // Both types hold a single in the record, and the constructor has already brought their
        // bounds to the same scale, YYMMDD for dates.
        if (!InNumberRange(UserFieldNumber(bytes).ToDouble(), userFrom_[k], userTo_[k])) {
          return false;
        }
        break;
      default:
        break;
    }
  }
  return true;
}

bool RecordFilter::Selected(const MailRecord& record, UserRecordSource& userRecords) const {
  // Comes before the shortcut, so that deleted records fail even when no criterion is set.
  if (record.IsDeleted()) return false;
  if (!anySet_) return true;
  const SelectionCriteria& criteria = criteria_;
  if (codes_ && !CodeMatch(record.selectCodes.View(), criteria.wantedCodes, criteria.codeLogic)) {
    return false;
  }
  if (states_) {
    std::array<char, decltype(record.state)::kWidth> upper;
    std::transform(record.state.bytes.begin(), record.state.bytes.end(), upper.begin(),
                   [](char c) { return UpperAscii(c); });
    const std::string_view state(upper.data(), upper.size());
    // Compares the full width of the state field, so the entry "I" does not match "IL" and empty
    // entries match nothing. Entries are expected in upper case, as only the record's side is
    // converted.
    if (std::find(criteria.stateList.begin(), criteria.stateList.end(), state) ==
        criteria.stateList.end()) {
      return false;
    }
  }
  if (search_ && !SearchFound(record, criteria.searchText)) return false;
  if (zipRange_ && !InTextRange(record.zip.View(), criteria.zipFrom, criteria.zipTo)) return false;
  if (zipList_ && !AnyPrefixMatches(criteria.zipList, record.zip.View())) return false;
  if (dateRange_ && !InNumberRange(record.date.ToDouble(), criteria.dateFrom, criteria.dateTo)) {
    return false;
  }
  if (numericRange_ && !InNumberRange(record.numeric.ToDouble(), numericFrom_, numericTo_)) {
    return false;
  }
  if (userRanges_) {
    // A record without a usable user-record number fails at once and nothing is read, even if the
    // ranges themselves are empty.
    const auto number = StoredRecordNumber(record.userFieldsRecNo);
    if (!number) return false;
    const auto userRecord = userRecords.ReadUserRecord(*number);
    // The bytes are used right away because the source keeps them valid only until its next read.
    if (!userRecord || !UserFieldsInRange(*userRecord)) return false;
  }
  if (lineRange_ && !InTextRange(record.dataLine.View(), criteria.lineFrom, criteria.lineTo)) {
    return false;
  }
  if (lineTests_ && !LineTestsMatch(criteria, record.dataLine.View())) return false;
  if (routeRange_ &&
      !InTextRange(record.carrierRoute.View(), criteria.routeFrom, criteria.routeTo)) {
    return false;
  }
  if (routeList_ && !AnyPrefixMatches(criteria.routeList, record.carrierRoute.View())) {
    return false;
  }
  return true;
}

}  // namespace brightpost::selection
