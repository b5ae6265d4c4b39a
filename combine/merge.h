#pragma once
// The file work of the two-file merge: the first list's files copied whole under
// the new name, the user-field pointers of its active records cleared, the second
// list's active records appended, and the new list registered and made current.
// The two source lists are only read.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/files/record_file.h"
#include "common/format/mail_record.h"
#include "common/startup/session.h"

namespace brightpost::combine {

// Byte offsets inside a 240-byte MailRecord image that the merge touches.
inline constexpr std::size_t kStatusOffset = 0;
inline constexpr std::size_t kUserFieldsRecNoOffset = 189;  // 4 bytes, MBF single
inline constexpr std::size_t kIndexWordsOffset = 216;       // six MBF singles, to the end

// What the checks of the name screen found: the three names as typed and the two
// source lists' table entries.
struct MergeRequest {
  std::string firstName;
  std::string secondName;
  std::string newName;
  std::string firstPath;  // the first list's directory prefix ('/'-separated), maybe empty
  std::string secondPath;
  std::int64_t firstEntryRecord = 0;  // record number E of the first list in mfnames.mai
};

// The extensions of the files of a list that the merge copies, data file first.
inline constexpr std::string_view kCopiedExtensions[] = {".m", ".k1", ".k2", ".del"};

// A table entry's path as a directory prefix for the file layer: trailing blanks
// removed, DOS backslashes turned into '/'.
std::string DirectoryPrefix(std::string_view tablePath);

// The record appended for an active record of the second list: status blank, the fields
// from company to date and from numeric to carrierRoute copied, userFieldsRecNo and the
// six indexWords 0.
void MakeAppendedRecord(std::span<const std::uint8_t> source,
                        std::span<std::uint8_t, MailRecord::kSize> out);

// Appends to `to`, in large blocks, every record of `from` (the first list's), each as it is but
// with userFieldsRecNo 0 (four zero bytes) in every record whose status is not "D": the
// new list's first part in one pass. Returns the number of pointers cleared. Throws
// FileError; on a failure `to` ends on a whole record.
std::int64_t AppendFirstListRecords(const RecordFile& from, RecordFile& to);

// Appends to `to`, in large blocks, one MakeAppendedRecord for each record of `from` whose status
// is not "D", in record order. Returns the number appended. Throws FileError; on a failure
// `to` ends on a whole record.
std::int64_t AppendActiveRecords(const RecordFile& from, RecordFile& to);

// Copies the first list's companion files (each only when present; the data file is
// MergeRecords' to write) to the new name in the working directory, each replacing a file
// of that name; a refused open shows the file-in-use dialogue with the list's name as
// typed. Returns whether the first list has a data file.
bool CopyFirstList(Session& session, const MergeRequest& request);

// Writes the new data file in one pass: emptied (when it held anything), the first list's
// records with their user-field pointers cleared (when it has a data file), then the
// second list's active records. The new file and the second list's are opened locked, the
// first list's shared. Returns the number of records appended from the second list.
std::int64_t MergeRecords(Session& session, const MergeRequest& request, bool firstHasData);

// Appends a copy of table entry E under the new name with a blank path to mfnames.mai,
// and names the new list in current.mai. When current.mai cannot be opened for writing or
// written, the table is left as it was (FileError).
void RegisterAndMakeCurrent(Session& session, const MergeRequest& request);

// Opens current.mai locked, for writing (never the read-only fallback of a shared open).
// combine opens it once before merging, so that a current.mai it could not write stops it
// before any file is made. Throws FileError.
RecordFile OpenCurrentFileForWriting(Session& session);

}  // namespace brightpost::combine
