#include "cli/table_import.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>

#include "cli/import_cells.h"
#include "common/files/background_write_back.h"
#include "common/format/counted.h"
#include "common/format/printable.h"
#include "common/parallel/chunk_pipeline.h"
#include "common/parallel/processors.h"
#include "common/parallel/turns.h"

namespace brightpost::cli {

namespace {

// A cell in a message: its first 40 bytes (cut between characters), control bytes as
// \xNN, so that an ESC, a BEL, a CR or an OSC sequence in a table never reaches the
// terminal as itself.
std::string Quoted(std::string_view text) {
  std::size_t cut = std::min<std::size_t>(text.size(), 40);
  while (cut < text.size() && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  std::string q = "\"" + PrintableText(text.substr(0, cut));
  if (cut < text.size()) q += "...";
  return q + "\"";
}

// Header names that tables made elsewhere often use for the mail record's fields.
const char* const kAliases[][2] = {
    {"first_name", "first"},   {"firstname", "first"},     {"given_name", "first"},
    {"last_name", "last"},     {"lastname", "last"},       {"surname", "last"},
    {"family_name", "last"},   {"address", "address1"},    {"address_1", "address1"},
    {"street", "address1"},    {"address_2", "address2"},  {"zip_code", "zip"},
    {"zipcode", "zip"},        {"postal_code", "zip"},     {"st", "state"},
    {"select_codes", "codes"}, {"carrier_route", "route"}, {"data_line", "dataline"},
    {"phone_number", "phone"}, {"telephone", "phone"},
};

// More workers than this stop paying: the writing in order on this thread is then what
// takes the time (four keep up with it at about 1.2 times the CPU of one thread; more
// take more memory for little).
constexpr int kMostWorkers = 4;
// Pieces of the input a worker is started for. A worker costs about 1 ms of CPU whatever
// it does (its start, the first touch of its buffers), about two thirds of a piece's
// work: a table of 6 pieces took 9.5 ms of CPU on one thread and 13.4 ms on four workers
// (1.4 times), one of 37 pieces 30 and 33 ms (1.1 times).
constexpr std::int64_t kPiecesPerWorker = 8;

// The workers for an input of `inputBytes` (-1: not known) cut into pieces of
// `pieceBytes`: one for each kPiecesPerWorker pieces, up to kMostWorkers, and none where
// that makes one (a single worker leaves this thread waiting: the work of one thread at
// the cost of two).
int WorkersForInput(std::int64_t inputBytes, std::size_t pieceBytes) {
  int most = kMostWorkers;
  if (inputBytes >= 0) {
    const std::int64_t pieces =
        inputBytes / static_cast<std::int64_t>(std::max<std::size_t>(pieceBytes, 1));
    most = static_cast<int>(std::min<std::int64_t>(most, pieces / kPiecesPerWorker));
    if (most < 2) most = 0;
  }
  return parallel::WorkersFor(most);
}

// Where each header column goes: an index into the list's columns, or -1 (ignored).
struct HeaderPlan {
  std::vector<int> target;
  int userRecColumn = -1;  // the header position of userrec, when present
};

// A header cell CAPTION:TYPE:LENGTH split at its last two colons: the caption, or
// nullopt when the cell has not that form (TYPE one letter, LENGTH digits).
std::optional<std::string_view> DefinedCaption(std::string_view cell) {
  const std::size_t second = cell.rfind(':');
  if (second == std::string_view::npos || second < 2 || cell[second - 2] != ':') return {};
  const std::string_view length = cell.substr(second + 1);
  if (length.empty() || length.size() > 5 ||
      length.find_first_not_of("0123456789") != std::string_view::npos) {
    return {};
  }
  const char type = UpperAscii(cell[second - 1]);
  if (type != 'C' && type != 'D' && type != 'N') return {};
  return cell.substr(0, second - 2);
}

HeaderPlan PlanHeader(const TableHeader& header, const std::vector<Column>& columns,
                      const ImportOptions& options) {
  if (!header.problem.empty()) {
    throw ImportError("line " + std::to_string(header.problemLine) + ": the header row " +
                      header.problem);
  }
  HeaderPlan plan;
  std::vector<std::string> unknown;
  std::vector<bool> used(columns.size(), false);
  bool anyKnown = false;
  for (std::size_t i = 0; i < header.cells.size(); ++i) {
    const std::string_view cell = header.cells[i];
    std::string key = ColumnKey(cell);
    if (const auto caption = DefinedCaption(cell)) {
      // A user field's definition: the first user column not yet taken that it defines
      // (captions may be empty or repeated), else the column of its caption.
      const std::string definition = key;
      key = ColumnKey(*caption);
      for (std::size_t c = 0; c < columns.size(); ++c) {
        if (columns[c].user && !used[c] && ColumnKey(columns[c].header) == definition) {
          key = columns[c].name;
          break;
        }
      }
    }
    const bool ignored = std::any_of(options.ignore.begin(), options.ignore.end(),
                                     [&](const std::string& n) { return ColumnKey(n) == key; });
    if (ignored) {
      plan.target.push_back(-1);
      continue;
    }
    for (const auto& [from, to] : options.maps) {
      if (ColumnKey(from) == key) key = ColumnKey(to);
    }
    auto it = std::find_if(columns.begin(), columns.end(),
                           [&](const Column& c) { return c.name == key; });
    for (const auto& alias : kAliases) {
      if (it != columns.end()) break;
      if (key == alias[0]) {
        it = std::find_if(columns.begin(), columns.end(),
                          [&](const Column& c) { return c.name == alias[1]; });
      }
    }
    if (it == columns.end()) {
      unknown.push_back(std::string(cell));
      plan.target.push_back(-1);
      continue;
    }
    const auto index = static_cast<std::size_t>(it - columns.begin());
    if (used[index]) {
      throw ImportError("the header names the column " + it->name + " twice");
    }
    used[index] = true;
    anyKnown = true;
    plan.target.push_back(static_cast<int>(index));
    if (it->type == ColumnType::kRecordNumber) plan.userRecColumn = static_cast<int>(i);
  }
  if (!unknown.empty()) {
    std::string names;
    for (const std::string& u : unknown) names += (names.empty() ? "" : ", ") + Quoted(u);
    std::string known;
    for (const Column& c : columns) known += (known.empty() ? "" : " ") + c.name;
    std::string message = "line " + std::to_string(header.line) + ": unknown column" +
                          (unknown.size() > 1 ? "s " : " ") + names +
                          ": name the field with --map COLUMN=FIELD, define a user field with "
                          "--user-field NAME:TYPE:LENGTH, or leave it out with --ignore COLUMN";
    if (!anyKnown) message += "; the first line must be the header row of column names";
    throw ImportError(message + " (the columns: " + known + ")");
  }
  return plan;
}

// The rows of one piece of the input, checked and encoded: the accepted rows' mail
// records back to back, the user-fields records they have with where each goes, and the
// refused rows.
struct RowBatch {
  struct UserRow {
    std::size_t row = 0;      // the accepted row (its mail record in `mail`)
    std::int64_t target = 0;  // the user-fields record, or -1: the next one
  };
  std::vector<std::uint8_t> mail;
  std::vector<UserRow> userRows;
  std::vector<std::uint8_t> user;  // one record per entry of userRows
  std::int64_t refused = 0;
  std::vector<RefusedRow> refusals;  // the first kKeptRefusals of them
  std::int64_t truncated = 0;
  std::int64_t zipsPadded = 0;
  std::int64_t pointersCleared = 0;
  std::exception_ptr error;  // the input could not be read on past the rows here

  void Clear() {
    mail.clear();
    userRows.clear();
    user.clear();
    refused = 0;
    refusals.clear();
    truncated = 0;
    zipsPadded = 0;
    pointersCleared = 0;
    error = nullptr;
  }
};

// Checks and encodes rows into batches; one per thread (it has its own encoder).
class RowEncoder {
 public:
  RowEncoder(const std::vector<Column>& columns, const HeaderPlan& plan, std::size_t width,
             const ImportOptions& options, int userLength, Cp437Encoder& encoder)
      : columns_(columns),
        plan_(plan),
        width_(width),
        settings_{options.truncate, options.shortZip},
        userLength_(static_cast<std::size_t>(userLength)),
        encoder_(encoder),
        blankMail_(BlankMailRecord()),
        blankUser_(BlankUserRecord(columns, userLength)) {
    for (const int target : plan.target) {
      targets_.push_back(target < 0 ? CellTarget{}
                                    : TargetOf(columns[static_cast<std::size_t>(target)]));
    }
  }

  void Add(const CsvRow& row, RowBatch& batch) {
    if (!row.problem.empty()) {
      Refuse(batch, row.problemLine, row.problem);
      return;
    }
    if (row.fields.size() != width_) {
      Refuse(batch, row.line,
             "the row has " +
                 Counted(static_cast<std::int64_t>(row.fields.size()), "field", "fields") +
                 ", the header " + std::to_string(width_));
      return;
    }
    const Images images = Begin(batch);
    RowState state;
    for (std::size_t i = 0; i < width_ && state.problem.empty(); ++i) {
      StoreGeneral(i, row.fields[i], images, state);
    }
    Conclude(images, row.line, batch, state);
  }

  // The rows of a piece of the input held in memory (whole rows from `firstLine` on), as
  // a CsvReader of it gives them to Add: the simple rows split and their cells stored by
  // the fast paths as they are split (the cells those leave, after them), the other rows
  // read by the reader.
  void AddPiece(std::string_view piece, std::int64_t firstLine, const CsvLimits& limits,
                char delimiter, RowBatch& batch) {
    SimpleRows rows(piece, delimiter, limits.maxFieldBytes);
    deferred_.resize(width_);
    std::optional<CsvReader> other;
    CsvRow row;
    std::int64_t line = firstLine;
    for (;;) {
      const Images images = Begin(batch);
      RowState state;
      std::size_t deferred = 0;
      std::int64_t rowLine = 0;
      const SimpleRows::Step step =
          SplitSimple(rows, line, rowLine, images, state.anyUserValue, deferred);
      if (step == SimpleRows::Step::kRow) {
        // The cells the fast paths left: in order, as Add stores them (the fast paths'
        // cells have no effect beyond their own bytes, so the order between them is free).
        for (std::size_t d = 0; d < deferred && state.problem.empty(); ++d) {
          StoreGeneral(deferred_[d].first, deferred_[d].second, images, state);
        }
        Conclude(images, rowLine, batch, state);
        continue;
      }
      batch.mail.resize(images.mailAt);
      batch.user.resize(images.userAt);
      if (step == SimpleRows::Step::kEnd) break;
      if (!other) other.emplace(piece, firstLine, limits, delimiter);
      other->Seek(rows.offset(), line);
      if (!other->Next(row)) break;
      Add(row, batch);
      line = other->line();
      rows.Seek(other->offset());
    }
  }

 private:
  // A row's records at the end of the batch, blank.
  struct Images {
    std::size_t mailAt = 0;
    std::size_t userAt = 0;
    std::uint8_t* mail = nullptr;
    std::uint8_t* user = nullptr;
  };
  struct RowState {
    bool anyUserValue = false;
    bool truncated = false;
    int zipsPadded = 0;
    std::string problem;
  };

  // The next simple row of `rows` split and stored into `images` by the fast paths;
  // `deferred` of its cells left for StoreGeneral in deferred_. (A function of its own,
  // with few values to keep: they stay in registers.)
  [[gnu::noinline]] SimpleRows::Step SplitSimple(SimpleRows& rows, std::int64_t& line,
                                                 std::int64_t& rowLine, const Images& images,
                                                 bool& anyUserValue, std::size_t& deferred) {
    const CellTarget* const targets = targets_.data();
    std::pair<std::size_t, std::string_view>* const left = deferred_.data();
    std::uint8_t* const mail = images.mail;
    std::uint8_t* const user = images.user;
    std::size_t count = 0;
    bool anyUser = false;
    const SimpleRows::Step step = rows.Next(
        width_, line,
        rowLine, [&](std::size_t k, std::string_view cell) __attribute__((always_inline)) {
          const CellTarget& t = targets[k];
          if (t.skip || cell.empty()) return;  // a blank field is what StoreCell stores
          if (StoreSimpleCell(t, cell, mail, user)) {
            anyUser = anyUser || t.user;
          } else {
            left[count++] = {k, cell};
          }
        });
    anyUserValue = anyUser;
    deferred = count;
    return step;
  }

  Images Begin(RowBatch& batch) {
    Images images{batch.mail.size(), batch.user.size()};
    batch.mail.insert(batch.mail.end(), blankMail_.begin(), blankMail_.end());
    batch.user.insert(batch.user.end(), blankUser_.begin(), blankUser_.end());
    images.mail = batch.mail.data() + images.mailAt;
    images.user = batch.user.data() + images.userAt;
    return images;
  }

  // Stores the cell of header column i through StoreCell; sets the problem of the row.
  void StoreGeneral(std::size_t i, std::string_view cell, const Images& images, RowState& state) {
    const int target = plan_.target[i];
    if (target < 0) return;
    const Column& column = columns_[static_cast<std::size_t>(target)];
    if (column.user && !cell.empty()) state.anyUserValue = true;
    if (column.type == ColumnType::kZip && settings_.shortZip == ShortZip::kPad &&
        IsShortZip(cell)) {
      ++state.zipsPadded;
    }
    if (!StoreCell(column, cell, images.mail, images.user, encoder_, settings_, scratch_,
                   state.truncated, error_)) {
      state.problem = "column " + column.name + ": " + Quoted(cell) + " " + error_;
    }
  }

  // The row's user-fields record and its place, or its refusal.
  void Conclude(const Images& images, std::int64_t line, RowBatch& batch, RowState& state) {
    std::uint8_t* mailImage = images.mail;
    std::string& problem = state.problem;
    int pointersCleared = 0;
    // The user-fields record: where the userrec column says, or the next one when the
    // row has user values and the table has no userrec column.
    std::int64_t target = 0;
    if (problem.empty() && plan_.userRecColumn >= 0 && userLength_ == 0) {
      // A list without user fields has no user-fields records to point to.
      if (std::any_of(mailImage + 189, mailImage + 193, [](std::uint8_t b) { return b != 0; })) {
        std::fill(mailImage + 189, mailImage + 193, std::uint8_t{0});
        ++pointersCleared;
      }
    } else if (problem.empty() && plan_.userRecColumn >= 0) {
      MbfSingle pointer;
      std::memcpy(pointer.bytes.data(), mailImage + 189, 4);
      target = static_cast<std::int64_t>(pointer.ToDouble());
      if (target == 0 && state.anyUserValue && userLength_ > 0) {
        problem = "user fields are given but userrec is 0";
      }
    } else if (state.anyUserValue) {
      target = -1;
    }
    if (!problem.empty()) {
      batch.mail.resize(images.mailAt);
      batch.user.resize(images.userAt);
      Refuse(batch, line, std::move(problem));
      return;
    }
    if (target != 0 && userLength_ > 0) {
      batch.userRows.push_back({images.mailAt / MailRecord::kSize, target});
    } else {
      batch.user.resize(images.userAt);
    }
    encoder_.Commit();
    if (state.truncated) ++batch.truncated;
    batch.zipsPadded += state.zipsPadded;
    batch.pointersCleared += pointersCleared;
  }

  void Refuse(RowBatch& batch, std::int64_t line, std::string message) {
    ++batch.refused;
    if (batch.refusals.size() < ImportSummary::kKeptRefusals) {
      batch.refusals.push_back({line, std::move(message)});
    }
    encoder_.Drop();
  }

  const std::vector<Column>& columns_;
  const HeaderPlan& plan_;
  std::size_t width_;
  ImportSettings settings_;
  std::size_t userLength_;
  Cp437Encoder& encoder_;
  std::array<std::uint8_t, MailRecord::kSize> blankMail_;
  std::vector<std::uint8_t> blankUser_;
  std::string scratch_;
  std::string error_;
  std::vector<std::pair<std::size_t, std::string_view>> deferred_;  // cells for StoreGeneral
  std::vector<CellTarget> targets_;                                 // by header column
};

// Writes batches to the list's files in the order of the input.
class BatchWriter {
 public:
  BatchWriter(RecordFile& mail, RecordFile* user, ImportSummary& summary,
              const std::function<void(std::int64_t)>& written)
      : mail_(mail),
        user_(user),
        summary_(summary),
        written_(written),
        mailCount_(mail.RecordCount()) {
    if (user_) userOut_.emplace(*user_);
  }

  void Write(RowBatch& batch, const std::vector<std::uint8_t>& blankUser) {
    if (batch.error) std::rethrow_exception(batch.error);
    const std::size_t length = user_ ? user_->recordLength() : 0;
    for (std::size_t k = 0; k < batch.userRows.size(); ++k) {
      std::int64_t target = batch.userRows[k].target;
      if (target < 0) {
        target = userCount_ + 1;
        const MbfSingle pointer = MbfSingle::FromWhole(static_cast<std::int32_t>(target));
        std::memcpy(batch.mail.data() + batch.userRows[k].row * MailRecord::kSize + 189,
                    pointer.bytes.data(), 4);
      }
      const std::span<const std::uint8_t> image(batch.user.data() + k * length, length);
      if (target > userCount_) {
        for (; userCount_ + 1 < target; ++userCount_) userOut_->Append(blankUser);
        userOut_->Append(image);
        ++userCount_;
      } else {
        userOut_->Flush();  // a pointer back into the written part (records sharing one)
        user_->Write(target, image);
      }
    }
    if (!batch.mail.empty()) {
      mail_.WriteBlock(mailCount_ + 1, batch.mail);
      const auto rows = static_cast<std::int64_t>(batch.mail.size() / MailRecord::kSize);
      mailCount_ += rows;
      summary_.rows += rows;
      // The disk writes what is written while the rest is made (started from a thread
      // of its own where there are processors for it): the flush before the files are
      // renamed into place finds little left to do.
      unstarted_ += static_cast<std::int64_t>(batch.mail.size());
      if (unstarted_ >= kWriteBackBytes) {
        writeBack_.Queue(mail_.path());
        if (user_) writeBack_.Queue(user_->path());
        unstarted_ = 0;
        if (written_) {
          written_(mailCount_ * static_cast<std::int64_t>(MailRecord::kSize) +
                   userCount_ * static_cast<std::int64_t>(length));
        }
      }
    }
    summary_.refused += batch.refused;
    for (RefusedRow& refusal : batch.refusals) {
      if (summary_.refusals.size() >= ImportSummary::kKeptRefusals) break;
      summary_.refusals.push_back(std::move(refusal));
    }
    summary_.truncated += batch.truncated;
    summary_.zipsPadded += batch.zipsPadded;
    summary_.pointersCleared += batch.pointersCleared;
  }

  void Finish() {
    if (userOut_) userOut_->Flush();
    summary_.userRecords = userCount_;
  }

 private:
  RecordFile& mail_;
  RecordFile* user_;
  ImportSummary& summary_;
  const std::function<void(std::int64_t)>& written_;
  std::optional<RecordAppender> userOut_;
  std::int64_t mailCount_;
  std::int64_t userCount_ = 0;
  BackgroundWriteBack writeBack_;
  std::int64_t unstarted_ = 0;  // bytes of records written since the disk was set writing
};

// The rows of a reader, a batch at a time.
void EncodeSerially(CsvReader& reader, RowEncoder& encoder, BatchWriter& writer,
                    const std::vector<std::uint8_t>& blankUser) {
  constexpr int kBatchRows = 4096;
  RowBatch batch;
  CsvRow row;
  for (bool more = true; more;) {
    batch.Clear();
    for (int n = 0; n < kBatchRows && (more = reader.Next(row)); ++n) encoder.Add(row, batch);
    writer.Write(batch, blankUser);
  }
}

// What every row of an import is checked and encoded against.
struct ImportLayout {
  std::vector<Column> columns;
  HeaderPlan plan;
  std::size_t width = 0;  // fields of the header
  int userLength = 0;     // bytes of a user-fields record, 0 without the file
  std::vector<std::uint8_t> blankUser;
};

// A piece of the input, cut at row ends, and what became of its rows.
struct Piece {
  std::vector<char> input;
  std::size_t size = 0;
  std::int64_t firstLine = 0;
  CsvSplitter::Cut cut = CsvSplitter::Cut::kEnd;  // kPiece: input holds rows
  RowBatch batch;
};

// What the pipeline hands back of a piece (its input and rows stay with the thread that
// filled it, which writes them).
struct PieceDone {
  CsvSplitter::Cut cut = CsvSplitter::Cut::kEnd;
};

// Cuts the pieces of the input in order for the fills of the pipeline, whichever thread
// each runs on (the turns order the splitter's use).
class PieceCutter {
 public:
  PieceCutter(CsvReader& reader, const ImportOptions& options)
      : splitter_(reader, options.pieceBytes, options.longestPiece) {}

  // Cuts piece `index` once those before it are cut. After the end of the input, a row
  // too long for a piece or a failure to read, every later piece is kEnd (empty).
  void Cut(Piece& piece, std::int64_t index) {
    // Pieces are cut in the order of their numbers, each by the thread that fills it.
    const parallel::Turns::Held turn(turns_, index);
    piece.cut = CsvSplitter::Cut::kEnd;
    piece.size = 0;
    if (ended_) return;
    try {
      piece.cut = splitter_.Next(piece.input, piece.size, piece.firstLine);
    } catch (...) {
      ended_ = true;
      throw;
    }
    if (piece.cut != CsvSplitter::Cut::kPiece) ended_ = true;
  }

  // Once no fill runs: where the cutting stopped.
  CsvSplitter& splitter() { return splitter_; }

 private:
  CsvSplitter splitter_;
  parallel::Turns turns_;
  bool ended_ = false;  // used by the thread whose turn it is
};

ImportLayout MakeLayout(const TableHeader& header, const ImportOptions& options,
                        RecordFile*& user) {
  ImportLayout layout;
  layout.columns = ListColumns(options.userFields);
  const UserFieldLayout fields = LayoutOfUserFields(options.userFields);
  if (fields.recordLength == 0) user = nullptr;
  // The user cells of a row are stored into a user record of the fields' width: without
  // its file there would be no room for them.
  if (fields.recordLength > 0 && user == nullptr) {
    throw std::invalid_argument("user fields are defined but no user-fields file is given");
  }
  if (user && user->recordLength() != static_cast<std::size_t>(fields.recordLength)) {
    throw std::invalid_argument("the user-fields file's record length is not the fields' width");
  }
  layout.userLength = user ? fields.recordLength : 0;
  layout.plan = PlanHeader(header, layout.columns, options);
  layout.width = header.cells.size();
  layout.blankUser = BlankUserRecord(layout.columns, layout.userLength);
  return layout;
}

// The rest of the input, after the header, cut into pieces that the pipeline's workers
// (or, on one processor, this thread) check, encode and write, each piece's records in
// turn after those of the piece before, from the cache of the processor that made them:
// when they crossed to this thread to be written, the stores of the next rows into lines
// another processor last read, and the kernel's copy of lines another processor wrote,
// cost a fifth more CPU than one thread. A piece that fails (a read, a row the input
// cannot be split at, a write) ends the writing: no later piece writes a record. A row
// longer than any piece leaves the rest to `serial` on this thread.
void EncodeInPieces(CsvReader& reader, const ImportLayout& layout, const ImportOptions& options,
                    int workers, RowEncoder& serial, BatchWriter& writer, Cp437Encoder& encoder) {
  PieceCutter cutter(reader, options);
  parallel::Turns writes;
  bool failed = false;  // a piece failed: nothing more is written (used in turn)
  std::vector<std::shared_ptr<Cp437Encoder>> encoders;
  bool tooLong = false;
  {
    parallel::ChunkPipeline<PieceDone> pipeline(
        std::numeric_limits<std::int64_t>::max(), workers,
        [&]() -> parallel::ChunkPipeline<PieceDone>::Fill {
          auto own = std::make_shared<Cp437Encoder>();
          encoders.push_back(own);
          auto rows = std::make_shared<RowEncoder>(layout.columns, layout.plan, layout.width,
                                                   options, layout.userLength, *own);
          auto piece = std::make_shared<Piece>();  // this filler's, reused
          const CsvLimits limits = reader.limits();
          const char delimiter = reader.delimiter();
          return [&cutter, &writes, &failed, &writer, &layout, own, rows, piece, limits, delimiter](
                     PieceDone& done, std::int64_t index) {
            std::exception_ptr failure;
            try {
              piece->batch.Clear();
              cutter.Cut(*piece, index);
              done.cut = piece->cut;
              if (piece->cut == CsvSplitter::Cut::kPiece) {
                rows->AddPiece(std::string_view(piece->input.data(), piece->size), piece->firstLine,
                               limits, delimiter, piece->batch);
              }
            } catch (...) {
              failure = std::current_exception();
            }
            const parallel::Turns::Held turn(writes, index);
            if (!failure && !failed) {
              try {
                writer.Write(piece->batch, layout.blankUser);
              } catch (...) {
                failure = std::current_exception();
              }
            }
            if (failure) {
              failed = true;
              std::rethrow_exception(failure);
            }
          };
        });
    while (PieceDone* done = pipeline.Next()) {
      if (const std::exception_ptr failure = pipeline.failure()) std::rethrow_exception(failure);
      if (done->cut != CsvSplitter::Cut::kPiece) {
        tooLong = done->cut == CsvSplitter::Cut::kTooLong;
        break;
      }
    }
  }  // no fill runs from here on
  for (const auto& own : encoders) encoder.Absorb(*own);
  if (tooLong) {
    // A row longer than any piece: the rest of the input is read by this thread.
    CsvSplitter& splitter = cutter.splitter();
    CsvReader tail(
        [&splitter](char* buffer, std::size_t size) { return splitter.ReadRest(buffer, size); },
        reader.limits(), reader.delimiter(), splitter.line());
    EncodeSerially(tail, serial, writer, layout.blankUser);
  }
}

}  // namespace

UserFieldDef ParseUserField(std::string_view text) {
  const std::size_t second = text.rfind(':');
  const std::size_t first = second == std::string_view::npos || second == 0
                                ? std::string_view::npos
                                : text.rfind(':', second - 1);
  if (first == std::string_view::npos) {
    throw std::invalid_argument("a user field is NAME:TYPE:LENGTH, not " + std::string(text));
  }
  const std::string_view name = text.substr(0, first);
  const std::string_view type = text.substr(first + 1, second - first - 1);
  const std::string_view length = text.substr(second + 1);
  if (name.empty())
    throw std::invalid_argument("the user field " + std::string(text) + " has no name");
  if (type.size() != 1 || std::string_view("CDNcdn").find(type[0]) == std::string_view::npos) {
    throw std::invalid_argument("the type of user field " + std::string(name) +
                                " is C (text), D (date) or N (number)");
  }
  int width = 0;
  const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), width);
  const char kind = UpperAscii(type[0]);
  if (error != std::errc() || end != length.data() + length.size() || width < 1 || width > 255 ||
      (kind != 'C' && width < 4)) {
    throw std::invalid_argument("the length of user field " + std::string(name) + " is " +
                                (kind == 'C' ? "1" : "4") + " to 255");
  }
  Cp437Encoder encoder;
  std::string caption;
  char32_t failed = 0;
  if (!encoder.Encode(name, caption, &failed)) {
    throw std::invalid_argument("the name of user field " + std::string(name) + ": " +
                                DescribeChar(failed) + " has no form in the list's character set");
  }
  if (caption.size() > 15) {
    throw std::invalid_argument("the name of user field " + std::string(name) +
                                " is longer than 15 characters");
  }
  UserFieldDef def;
  def.fieldType = kind;
  def.fieldName = caption;
  def.fieldLength = static_cast<std::int16_t>(width);
  return def;
}

