#include "records/record_store.h"

#include <algorithm>

#include "common/files/rollback_journal.h"
#include "common/format/codec.h"
#include "selection/user_fields.h"
#include "selection/walk_positions.h"

namespace brightpost::records {
namespace {

// Tries of a refused lock before the dialogue, and the pause between them: another
// workstation holds a record's bytes for a few milliseconds while it saves.
constexpr int kTries = 20;
constexpr int kPauseMs = 50;

// The record number a stored MbfSingle names (as every program reads it), or 0 when it
// names none.
std::int64_t RecordNumberOf(const MbfSingle& value) {
  return selection::StoredRecordNumber(value).value_or(0);
}

MbfSingle UserPointer(const MailBytes& mail) {
  MbfSingle pointer;
  std::copy_n(mail.begin() + MailRecord::kUserFieldsRecNoAt, 4, pointer.bytes.begin());
  return pointer;
}

void SetUserPointer(MailBytes& mail, std::int64_t number) {
  const MbfSingle pointer = MbfSingle::FromWhole(static_cast<std::int32_t>(number));
  std::copy(pointer.bytes.begin(), pointer.bytes.end(),
            mail.begin() + MailRecord::kUserFieldsRecNoAt);
}

}  // namespace

RecordStore::RecordStore(Session& session)
    : session_(session),
      mail_(session.files().OpenRecordsUnlocked(session.ListFileName(".m"), MailRecord::kSize)),
      layout_(LayoutOfUserFields(session.context().userFields)) {
  session.context().openLabel = session.context().currentName;
  if (layout_.recordLength > 0) {
    user_.emplace(session.files().OpenRecordsUnlocked(
        session.ListFileName(".um"), static_cast<std::size_t>(layout_.recordLength)));
  }
  // A journal left by a stopped save (or another program's stopped rewrite) is rolled back
  // before anything of the list is read.
  const FileSystem& files = session_.files();
  if (HasJournal(files, mail_) || (user_ && HasJournal(files, *user_))) {
    RangeLock whole = Patiently([&] { return mail_.LockBytes(0, 0, OpenMode::kLocked); });
    RecoverJournals();
  }
}

RangeLock RecordStore::Patiently(const std::function<RangeLock()>& take) {
  for (int attempt = 1; attempt < kTries; ++attempt) {
    try {
      return take();
    } catch (const FileInUseError&) {
      session_.ui().console().Pause(kPauseMs);
    }
  }
  session_.context().openLabel = session_.context().currentName;
  return session_.Retrying(take);
}

void RecordStore::RecoverJournals() {
  RecoverJournal(session_.files(), mail_);
  if (user_) RecoverJournal(session_.files(), *user_);
}

std::vector<std::uint8_t> RecordStore::ReadUser(std::int64_t number) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(layout_.recordLength));
  user_->Read(number, bytes);
  return bytes;
}

RecordImage RecordStore::Read(std::int64_t number) {
  RecordImage image;
  image.number = number;
  RangeLock lock = Patiently([&] { return mail_.LockRecords(number, 1, OpenMode::kShared); });
  mail_.Read(number, image.mail);
  if (!user_) return image;
  const std::int64_t userNumber = RecordNumberOf(UserPointer(image.mail));
  if (userNumber == 0) return image;
  RangeLock userLock =
      Patiently([&] { return user_->LockRecords(userNumber, 1, OpenMode::kShared); });
  // A pointer past the end of the user-fields file is a record without user data.
  if (userNumber > user_->RecordCount()) return image;
  image.userNumber = userNumber;
  image.user = ReadUser(userNumber);
  return image;
}

std::optional<RecordImage> RecordStore::Save(const RecordImage& base, const RecordImage& wanted) {
  const std::int64_t number = base.number;
  RangeLock lock = Patiently([&] { return mail_.LockRecords(number, 1, OpenMode::kLocked); });
  RangeLock userLock;
  if (base.userNumber > 0) {
    userLock = Patiently([&] { return user_->LockRecords(base.userNumber, 1, OpenMode::kLocked); });
  }
  // One save at a time uses the journals; a journal a stopped save left is rolled back
  // before the record is read again.
  RangeLock journalLock =
      Patiently([&] { return mail_.LockBytes(kJournalLockOffset, 1, OpenMode::kLocked); });
  RecoverJournals();
  RecordImage now;
  now.number = number;
  mail_.Read(number, now.mail);
  if (user_) {
    const std::int64_t userNumber = RecordNumberOf(UserPointer(now.mail));
    if (userNumber > 0 && userNumber <= user_->RecordCount()) {
      now.userNumber = userNumber;
      now.user = ReadUser(userNumber);
    }
  }
  MailBytes after = wanted.mail;
  // The pointer to the user record is the list's, never the screen's.
  std::copy_n(now.mail.begin() + MailRecord::kUserFieldsRecNoAt, 4,
              after.begin() + MailRecord::kUserFieldsRecNoAt);
  if (now != base) {
    // Changed meanwhile, unless into just what this save writes.
    const bool sameUser = !user_ || wanted.user.empty() || wanted.user == now.user;
    if (after == now.mail && sameUser) return std::nullopt;
    return now;
  }
  const FileSystem& files = session_.files();
  if (user_ && !wanted.user.empty()) {
    if (now.userNumber > 0) {
      if (wanted.user != now.user) {
        RollbackJournal journal(files, *user_);
        journal.Overwrite(now.userNumber, now.user, wanted.user);
        journal.Close();
      }
    } else if (wanted.user != EmptyUserRecord()) {
      SetUserPointer(after, AppendUser(wanted.user));
    }
  }
  if (after != now.mail) {
    RollbackJournal journal(files, mail_);
    journal.Overwrite(number, now.mail, after);
    journal.Close();
  }
  return std::nullopt;
}

