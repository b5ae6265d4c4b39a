/*
 * Turns keys into readable names and letters into the scan codes of their Alt combinations.
 * KeyName splits on the kind of key: characters are named from their code, extended keys through a
 * table, the letter scan codes and then numbered ranges. AltScanCode serves callers directly and
 * is also searched in reverse to name Alt-letter keys.
 */
#include "common/console/key.h"

#include <array>
#include <cstdio>

#include "common/screen/cp437.h"

namespace brightpost {

namespace {

// The PC keyboard's scan codes of the letter keys, a to z.
constexpr std::array<std::uint8_t, 26> kLetterScanCodes = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // a-m
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // n-z
};

struct ExtendedName {
  std::uint8_t scan;
  const char* name;
};

// Names of the extended keys the decoder can produce (the F-keys and the editing
// block, plain and with Shift, Ctrl or Alt as the enhanced keyboard reports them).
constexpr ExtendedName kExtendedNames[] = {
    {3, "Ctrl-@"},      {14, "Alt-Backspace"},
    {15, "Shift-Tab"},  {28, "Alt-Enter"},
    {59, "F1"},         {60, "F2"},
    {61, "F3"},         {62, "F4"},
    {63, "F5"},         {64, "F6"},
    {65, "F7"},         {66, "F8"},
    {67, "F9"},         {68, "F10"},
    {71, "Home"},       {72, "Up"},
    {73, "PgUp"},       {75, "Left"},
    {77, "Right"},      {79, "End"},
    {80, "Down"},       {81, "PgDn"},
    {82, "Ins"},        {83, "Del"},
    {115, "Ctrl-Left"}, {116, "Ctrl-Right"},
    {117, "Ctrl-End"},  {118, "Ctrl-PgDn"},
    {119, "Ctrl-Home"}, {130, "Alt--"},
    {131, "Alt-="},     {132, "Ctrl-PgUp"},
    {133, "F11"},       {134, "F12"},
    {135, "Shift-F11"}, {136, "Shift-F12"},
    {137, "Ctrl-F11"},  {138, "Ctrl-F12"},
    {139, "Alt-F11"},   {140, "Alt-F12"},
    {141, "Ctrl-Up"},   {145, "Ctrl-Down"},
    {146, "Ctrl-Ins"},  {147, "Ctrl-Del"},
    {151, "Alt-Home"},  {152, "Alt-Up"},
    {153, "Alt-PgUp"},  {155, "Alt-Left"},
    {157, "Alt-Right"}, {159, "Alt-End"},
    {160, "Alt-Down"},  {161, "Alt-PgDn"},
    {162, "Alt-Ins"},   {163, "Alt-Del"},
    {165, "Alt-Tab"},   {26, "Alt-["},
    {27, "Alt-]"},      {39, "Alt-;"},
    {40, "Alt-'"},      {41, "Alt-`"},
    {43, "Alt-\\"},     {51, "Alt-,"},
    {52, "Alt-."},      {53, "Alt-/"},
};

std::string NumberedName(const char* prefix, int n) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%d", prefix, n);
  return text;
}

// Looks in the table first, then among the letters, then in the numbered ranges; a scan code that
// fits none still gets a distinct name, such as "Ext(200)".
std::string ExtendedKeyName(std::uint8_t scan) {
  for (const ExtendedName& entry : kExtendedNames) {
    if (entry.scan == scan) return entry.name;
  }
  // The letter codes follow the keyboard's rows, not the alphabet, so each letter is tried: 24
  // matches O and gives "Alt-O".
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (AltScanCode(letter) == scan) return std::string("Alt-") + letter;
  }
  // Each range subtracts one less than its first code, so 84 is Shift-F1 and 93 is Shift-F10.
  if (scan >= 84 && scan <= 93) return NumberedName("Shift-F", scan - 83);
  if (scan >= 94 && scan <= 103) return NumberedName("Ctrl-F", scan - 93);
  if (scan >= 104 && scan <= 113) return NumberedName("Alt-F", scan - 103);
  // The digit row ends in 0: 120 gives 1, and 129 gives 10 % 10 = 0.
  if (scan >= 120 && scan <= 129) return NumberedName("Alt-", (scan - 119) % 10);
  return NumberedName("Ext(", scan) + ")";
}

}  // namespace

// Both cases give the same code; 0 means the character is not a letter.
std::uint8_t AltScanCode(char letter) {
  if (letter >= 'a' && letter <= 'z') return kLetterScanCodes[letter - 'a'];
  if (letter >= 'A' && letter <= 'Z') return kLetterScanCodes[letter - 'A'];
  return 0;
}

std::string KeyName(Key key) {
  if (key.IsExtended()) return ExtendedKeyName(key.scan);
  // These codes are named before the Ctrl rule below, which would otherwise call Backspace
  // "Ctrl-H" and Enter "Ctrl-M".
  switch (key.ascii) {
    case 8:
      return "Backspace";
    case 9:
      return "Tab";
    case 13:
      return "Enter";
    case 27:
      return "Esc";
    case 32:
      return "Space";
    default:
      break;
  }
  // Code 3 becomes '@' + 3, so "Ctrl-C"; code 0 never gets here because it marks an extended key.
  if (key.ascii < 32) return std::string("Ctrl-") + static_cast<char>('@' + key.ascii);
  if (key.ascii == 127) return "Char(127)";
  std::string name(1, '\'');
  // Codes from 128 up are CP437 characters, so they are converted for UTF-8 output.
  AppendUtf8(name, Cp437ToUnicode(key.ascii));
  name += '\'';
  return name;
}

}  // namespace brightpost
