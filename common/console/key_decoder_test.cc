/*
 * Checks that bytes fed to a KeyDecoder come out as the right DOS keys for several terminals, read
 * splits and delays. Tables pair byte strings with expected keys; DecodeAll runs a string through
 * a fresh decoder, Drain empties its queue and Names turns keys into text to compare. The three
 * main tables are replayed cut into pieces, so a new row there must also hold for split reads;
 * rows with CR LF belong in PastedLineEnds. Time is a number passed in, so no test sleeps. The
 * last tests cover Alt scan codes and key names.
 */
#include "common/console/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace brightpost {
namespace {

// Joins the key names with single spaces, for example "Esc 'o'", so a failed comparison prints
// readable keys. An empty list gives an empty string, which is how "no key" is expected.
std::string Names(const std::vector<Key>& keys) {
  std::string text;
  for (const Key& key : keys) {
    if (!text.empty()) text += ' ';
    text += KeyName(key);
  }
  return text;
}

// Takes keys oldest first until none is left. It does not advance time, so bytes still pending in
// the decoder stay there and do not show up in the result.
std::vector<Key> Drain(KeyDecoder& decoder) {
  std::vector<Key> keys;
  while (decoder.HasKey()) keys.push_back(decoder.PopKey());
  return keys;
}

// Everything in one Feed, then enough time for a pending Esc to settle.
std::vector<Key> DecodeAll(std::string_view bytes, int escDelayMs = 50) {
  // A new decoder per call keeps pending bytes of one case out of the next. The Tick comes exactly
  // escDelayMs after the Feed, which is just enough: a pending Esc is due when its age equals the
  // delay.
  KeyDecoder decoder(escDelayMs);
  decoder.Feed(bytes, 1000);
  decoder.Tick(1000 + escDelayMs);
  return Drain(decoder);
}

// A row of the tables. The bytes are a std::string so that they can hold a NUL, but a plain
// literal would stop at it; such a row must give the length, as the Ctrl-@ row does.
struct Case {
  const char* what;
  std::string bytes;
  std::vector<Key> keys;
};

// F1 to F10 take ten codes in a row for each modifier: Shift starts at 84, so Shift-F10 is 84 + 9
// = 93, and Ctrl starts at 94, so Ctrl-F5 is 94 + 4 = 98.
const Key kShiftF1 = Key::Extended(84);
const Key kCtrlF1 = Key::Extended(94);
const Key kAltF1 = Key::Extended(104);
const Key kCtrlF5 = Key::Extended(98);
const Key kShiftF10 = Key::Extended(93);
const Key kCtrlUp = Key::Extended(141);
const Key kCtrlLeft = Key::Extended(115);
const Key kAltUp = Key::Extended(152);
const Key kCtrlDel = Key::Extended(147);

// Byte sequences as the terminals send them (tmux-256color, xterm in both cursor
// modes, the linux console, rxvt, PuTTY), each with the DOS keys it must give.
std::vector<Case> TerminalCases() {
  // An octal escape ends after three digits, so "\0331" is ESC followed by the character 1. The
  // row with "\033O" alone relies on the time-out, because those two bytes could also begin an SS3
  // sequence such as F1.
  return {
      {"tmux F1-F4 (SS3)", "\033OP\033OQ\033OR\033OS", {kF1, kF2, kF3, kF4}},
      {"tmux F5-F8", "\033[15~\033[17~\033[18~\033[19~", {kF5, kF6, kF7, kF8}},
      {"tmux F9-F12", "\033[20~\033[21~\033[23~\033[24~", {kF9, kF10, kF11, kF12}},
      {"arrows, CSI", "\033[A\033[B\033[C\033[D", {kUp, kDown, kRight, kLeft}},
      {"arrows, SS3 (keypad mode)", "\033OA\033OB\033OC\033OD", {kUp, kDown, kRight, kLeft}},
      {"tmux Home End PgUp PgDn",
       "\033[1~\033[4~\033[5~\033[6~",
       {kHome, kEnd, kPageUp, kPageDown}},
      {"xterm Home End, CSI", "\033[H\033[F", {kHome, kEnd}},
      {"xterm Home End, SS3", "\033OH\033OF", {kHome, kEnd}},
      {"rxvt Home End", "\033[7~\033[8~", {kHome, kEnd}},
      {"Ins Del", "\033[2~\033[3~", {kIns, kDel}},
      {"linux console F1-F5", "\033[[A\033[[B\033[[C\033[[D\033[[E", {kF1, kF2, kF3, kF4, kF5}},
      {"rxvt and PuTTY F1-F5",
       "\033[11~\033[12~\033[13~\033[14~\033[15~",
       {kF1, kF2, kF3, kF4, kF5}},
      {"xterm modified F1 (Shift, Ctrl, Alt)",
       "\033[1;2P\033[1;5P\033[1;3P",
       {kShiftF1, kCtrlF1, kAltF1}},
      {"old xterm modified F1 (SS3)", "\033O2P\033O5P", {kShiftF1, kCtrlF1}},
      {"xterm Ctrl-F5, Shift-F10", "\033[15;5~\033[21;2~", {kCtrlF5, kShiftF10}},
      {"xterm Shift-Up is Up, Ctrl-Up", "\033[1;2A\033[1;5A", {kUp, kCtrlUp}},
      {"xterm Shift-Del is Del, Ctrl-Del", "\033[3;2~\033[3;5~", {kDel, kCtrlDel}},
      {"rxvt Shift-Up, Ctrl-Left", "\033[a\033Od", {kUp, kCtrlLeft}},
      {"rxvt Alt-Up (ESC prefix)", "\033\033[A", {kAltUp}},
      {"rxvt Shift-Ins, Ctrl-F1", "\033[2$\033[11^", {kIns, kCtrlF1}},
      {"Backspace as DEL and as ^H", "\x7f\x08", {kBackspace, kBackspace}},
      {"Enter, Tab, Shift-Tab", "\r\t\033[Z", {kEnter, kTab, kShiftTab}},
      {"PuTTY keypad Enter and digits (application mode)",
       "\033OM\033Oq\033Ok",
       {kEnter, Key::Char('1'), Key::Char('+')}},
      {"Alt-o, Alt-s (ESC prefix)", "\033o\033s", {kAltO, kAltS}},
      {"Alt-O, Alt-S with Shift", "\033O", {kAltO}},
      {"Alt-Shift-S", "\033S", {kAltS}},
      {"Alt letters Q A Z M",
       "\033q\033a\033z\033m",
       {Key::Extended(16), Key::Extended(30), Key::Extended(44), Key::Extended(50)}},
      {"Alt digits and Alt-Backspace",
       "\0331\0330\033\x7f",
       {Key::Extended(120), Key::Extended(129), Key::Extended(14)}},
      {"Ctrl-C is a key", "\x03", {Key::Char(3)}},
      {"Ctrl-@ is 0 and 3", std::string(1, '\0'), {Key::Extended(3)}},
      {"Esc then Ctrl-C keeps the Ctrl-C", "\033\x03", {kEsc, Key::Char(3)}},
      {"plain text",
       "Ab 9~",
       {Key::Char('A'), Key::Char('b'), Key::Char(' '), Key::Char('9'), Key::Char('~')}},
  };
}

std::vector<Case> TextCases() {
  // A hex escape takes in as many hex digits as follow it, so "\xff" and "a" must stay separate
  // literals. The control glyph row matters because the CP437 byte of the eighth note is 13, the
  // same as Enter: converting it blindly would press Enter.
  return {
      {"UTF-8 e acute and u umlaut", "\xc3\xa9\xc3\xbc", {Key::Char(130), Key::Char(129)}},
      {"UTF-8 box corner and sharp s", "\xe2\x95\x94\xc3\x9f", {Key::Char(201), Key::Char(225)}},
      {"UTF-8 without a CP437 byte is dropped (euro, emoji)",
       "a\xe2\x82\xac\xf0\x9f\x98\x80z",
       {Key::Char('a'), Key::Char('z')}},
      {"glyphs of control codes are not control keys", "\xe2\x96\xba\xe2\x99\xaa", {}},
      {"stray continuation and invalid bytes are dropped",
       "\x80\xff"
       "a",
       {Key::Char('a')}},
      {"broken UTF-8 lead, then ASCII",
       "\xc3"
       "a",
       {Key::Char('a')}},
      {"overlong form is dropped", "\xc0\xaf\xe0\x80\xaf", {}},
      {"LF is Enter", "\n", {kEnter}},
      {"LF LF is two", "\n\n", {kEnter, kEnter}},
      {"CR CR is two", "\r\r", {kEnter, kEnter}},
  };
}

// Sequences no key of ours has: swallowed whole, never leaking as characters.
std::vector<Case> UnknownCases() {
  // A trailing x shows that swallowing stops at the right byte and the next key survives. At the
  // time-out a sequence with parameters, such as ESC [ 1 ; 5, gives nothing, while a bare ESC [
  // becomes Alt-[, code 26.
  return {
      {"bracketed paste markers", "\033[200~hi\033[201~", {Key::Char('h'), Key::Char('i')}},
      {"SGR mouse report", "\033[<0;10;5M", {}},
      {"focus in and out", "\033[I\033[O", {}},
      {"unknown tilde code", "\033[99~x", {Key::Char('x')}},
      {"device attributes reply", "\033[?1;2c", {}},
      {"keypad 5 (begin)", "\033[E\033OE", {}},
      {"linux console unknown", "\033[[Zx", {Key::Char('x')}},
      {"CSI with intermediates", "\033[2 q", {}},
      {"CSI broken by a control byte", "\033[1;\r", {kEnter}},
      {"CSI broken by another sequence", "\033[1\033[A", {kUp}},
      {"very long CSI", "\033[" + std::string(40, '1') + "~x", {Key::Char('x')}},
      {"Alt with a key without code", "\033!\033\xc3\xa9", {}},
      {"Esc Esc is two Esc", "\033\033", {kEsc, kEsc}},
      {"Esc Esc then a letter", "\033\033x", {kEsc, Key::Extended(45)}},
      {"Esc Esc and an unknown CSI", "\033\033[99~", {kEsc}},
      {"incomplete CSI at the time-out", "\033[1;5", {}},
      {"bare ESC [ by hand is Alt-[", "\033[", {Key::Extended(26)}},
  };
}

// EXPECT_EQ lets the remaining rows run after a failure, and the row's description is printed to
// tell which one failed.
void ExpectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(Names(DecodeAll(c.bytes)), Names(c.keys)) << c.what;
  }
}