std::int64_t RecordStore::AppendUser(const std::vector<std::uint8_t>& user) {
  RangeLock whole = Patiently([&] { return user_->LockBytes(0, 0, OpenMode::kLocked); });
  RecoverJournal(session_.files(), *user_);
  const std::int64_t number = user_->RecordCount() + 1;
  user_->Write(number, user);  // a failed write leaves no partial record
  user_->Sync();               // on the disk before a mail record points to it
  return number;
}

std::int64_t RecordStore::Append(const MailBytes& mail, const std::vector<std::uint8_t>& user) {
  MailBytes record = mail;
  SetUserPointer(record, 0);
  if (user_ && !user.empty() && user != EmptyUserRecord()) {
    SetUserPointer(record, AppendUser(user));
  }
  RangeLock whole = Patiently([&] { return mail_.LockBytes(0, 0, OpenMode::kLocked); });
  RecoverJournals();
  const std::int64_t number = mail_.RecordCount() + 1;
  mail_.Write(number, record);  // a failed write leaves no partial record
  mail_.Sync();
  appended_ = true;
  return number;
}

void RecordStore::Scan(
    const std::function<void(std::int64_t, std::span<const std::uint8_t>)>& visit) {
  RangeLock whole = Patiently([&] { return mail_.LockBytes(0, 0, OpenMode::kShared); });
  RecordScanner scanner(mail_);
  for (auto bytes = scanner.Next(); !bytes.empty(); bytes = scanner.Next()) {
    visit(scanner.recordNumber(), bytes);
  }
}

void RecordStore::ReadWhole(const std::function<void(const RecordFile&)>& read) {
  RangeLock whole = Patiently([&] { return mail_.LockBytes(0, 0, OpenMode::kShared); });
  read(mail_);
}

std::optional<std::vector<std::uint32_t>> RecordStore::SortedOrder() {
  RecordFile sortFile = session_.Retrying([&] {
    session_.context().openLabel = session_.context().currentName;
    return session_.files().OpenRecords(session_.ListFileName(".srt"), 4, OpenMode::kShared);
  });
  const std::int64_t count = mail_.RecordCount();
  if (sortFile.RecordCount() != count || count == 0) return std::nullopt;
  std::vector<std::uint32_t> order;
  order.reserve(static_cast<std::size_t>(count));
  std::vector<bool> seen(static_cast<std::size_t>(count) + 1, false);
  RecordScanner scanner(sortFile);
  for (auto bytes = scanner.Next(); !bytes.empty(); bytes = scanner.Next()) {
    const std::int64_t n = selection::SortedEntryRecord(bytes);
    if (n < 1 || n > count || seen[static_cast<std::size_t>(n)]) continue;
    seen[static_cast<std::size_t>(n)] = true;
    order.push_back(static_cast<std::uint32_t>(n));
  }
  return order;
}

std::vector<std::uint8_t> RecordStore::EmptyUserRecord() const {
  // Blank text; a date or number field holds an MbfSingle 0 in its first four bytes.
  std::vector<std::uint8_t> record(static_cast<std::size_t>(layout_.recordLength), ' ');
  const auto& fields = session_.context().userFields;
  for (int k = 0; k < layout_.count; ++k) {
    const UserFieldDef& field = fields[static_cast<std::size_t>(k)];
    if (field.fieldType == 'C') continue;
    const auto offset = static_cast<std::size_t>(layout_.offsets[static_cast<std::size_t>(k)]);
    const auto width = std::min<std::size_t>(4, static_cast<std::size_t>(field.fieldLength));
    std::fill_n(record.begin() + static_cast<std::ptrdiff_t>(offset), width, 0);
  }
  return record;
}

}  // namespace brightpost::records
