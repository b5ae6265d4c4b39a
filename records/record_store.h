#pragma once
// The current list as the records editor reaches it from several workstations at once:
// its mail file (and user-fields file) opened without a lock, each record read under a
// momentary read lock on its bytes, each save made under a write lock on that record's
// bytes only (and its user record's), after reading it again to see whether another
// workstation changed it meanwhile, and written through the rollback journal so that a
// kill leaves it entirely old or entirely new. An append locks the whole file for the
// moment of the append; a find reads the list under a whole-file read lock. A lock that
// cannot be had at once is tried again for a moment (another workstation's save takes
// milliseconds) and then brings up the file-in-use dialogue.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/files/record_file.h"
#include "common/format/mail_record.h"
#include "common/startup/session.h"

namespace brightpost::records {

// The offset of the one byte of the mail file that every save of the records editor locks
// while it uses the journals (far beyond any list's end; the other programs' whole-file
// locks cover it too), so that two workstations' saves never share a journal.
inline constexpr std::int64_t kJournalLockOffset = std::int64_t{1} << 40;

using MailBytes = std::array<std::uint8_t, MailRecord::kSize>;

// A record as read: its mail bytes and, when it has one, its user record.
struct RecordImage {
  std::int64_t number = 0;
  MailBytes mail{};
  std::int64_t userNumber = 0;     // 0: no user record (or the list has no user fields)
  std::vector<std::uint8_t> user;  // the user record's bytes; empty when userNumber is 0
  friend bool operator==(const RecordImage&, const RecordImage&) = default;
};

class RecordStore {
 public:
  // Opens the current list's .m (and, when user fields are defined, .um) without a lock
  // and rolls back a journal a stopped save or rewrite left beside them (under the
  // list's lock, for the moment).
  explicit RecordStore(Session& session);

  std::int64_t RecordCount() const { return mail_.RecordCount(); }
  const UserFieldLayout& userLayout() const { return layout_; }
  bool hasUserFields() const { return layout_.recordLength > 0; }
  // Whether this run appended records (the sorted order no longer covers the list).
  bool appended() const { return appended_; }

  // Reads record `number` (and its user record) under read locks on their bytes.
  // Throws FileError.
  RecordImage Read(std::int64_t number);

  // Writes `wanted` over record base.number when the record (and its user record) still
  // holds what `base` holds; otherwise writes nothing and returns what it holds now.
  // `wanted.user` (when the list has user fields) is written into the record's user
  // record, appended first when the record has none and `wanted.user` is not empty.
  // Returns nullopt when saved.
  std::optional<RecordImage> Save(const RecordImage& base, const RecordImage& wanted);

  // Appends a record (and its user record when `user` is not empty) and returns its
  // number.
  std::int64_t Append(const MailBytes& mail, const std::vector<std::uint8_t>& user);

  // Visits every record in order under a whole-file read lock: visit(number, bytes).
  void Scan(const std::function<void(std::int64_t, std::span<const std::uint8_t>)>& visit);
  // Runs read(mail file) under a whole-file read lock (for a job that reads the list
  // whole, such as the duplicate finder).
  void ReadWhole(const std::function<void(const RecordFile&)>& read);

  // The list's sorted order (read under a shared lock on .srt), or nullopt when the
  // sorted-order file does not cover the list (its length differs from the list's).
  // Entries outside the list or repeated are dropped.
  std::optional<std::vector<std::uint32_t>> SortedOrder();

  // A user record with every field empty (blank text, 0 numbers and dates).
  std::vector<std::uint8_t> EmptyUserRecord() const;

 private:
  // Runs take() until it is not refused: a few tries a moment apart, then the
  // file-in-use dialogue (T tries again, M hands over to "mainmenu").
  RangeLock Patiently(const std::function<RangeLock()>& take);
  void RecoverJournals();
  std::vector<std::uint8_t> ReadUser(std::int64_t number);
  std::int64_t AppendUser(const std::vector<std::uint8_t>& user);

  Session& session_;
  RecordFile mail_;
  std::optional<RecordFile> user_;
  UserFieldLayout layout_;
  bool appended_ = false;
};

}  // namespace brightpost::records
