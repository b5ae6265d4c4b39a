/*
 * Scores pairs of mail records by what differs between them and gathers the pairs that join into
 * groups. Compare works on normalised forms: the address must agree first, then company or person
 * names decide, and every difference noted as a reason bit takes points off 100. Finder walks the
 * list once per part to collect block keys, then again per slice to normalise just the records
 * that share a key with another. Each block is compared pair by pair, and joined pairs are merged
 * through a parent array. Progress counters and the resulting groups are shared by all passes of
 * one run.
 */
#include "common/duplicates/duplicates.h"

#include <algorithm>
#include <numeric>

#include "common/duplicates/similarity.h"
#include "common/files/block_reader.h"
#include "common/files/record_file.h"
#include "common/format/mail_record.h"

namespace brightpost::duplicates {
namespace {

constexpr std::size_t kRecordSize = 240;
constexpr std::int64_t kBlockRecords = 4096;
// A block larger than this (a high-rise at one house number) is compared only between
// neighbours in last-name order, so that its cost stays near linear.
constexpr std::size_t kLargeBlock = 400;
// In a large block each record meets at most the 48 that follow it: 10,000 records cost under
// 480,000 comparisons instead of about 50 million.
constexpr std::size_t kWindow = 48;

struct Penalty {
  Reason reason;
  int points;
};
// Reasons without an entry here, such as kSameAddress, kCaseOrPunctuation and kHousehold, cost
// nothing.
constexpr Penalty kPenalties[] = {
    {kLastNameSlip, 8}, {kFirstNameSlip, 8},   {kInitial, 10},         {kNickname, 5},
    {kNamesSwapped, 8}, {kFirstNameOnOne, 20}, {kUnitOnOne, 8},        {kStreetSlip, 6},
    {kSuffixOnOne, 3},  {kDirectionOnOne, 3},  {kGenerationOnOne, 15},
};

// Indexed by bit position, so the order must follow the bits of Reason exactly; a new reason needs
// its text at the same place.
constexpr std::string_view kReasonTexts[] = {
    "same name",
    "same company",
    "same address",
    "letter case, punctuation or abbreviations differ",
    "last name spelled differently",
    "first name spelled differently",
    "initial for the first name",
    "short form of the first name",
    "first and last name swapped",
    "first name on one only",
    "apartment or suite on one only",
    "street spelled differently",
    "street suffix on one only",
    "direction on one only",
    "JR, SR or III on one only",
    "same last name at the same address",
};

// A nickname together with a unit on one only gives 100 - 5 - 8 = 87.
int Score(std::uint32_t reasons) {
  int score = 100;
  for (const auto& p : kPenalties) {
    if (reasons & p.reason) score -= p.points;
  }
  return std::max(score, 0);
}

// Two parts of an address: equal, one missing (the reason), or in conflict.
enum class Fit { kEqual, kOnOne, kConflict };
template <std::size_t N>
Fit FitOf(const ShortText<N>& a, const ShortText<N>& b) {
  // Equality is tested before emptiness, so a part missing on both sides counts as equal and costs
  // nothing.
  if (a.View() == b.View()) return Fit::kEqual;
  if (a.Empty() || b.Empty()) return Fit::kOnOne;
  return Fit::kConflict;
}

// Whether the addresses are one; adds the reasons of their differences.
bool SameAddress(const Address& a, const Address& b, std::uint32_t& reasons) {
  if (a.house.View() != b.house.View() || a.box.View() != b.box.View()) return false;
  // When both have a ZIP it decides alone and the city and state are not looked at; if either
  // lacks one, both city and state must match instead.
  if (!a.zip5.Empty() && !b.zip5.Empty()) {
    if (a.zip5.View() != b.zip5.View()) return false;
  } else if (a.city.View() != b.city.View() || a.state.View() != b.state.View()) {
    return false;
  }
  if (a.street.View() != b.street.View()) {
    if (a.street.Empty() || b.street.Empty()) return false;
    if (!TypingSlip(a.street.View(), b.street.View())) return false;
    reasons |= kStreetSlip;
  }
  const std::pair<Fit, Reason> parts[] = {{FitOf(a.suffix, b.suffix), kSuffixOnOne},
                                          {FitOf(a.directions, b.directions), kDirectionOnOne},
                                          {FitOf(a.unit, b.unit), kUnitOnOne}};
  for (const auto& [fit, reason] : parts) {
    // ST against AVE, or two different units, makes two addresses. Bits already added to reasons
    // stay set on this path, so the caller must drop them when the result is false.
    if (fit == Fit::kConflict) return false;
    if (fit == Fit::kOnOne) reasons |= reason;
  }
  reasons |= kSameAddress;
  return true;
}

enum class NameFit { kEqual, kSlip, kNone };
// Two empty last names come out as kEqual, which callers have to guard against; an empty one
// against a filled one is kNone.
NameFit LastNames(std::string_view a, std::string_view b) {
  if (a == b) return NameFit::kEqual;
  if (a.empty() || b.empty()) return NameFit::kNone;
  return TypingSlip(a, b) ? NameFit::kSlip : NameFit::kNone;
}

// Whether two given names may be one person's; adds the reason of their difference.
bool FirstNames(std::string_view a, std::string_view b, std::uint32_t& reasons) {
  // The tests run from strongest to weakest and the first that fits returns, so at most one reason
  // is added: R against ROBERT is an initial and never reaches the nickname test. The empty check
  // must come before the lines that read a[0] and b[0].
  if (a == b) return true;
  if (a.empty() || b.empty()) {
    reasons |= kFirstNameOnOne;
    return true;
  }
  if ((a.size() == 1 && b[0] == a[0]) || (b.size() == 1 && a[0] == b[0])) {
    reasons |= kInitial;
    return true;
  }
  if (Nicknames(a, b)) {
    reasons |= kNickname;
    return true;
  }
  if (GivenNameSlip(a, b)) {
    reasons |= kFirstNameSlip;
    return true;
  }
  return false;
}

bool IsPerson(const Names& n) { return !n.first.Empty() || !n.last.Empty(); }

}  // namespace

std::vector<std::string_view> ReasonTexts(std::uint32_t reasons) {
  std::vector<std::string_view> texts;
  for (std::size_t bit = 0; bit < std::size(kReasonTexts); ++bit) {
    if (reasons & (1u << bit)) texts.push_back(kReasonTexts[bit]);
  }
  return texts;
}

Comparison Compare(const Comparable& a, const Comparable& b) {
  Comparison result;
  std::uint32_t reasons = 0;
  // Until an address and a name match are established, every early return hands back the default:
  // neither person nor household, score 0, no reasons.
  if (!SameAddress(a.address, b.address, reasons)) return result;
  const Names& x = a.names;
  const Names& y = b.names;
  const bool exactCopy = a.rawHash == b.rawHash;
  if (!IsPerson(x) && !IsPerson(y)) {
    if (x.company.Empty() || y.company.Empty()) return result;
    if (x.company.View() != y.company.View() &&
        JaroWinkler(x.company.View(), y.company.View()) < 0.95)
      return result;
    result.samePerson = true;
    result.sameHousehold = true;
    reasons |= kSameCompany;
  } else if (IsPerson(x) && IsPerson(y)) {
    std::uint32_t nameReasons = 0;
    const NameFit last = LastNames(x.last.View(), y.last.View());
    bool person = false;
    // Two records without a last name pass only if their first names are equal; otherwise the
    // empty last names would match and make a household of any two first names at one address.
    if (last != NameFit::kNone && !(x.last.Empty() && x.first.View() != y.first.View())) {
      result.sameHousehold = true;
      if (last == NameFit::kSlip) nameReasons |= kLastNameSlip;
      person = FirstNames(x.first.View(), y.first.View(), nameReasons);
    } else {
      // First and last name swapped (SMITH JOHN for JOHN SMITH), either way round.
      for (const auto& [p, q] : {std::pair{&x, &y}, std::pair{&y, &x}}) {
        // With JOHN SMITH as p and first name SMITH, last name JOHN as q, both crosswise tests are
        // equal and the score is 92; a slip in either takes it to 84. The second round exists
        // because firstWhole is used on one side only, so the test is not symmetric.
        const NameFit l1 = LastNames(p->last.View(), q->firstWhole.View());
        const NameFit l2 = LastNames(p->first.View(), q->last.View());
        // Empty names are refused here because LastNames would call two of them equal. Once one
        // way round has matched, the other is skipped.
        if (person || l1 == NameFit::kNone || l2 == NameFit::kNone || p->first.Empty() ||
            p->last.Empty())
          continue;
        person = true;
        result.sameHousehold = true;
        nameReasons |= kNamesSwapped;
        if (l1 == NameFit::kSlip || l2 == NameFit::kSlip) nameReasons |= kLastNameSlip;
      }
    }
    // A middle initial of 0 means none, which conflicts with nothing. Two different ones make two
    // persons, but sameHousehold stays as it was set above.
    if (person && x.middle != 0 && y.middle != 0 && x.middle != y.middle) person = false;
    if (person) {
      switch (FitOf(x.generation, y.generation)) {
        case Fit::kConflict:
          person = false;
          break;
        case Fit::kOnOne:
          nameReasons |= kGenerationOnOne;
          break;
        case Fit::kEqual:
          break;
      }
    }
    if (!result.sameHousehold) return result;
    result.samePerson = person;
    if (person) {
      reasons |= nameReasons;
      // A generation on one only is deliberately absent from this mask, so such a pair is still
      // reported as the same name, with its 15 points taken off.
      if ((nameReasons & (kLastNameSlip | kFirstNameSlip | kInitial | kNickname | kNamesSwapped |
                          kFirstNameOnOne)) == 0)
        reasons |= kSameName;
    } else {
      // First-name reasons gathered before a middle initial or generation ruled the person out are
      // dropped, so they do not lower the household's score. Only a last-name slip counts, giving
      // 92 at an identical address.
      reasons |= kHousehold | (nameReasons & kLastNameSlip);
    }
  } else {
    return result;  // a person and a company alone: two addressees
  }
  // No difference was noted although the raw hashes differ, so the records are alike only after
  // normalising. This adds a reason but takes off no points.
  if (!exactCopy && (reasons & ~(kSameName | kSameCompany | kSameAddress)) == 0)
    reasons |= kCaseOrPunctuation;
  result.reasons = reasons;
  result.score = Score(reasons);
  return result;
}

Comparison CompareRecords(const std::uint8_t* a, const std::uint8_t* b) {
  // The record numbers 1 and 2 are mere placeholders, since Compare does not read them.
  return Compare(Normalise(1, a), Normalise(2, b));
}

namespace {

struct Keyed {
  std::uint64_t key;
  std::uint32_t record;
};

// Keeps references to the list and the options, so both must outlive it. Run moves the groups out
// and leaves the counters advanced, so one Finder serves one run.
class Finder {
 public:
  Finder(const RecordFile& mail, const Options& options)
      : mail_(mail), options_(options), count_(mail.RecordCount()) {}

