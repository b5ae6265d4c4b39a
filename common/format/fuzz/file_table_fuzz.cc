// mfnames.mai and current.mai over arbitrary bytes: every whole 264-byte entry decodes and
// encodes back to its bytes, its user-field definitions give a layout inside the .um
// record they describe, and a list name normalises to the 8-character lookup form.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "common/format/mail_record.h"

namespace {

using brightpost::FileTableEntry;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Each slot's offset is the width of the defined slots before it (an undefined slot,
// even in a gap, takes no room), and the record length is the width of them all.
void CheckLayout(const FileTableEntry& entry) {
  const brightpost::UserFieldLayout layout = brightpost::LayoutOfUserFields(entry.userFields);
  int count = 0;
  int end = 0;
  for (std::size_t k = 0; k < entry.userFields.size(); ++k) {
    Check(layout.offsets[k] == end);
    if (!entry.userFields[k].IsDefined()) continue;
    ++count;
    end += entry.userFields[k].fieldLength;
  }
  Check(layout.count == count && layout.recordLength == end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  for (std::size_t at = 0; at + FileTableEntry::kSize <= size; at += FileTableEntry::kSize) {
    const auto record = bytes.subspan(at).first<FileTableEntry::kSize>();
    const FileTableEntry entry = FileTableEntry::Decode(record);
    const auto encoded = entry.Encode();
    Check(std::equal(encoded.begin(), encoded.end(), record.begin()));
    CheckLayout(entry);
  }
  // current.mai's record (or any name typed): the lookup form is 8 characters and stays
  // as it is when normalised again.
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const auto wanted = brightpost::NormaliseListName(name);
  Check(wanted.View().size() == 8);
  Check(brightpost::NormaliseListName(wanted.View()) == wanted);
  return 0;
}
