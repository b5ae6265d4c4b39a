/*
 * Builds list fixtures on disk by encoding the records and table entry with the format types,
 * under the normalised list name.
 */
#include "common/testing/list_workspace.h"

#include <filesystem>
#include <string>

#include "common/testing/bytes.h"

namespace brightpost::test_support {

void RegisterList(const TempDir& dir, const ListOnDisk& list) {
  FileTableEntry entry;
  entry.name = NormaliseListName(list.name);
  entry.path.Set(list.folder);
  entry.userFields = list.userFields;
  // Write replaces the whole file, so the entries already there are read and written back in front
  // of the new one. A missing table reads as empty, and the first list creates it.
  dir.Write("mfnames.mai", dir.Read("mfnames.mai") + Bytes(entry.Encode()));
  std::string data;
  for (const MailRecord& record : list.records) data += Bytes(record.Encode());
  data += list.tail;
  if (!list.folder.empty()) std::filesystem::create_directories(dir.path() / list.folder);
  dir.Write(std::string(list.folder) + NormaliseListName(list.name).Trimmed() + ".m", data);
}

void MakeCurrent(const TempDir& dir, std::string_view name) {
  dir.Write("current.mai", std::string(NormaliseListName(name).View()));
}

}  // namespace brightpost::test_support
