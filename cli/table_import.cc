#include "cli/table_import.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "cli/cores.h"
#include "common/format/counted.h"
#include "common/format/printable.h"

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
        blankUser_(BlankUserRecord(columns, userLength)) {}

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
    const std::size_t mailAt = batch.mail.size();
    const std::size_t userAt = batch.user.size();
    batch.mail.insert(batch.mail.end(), blankMail_.begin(), blankMail_.end());
    batch.user.insert(batch.user.end(), blankUser_.begin(), blankUser_.end());
    std::uint8_t* mailImage = batch.mail.data() + mailAt;
    std::uint8_t* userImage = batch.user.data() + userAt;
    bool anyUserValue = false;
    bool truncated = false;
    int zipsPadded = 0;
    int pointersCleared = 0;
    std::string problem;
    for (std::size_t i = 0; i < width_ && problem.empty(); ++i) {
      if (plan_.target[i] < 0) continue;
      const Column& column = columns_[static_cast<std::size_t>(plan_.target[i])];
      if (column.user && !row.fields[i].empty()) anyUserValue = true;
      if (column.type == ColumnType::kZip && settings_.shortZip == ShortZip::kPad &&
          IsShortZip(row.fields[i])) {
        ++zipsPadded;
      }
      if (!StoreCell(column, row.fields[i], mailImage, userImage, encoder_, settings_, scratch_,
                     truncated, error_)) {
        problem = "column " + column.name + ": " + Quoted(row.fields[i]) + " " + error_;
      }
    }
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
      if (target == 0 && anyUserValue && userLength_ > 0) {
        problem = "user fields are given but userrec is 0";
      }
    } else if (anyUserValue) {
      target = -1;
    }
    if (!problem.empty()) {
      batch.mail.resize(mailAt);
      batch.user.resize(userAt);
      Refuse(batch, row.line, std::move(problem));
      return;
    }
    if (target != 0 && userLength_ > 0) {
      batch.userRows.push_back({mailAt / MailRecord::kSize, target});
    } else {
      batch.user.resize(userAt);
    }
    encoder_.Commit();
    if (truncated) ++batch.truncated;
    batch.zipsPadded += zipsPadded;
    batch.pointersCleared += pointersCleared;
  }

 private:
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
};

// Writes batches to the list's files in the order of the input.
class BatchWriter {
 public:
  BatchWriter(RecordFile& mail, RecordFile* user, ImportSummary& summary)
      : mail_(mail), user_(user), summary_(summary), mailCount_(mail.RecordCount()) {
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
  std::optional<RecordAppender> userOut_;
  std::int64_t mailCount_;
  std::int64_t userCount_ = 0;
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

// Cuts the input after a row into pieces of whole rows. A line break outside quotes ends
// a row: in a table the reader accepts, the quotes before a byte are odd in number
// exactly when the byte lies inside a quoted field (a doubled quote inside one counts
// twice). Up to the first fault the reader would throw on, the cuts are therefore where
// the reader's rows end, and the piece that holds the fault meets it as the reader does.
class Splitter {
 public:
  enum class Cut { kPiece, kEnd, kTooLong };

  Splitter(CsvReader& reader, std::size_t pieceBytes, std::size_t longest)
      : reader_(reader),
        quoting_(reader.delimiter() != '\t'),  // tab-separated text has no quoting
        pieceBytes_(std::max<std::size_t>(pieceBytes, 1)),
        longest_(longest),
        line_(reader.line()) {
    const std::string_view buffered = reader.Buffered();
    pending_.assign(buffered.begin(), buffered.end());
    size_ = pending_.size();
    Scan();
  }

  // The next piece into the first `size` bytes of `piece`, beginning on `firstLine`: the
  // rows up to the first row end at or after pieceBytes (fewer before a row longer than
  // `longest`, the rest at the end of the input). kTooLong: no row ends within `longest`
  // bytes; Rest() and line() are then where the reading stands.
  Cut Next(std::vector<char>& piece, std::size_t& size, std::int64_t& firstLine) {
    Scan();
    while (!ended_ && cut_ < pieceBytes_) {
      if (size_ > longest_) {
        if (cut_ == 0) return Cut::kTooLong;
        break;
      }
      if (pending_.size() < size_ + pieceBytes_) pending_.resize(size_ + pieceBytes_);
      const std::size_t n = reader_.ReadSource(pending_.data() + size_, pieceBytes_);
      if (n == 0) {
        ended_ = true;
      } else {
        size_ += n;
        Scan();
      }
    }
    if (size_ == 0) return Cut::kEnd;
    const std::size_t take = cut_ > 0 ? cut_ : size_;
    const std::int64_t takeLines = cut_ > 0 ? cutLines_ : lines_;
    // The piece takes the buffer; the bytes after the cut move to the piece's old one.
    std::swap(piece, pending_);
    if (pending_.size() < size_ - take + pieceBytes_) pending_.resize(size_ - take + pieceBytes_);
    std::memcpy(pending_.data(), piece.data() + take, size_ - take);
    size = take;
    firstLine = line_;
    line_ += takeLines;
    lines_ -= takeLines;
    size_ -= take;
    scanned_ -= take;
    cut_ = 0;
    cutLines_ = 0;
    return Cut::kPiece;
  }

  std::string_view Rest() const { return {pending_.data(), size_}; }
  std::int64_t line() const { return line_; }

 private:
  // The bytes of 8 that equal c, as their top bits.
  static std::uint64_t Matches(std::uint64_t x, unsigned char c) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const std::uint64_t y = x ^ (0x0101010101010101ull * c);
    return ~(((y & kLow7) + kLow7) | y | kLow7);
  }

  // Looks at the bytes not yet looked at, up to the first row end at or after pieceBytes.
  void Scan() {
    if (cut_ >= pieceBytes_) return;
    const char* d = pending_.data();
    std::size_t i = scanned_;
    while (i < size_) {
      if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes at a time while no quote is among them, short of pieceBytes.
        if (size_ - i >= 8 && i + 8 < pieceBytes_) {
          std::uint64_t x;
          std::memcpy(&x, d + i, 8);
          if (!quoting_ || Matches(x, '"') == 0) {
            if (const std::uint64_t breaks = Matches(x, '\n'); breaks != 0) {
              lines_ += std::popcount(breaks);
              if (!quoted_) {
                cut_ = i + static_cast<std::size_t>(63 - std::countl_zero(breaks)) / 8 + 1;
                cutLines_ = lines_;
              }
            }
            i += 8;
            continue;
          }
        }
      }
      const char c = d[i++];
      if (c == '"' && quoting_) {
        quoted_ = !quoted_;
      } else if (c == '\n') {
        ++lines_;
        if (!quoted_) {
          cut_ = i;
          cutLines_ = lines_;
          if (cut_ >= pieceBytes_) break;
        }
      }
    }
    scanned_ = i;
  }