TableHeader ReadTableHeader(CsvReader& reader) {
  CsvRow row;
  if (!reader.Next(row)) throw ImportError("the file is empty: no header row");
  TableHeader header;
  header.cells.assign(row.fields.begin(), row.fields.end());
  header.line = row.line;
  header.problemLine = row.problemLine;
  header.problem = row.problem;
  return header;
}

std::optional<std::array<UserFieldDef, 10>> HeaderUserFields(const TableHeader& header) {
  std::array<UserFieldDef, 10> fields{};
  std::size_t count = 0;
  for (const std::string& cell : header.cells) {
    const auto caption = DefinedCaption(cell);
    if (!caption) continue;
    if (count == fields.size()) {
      throw ImportError("line " + std::to_string(header.line) +
                        ": the header defines more than 10 user fields");
    }
    try {
      // An empty caption is kept as it was (ParseUserField wants a name).
      UserFieldDef def = ParseUserField(caption->empty() ? "x" + cell : cell);
      if (caption->empty()) def.fieldName = "";
      fields[count++] = def;
    } catch (const std::invalid_argument& e) {
      throw ImportError("line " + std::to_string(header.line) + ": the header's " + Quoted(cell) +
                        ": " + e.what());
    }
  }
  if (count == 0) return std::nullopt;
  return fields;
}

