/*
 * Compares two words byte by byte, so case counts, and keeps no state between calls. EditDistance
 * and JaroWinkler each score a pair on their own, on fixed-size stack tables that hold words cut
 * to a common limit. TypingSlip and GivenNameSlip turn the edit distance and a stricter test for
 * one swapped pair into a yes or no, with limits that depend on the words' lengths. Nicknames
 * measures no letters: it expands both names through a sorted table and looks for a name common to
 * both. The table is in capitals, so names in another case find no entry.
 */
#include "common/duplicates/similarity.h"

#include <algorithm>
#include <array>
#include <utility>

namespace brightpost::duplicates {
namespace {

// Sizes the tables of EditDistance and JaroWinkler. Both cut their words with Cut before indexing,
// which keeps the indexes in range.
constexpr std::size_t kMax = 32;

std::string_view Cut(std::string_view w) { return w.substr(0, std::min(w.size(), kMax)); }

// Short forms and the names they stand for, sorted by short form; a short form may stand
// for several names (AL: ALBERT, ALFRED, ALAN).
constexpr std::pair<std::string_view, std::string_view> kShortForms[] = {
    {"ABBY", "ABIGAIL"},     {"ABE", "ABRAHAM"},       {"AL", "ALAN"},
    {"AL", "ALBERT"},        {"AL", "ALFRED"},         {"ALEX", "ALEXANDER"},
    {"ALEX", "ALEXANDRA"},   {"ANDY", "ANDREW"},       {"ANNIE", "ANN"},
    {"ANNIE", "ANNE"},       {"ART", "ARTHUR"},        {"BARB", "BARBARA"},
    {"BEN", "BENJAMIN"},     {"BESS", "ELIZABETH"},    {"BETH", "ELIZABETH"},
    {"BETSY", "ELIZABETH"},  {"BETTY", "ELIZABETH"},   {"BILL", "WILLIAM"},
    {"BILLY", "WILLIAM"},    {"BOB", "ROBERT"},        {"BOBBY", "ROBERT"},
    {"BRAD", "BRADLEY"},     {"CATHY", "CATHERINE"},   {"CHARLIE", "CHARLES"},
    {"CHRIS", "CHRISTINE"},  {"CHRIS", "CHRISTOPHER"}, {"CHUCK", "CHARLES"},
    {"CINDY", "CYNTHIA"},    {"DAN", "DANIEL"},        {"DANNY", "DANIEL"},
    {"DAVE", "DAVID"},       {"DEBBIE", "DEBORAH"},    {"DEBBIE", "DEBRA"},
    {"DICK", "RICHARD"},     {"DON", "DONALD"},        {"DOUG", "DOUGLAS"},
    {"ED", "EDWARD"},        {"EDDIE", "EDWARD"},      {"FRANK", "FRANCIS"},
    {"FRED", "FREDERICK"},   {"GENE", "EUGENE"},       {"GREG", "GREGORY"},
    {"HANK", "HENRY"},       {"JACK", "JOHN"},         {"JAKE", "JACOB"},
    {"JEFF", "JEFFREY"},     {"JENNY", "JENNIFER"},    {"JERRY", "GERALD"},
    {"JIM", "JAMES"},        {"JIMMY", "JAMES"},       {"JOE", "JOSEPH"},
    {"JOHNNY", "JOHN"},      {"JON", "JONATHAN"},      {"KATE", "KATHERINE"},
    {"KATHY", "KATHERINE"},  {"KATIE", "KATHERINE"},   {"KEN", "KENNETH"},
    {"KIM", "KIMBERLY"},     {"LARRY", "LAWRENCE"},    {"LIZ", "ELIZABETH"},
    {"LIZZIE", "ELIZABETH"}, {"LOU", "LOUIS"},         {"MAGGIE", "MARGARET"},
    {"MANDY", "AMANDA"},     {"MATT", "MATTHEW"},      {"MEG", "MARGARET"},
    {"NATE", "NATHAN"},      {"NICK", "NICHOLAS"},     {"PAM", "PAMELA"},
    {"PAT", "PATRICIA"},     {"PAT", "PATRICK"},       {"PATTY", "PATRICIA"},
    {"PEGGY", "MARGARET"},   {"PETE", "PETER"},        {"PHIL", "PHILIP"},
    {"RAY", "RAYMOND"},      {"RICH", "RICHARD"},      {"RICK", "RICHARD"},
    {"ROB", "ROBERT"},       {"RON", "RONALD"},        {"SAM", "SAMANTHA"},
    {"SAM", "SAMUEL"},       {"SANDY", "SANDRA"},      {"STEVE", "STEPHEN"},
    {"STEVE", "STEVEN"},     {"SUE", "SUSAN"},         {"SUSIE", "SUSAN"},
    {"TED", "EDWARD"},       {"TED", "THEODORE"},      {"TERRY", "TERENCE"},
    {"TIM", "TIMOTHY"},      {"TOM", "THOMAS"},        {"TOMMY", "THOMAS"},
    {"TONY", "ANTHONY"},     {"VICKY", "VICTORIA"},    {"WALLY", "WALTER"},
    {"WILL", "WILLIAM"},
};

// The binary search in ForEachFullName needs this order; an entry added out of place stops the
// build. Only the short forms are compared, so the full names under one short form may stand in
// any order.
static_assert(std::is_sorted(std::begin(kShortForms), std::end(kShortForms),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));

// The names a given name may stand for: itself and, for a short form, its full names.
template <typename F>
void ForEachFullName(std::string_view name, F&& f) {
  f(name);
  const auto* end = std::end(kShortForms);
  // Equal short forms are adjacent, so the walk starts at the first and ends at the first other
  // one: AL gives ALAN, ALBERT and ALFRED, then stops at ALEX.
  for (const auto *at =
           std::lower_bound(std::begin(kShortForms), end, name,
                            [](const auto&p, std::string_view n) { return p.first < n; });
       at != end && at->first == name; ++at) {
    f(at->second);
  }
}

}  // namespace

int EditDistance(std::string_view a, std::string_view b) {
  a = Cut(a);
  b = Cut(b);
  // d[i][j] is the cost of turning the first i letters of a into the first j of b. The extra row
  // and column stand for the empty prefix, which costs one edit per letter.
  std::array<std::array<int, kMax + 1>, kMax + 1> d{};
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = static_cast<int>(i);
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap costs 1 on top of what came before the pair. For JOHN and JHON, d[3][3] is d[1][1]
      // + 1 = 1, and the equal N keeps it at 1; without this step the result would be 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

double JaroWinkler(std::string_view a, std::string_view b) {
  a = Cut(a);
  b = Cut(b);
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  // Equal letters match only this far apart. The cast to int comes before the subtraction because
  // a one-letter word gives -1, which is then raised to 0.
  const int window = std::max<int>(0, static_cast<int>(std::max(a.size(), b.size())) / 2 - 1);
  std::array<bool, kMax> usedA{};
  std::array<bool, kMax> usedB{};
  int matches = 0;
  for (int i = 0; i < static_cast<int>(a.size()); ++i) {
    const int from = std::max(0, i - window);
    const int to = std::min(static_cast<int>(b.size()) - 1, i + window);
    for (int j = from; j <= to; ++j) {
      if (!usedB[j] && a[i] == b[j]) {
        usedA[i] = usedB[j] = true;
        ++matches;
        break;
      }
    }
  }
  // Also keeps the division by m below from dividing by zero.
  if (matches == 0) return 0.0;
  int transpositions = 0;
  // Walks the matched letters of both words in step. Each match marked one letter on either side,
  // so j finds a partner for every used i and stays inside usedB.
  for (std::size_t i = 0, j = 0; i < a.size(); ++i) {
    if (!usedA[i]) continue;
    while (!usedB[j]) ++j;
    if (a[i] != b[j]) ++transpositions;
    ++j;
  }
  const double m = matches;
  // MARTHA and MARHTA match 6 letters with 2 out of order, which count as one transposition: (1 +
  // 1 + 5/6) / 3 = 0.944. The common prefix MAR then adds 0.3 of the remaining 0.056, giving about
  // 0.961.
  const double jaro = (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
                       (m - transpositions / 2.0) / m) /
                      3.0;
  int prefix = 0;
  while (prefix < 4 && prefix < static_cast<int>(std::min(a.size(), b.size())) &&
         a[prefix] == b[prefix])
    ++prefix;
  return jaro + prefix * 0.1 * (1.0 - jaro);
}

// Expands each name one step and compares every pair of results. BOB and BOBBY meet at ROBERT, but
// ALBERT and ALFRED do not meet through AL, since full names are not turned back into short forms.
bool Nicknames(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty() || a == b) return false;
  bool found = false;
  ForEachFullName(a, [&](std::string_view fullA) {
    ForEachFullName(b, [&](std::string_view fullB) { found = found || fullA == fullB; });
  });
  return found;
}

namespace {
// Two neighbours swapped and nothing else (JOHN / JHON).
bool Swapped(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  std::size_t i = 0;
  while (i < a.size() && a[i] == b[i]) ++i;
  // i is the first difference. For equal words it is the size, so the bound fails before any
  // letter is read; it also keeps i + 2 a valid start for substr.
  return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] &&
         a.substr(i + 2) == b.substr(i + 2);
}
}  // namespace

