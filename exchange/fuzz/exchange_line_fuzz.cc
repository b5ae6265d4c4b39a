// The exchange line reader over arbitrary returned lines: the items lie inside the line
// in order, a line with fewer than seven commas is always refused, and whatever is stored
// from a line is written again as a 148-byte line that reads back to the stored fields.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "exchange/exchange_line.h"

namespace {

using brightpost::MailRecord;
using namespace brightpost::exchange;

void Check(bool condition) {
  if (!condition) std::abort();
}

template <std::size_t N>
std::string Written(const brightpost::TextField<N>& field) {
  std::string text(field.View());
  std::replace(text.begin(), text.end(), '"', '\'');
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto items = ParseExchangeLine(line);
  if (std::count(line.begin(), line.end(), ',') < 7) Check(!items);
  if (!items) return 0;

  const std::string_view all[] = {items->company,      items->address1, items->address2,
                                  items->city,         items->state,    items->zip,
                                  items->carrierRoute, items->slushCode};
  const char* previous = line.data();
  for (const std::string_view item : all) {
    Check(item.data() >= previous && item.data() + item.size() <= line.data() + line.size());
    previous = item.data() + item.size();
  }

  for (const SlushOption option :
       {SlushOption::kDataLine, SlushOption::kNumeric, SlushOption::kNeither}) {
    MailRecord record;
    record.dataLine = "unchanged";
    const MailRecord before = record;
    try {
      StoreExchangeRecord(*items, option, record);
    } catch (const ExchangeFormatError&) {
      Check(option == SlushOption::kNumeric && record == before);
      continue;
    }
    if (option != SlushOption::kDataLine) Check(record.dataLine == before.dataLine);
    if (option != SlushOption::kNumeric) Check(record.numeric == before.numeric);
    const ExchangeLine written = DataLine(record);
    Check(written[146] == '\r' && written[147] == '\n');
    const auto back = ParseExchangeLine(std::string_view(written.data(), 146));
    Check(back.has_value());
    Check(back->company == Written(record.company) && back->address1 == Written(record.address1) &&
          back->address2 == Written(record.address2) && back->city == Written(record.city) &&
          back->state == Written(record.state) && back->zip == Written(record.zip) &&
          back->carrierRoute == Written(record.carrierRoute) && back->slushCode == "  ");
  }
  return 0;
}