  std::vector<Group> Run() {
    // Half the memory goes to the keys, but at least 1 MiB. With the default 24 MiB and a 16-byte
    // Keyed, 12 MiB holds 786,432 keys, so 1,000,000 records take two parts. Deleted records are
    // counted too, which makes this an upper estimate.
    const std::size_t keyBudget = std::max<std::size_t>(options_.memoryBytes / 2, 1 << 20);
    const std::uint64_t parts = std::max<std::uint64_t>(
        1, (static_cast<std::uint64_t>(count_) * sizeof(Keyed) + keyBudget - 1) / keyBudget);
    // Plans two passes per part, one for keys and one for comparing; RunPart raises the total when
    // a part needs more slices.
    totalSteps_ = static_cast<std::int64_t>(parts) * 2 * count_;
    for (std::uint64_t part = 0; part < parts; ++part) RunPart(part, parts);
    std::sort(groups_.begin(), groups_.end(),
              [](const Group& a, const Group& b) { return a.records[0] < b.records[0]; });
    return std::move(groups_);
  }

 private:
  template <typename F>
  void Walk(F&& each) {
    BlockReader reader(mail_, kBlockRecords);
    for (RecordBlock block = reader.Next(); !block.empty(); block = reader.Next()) {
      const std::uint8_t* bytes = block.bytes.data();
      for (std::int64_t n = block.first; n <= block.last(); ++n, bytes += kRecordSize) {
        if (!IsDeletedStatus(bytes[0])) each(static_cast<std::uint32_t>(n), bytes);
      }
      // Deleted records count as steps too, which keeps the sum in line with the planned total.
      stepsDone_ += block.count;
      if (options_.progress) options_.progress(stepsDone_, totalSteps_);
    }
  }

