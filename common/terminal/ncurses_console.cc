// The console on a real terminal. ncursesw draws (terminfo-correct output, only the
// cells that changed); keys are read as raw bytes from the tty and decoded by our own
// KeyDecoder with real arrival times. ncurses' getch is never called: it would
// refresh the whole screen implicitly on every poll and it knows no Alt keys.
//
// A frame reaches the terminal in one write. ncurses hands its output buffer to the
// terminal after every cursor movement of an update (until a program's first endwin),
// dozens of small writes for a full screen, each of which a terminal may show on its own;
// so ncurses writes to a descriptor of its own, which points to a memory file while a
// frame is drawn, and the frame's bytes go out together afterwards.

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

// ncurses defines these as macros; they clash with ordinary names in our headers.
#undef border
#undef lines
#undef columns

#include <array>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <optional>
#include <string>

#include "common/console/key_decoder.h"
#include "common/screen/cp437.h"
#include "common/terminal/terminal.h"
#include "common/terminal/terminal_guard.h"
#include "common/terminal/terminal_mapping.h"

namespace brightpost {

namespace {

using terminal::CellStyle;
using terminal::ColourMode;
using terminal::Geometry;

constexpr int kDefaultEscDelayMs = 50;
// PollKey asks the OS at most this often; in between it only looks at the queue.
constexpr std::int64_t kPollIntervalMs = 5;
// Reads that find the terminal gone, in a row, before we take it as lost.
constexpr int kLostAfterFailures = 3;
// DECSCUSR shapes: 3 is the blinking underline of the PC's text cursor.
constexpr int kUnderlineShape = 3;

std::int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The same from the clock's last tick (a few ms apart): several times cheaper to read,
// and fine enough for PollKey's interval, which a walk asks about once per record.
std::int64_t CoarseNowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A terminfo string capability, or empty when the terminal lacks it.
std::string Capability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return value;
}

bool HasCapability(const char* name) { return !Capability(name).empty(); }

int EscDelayFromEnvironment() {
  const char* text = std::getenv("ESCDELAY");
  if (text == nullptr || *text == '\0') return kDefaultEscDelayMs;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 0 || value > 10000) return kDefaultEscDelayMs;
  return static_cast<int>(value);
}

// The locale from the environment. When it names a UTF-8 locale that is not installed
// (common on small systems), the terminal still speaks UTF-8: take the C library's
// built-in C.UTF-8 for the character type rather than falling back to ASCII.
void SetLocaleFromEnvironment() {
  if (std::setlocale(LC_ALL, "") != nullptr) return;
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string text = value;
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text.find("utf-8") != std::string::npos || text.find("utf8") != std::string::npos) {
      std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    return;
  }
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

bool LocaleIsLatin1() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "ISO-8859-1") == 0 || std::strcmp(codeset, "ISO-8859-15") == 0);
}

// How one CP437 byte is drawn in this locale: a character (with A_ALTCHARSET for the
// terminal's line drawing) or nothing but a blank.
struct Glyph {
  wchar_t text[2] = {L' ', L'\0'};
  attr_t attributes = A_NORMAL;
};