// Pasted lines: CR LF in one read is one Enter (so these are not split across reads).
TEST(KeyDecoder, PastedLineEnds) {
  // An LF is absorbed only directly after a CR. In CR LF LF the first LF joins the CR and the
  // second is an Enter of its own, so two keys come out.
  ExpectCases({
      {"CR LF is one Enter", "a\r\nb", {Key::Char('a'), kEnter, Key::Char('b')}},
      {"CR LF LF is two", "\r\n\n", {kEnter, kEnter}},
      {"CR LF CR LF is two", "\r\n\r\n", {kEnter, kEnter}},
  });
}

TEST(KeyDecoder, TerminalSequences) { ExpectCases(TerminalCases()); }
TEST(KeyDecoder, TextAndLineEnds) { ExpectCases(TextCases()); }
TEST(KeyDecoder, UnknownSequencesAreSwallowed) { ExpectCases(UnknownCases()); }

// However the bytes of a burst are split across reads (within the Esc delay), the
// keys are the same.
TEST(KeyDecoder, SplitAcrossFeeds) {
  std::vector<Case> all = TerminalCases();
  for (const Case& c : TextCases()) all.push_back(c);
  for (const Case& c : UnknownCases()) all.push_back(c);
  for (const Case& c : all) {
    KeyDecoder decoder;
    std::int64_t now = 1000;
    // Bytes arrive 1 ms apart, so each comes well within the default delay of 50. The view points
    // at the loop variable, so it is valid only during the call.
    for (char byte : c.bytes) decoder.Feed(std::string_view(&byte, 1), now++);
    decoder.Tick(now + 50);
    EXPECT_EQ(Names(Drain(decoder)), Names(c.keys)) << c.what << " (byte by byte)";

    // Tries each cut that leaves both halves non-empty; one-byte rows have none. The second half
    // comes 49 ms after the first, the last millisecond before a pending Esc would time out.
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      KeyDecoder halves;
      halves.Feed(std::string_view(c.bytes).substr(0, cut), 1000);
      halves.Feed(std::string_view(c.bytes).substr(cut), 1049);
      halves.Tick(2000);
      EXPECT_EQ(Names(Drain(halves)), Names(c.keys)) << c.what << " (cut at " << cut << ")";
    }
  }
}