  void RunPart(std::uint64_t part, std::uint64_t parts) {
    std::vector<Keyed> keyed;
    Walk([&](std::uint32_t record, const std::uint8_t* bytes) {
      const std::uint64_t key = BlockKey(bytes);
      // A key of 0 keeps the record out of every block. The part depends on the key alone, so
      // records with equal keys always land in the same part and no block is split.
      if (key != 0 && (key >> 40) % parts == part) keyed.push_back({key, record});
    });
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
      return a.key != b.key ? a.key < b.key : a.record < b.record;
    });
    // The records of blocks with more than one member, with their block, in record order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> wanted;  // record, block
    std::uint32_t blocks = 0;
    for (std::size_t i = 0; i < keyed.size();) {
      std::size_t j = i + 1;
      while (j < keyed.size() && keyed[j].key == keyed[i].key) ++j;
      if (j - i > 1) {
        for (std::size_t k = i; k < j; ++k) wanted.push_back({keyed[k].record, blocks});
        ++blocks;
      }
      i = j;
    }
    // Swapping with an empty vector gives the memory back before the slices need theirs; clear()
    // would keep the capacity.
    std::vector<Keyed>().swap(keyed);
    if (blocks == 0) {
      // The comparing pass planned for this part is not needed, so its steps are booked as done.
      stepsDone_ += count_;
      return;
    }
    // The blocks in slices whose records fit the memory, each slice one pass.
    const std::size_t perSlice =
        std::max<std::size_t>(options_.memoryBytes / 2 / sizeof(Comparable), 2);
    std::vector<std::uint32_t> sizes(blocks, 0);
    for (const auto& w : wanted) ++sizes[w.second];
    std::uint32_t from = 0;
    const std::int64_t sliceSteps = count_;
    bool first = true;
    while (from < blocks) {
      std::uint32_t to = from;
      std::size_t records = 0;
      // The test for records == 0 lets a block larger than perSlice through on its own, so each
      // round advances. With room for 100, blocks of 60, 30, 20 and 150 records form the slices
      // 60+30, 20 and 150.
      while (to < blocks && (records == 0 || records + sizes[to] <= perSlice))
        records += sizes[to++];
      if (!first) totalSteps_ += sliceSteps;
      first = false;
      RunSlice(wanted, from, to);
      from = to;
    }
  }