const cchar_t* AcsCell(terminal::Acs acs) {
  using terminal::Acs;
  switch (acs) {
    case Acs::kUlCorner:
      return WACS_ULCORNER;
    case Acs::kUrCorner:
      return WACS_URCORNER;
    case Acs::kLlCorner:
      return WACS_LLCORNER;
    case Acs::kLrCorner:
      return WACS_LRCORNER;
    case Acs::kHLine:
      return WACS_HLINE;
    case Acs::kVLine:
      return WACS_VLINE;
    case Acs::kLTee:
      return WACS_LTEE;
    case Acs::kRTee:
      return WACS_RTEE;
    case Acs::kBTee:
      return WACS_BTEE;
    case Acs::kTTee:
      return WACS_TTEE;
    case Acs::kPlus:
      return WACS_PLUS;
    case Acs::kCkBoard:
      return WACS_CKBOARD;
    case Acs::kBlock:
      return WACS_BLOCK;
    case Acs::kRArrow:
      return WACS_RARROW;
    case Acs::kLArrow:
      return WACS_LARROW;
    case Acs::kUArrow:
      return WACS_UARROW;
    case Acs::kDArrow:
      return WACS_DARROW;
    case Acs::kDegree:
      return WACS_DEGREE;
    case Acs::kPlMinus:
      return WACS_PLMINUS;
    case Acs::kBullet:
      return WACS_BULLET;
    case Acs::kLEqual:
      return WACS_LEQUAL;
    case Acs::kGEqual:
      return WACS_GEQUAL;
    case Acs::kPi:
      return WACS_PI;
    case Acs::kSterling:
      return WACS_STERLING;
    case Acs::kNone:
      break;
  }
  return nullptr;
}

// The glyph table for the locale: in UTF-8 every byte through the CP437 table (0-31
// and 127 as their symbols); elsewhere what the locale can encode, then the
// terminal's line drawing, then ASCII.
std::array<Glyph, 256> BuildGlyphs(bool utf8) {
  std::array<Glyph, 256> glyphs{};
  for (int b = 0; b < 256; ++b) {
    auto byte = static_cast<std::uint8_t>(b);
    char32_t cp = Cp437ToUnicode(byte);
    Glyph& glyph = glyphs[b];
    if (utf8 || (cp >= 0x20 && cp < 0x7f)) {
      glyph.text[0] = static_cast<wchar_t>(cp);
      continue;
    }
    if (cp == 0xa0) continue;  // a blank
    char buffer[MB_LEN_MAX];
    std::mbstate_t state{};
    if (std::wcrtomb(buffer, static_cast<wchar_t>(cp), &state) != static_cast<std::size_t>(-1)) {
      glyph.text[0] = static_cast<wchar_t>(cp);
      continue;
    }
    if (const cchar_t* acs = AcsCell(terminal::AcsFallback(byte)); acs != nullptr) {
      wchar_t text[CCHARW_MAX + 1] = {};
      attr_t attributes = 0;
      short pair = 0;
      if (getcchar(acs, text, &attributes, &pair, nullptr) == OK && text[0] != L'\0') {
        glyph.text[0] = text[0];
        glyph.attributes = attributes & A_ALTCHARSET;
        continue;
      }
    }
    glyph.text[0] = static_cast<wchar_t>(terminal::AsciiFallback(byte));
  }
  return glyphs;
}

class TerminalConsole;
TerminalConsole* gOpenConsole = nullptr;
void RestoreOpenConsole();

class TerminalConsole : public NcursesConsole {
 public:
  TerminalConsole() = default;
  ~TerminalConsole() override;

  void Start();
  void Present(const ScreenBuffer& screen) override;
  std::optional<Key> PollKey() override;
  Key WaitKey() override;
  void Pause(int ms) override;
  void Bell() override;
  bool IsMonochrome() const override { return mode_ == ColourMode::kMonochrome; }
  void Restore() override;

 private:
  enum class Shape { kTerminalDefault, kUnderline };

  void SetUpColours();
  void PrepareRestoreBytes();
  void ReadInput(int timeoutMs);
  void TakeKeys();
  [[noreturn]] void TerminalLost();
  void HandleResize();
  void Draw(const ScreenBuffer& screen);
  std::optional<Shape> DrawCells(const ScreenBuffer& screen);
  void PaintSurround(int border);
  void PaintNotice();
  void PutCell(int y, int x, Cell cell);
  void SetShape(Shape shape);
  void BeginFrame();
  void EndFrame();
  void Flush();
  void WriteDirect(const std::string& bytes);

