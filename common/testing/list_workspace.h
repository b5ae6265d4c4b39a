#pragma once
// Test support: lists written into a test's folder as the suite keeps them, each its
// records in NAME.m and its entry in the table of lists (mfnames.mai).

#include <array>
#include <string_view>
#include <vector>

#include "common/format/mail_record.h"
#include "common/testing/headless_platform.h"

namespace brightpost::test_support {

struct ListOnDisk {
  std::string_view name = "SMITH";
  std::vector<MailRecord> records{};
  std::string_view folder{};  // relative, ending with '/'; empty: the test's folder
  std::array<UserFieldDef, 10> userFields{};
  std::string_view tail{};  // bytes after the last record (a part of one)
};

// Writes the list's records and appends its entry to mfnames.mai.
void RegisterList(const TempDir& dir, const ListOnDisk& list);
// Names the list in current.mai.
void MakeCurrent(const TempDir& dir, std::string_view name);

}  // namespace brightpost::test_support
