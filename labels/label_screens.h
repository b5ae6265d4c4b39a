#pragma once
// The screens of the labels program: the order of the walk, the stock, the output, the
// return address and barcode settings, the printer offsets, the walk with its restart
// line and the summary box. Each works on a Session; Esc in the print screens hands over
// to "mainmenu", in the settings screens it goes back without saving.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/startup/session.h"
#include "labels/label_job.h"
#include "selection/walk_positions.h"

namespace brightpost::labels {

// Where the labels go; the outputs themselves are the engine's (tests pass their own).
struct LabelOutputs {
  std::function<std::vector<PrinterQueue>()> queues = &ListPrinterQueues;
  std::function<std::unique_ptr<LabelSink>(const std::string& path, const JobOptions&)> pdf =
      &OpenPdfOutput;
  std::function<std::unique_ptr<LabelSink>(const std::string& queue, const JobOptions&)> printer =
      &OpenPrinterOutput;
  std::function<std::unique_ptr<LabelSink>(const std::string& target, const SetupRecord&,
                                           const RawTextOptions&, const JobOptions&)>
      raw = &OpenRawTextOutput;
};

// The stock screen's answers.
struct StockChoice {
  Stock stock;
  int firstRow = 1;
  int firstColumn = 1;
  int copies = 1;
  bool postalForm = false;
  BarcodeKind barcode = BarcodeKind::kNone;
};

enum class OutputKind { kPdf, kPrinter, kRawText };

// The output screen's answers.
struct OutputChoice {
  OutputKind kind = OutputKind::kPdf;
  std::string target;  // the PDF file as typed, the queue, or the raw text's queue or device
  int port = 1;        // raw text: whose codes of setup.mai
  bool alignmentFirst = false;
};

// The order questions: sorted order, reverse order and, for a sorted order, bulk mail
// order. Up goes back a question; Esc hands over to "mainmenu".
selection::WalkOrder EnterWalkOrder(Session& session);

// The stock screen: the stocks (the engine's and the user's own), the first label's row
// and column on a part-used sheet, labels per record, the Post Office's preferred form
// and the barcode. Refuses what the engine refuses (JobProblem), with its message, and
// asks again. `withLabelQuestions` false: the stock alone (the alignment sheet).
StockChoice EnterStock(Session& session, const LabelSettings& settings, bool withLabelQuestions);

// The output screen: a PDF file, a printer chosen from the CUPS queues, or raw text; and
// whether an alignment sheet goes first (when `askAlignment`).
OutputChoice EnterOutput(Session& session, const LabelOutputs& outputs, bool askAlignment);

// The settings screen of the return address and the barcode's identity; F10 saves it
// (read again first, so that serials reserved meanwhile are kept). Esc leaves unsaved.
void EditReturnAndBarcode(Session& session);

// The printer offsets per queue; each saved as it is entered. Esc leaves.
void EditPrinterOffsets(Session& session, const LabelOutputs& outputs);

// The message line of the labels screens: the text in "<<< >>>" at (row, 10) after the
// error tone for messageSeconds, then blanked.
void ShowMessage(Session& session, int row, const std::string& text);

}  // namespace brightpost::labels
