#pragma once
// The records of a walk in sorted order, read ahead. The sorted-order file names the mail
// records in an order that has nothing to do with where they lie in the list, so every
// record (and its user-field record) is a read of its own; a few reader threads make those
// reads ahead of the walk, a chunk of positions at a time, into a bounded ring of chunks,
// and the walk takes them in order. Only reading is done ahead: what is written stays in
// the walk's order, record by record.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "common/files/record_file.h"
#include "common/format/codec.h"

namespace brightpost::formletter {

class SortedPrefetch {
 public:
  struct Files {
    const RecordFile& mail;
    const RecordFile& sorted;
    const RecordFile& user;
  };
  // The positions first, first + step, ... up to last (step may be negative) of the
  // sorted-order file; with withUser, each record's user-field record is read too.
  SortedPrefetch(const Files& files, std::int64_t first, std::int64_t step, std::int64_t last,
                 bool withUser);
  SortedPrefetch(const SortedPrefetch&) = delete;
  SortedPrefetch& operator=(const SortedPrefetch&) = delete;
  ~SortedPrefetch();  // stops and joins the readers

  // What one position names. Valid until the next Next().
  struct Entry {
    std::int64_t recordNumber = 0;  // the mail record the entry names; 0 for none
    Bytes mail;                     // empty when that is no record of the list
    std::int64_t userNumber = 0;    // the user record read, 0 for none
    Bytes user;                     // empty when none was read
  };
  // The entry of the next position; false after the last. Rethrows a reader's FileError.
  bool Next(Entry& entry);

 private:
  struct Chunk {
    std::int64_t index = -1;  // the chunk held or being read; -1 free
    bool ready = false;
    std::exception_ptr error;
    std::int64_t count = 0;
    std::vector<std::int64_t> records;
    std::vector<std::int64_t> users;
    std::vector<std::uint8_t> mailBytes;
    std::vector<std::uint8_t> userBytes;
    std::vector<std::uint8_t> mailValid;
    std::vector<std::uint8_t> userValid;
  };

  Chunk& SlotOf(std::int64_t index);
  void Read(std::size_t worker);
  void Fill(Chunk& chunk, std::int64_t index) const;

  Files files_;
  std::int64_t first_;
  std::int64_t step_;
  std::int64_t positions_;  // how many positions the walk has
  bool withUser_;
  std::int64_t mailCount_;
  std::int64_t sortedCount_;
  std::int64_t userCount_;
  std::size_t mailLength_;
  std::size_t userLength_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<Chunk> ring_;
  std::int64_t chunks_ = 0;
  std::int64_t next_ = 0;      // the chunk the walk takes next
  std::int64_t current_ = -1;  // the chunk the walk is in
  std::int64_t at_ = 0;        // the next entry in it
  std::size_t readerCount_ = 0;
  std::vector<std::thread> readers_;
};

}  // namespace brightpost::formletter