TEST(KeyDecoder, Latin1Input) {
  KeyDecoder decoder;
  decoder.SetLatin1Input(true);
  // In UTF-8 0xe9 would be a lead byte waiting for more. Here each byte is a whole character, so
  // the keys are ready without a Tick.
  decoder.Feed(
      "\xe9\xfc\xa4"
      "a",
      0);  // e acute, u umlaut, currency sign (no CP437 byte)
  EXPECT_EQ(Names(Drain(decoder)), "'é' 'ü' 'a'");
}

// One step of a timing case. Steps must be listed in order of time, since they are passed to the
// decoder as they stand.
struct Timed {
  std::string bytes;  // empty: only a Tick
  std::int64_t at;
};

struct TimingCase {
  const char* what;
  int escDelayMs;
  std::vector<Timed> steps;
  const char* keys;  // names after the last step, before any further time passes
};

TEST(KeyDecoder, EscTiming) {
  // Several rows have no Tick, so Feed itself must settle what has expired before it takes new
  // bytes: Esc at 0 and o at 60 give Esc and 'o', not Alt-O. In the F5 row the bytes come at 0, 45
  // and 90; each gap is under 50 although the whole takes longer.
  const TimingCase cases[] = {
      {"lone Esc waits for the delay", 50, {{"\033", 0}, {"", 49}}, ""},
      {"lone Esc after the delay", 50, {{"\033", 0}, {"", 50}}, "Esc"},
      {"Esc and a letter within the delay is Alt", 50, {{"\033", 0}, {"o", 30}}, "Alt-O"},
      {"Esc and a capital within the delay is Alt", 50, {{"\033", 0}, {"S", 49}}, "Alt-S"},
      {"Esc and a letter after the delay are two keys", 50, {{"\033", 0}, {"o", 60}}, "Esc 'o'"},
      {"the delay is the decoder's", 100, {{"\033", 0}, {"o", 80}}, "Alt-O"},
      {"zero delay: Esc at once", 0, {{"\033", 0}, {"", 0}}, "Esc"},
      {"zero delay still reads a whole sequence", 0, {{"\033[A", 0}}, "Up"},
      {"sequence split within the delay", 50, {{"\033", 0}, {"[", 20}, {"A", 40}}, "Up"},
      {"the delay counts from the last byte", 50, {{"\033[1", 0}, {"5", 45}, {"~", 90}}, "F5"},
      {"SS3 prefix then its final", 50, {{"\033O", 0}, {"P", 10}}, "F1"},
      {"SS3 prefix alone is Alt-O", 50, {{"\033O", 0}, {"", 50}}, "Alt-O"},
      {"SS3 prefix, then a late letter", 50, {{"\033O", 0}, {"P", 70}}, "Alt-O 'P'"},
      {"two Esc apart", 50, {{"\033", 0}, {"\033", 60}, {"", 110}}, "Esc Esc"},
      {"Esc, then an arrow after the delay", 50, {{"\033", 0}, {"\033[A", 60}}, "Esc Up"},
      {"CR and LF in two reads are two Enter (Enter, Ctrl-J)",
       50,
       {{"\r", 0}, {"\n", 1}},
       "Enter Enter"},
      {"CR and LF in one read are one", 50, {{"\r\n", 0}}, "Enter"},
      {"incomplete UTF-8 dropped at the time-out",
       50,
       {{"\xe2\x95", 0}, {"", 50}, {"x", 51}},
       "'x'"},
  };
  for (const TimingCase& c : cases) {
    KeyDecoder decoder(c.escDelayMs);
    for (const Timed& step : c.steps) {
      if (step.bytes.empty()) {
        decoder.Tick(step.at);
      } else {
        decoder.Feed(step.bytes, step.at);
      }
    }
    // No final Tick here, unlike in DecodeAll: a key still waiting for its delay must be absent,
    // as in the first row.
    EXPECT_EQ(Names(Drain(decoder)), c.keys) << c.what;
  }
}

