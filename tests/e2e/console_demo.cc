// console-demo: the real console on its own, for the end-to-end tests and for trying a
// terminal by hand. It draws a double-line box, a prompt with its marker and an entry
// field of filler cells, then shows the name of every key it reads; Esc ends it.
//
//   console-demo              the key echo screen
//   console-demo bench N      N polls with a counter drawn at ~30 Hz, then the time
//   console-demo throw        draws, then fails with an uncaught exception

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/console/key.h"
#include "common/console/system_clock.h"
#include "common/screen/cp437.h"
#include "common/screen/screen_buffer.h"
#include "common/terminal/terminal.h"

namespace brightpost {
namespace {

constexpr char kSelf[] = "console-demo";
constexpr int kBoxAttribute = 0x1E;  // yellow on blue
constexpr int kFieldRow = 8;
constexpr int kFieldColumn = 31;
constexpr int kFieldLength = 20;
constexpr std::int64_t kPresentIntervalMs = 33;

void DrawFrame(ScreenBuffer& screen) {
  screen.SetColours(15, 1, 3);  // white on blue, cyan border
  screen.ClearScreen();
  DrawBox(screen, BoxGeometry{3, 10, 20, 70}, kBoxAttribute);
  screen.PrintAt(5, 14, "Console demo: every key read is named below.");
  screen.PrintAt(kFieldRow, 14, "Type some keys \x10 ");
  screen.Locate(kFieldRow, kFieldColumn);
  screen.FastPrint(std::string(kFieldLength, '\x16'), screen.TextAttribute());
  screen.PrintAt(16, 14, "Glyphs: \xb0\xb1\xb2\xdb \x01\x03\x0e \x80\x81\x82\xe1\xe4\xf1");
  screen.PrintAt(18, 14, "Esc ends the demo.");
}

void ShowKeys(ScreenBuffer& screen, const std::vector<std::string>& names, int count) {
  std::string last = "Last key: " + (names.empty() ? std::string() : names.back());
  std::string countText = "Keys read: " + std::to_string(count);
  std::string history;
  for (const std::string& name : names) history += name + " ";
  history = Utf8ToCp437(history);
  if (history.size() > 54) history.erase(0, history.size() - 54);
  history = Cp437ToUtf8(history);
  auto row = [&](int r, const std::string& utf8) {
    std::string text = Utf8ToCp437(utf8);
    text.resize(55, ' ');
    screen.PrintAt(r, 14, text);
  };
  row(10, last);
  row(11, countText);
  row(13, history);
}

int RunEcho(NcursesConsole& console) {
  ScreenBuffer screen;
  DrawFrame(screen);
  screen.PrintAt(17, 14, console.IsMonochrome() ? "Display: monochrome" : "Display: colour");
  std::vector<std::string> names;
  int count = 0;
  int fieldPos = 0;
  ShowKeys(screen, names, count);
  for (;;) {
    screen.Locate(kFieldRow, kFieldColumn + fieldPos);
    screen.ShowCursor(true);
    screen.SetCursorShape(CursorShape::kUnderline);
    console.Present(screen);
    Key key = console.WaitKey();
    if (key == kEsc) break;
    ++count;
    names.push_back(KeyName(key));
    if (names.size() > 12) names.erase(names.begin());
    if (!key.IsExtended() && key.ascii >= 32 && fieldPos < kFieldLength) {
      screen.Locate(kFieldRow, kFieldColumn + fieldPos);
      screen.FastPrint(std::string(1, static_cast<char>(key.ascii)), screen.TextAttribute());
      ++fieldPos;
    }
    if (key == kF2) console.Bell();
    ShowKeys(screen, names, count);
  }
  console.Restore();
  return 0;
}

int RunBench(NcursesConsole& console, long iterations) {
  SystemClock clock;
  ScreenBuffer screen;
  DrawFrame(screen);
  screen.ShowCursor(false);
  console.Present(screen);
  std::int64_t start = clock.MonotonicMs();
  std::int64_t lastPresent = start;
  long presents = 0;
  long i = 0;
  for (; i < iterations; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "Record %9ld", i);
    screen.Locate(kFieldRow + 2, 14);
    screen.FastPrint(text, kBoxAttribute);
    if (std::optional<Key> key = console.PollKey(); key && *key == kEsc) break;
    std::int64_t now = clock.MonotonicMs();
    if (now - lastPresent >= kPresentIntervalMs) {
      console.Present(screen);
      lastPresent = now;
      ++presents;
    }
  }
  console.Present(screen);
  std::int64_t elapsed = clock.MonotonicMs() - start;
  console.Restore();
  std::printf("bench: %ld polls, %ld presents in %.3f s\n", i, presents + 1, elapsed / 1000.0);
  return 0;
}

}  // namespace
}  // namespace brightpost

// An exception may leave main on purpose: the "throw" run shows the terminal restored
// before the report of an uncaught exception.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  using namespace brightpost;
  long benchIterations = 0;
  if (argc == 3 && std::strcmp(argv[1], "bench") == 0) benchIterations = std::atol(argv[2]);
  bool fail = argc == 2 && std::strcmp(argv[1], "throw") == 0;
  std::unique_ptr<NcursesConsole> console;
  try {
    console = NcursesConsole::Open();
  } catch (const TerminalUnavailable& e) {
    std::fprintf(stderr, "%s: %s\n", kSelf, e.what());
    return 2;
  }
  if (fail) {
    ScreenBuffer screen;
    DrawFrame(screen);
    console->Present(screen);
    throw std::runtime_error("the demo fails on purpose");  // std::terminate restores
  }
  try {
    return benchIterations > 0 ? RunBench(*console, benchIterations) : RunEcho(*console);
  } catch (const InterruptSignal&) {
    console->Restore();
    return 130;
  }
}