  SCREEN* screen_ = nullptr;
  int outFd_ = -1;            // ncurses' output: the terminal, or the frame file in a frame
  std::FILE* out_ = nullptr;  // the same, as ncurses takes it
  int frameFd_ = -1;          // a memory file that collects a frame; -1: none (write as drawn)
  bool inFrame_ = false;
  bool stopHeld_ = false;        // SIGTSTP blocked until the frame is written
  sigset_t outsideFrameMask_{};  // the signal mask to go back to then
  std::string pending_;          // bytes for the terminal's next write
  bool restored_ = true;
  termios saved_{};
  int winchPipe_[2] = {-1, -1};
  ColourMode mode_ = ColourMode::kMonochrome;
  std::array<Glyph, 256> glyphs_{};
  std::array<CellStyle, 256> styles_{};
  std::string underlineOn_;  // Ss with the underline shape
  std::string shapeReset_;   // Se, or Ss 0
  Shape shape_ = Shape::kTerminalDefault;
  bool metaSet_ = false;

  KeyDecoder decoder_{kDefaultEscDelayMs};
  std::deque<Key> queue_;
  std::int64_t lastOsPollMs_ = -kPollIntervalMs;
  int failures_ = 0;
  bool resizePending_ = false;

  Geometry geometry_;
  bool fullRedraw_ = true;
  int shownBorder_ = -1;
  int cursorState_ = -1;  // what curs_set was last given
  int cursorY_ = -1;      // where the shown cursor is
  int cursorX_ = -1;
  std::array<Cell, kScreenRows * kScreenCols> shadow_{};
  ScreenBuffer last_;
  bool haveLast_ = false;
};

void RestoreOpenConsole() {
  if (gOpenConsole != nullptr) gOpenConsole->Restore();
}

void TerminalConsole::Start() {
  if (gOpenConsole != nullptr) throw TerminalUnavailable("the terminal is already in use");
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    throw TerminalUnavailable("needs a terminal (standard input and output are not one)");
  }
  SetLocaleFromEnvironment();
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') throw TerminalUnavailable("TERM is not set");
  // Check the terminal type first, without drawing anything: newterm would start the
  // screen before we could tell that the type cannot address the cursor.
  int error = 0;
  if (setupterm(term, STDOUT_FILENO, &error) != OK) {
    throw TerminalUnavailable(error == -1 ? "no terminal database found"
                                          : std::string("unknown terminal type \"") + term + "\"");
  }
  bool canAddress = HasCapability("cup");
  del_curterm(cur_term);
  if (!canAddress) {
    throw TerminalUnavailable(std::string("terminal type \"") + term +
                              "\" cannot position the cursor");
  }
  if (tcgetattr(STDIN_FILENO, &saved_) != 0) {
    throw TerminalUnavailable("cannot read the terminal's settings");
  }
  if (pipe2(winchPipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw TerminalUnavailable("cannot set up resize handling");
  }
  // ncurses' own descriptor on the terminal (never standard output itself: the signal
  // handlers write there, also in the middle of a frame).
  outFd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  out_ = outFd_ < 0 ? nullptr : fdopen(outFd_, "w");
  if (out_ == nullptr) {
    if (outFd_ >= 0) close(outFd_);
    outFd_ = -1;
    throw TerminalUnavailable("cannot open the terminal for output");
  }
  frameFd_ = memfd_create("brightpost-frame", MFD_CLOEXEC);  // without one: write as drawn
  // Our handlers go in first: ncurses then leaves SIGINT, SIGTERM, SIGTSTP and SIGWINCH
  // alone.
  terminal::InstallGuard(saved_, RestoreOpenConsole, winchPipe_[1]);
  screen_ = newterm(term, out_, stdin);
  if (screen_ == nullptr) {
    terminal::RemoveGuard();
    throw TerminalUnavailable(std::string("cannot start terminal type \"") + term + "\"");
  }
  set_term(screen_);
  gOpenConsole = this;
  restored_ = false;
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);

  bool utf8 = LocaleIsUtf8();
  glyphs_ = BuildGlyphs(utf8);
  decoder_ = KeyDecoder(EscDelayFromEnvironment());
  decoder_.SetLatin1Input(!utf8 && LocaleIsLatin1());
  SetUpColours();
  for (int a = 0; a < 256; ++a) styles_[a] = terminal::StyleOf(static_cast<std::uint8_t>(a), mode_);

  std::string ss = Capability("Ss");
  if (!ss.empty()) {
    underlineOn_ = tiparm(ss.c_str(), kUnderlineShape);
    std::string se = Capability("Se");
    shapeReset_ = se.empty() ? std::string(tiparm(ss.c_str(), 0)) : se;
  }
  // Alt keys as ESC + letter in xterm, which otherwise sets the eighth bit. The user's
  // own setting is saved first (XTSAVE) and given back at exit (XTRESTORE), not forced
  // off; terminals without the mode ignore all three. They go out with the first frame.
  pending_ = "\033[?1036s\033[?1036h";
  metaSet_ = true;

  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      (size.ws_row != LINES || size.ws_col != COLS)) {
    resize_term(size.ws_row, size.ws_col);
  }
  geometry_ = terminal::GeometryFor(LINES, COLS);
  PrepareRestoreBytes();
}

