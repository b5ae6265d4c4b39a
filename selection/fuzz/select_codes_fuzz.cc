// The select-code table (.sel record 1) over arbitrary bytes: it decodes and encodes back
// to its bytes, and the editor's sorts keep every entry and put the keys in order.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>

#include "common/format/select_codes.h"
#include "selection/selcodes.h"

namespace {

using namespace brightpost;
using namespace brightpost::selection;

void Check(bool condition) {
  if (!condition) std::abort();
}

// The order the sort promises: an empty key or a single blank after every other key.
std::string OrderKey(const SelectCodeEntry& entry, SelectCodeSortKey key) {
  const std::string& text = key == SelectCodeSortKey::kCode ? entry.selCode : entry.selDescription;
  return text.empty() || text == " " ? std::string(1, '\xFF') : text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kSelectCodeRecordSize) return -1;
  std::array<std::uint8_t, kSelectCodeRecordSize> record;
  std::copy_n(data, record.size(), record.begin());
  const SelectCodeTable table = DecodeSelectCodes(record);
  Check(EncodeSelectCodes(table) == record);

  const auto byBoth = [](const SelectCodeEntry& a, const SelectCodeEntry& b) {
    return std::tie(a.selCode, a.selDescription) < std::tie(b.selCode, b.selDescription);
  };
  SelectCodeTable before = table;
  std::sort(before.begin(), before.end(), byBoth);
  for (const SelectCodeSortKey key : {SelectCodeSortKey::kCode, SelectCodeSortKey::kDescription}) {
    SelectCodeTable sorted = table;
    SortSelectCodes(sorted, key);
    for (std::size_t i = 1; i < sorted.size(); ++i) {
      Check(OrderKey(sorted[i - 1], key) <= OrderKey(sorted[i], key));
    }
    std::sort(sorted.begin(), sorted.end(), byBoth);
    Check(sorted == before);
  }
  return 0;
}
