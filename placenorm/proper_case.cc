#include "placenorm/proper_case.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace brightpost::placenorm {
namespace {

// Characters that end a word in the letter pass (the blank first).
constexpr std::string_view kSeparators = " &,+.-/*\\!?:;(){}[]=|";
constexpr std::string_view kVowels = "aeiouyAEIOUY";

// The text being converted, addressed by positions 1..n as the rules count them.
class Work {
 public:
  explicit Work(std::string_view text) : s_(text), keep_(text.size() + 2, true) {}

  int size() const { return static_cast<int>(s_.size()); }
  char At(int pos) const { return s_[static_cast<std::size_t>(pos - 1)]; }
  // True when the characters from `pos` on are `pattern` (false where it would run off
  // either end of the text).
  bool Holds(int pos, std::string_view pattern) const {
    if (pos < 1 || pos - 1 + static_cast<int>(pattern.size()) > size()) return false;
    return std::string_view(s_).substr(static_cast<std::size_t>(pos - 1), pattern.size()) ==
           pattern;
  }
  bool HoldsAny(int pos, std::initializer_list<std::string_view> patterns) const {
    for (std::string_view p : patterns) {
      if (Holds(pos, p)) return true;
    }
    return false;
  }
  // Keep flag true ("Y"): the letter may be lower-cased; false ("N"): it is left as it is.
  void SetKeep(int pos, bool mayLower) { keep_[static_cast<std::size_t>(pos)] = mayLower; }
  bool MayLower(int pos) const { return keep_[static_cast<std::size_t>(pos)]; }
  void Lower(int pos) {
    char& c = s_[static_cast<std::size_t>(pos - 1)];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  std::string Take() { return std::move(s_); }

 private:
  std::string s_;
  std::vector<bool> keep_;  // index 1..n+1 (n+1: the blank after a last word, never read)
};

// Words without a vowel, split at blanks only, are left as they are: their letters and
// the blank that ends them get "N". Two blanks in a row make an empty word.
void VowelPass(Work& w) {
  int wordStart = 1;
  bool hasVowel = false;
  for (int i = 1; i <= w.size(); ++i) {
    const char c = w.At(i);
    if (c == ' ') {
      if (!hasVowel) {
        for (int p = wordStart; p <= i; ++p) w.SetKeep(p, false);
      }
      wordStart = i + 1;
      hasVowel = false;
    } else if (kVowels.find(c) != std::string_view::npos) {
      hasVowel = true;
    }
  }
  if (!hasVowel) {
    for (int p = wordStart; p <= w.size(); ++p) w.SetKeep(p, false);
  }
}

// Letters that start a new word although no separator precedes them.
bool StartsInnerWord(const Work& w, int i) {
  const int n = w.size();
  const char c = w.At(i);
  if (i >= 3 && w.HoldsAny(i - 2, {"Mc", "O'"})) return true;
  if (i >= 2 && c == 'I' && w.At(i - 1) == 'I') return true;
  if (i >= 3 && c == 'E' && w.HoldsAny(i - 2, {" S", " N"}) && (i == n || w.At(i + 1) == ' ')) {
    return true;
  }
  return i + 4 <= n && c == 'O' && w.HoldsAny(i + 2, {"Box", "BOX"});
}

// The abbreviation rules: the first that matches sets its keep flags.
void AbbreviationRules(Work& w, int i) {
  const int n = w.size();
  if (i == 2 && i + 2 <= n && w.HoldsAny(i - 1, {"MRS.", "MRS "})) {
    w.SetKeep(i, true);
    w.SetKeep(i + 1, true);
  } else if (i >= 3 && i + 1 <= n && w.Holds(i - 2, " IH ")) {
    w.SetKeep(i, false);
  } else if (i == 2 && i + 1 <= n && w.Holds(i - 1, "IH ")) {
    w.SetKeep(i, false);
  } else if (i >= 3 && i + 2 <= n && w.HoldsAny(i - 2, {" MRS.", " MRS "})) {
    w.SetKeep(i, true);
    w.SetKeep(i + 1, true);
  } else if (i == 2 && i + 1 <= n &&
             w.HoldsAny(i - 1, {"MR.", "MR ", "DR.", "DR ", "MS.", "MS "})) {
    w.SetKeep(i, true);
  } else if (i >= 3 && i + 1 <= n &&
             w.HoldsAny(i - 2, {" RD.", " RD ", " CT.", " CT ", " PL.", " PL ", " SQ.", " SQ ",
                                " ST.", " ST ", " MR.", " MR ", " DR.", " DR ", " MS.", " MS "})) {
    w.SetKeep(i, true);
  } else if (i >= 3 && w.HoldsAny(i - 2, {" RD", " DR", " PL", " SQ", " ST"})) {
    w.SetKeep(i, true);
  } else if (i >= 3 && i + 3 <= n && w.HoldsAny(i - 2, {" BLVD.", " BLVD "})) {
    w.SetKeep(i, true);
    w.SetKeep(i + 1, true);
    w.SetKeep(i + 2, true);
  } else if (i >= 3 && i + 2 <= n && w.Holds(i - 2, " BLVD")) {
    w.SetKeep(i, true);
    w.SetKeep(i + 1, true);
    w.SetKeep(i + 2, true);
  }
}

}  // namespace

std::string ProperCase(std::string_view text) {
  if (text == "MR") return "Mr";
  if (text == "MS") return "Ms";
  if (text == "DR") return "Dr";
  if (text == "MRS") return "Mrs";

  Work w(text);
  VowelPass(w);
  // The rules look at the text as converted before position i and as given from i on,
  // which is what converting in place gives.
  bool inWord = false;
  for (int i = 1; i <= w.size(); ++i) {
    if (kSeparators.find(w.At(i)) != std::string_view::npos) {
      inWord = false;
      continue;
    }
    if (StartsInnerWord(w, i)) inWord = false;
    AbbreviationRules(w, i);
    if (!w.MayLower(i)) inWord = false;
    if (inWord) {
      w.Lower(i);
    } else {
      inWord = true;
    }
  }
  return w.Take();
}

}  // namespace brightpost::placenorm
