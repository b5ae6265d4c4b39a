#pragma once
// The per-record test of the merge export: does a mail record belong to the
// selection described by the criteria screen?

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/format/codec.h"
#include "common/format/mail_record.h"
#include "selection/selection_criteria.h"

namespace brightpost::selection {

// The records of the list's user-fields file (.um), read on demand.
class UserRecordSource {
 public:
  virtual ~UserRecordSource() = default;
  // The bytes of record recordNumber (from 1), or nullopt when the file has no
  // such record. The bytes stay valid until the next call.
  virtual std::optional<Bytes> ReadUserRecord(std::int64_t recordNumber) = 0;
};

// Select-code matching by codeLogic: 'O' any wanted code in the record's codes,
// 'A' every one, 'E' the wanted codes side by side (a single code: the record's
// codes are exactly that code). recordCodes may carry trailing blanks. Any other
// codeLogic matches as 'O', the default.
bool CodeMatch(std::string_view recordCodes, std::string_view wantedCodes, char codeLogic);

// Compares characters test.start..test.end of the data line with the first
// end-start+1 characters of test.value by test.operatorText ("=", "<", ">", "<=",
// "=<", ">=", "=>", "<>", "><"; anything else never matches). Positions outside
// the line take no characters from it, so nothing outside it is read; an end
// before the start never matches.
bool LineTestMatch(const LineTest& test, std::string_view dataLine);

// Applies every criterion except the three counts, in the order of the criteria
// screen's rules; the first that fails answers false. Reads at most one record of
// userRecords, and only when the user-field ranges are asked for; a record whose
// user-field record cannot be read fails them. Changes nothing.
bool RecordSelected(const MailRecord& record, const SelectionCriteria& criteria,
                    const std::array<UserFieldDef, 10>& userFields, UserRecordSource& userRecords);

// RecordSelected for the records of one walk: the criteria are looked at once, so that
// a record meets only those that are set (none at all when every one is at its
// default) and no bound is read again per record. Keeps references to both arguments.
class RecordFilter {
 public:
  RecordFilter(const SelectionCriteria& criteria, const std::array<UserFieldDef, 10>& userFields);
  // RecordSelected(record, criteria, userFields, userRecords).
  bool Selected(const MailRecord& record, UserRecordSource& userRecords) const;

 private:
  bool UserFieldsInRange(Bytes userRecord) const;

  const SelectionCriteria& criteria_;
  const std::array<UserFieldDef, 10>& userFields_;
  UserFieldLayout layout_;
  bool anySet_ = false;  // false: only the deleted records fail
  bool codes_;
  bool states_;
  bool search_;
  bool zipRange_;
  bool zipList_;
  bool dateRange_;
  bool numericRange_;
  bool userRanges_;
  bool lineRange_;
  bool lineTests_;
  bool routeRange_;
  bool routeList_;
  double numericFrom_;  // the bounds as singles
  double numericTo_;
  std::array<double, kUserFieldSlots> userFrom_{};  // the bounds of "D" and "N" user fields
  std::array<double, kUserFieldSlots> userTo_{};
};

}  // namespace brightpost::selection