ImportSummary ImportTable(CsvReader& reader, const ImportOptions& options, RecordFile& mail,
                          RecordFile* user, Cp437Encoder& encoder) {
  const TableHeader header = ReadTableHeader(reader);
  const bool defined = std::any_of(options.userFields.begin(), options.userFields.end(),
                                   [](const UserFieldDef& d) { return d.fieldLength > 0; });
  if (defined) return ImportTable(reader, header, options, mail, user, encoder);
  ImportOptions own = options;
  if (const auto fields = HeaderUserFields(header)) own.userFields = *fields;
  return ImportTable(reader, header, own, mail, user, encoder);
}

ImportSummary ImportTable(CsvReader& reader, const TableHeader& header,
                          const ImportOptions& options, RecordFile& mail, RecordFile* user,
                          Cp437Encoder& encoder) {
  const ImportLayout layout = MakeLayout(header, options, user);
  ImportSummary summary;
  BatchWriter writer(mail, user, summary, options.written);
  RowEncoder serial(layout.columns, layout.plan, layout.width, options, layout.userLength, encoder);
  if (options.workers < 0) {
    EncodeSerially(reader, serial, writer, layout.blankUser);
  } else {
    const int workers = options.workers == 0
                            ? WorkersForInput(options.inputBytes, options.pieceBytes)
                            : options.workers;
    EncodeInPieces(reader, layout, options, workers, serial, writer, encoder);
  }
  writer.Finish();
  return summary;
}

}  // namespace brightpost::cli