void TerminalConsole::SetUpColours() {
  mode_ = ColourMode::kMonochrome;
  if (!has_colors() || start_color() != OK) return;
  if (COLORS >= 16 && COLOR_PAIRS >= terminal::PairCount(ColourMode::kSixteen)) {
    mode_ = ColourMode::kSixteen;
  } else if (COLORS >= 8 && COLOR_PAIRS >= terminal::PairCount(ColourMode::kEight)) {
    mode_ = ColourMode::kEight;
  } else {
    return;
  }
  for (int pair = 1; pair < terminal::PairCount(mode_); ++pair) {
    terminal::PairColours colours = terminal::PairColoursOf(mode_, pair);
    init_pair(static_cast<short>(pair), colours.foreground, colours.background);
  }
}

void TerminalConsole::PrepareRestoreBytes() {
  // CAN first: a signal may come in the middle of an escape sequence being written.
  std::string bytes = "\030" + Capability("sgr0") + Capability("cnorm");
  std::string cup = Capability("cup");
  if (!cup.empty()) bytes += tiparm(cup.c_str(), geometry_.rows - 1, 0);
  bytes += Capability("rmcup") + Capability("rmkx");
  if (metaSet_) bytes += "\033[?1036r";
  terminal::SetRestoreBytes(bytes);
  terminal::SetShapeResetBytes(shape_ == Shape::kUnderline ? shapeReset_ : std::string());
}