TEST(KeyDecoder, MsUntilTimeout) {
  KeyDecoder decoder(50);
  EXPECT_EQ(decoder.MsUntilTimeout(0), -1);
  decoder.Feed("\033", 100);
  // The Esc came at 100 and is due at 150, so 30 ms remain at 120. At 170 it is overdue and the
  // answer is 0, not a negative number, because -1 means nothing is pending.
  EXPECT_EQ(decoder.MsUntilTimeout(120), 30);
  EXPECT_EQ(decoder.MsUntilTimeout(170), 0);
  decoder.Feed("[", 130);  // the rest of a sequence moves the time-out on
  EXPECT_EQ(decoder.MsUntilTimeout(130), 50);
  decoder.Feed("A", 140);
  EXPECT_EQ(decoder.MsUntilTimeout(140), -1);
  EXPECT_EQ(Names(Drain(decoder)), "Up");
}

// Arbitrary input (line noise, a binary file pasted) never crashes, never leaves
// more than one short sequence pending, and settles once the time is up.
TEST(KeyDecoder, NoiseSettles) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(1234);
  KeyDecoder decoder;
  std::int64_t now = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string chunk;
    int length = static_cast<int>(random() % 8) + 1;
    for (int i = 0; i < length; ++i) {
      // Mostly bytes that matter to the parser: ESC, [, O, digits, ;, ~ and high bytes.
      static const char kInteresting[] = "\033[O;~1259AP\x7f\r\n\xc3\xa9\xe2";
      // Two of three bytes on average come from the list. The - 1 leaves out the literal's closing
      // NUL.
      chunk += (random() % 3 != 0) ? kInteresting[random() % (sizeof kInteresting - 1)]
                                   : static_cast<char>(random() % 256);
    }
    // Steps of 0 to 79 ms fall on both sides of the 50 ms delay, so some sequences are continued
    // and others time out.
    now += static_cast<std::int64_t>(random() % 80);
    decoder.Feed(chunk, now);
    while (decoder.HasKey()) decoder.PopKey();
    // Bytes have just arrived at now, so the wait can be at most the full delay; -1 passes too.
    ASSERT_LE(decoder.MsUntilTimeout(now), 50);
  }
  decoder.Tick(now + 50);
  EXPECT_EQ(decoder.MsUntilTimeout(now + 50), -1);
}

