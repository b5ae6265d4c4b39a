#pragma once
// The walk over the list that writes the merge file: positions from the start record
// in steps of the sampling step, each mapped to a record (itself, or through the
// sorted-order file), filtered and written, with the restart line on its screen.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/startup/session.h"
#include "formletter/merge_options.h"
#include "formletter/merge_writer.h"
#include "formletter/selection_names.h"
#include "selection/selection_criteria.h"

namespace brightpost::formletter {

// One MbfSingle record number per .srt record.
inline constexpr std::size_t kSortedEntrySize = 4;

// The list's three files the walk reads.
struct ListFiles {
  const RecordFile& mail;
  const RecordFile& sorted;
  const RecordFile& user;
};

// Draws the walk screen and writes every selected record, in the output form of the
// options, to `output` until the far end of the list, Esc or the criteria's record limit.
// Whole records only reach `output`, and every record the restart line has passed is
// there when the walk ends (by Esc, the limit or a failure to read).
void Walk(Session& session, const SelectionCriteria& criteria, const MergeOptions& options,
          const ListFiles& files, ByteSink& output);

// The walk position as the restart line prints it: right-aligned in 9 characters with
// a comma between groups of three digits (1234 gives "    1,234"); a position of more
// than seven digits takes the room it needs.
std::string RestartPositionText(std::int64_t position);

}  // namespace brightpost::formletter