TerminalConsole::~TerminalConsole() {
  Restore();
  if (screen_ != nullptr) delscreen(screen_);
  if (out_ != nullptr) std::fclose(out_);  // closes outFd_
  if (frameFd_ >= 0) close(frameFd_);
  for (int& fd : winchPipe_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void TerminalConsole::Restore() {
  if (restored_) return;
  restored_ = true;
  // Left in the middle of a frame (an exception): what ncurses wrote of it goes out, as
  // ncurses takes it to be on the screen; so do bytes still waiting for a first frame.
  EndFrame();
  // Leaving the screen is one write too: ncurses' part, then the cursor shape and the
  // Alt key mode given back. ncurses' own reset of the tty modes goes to the frame file
  // and fails; ours below gives the modes back. On a lost terminal the write fails
  // quietly; endwin still resets ncurses' state.
  BeginFrame();
  endwin();
  EndFrame();
  if (shape_ == Shape::kUnderline) pending_ += shapeReset_;
  if (metaSet_) pending_ += "\033[?1036r";
  Flush();
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  shape_ = Shape::kTerminalDefault;
  terminal::RemoveGuard();
  gOpenConsole = nullptr;
}

void TerminalConsole::WriteDirect(const std::string& bytes) {
  std::fflush(stdout);
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(STDOUT_FILENO, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {  // a terminal someone set non-blocking
      pollfd out = {STDOUT_FILENO, POLLOUT, 0};
      if (poll(&out, 1, 1000) > 0) continue;
      return;
    }
    if (n <= 0) return;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

// From here to EndFrame, ncurses writes into the frame file. A stop (SIGTSTP, SIGTTIN,
// SIGTTOU) waits until the frame is on the terminal: the guard's handler gives the screen
// back before the stop, and the rest of a frame written after that would land on the
// shell's screen.
void TerminalConsole::BeginFrame() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigaddset(&stop, SIGTTIN);
  sigaddset(&stop, SIGTTOU);
  if (!stopHeld_) sigprocmask(SIG_BLOCK, &stop, &outsideFrameMask_);
  stopHeld_ = true;
  inFrame_ = true;
  if (frameFd_ < 0) return;
  while (dup3(frameFd_, outFd_, O_CLOEXEC) < 0) {  // never inherited by a hand-over
    if (errno != EINTR && errno != EBUSY) {        // no frame file after all: write as drawn
      close(frameFd_);
      frameFd_ = -1;
      return;
    }
  }
}

// Points ncurses back at the terminal and takes the frame's bytes into pending_.
void TerminalConsole::EndFrame() {
  if (!inFrame_) return;
  inFrame_ = false;
  if (frameFd_ >= 0) {
    while (dup3(STDOUT_FILENO, outFd_, O_CLOEXEC) < 0 && (errno == EINTR || errno == EBUSY)) {
    }
    off_t size = lseek(frameFd_, 0, SEEK_CUR);
    if (size > 0) {
      std::size_t start = pending_.size();
      pending_.resize(start + static_cast<std::size_t>(size));
      ssize_t got = pread(frameFd_, pending_.data() + start, static_cast<std::size_t>(size), 0);
      pending_.resize(start + static_cast<std::size_t>(got > 0 ? got : 0));
    }
    lseek(frameFd_, 0, SEEK_SET);
  }
}

// The pending bytes in one write (more only when the terminal takes part of them), then
// a stop that came during the frame may act.
void TerminalConsole::Flush() {
  if (!pending_.empty()) {
    WriteDirect(pending_);
    pending_.clear();
  }
  if (stopHeld_) sigprocmask(SIG_SETMASK, &outsideFrameMask_, nullptr);
  stopHeld_ = false;
}

// ---- output ----

void TerminalConsole::Present(const ScreenBuffer& screen) {
  if (restored_) return;
  last_ = screen;
  haveLast_ = true;
  char byte;
  if (resizePending_ || read(winchPipe_[0], &byte, 1) > 0) HandleResize();
  Draw(screen);
}

void TerminalConsole::PutCell(int y, int x, Cell cell) {
  if (y >= geometry_.rows || x >= geometry_.cols || y == geometry_.noticeRow) return;
  const CellStyle& style = styles_[cell.attr];
  const Glyph& glyph = glyphs_[cell.ch];
  attr_t attributes = glyph.attributes;
  if (style.bold) attributes |= A_BOLD;
  if (style.blink) attributes |= A_BLINK;
  if (style.reverse) attributes |= A_REVERSE;
  if (style.underline) attributes |= A_UNDERLINE;
  cchar_t out;
  static const wchar_t kBlank[2] = {L' ', L'\0'};
  setcchar(&out, style.blank ? kBlank : glyph.text, style.blank ? A_NORMAL : attributes, style.pair,
           nullptr);
  mvadd_wchnstr(y, x, &out, 1);
}

void TerminalConsole::PaintSurround(int border) {
  CellStyle style = terminal::BorderStyle(border, mode_);
  cchar_t blank;
  static const wchar_t kBlank[2] = {L' ', L'\0'};
  setcchar(&blank, kBlank, A_NORMAL, style.pair, nullptr);
  for (int y = 0; y < geometry_.rows; ++y) {
    if (y == geometry_.noticeRow) continue;
    bool blockRow = y >= geometry_.top && y < geometry_.top + kScreenRows;
    for (int x = 0; x < geometry_.cols; ++x) {
      bool inBlock = blockRow && x >= geometry_.left && x < geometry_.left + kScreenCols;
      if (!inBlock) mvadd_wchnstr(y, x, &blank, 1);
    }
  }
}

void TerminalConsole::PaintNotice() {
  std::string notice = terminal::SmallWindowNotice(geometry_);
  notice.resize(geometry_.cols, ' ');
  attr_set(A_REVERSE, 0, nullptr);
  mvaddnstr(geometry_.noticeRow, 0, notice.c_str(), geometry_.cols - 1);
  // The last cell through the insert-free path, so the terminal never scrolls.
  cchar_t last;
  wchar_t text[2] = {static_cast<wchar_t>(notice.back()), L'\0'};
  setcchar(&last, text, A_REVERSE, 0, nullptr);
  mvadd_wchnstr(geometry_.noticeRow, geometry_.cols - 1, &last, 1);
  attr_set(A_NORMAL, 0, nullptr);
}

void TerminalConsole::Draw(const ScreenBuffer& screen) {
  BeginFrame();
  std::optional<Shape> shape = DrawCells(screen);
  EndFrame();
  // DECSCUSR after ncurses' bytes, or it would reach the terminal out of order.
  if (shape) SetShape(*shape);
  Flush();
}

// The frame through ncurses; the cursor shape to show, when the cursor is shown.
std::optional<TerminalConsole::Shape> TerminalConsole::DrawCells(const ScreenBuffer& screen) {
  if (geometry_.tooSmall) {
    // The notice alone on a cleared window, never over a cut-off screen; everything is
    // painted again once the window is large enough.
    if (fullRedraw_) {
      erase();
      PaintNotice();
      curs_set(0);
      cursorState_ = 0;
      leaveok(stdscr, TRUE);
      wnoutrefresh(stdscr);
      doupdate();
      fullRedraw_ = false;
      shownBorder_ = -1;
    }
    return std::nullopt;
  }
  bool changed = false;
  if (fullRedraw_) {
    erase();
    shownBorder_ = -1;
    changed = true;
  }
  int border = screen.border() & 15;
  if (border != shownBorder_) {
    PaintSurround(border);
    shownBorder_ = border;
    changed = true;
  }
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenCols; ++c) {
      Cell cell = screen.At(r + 1, c + 1);
      Cell& shown = shadow_[r * kScreenCols + c];
      if (!fullRedraw_ && shown == cell) continue;
      shown = cell;
      PutCell(geometry_.top + r, geometry_.left + c, cell);
      changed = true;
    }
  }
  fullRedraw_ = false;

  int y = geometry_.top + screen.cursorRow() - 1;
  int x = geometry_.left + screen.cursorCol() - 1;
  bool visible = screen.cursorVisible() && y < geometry_.rows && x < geometry_.cols &&
                 y != geometry_.noticeRow;
  int cursorState = visible ? 1 : 0;
  if (cursorState != cursorState_) {
    curs_set(cursorState);
    cursorState_ = cursorState;
    changed = true;
  }
  leaveok(stdscr, visible ? FALSE : TRUE);
  if (visible) {
    move(y, x);  // also after the cells, which move ncurses' cursor
    changed = changed || y != cursorY_ || x != cursorX_;
    cursorY_ = y;
    cursorX_ = x;
  }
  if (changed) {
    wnoutrefresh(stdscr);
    doupdate();
  }
  if (!visible) return std::nullopt;
  return screen.cursorShape() == CursorShape::kUnderline ? Shape::kUnderline
                                                         : Shape::kTerminalDefault;
}

void TerminalConsole::SetShape(Shape shape) {
  if (shape == shape_ || underlineOn_.empty()) return;
  pending_ += shape == Shape::kUnderline ? underlineOn_ : shapeReset_;
  shape_ = shape;
  terminal::SetShapeResetBytes(shape_ == Shape::kUnderline ? shapeReset_ : std::string());
}

void TerminalConsole::Bell() {
  if (restored_) return;
  Flush();
  beep();
}

void TerminalConsole::HandleResize() {
  resizePending_ = false;
  char drain[64];
  while (read(winchPipe_[0], drain, sizeof drain) > 0) {
  }
  if (terminal::TakeContinued()) {
    // Continued after a stop, which gave the shell its screen back: the program's screen
    // modes go out again before the whole screen is painted (below).
    pending_ += Capability("smcup");
    if (metaSet_) pending_ += "\033[?1036s\033[?1036h";
    if (cursorState_ == 0) pending_ += Capability("civis");
    if (shape_ == Shape::kUnderline) pending_ += underlineOn_;
    clearok(curscr, TRUE);
    fullRedraw_ = true;
    cursorY_ = -1;
  }
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return;
  }
  resize_term(size.ws_row, size.ws_col);
  geometry_ = terminal::GeometryFor(LINES, COLS);
  // What the terminal shows after a resize is unknown (it may have reflowed): paint all.
  clearok(curscr, TRUE);
  fullRedraw_ = true;
  cursorY_ = -1;
  PrepareRestoreBytes();
}