  void RunSlice(std::vector<std::pair<std::uint32_t, std::uint32_t>>& wanted, std::uint32_t from,
                std::uint32_t to) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> slice;  // record, block
    for (const auto& w : wanted) {
      if (w.second >= from && w.second < to) slice.push_back(w);
    }
    // Walk delivers records in ascending order, so with the slice sorted by record a single cursor
    // finds them all. This relies on the list staying unchanged between passes, as the cursor
    // waits for each wanted record in turn.
    std::sort(slice.begin(), slice.end());
    std::vector<std::pair<std::uint32_t, Comparable>> entries;  // block, record's form
    entries.reserve(slice.size());
    std::size_t next = 0;
    Walk([&](std::uint32_t record, const std::uint8_t* bytes) {
      if (next < slice.size() && slice[next].first == record) {
        entries.emplace_back(slice[next].second, Normalise(record, bytes));
        ++next;
      }
    });
    // Brings each block together again after the walk in file order; being stable, it keeps the
    // records of a block ascending.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < entries.size();) {
      std::size_t j = i + 1;
      while (j < entries.size() && entries[j].first == entries[i].first) ++j;
      CompareBlock(entries, i, j);
      i = j;
    }
  }

  bool Joins(const Comparison& c) const {
    // The minimum itself still joins: at 70, a first name and a unit on one only (72) pass, and a
    // missing suffix on top (69) does not.
    return (options_.households ? c.sameHousehold : c.samePerson) &&
           c.score >= options_.minimumScore;
  }

  void CompareBlock(std::vector<std::pair<std::uint32_t, Comparable>>& entries, std::size_t from,
                    std::size_t to) {
    const std::size_t n = to - from;
    // Sorting by last name puts likely matches within the window. It reorders the entries
    // themselves, so positions no longer follow record numbers.
    if (n > kLargeBlock) {
      std::sort(entries.begin() + static_cast<std::ptrdiff_t>(from),
                entries.begin() + static_cast<std::ptrdiff_t>(to),
                [](const auto& a, const auto& b) {
                  return a.second.names.last.View() < b.second.names.last.View();
                });
    }
    std::vector<std::uint32_t> parent(n);
    std::iota(parent.begin(), parent.end(), 0u);
    // Finds the representative of a set, shortening the path as it climbs so that later lookups
    // stay quick.
    auto root = [&](std::uint32_t i) {
      while (parent[i] != i) i = parent[i] = parent[parent[i]];
      return i;
    };
    // 101 lies above any real score and marks a set that no pair has joined.
    std::vector<int> score(n, 101);
    std::vector<std::uint32_t> reasons(n, 0);
    std::vector<std::pair<std::uint32_t, Comparison>> joins;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t last = n > kLargeBlock ? std::min(n, i + 1 + kWindow) : n;
      for (std::size_t j = i + 1; j < last; ++j) {
        const Comparison c = Compare(entries[from + i].second, entries[from + j].second);
        if (!Joins(c)) continue;
        const std::uint32_t ri = root(static_cast<std::uint32_t>(i));
        const std::uint32_t rj = root(static_cast<std::uint32_t>(j));
        // Kept until all merging is over, because a root may still change. One index is enough, as
        // both ends of the pair share a root afterwards.
        joins.push_back({static_cast<std::uint32_t>(i), c});
        // Joining carries over: if A joins B and B joins C, all three form one group even when A
        // and C would not join by themselves.
        if (ri != rj) parent[rj] = ri;
      }
    }
    if (joins.empty()) return;
    for (const auto& [i, c] : joins) {
      // The roots are final now. Pairs scoring 92 and 87 in one set leave the group with 87 and
      // the reasons of both.
      const std::uint32_t r = root(i);
      score[r] = std::min(score[r], c.score);
      reasons[r] |= c.reasons;
    }
    std::vector<std::int64_t> groupOf(n, -1);
    const std::size_t firstGroup = groups_.size();
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t r = root(static_cast<std::uint32_t>(i));
      if (score[r] > 100) continue;  // alone
      if (groupOf[r] < 0) {
        groupOf[r] = static_cast<std::int64_t>(groups_.size());
        groups_.push_back({{}, score[r], reasons[r]});
      }
      groups_[static_cast<std::size_t>(groupOf[r])].records.push_back(
          entries[from + i].second.record);
    }
    // Restores ascending order, which a large block lost in the last-name sort; Run orders the
    // groups by records[0] and depends on it.
    for (std::size_t g = firstGroup; g < groups_.size(); ++g)
      std::sort(groups_[g].records.begin(), groups_[g].records.end());
  }

  const RecordFile& mail_;
  const Options& options_;
  std::int64_t count_;
  std::int64_t stepsDone_ = 0;
  std::int64_t totalSteps_ = 0;
  std::vector<Group> groups_;
};

}  // namespace

std::vector<Group> FindDuplicates(const RecordFile& mail, const Options& options) {
  // Walk steps through the bytes in strides of kRecordSize, so a list with any other record length
  // gets an empty result instead of being read.
  if (mail.recordLength() != kRecordSize) return {};
  return Finder(mail, options).Run();
}

}  // namespace brightpost::duplicates