TEST(Key, AltScanCodes) {
  const std::string letters = "QWERTYUIOPASDFGHJKLZXCVBNM";
  // Letters are in keyboard order, one code run per row: Q to P are 16 to 25, A to L 30 to 38, Z
  // to M 44 to 50. Both lists must stay the same length, as they share the index.
  const int codes[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                       33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
  for (std::size_t i = 0; i < letters.size(); ++i) {
    EXPECT_EQ(AltScanCode(letters[i]), codes[i]) << letters[i];
    // Adding 32 turns an ASCII capital into its small letter, which must give the same code.
    EXPECT_EQ(AltScanCode(static_cast<char>(letters[i] + 32)), codes[i]) << letters[i];
  }
  // Characters other than letters give 0; '@' is the one just before 'A'.
  EXPECT_EQ(AltScanCode('1'), 0);
  EXPECT_EQ(AltScanCode('@'), 0);
}

TEST(Key, Names) {
  EXPECT_EQ(KeyName(kF10), "F10");
  EXPECT_EQ(KeyName(kAltO), "Alt-O");
  EXPECT_EQ(KeyName(kAltS), "Alt-S");
  EXPECT_EQ(KeyName(Key::Char('a')), "'a'");
  // The key holds the CP437 byte, 130, while the name is UTF-8 text.
  EXPECT_EQ(KeyName(Key::Char(130)), "'é'");
  EXPECT_EQ(KeyName(Key::Char(3)), "Ctrl-C");
  EXPECT_EQ(KeyName(kShiftTab), "Shift-Tab");
  EXPECT_EQ(KeyName(Key::Extended(94)), "Ctrl-F1");
  EXPECT_EQ(KeyName(Key::Extended(129)), "Alt-0");
  // A code without a name falls back to its number.
  EXPECT_EQ(KeyName(Key::Extended(250)), "Ext(250)");
}

}  // namespace
}  // namespace brightpost