  CsvReader& reader_;
  bool quoting_;  // whether '"' quotes
  std::size_t pieceBytes_;
  std::size_t longest_;
  std::vector<char> pending_;  // bytes read and not handed out, from the start of a row
  std::size_t size_ = 0;
  std::size_t scanned_ = 0;    // bytes of pending_ looked at
  bool quoted_ = false;        // whether the scanned bytes end inside quotes
  std::int64_t lines_ = 0;     // line breaks among the scanned bytes
  std::size_t cut_ = 0;        // just after the last row end scanned (0: none)
  std::int64_t cutLines_ = 0;  // line breaks before cut_
  std::int64_t line_;          // the line pending_ begins on
  bool ended_ = false;
};

int DefaultWorkers() {
  const int cores = UsableCores();
  return cores <= 1 ? 0 : std::min(6, cores);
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
  const std::vector<Column> columns = ListColumns(options.userFields);
  const UserFieldLayout layout = LayoutOfUserFields(options.userFields);
  if (layout.recordLength == 0) user = nullptr;
  if (user && user->recordLength() != static_cast<std::size_t>(layout.recordLength)) {
    throw std::invalid_argument("the user-fields file's record length is not the fields' width");
  }
  const int userLength = user ? layout.recordLength : 0;

  const HeaderPlan plan = PlanHeader(header, columns, options);
  const std::size_t width = header.cells.size();
  const std::vector<std::uint8_t> blankUser = BlankUserRecord(columns, userLength);

  ImportSummary summary;
  BatchWriter writer(mail, user, summary);
  RowEncoder serial(columns, plan, width, options, userLength, encoder);
  const int workers = options.workers == 0 ? DefaultWorkers() : options.workers;
  if (workers <= 0) {
    EncodeSerially(reader, serial, writer, blankUser);
    writer.Finish();
    return summary;
  }

  // Pieces of the input go round a ring of slots: this thread cuts them, the workers
  // encode them, a writer thread writes the encoded ones in order; memory stays within
  // the ring.
  struct Slot {
    std::vector<char> input;
    std::size_t size = 0;
    std::int64_t firstLine = 0;
    RowBatch batch;
    int state = 0;  // 0 free, 1 cut, 2 being encoded, 3 encoded
  };
  const int slots = 2 * workers;
  std::vector<Slot> ring(static_cast<std::size_t>(slots));
  std::mutex mutex;
  std::condition_variable cutOne;   // a piece was cut (or stop): for the workers
  std::condition_variable doneOne;  // a piece was encoded, or the cutting ended: the writer
  std::condition_variable freeOne;  // a piece was written, or the writing failed: the cutter
  std::int64_t cutCount = 0;        // pieces cut
  std::int64_t encodeNext = 0;      // the next piece a worker takes
  std::int64_t written = 0;         // pieces written
  bool cuttingEnded = false;
  bool stop = false;
  std::exception_ptr writeError;  // the first fault met in order (the writer's)
  std::vector<std::unique_ptr<Cp437Encoder>> encoders;
  for (int w = 0; w < workers; ++w) encoders.push_back(std::make_unique<Cp437Encoder>());

  const auto work = [&](Cp437Encoder& own) {
    RowEncoder rows(columns, plan, width, options, userLength, own);
    CsvRow pieceRow;
    for (;;) {
      Slot* slot = nullptr;
      {
        std::unique_lock lock(mutex);
        cutOne.wait(lock, [&] { return stop || encodeNext < cutCount; });
        if (stop) return;
        slot = &ring[static_cast<std::size_t>(encodeNext % slots)];
        ++encodeNext;
        slot->state = 2;
      }
      slot->batch.Clear();
      try {
        CsvReader part(std::string_view(slot->input.data(), slot->size), slot->firstLine,
                       reader.limits(), reader.delimiter());
        while (part.Next(pieceRow)) rows.Add(pieceRow, slot->batch);
      } catch (...) {
        slot->batch.error = std::current_exception();
      }
      {
        std::lock_guard lock(mutex);
        slot->state = 3;
      }
      doneOne.notify_one();
    }
  };
  const auto write = [&] {
    try {
      for (;;) {
        Slot* slot = nullptr;
        {
          std::unique_lock lock(mutex);
          doneOne.wait(lock, [&] {
            return ring[static_cast<std::size_t>(written % slots)].state == 3 ||
                   (cuttingEnded && written == cutCount);
          });
          if (written == cutCount) return;
          slot = &ring[static_cast<std::size_t>(written % slots)];
        }
        writer.Write(slot->batch, blankUser);
        {
          std::lock_guard lock(mutex);
          slot->state = 0;
          ++written;
        }
        freeOne.notify_one();
      }
    } catch (...) {
      {
        std::lock_guard lock(mutex);
        writeError = std::current_exception();
      }
      freeOne.notify_one();
    }
  };

  Splitter splitter(reader, options.pieceBytes, options.longestPiece);
  bool tooLong = false;
  std::exception_ptr readError;  // met while cutting: after the faults of the pieces cut
  std::vector<std::thread> threads;
  std::thread writing;
  try {
    writing = std::thread(write);
    for (int w = 0; w < workers; ++w) threads.emplace_back(work, std::ref(*encoders[w]));
  } catch (...) {
    readError = std::current_exception();  // cut nothing; the threads there are ended below
  }
  for (bool ended = readError != nullptr; !ended;) {
    {
      std::unique_lock lock(mutex);
      freeOne.wait(lock, [&] { return writeError || cutCount < written + slots; });
      if (writeError) break;
    }
    // The slot is free: the writer is past it and no worker has it.
    Slot& slot = ring[static_cast<std::size_t>(cutCount % slots)];
    Splitter::Cut cut = Splitter::Cut::kEnd;
    try {
      cut = splitter.Next(slot.input, slot.size, slot.firstLine);
    } catch (...) {
      readError = std::current_exception();
    }
    if (cut == Splitter::Cut::kPiece && !readError) {
      {
        std::lock_guard lock(mutex);
        slot.state = 1;
        ++cutCount;
      }
      cutOne.notify_one();
    } else {
      ended = true;
      tooLong = cut == Splitter::Cut::kTooLong && !readError;
    }
  }
  {
    std::lock_guard lock(mutex);
    cuttingEnded = true;
  }
  doneOne.notify_all();
  if (writing.joinable()) writing.join();  // every piece cut is written
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  cutOne.notify_all();
  for (std::thread& t : threads) t.join();
  if (writeError) std::rethrow_exception(writeError);
  if (readError) std::rethrow_exception(readError);

  if (tooLong) {
    // A row longer than any piece: the rest of the input is read by this thread.
    const std::string_view rest = splitter.Rest();
    std::size_t given = 0;
    CsvReader tail(
        [&](char* buffer, std::size_t size) -> std::size_t {
          if (given < rest.size()) {
            const std::size_t n = std::min(size, rest.size() - given);
            std::memcpy(buffer, rest.data() + given, n);
            given += n;
            return n;
          }
          return reader.ReadSource(buffer, size);
        },
        reader.limits(), reader.delimiter(), splitter.line());
    EncodeSerially(tail, serial, writer, blankUser);
  }
  writer.Finish();
  for (const auto& own : encoders) encoder.Absorb(*own);
  return summary;
}

}  // namespace brightpost::cli