bool TypingSlip(std::string_view a, std::string_view b) {
  if (a == b) return false;
  const std::size_t shorter = std::min(a.size(), b.size());
  const std::size_t longer = std::max(a.size(), b.size());
  // Both words must be long for two edits to pass: lengths 8 and 9 still allow only one.
  if (shorter >= 9) return EditDistance(a, b) <= 2;
  if (longer >= 5 && shorter >= 3) return EditDistance(a, b) <= 1;
  // Reached by short pairs, such as two words of 4 letters, where a single changed letter is not
  // enough. Words of different lengths fail here.
  return Swapped(a, b);
}

bool GivenNameSlip(std::string_view a, std::string_view b) {
  if (a == b) return false;
  // Settled before the distance test, so that a distance of 1 below can only mean one letter
  // replaced, added or left out. Two-letter names such as AL and LA are refused.
  if (Swapped(a, b)) return a.size() >= 3;
  const std::size_t shorter = std::min(a.size(), b.size());
  const std::size_t longer = std::max(a.size(), b.size());
  if (EditDistance(a, b) != 1) return false;
  // From 6 letters on, the differing letter may be the last one too; only names of exactly 5 must
  // agree there.
  if (shorter == longer) {
    // One letter for another: inside a name of 5 letters or more, not its last (MARIA and
    // MARIO are two people; KAREN and KBREN one).
    return shorter >= 6 || (shorter == 5 && a.back() == b.back());
  }
  // A letter more or less, but not at the end (ERIC / ERICA, ANN / ANNE are other names
  // or other spellings people keep).
  if (longer < 5) return false;
  const std::string_view& lng = a.size() > b.size() ? a : b;
  const std::string_view& sht = a.size() > b.size() ? b : a;
  // The lengths differ by one here, so the shorter word being a prefix of the longer means the
  // extra letter is at the end. ERIC is the start of ERICA and is refused; KAREN is not the start
  // of KAREEN, so that pair passes.
  return lng.substr(0, sht.size()) != sht;
}

}  // namespace brightpost::duplicates
