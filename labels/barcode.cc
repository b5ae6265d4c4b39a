// The postal barcodes, encoded by zint: the bars read off its symbol, drawn by the outputs.

#include <zint.h>

#include <algorithm>
#include <memory>

#include "labels/label_job.h"

namespace brightpost::labels {
namespace {

// An empty text passes, so callers check the length themselves.
bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct SymbolDeleter {
  void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};
using Symbol = std::unique_ptr<zint_symbol, SymbolDeleter>;

// The unique_ptr owns the symbol from its creation, so each throw below frees it.
Symbol Encode(int symbology, const std::string& input) {
  Symbol symbol(ZBarcode_Create());
  if (!symbol) throw std::bad_alloc();
  symbol->symbology = symbology;
  const int rc = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(input.data()),
                                 static_cast<int>(input.size()));
  // Codes below ZINT_ERROR are warnings, and their symbol is used. The error text is copied into
  // the exception before the symbol holding it is deleted.
  if (rc >= ZINT_ERROR) throw LabelError(std::string("barcode: ") + symbol->errtxt);
  return symbol;
}

bool Module(const zint_symbol& symbol, int row, int column) {
  // Eight modules share a byte, lowest bit first: column 10 is bit 2 of byte 1.
  return ((symbol.encoded_data[row][column >> 3] >> (column & 7)) & 1) != 0;
}

}  // namespace

std::string IntelligentMailBars(std::string_view tracking, std::string_view routing) {
  // The length is tested first, so that tracking[1] exists.
  if (tracking.size() != 20 || !AllDigits(tracking) || tracking[1] > '4') {
    throw LabelError("the tracking code is 20 digits, the second 0-4");
  }
  if (!AllDigits(routing) ||
      (routing.size() != 0 && routing.size() != 5 && routing.size() != 9 && routing.size() != 11)) {
    throw LabelError("the routing code is 0, 5, 9 or 11 digits");
  }
  std::string input(tracking);
  // The encoder takes the routing code after a hyphen, and without one the hyphen is left out too.
  if (!routing.empty()) input += "-" + std::string(routing);
  const Symbol symbol = Encode(BARCODE_USPS_IMAIL, input);
  // Three rows: the ascending part, the tracker, the descending part; a bar in every
  // other column.
  constexpr int kBars = 65;
  // 65 bars and the 64 gaps between them make 129 columns. The loop reads up to column 128 without
  // a check of its own, so another shape stops here.
  if (symbol->rows != 3 || symbol->width != 2 * kBars - 1) {
    throw LabelError("barcode: unexpected symbol from the encoder");
  }
  std::string bars(kBars, 'T');
  for (int i = 0; i < kBars; ++i) {
    const bool up = Module(*symbol, 0, 2 * i);
    const bool down = Module(*symbol, 2, 2 * i);
    bars[i] = up && down ? 'F' : up ? 'A' : down ? 'D' : 'T';
  }
  return bars;
}

std::string PostnetBars(std::string_view digits) {
  if (!AllDigits(digits) || (digits.size() != 5 && digits.size() != 9 && digits.size() != 11)) {
    throw LabelError("the legacy barcode takes 5, 9 or 11 digits");
  }
  const Symbol symbol = Encode(BARCODE_POSTNET, std::string(digits));
  if (symbol->rows != 2) throw LabelError("barcode: unexpected symbol from the encoder");
  std::string bars;
  // Bars stand in the even columns and gaps in the odd ones. The upper row is set only where a bar
  // is full height.
  for (int column = 0; column < symbol->width; column += 2) {
    bars += Module(*symbol, 0, column) ? 'F' : 'H';
  }
  return bars;
}

}  // namespace brightpost::labels