// ---- input ----

void TerminalConsole::ReadInput(int timeoutMs) {
  if (!pending_.empty()) Flush();  // the terminal's modes set before a key is read
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {winchPipe_[0], POLLIN, 0}};
  int ready = poll(fds, 2, timeoutMs);
  std::int64_t now = NowMs();
  if (ready > 0) {
    if ((fds[1].revents & POLLIN) != 0) resizePending_ = true;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
      char buffer[512];
      ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n > 0) {
        failures_ = 0;
        decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), now);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        if (++failures_ >= kLostAfterFailures) TerminalLost();
      }
    }
  }
  decoder_.Tick(now);
  TakeKeys();
}

void TerminalConsole::TakeKeys() {
  while (decoder_.HasKey()) {
    Key key = decoder_.PopKey();
    if (key == Key::Char(3)) {
      // Ctrl-C ends the program at once, ahead of any keys typed before it.
      queue_.clear();
      throw InterruptSignal{};
    }
    queue_.push_back(key);
  }
}

void TerminalConsole::TerminalLost() {
  Restore();
  throw InterruptSignal{};
}

std::optional<Key> TerminalConsole::PollKey() {
  if (queue_.empty() && !restored_) {
    std::int64_t now = CoarseNowMs();
    if (now - lastOsPollMs_ >= kPollIntervalMs) {
      lastOsPollMs_ = now;
      ReadInput(0);
    }
  }
  if (queue_.empty()) return std::nullopt;
  Key key = queue_.front();
  queue_.pop_front();
  return key;
}

Key TerminalConsole::WaitKey() {
  while (queue_.empty()) {
    if (restored_) throw InterruptSignal{};  // nothing left to read from
    if (resizePending_) {
      HandleResize();
      if (haveLast_) Draw(last_);
    }
    ReadInput(decoder_.MsUntilTimeout(NowMs()));
  }
  Key key = queue_.front();
  queue_.pop_front();
  return key;
}

void TerminalConsole::Pause(int ms) {
  if (restored_) return;
  std::int64_t deadline = NowMs() + (ms < 0 ? 0 : ms);
  ReadInput(0);
  for (std::int64_t now = NowMs(); now < deadline; now = NowMs()) {
    if (resizePending_) {
      HandleResize();
      if (haveLast_) Draw(last_);
    }
    int timeout = static_cast<int>(deadline - now);
    int pending = decoder_.MsUntilTimeout(now);
    if (pending >= 0 && pending < timeout) timeout = pending;
    ReadInput(timeout);
  }
}

}  // namespace

std::unique_ptr<NcursesConsole> NcursesConsole::Open() {
  auto console = std::make_unique<TerminalConsole>();
  console->Start();
  return console;
}

NcursesConsole::~NcursesConsole() = default;

}  // namespace brightpost
