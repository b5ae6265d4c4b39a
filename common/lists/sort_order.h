#pragma once
// The sorted-order file of a list (NAME.srt): one 4-byte MBF record number per mail
// record, every record included (deleted ones too, so that its length equals the mail
// file's, which formletter requires), in the order of up to eight keys. The sort is
// stable: records with equal keys keep their list order. Blank keys sort last in either
// direction. Text compares case-blind (a-z and the accented letters that have capitals
// in CP437 are taken as those capitals), then in CP437 code order; the ZIP code compares
// as its 9 characters, so a 5-digit ZIP comes before the same ZIP with an add-on.
//
// Memory: about 40-55 MB whatever the list's size. The keys of up to about a million
// records (a third of that for the longest key sets) are sorted in memory; a list whose
// keys need more is split by key into parts that fit (boundaries from a sample of its
// keys), written to an anonymous temporary file and sorted a part after another (or, when
// the sample misjudged the keys and a part came out too large, sorted in runs that are
// merged). On several processors worker threads read and encode chunks of the list and
// sort a part's groups (common/parallel); the order is the same.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/file_system.h"
#include "common/lists/list_table.h"

namespace brightpost::lists {

enum class SortField {
  kZip,
  kCarrierRoute,
  kState,
  kCity,
  kLastName,
  kFirstName,
  kCompany,
  kRecord
};

struct SortKey {
  SortField field = SortField::kZip;
  bool descending = false;
  friend bool operator==(const SortKey&, const SortKey&) = default;
};

// The key names as the command and the menu show them: zip, route, state, city, last,
// first, company, record.
std::string_view SortFieldName(SortField field);
// The names with their meaning, one a line, for help texts.
std::string SortFieldHelp();
// "zip,-last": names separated by commas, '-' before a name for descending. Throws
// std::invalid_argument naming the bad part (unknown or repeated key, empty list).
std::vector<SortKey> ParseSortKeys(std::string_view text);
// The keys in the form ParseSortKeys reads ("zip,-last").
std::string FormatSortKeys(const std::vector<SortKey>& keys);

// Called now and then with how far the job is (done of total steps).
using SortProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// The record numbers of `mail` (240-byte records) in key order. `memoryBudget` as for
// WriteSortedOrder; `workers`: the worker threads (at most; none on one processor), or -1
// for as many as the list's size pays for (tests ask for threads on small lists).
std::vector<std::uint32_t> SortedRecordNumbers(const RecordFile& mail,
                                               const std::vector<SortKey>& keys,
                                               const SortProgress& progress = nullptr,
                                               std::size_t memoryBudget = 0, int workers = -1);

// Writes the sorted order of `mail` as the sorted-order file `sortName` of `files` (4-byte
// records), replacing the one there: the order is worked out first, then written under a
// name of its own beside it, put on the disk and renamed over the old one, so that a
// kill, a full disk or any failure leaves the old file whole (or the new one complete),
// and a link at `sortName` is replaced, never written through. The caller holds the old
// file's write lock where there is a file (not a link) to hold. Returns the number of
// entries written. Throws FileError, or std::length_error for a list of more records
// than an MBF record number holds exactly.
std::int64_t WriteSortedOrder(const FileSystem& files, const RecordFile& mail,
                              std::string_view sortName, const std::vector<SortKey>& keys,
                              const SortProgress& progress = nullptr,
                              std::size_t memoryBudget = 0);  // 0: the default above

// A list sorted again, as the brightpost command, the main menu's Sort screen and the
// records program after an add do it, in two steps so that a program can show what it
// does between them. The old sorted-order file is held under its write lock from the
// constructor on (a program that has it open refuses the sort); a link there is replaced
// without being opened.
class ListSort {
 public:
  // Holds the old file `sortName` of the list `listName`, opened through `open` (which
  // answers a refused lock its own way, labelled with the list's name). Throws what
  // `open` throws.
  ListSort(const FileSystem& files, Opener open, std::string listName, std::string sortName);

  // Writes the order of `mail` by `keys` (WriteSortedOrder), lets go of the old file and
  // remembers the keys in sortkeys.mai, for the programs that offer to sort the list
  // again after changing it. Returns the number of entries written. Throws what
  // WriteSortedOrder and RememberSortKeys throw (the old file whole, when the writing
  // failed). Once only.
  std::int64_t Run(const RecordFile& mail, const std::vector<SortKey>& keys,
                   const SortProgress& progress = nullptr);

 private:
  const FileSystem& files_;
  Opener open_;
  std::string listName_;
  std::string sortName_;
  std::optional<RecordFile> held_;
};

}  // namespace brightpost::lists
