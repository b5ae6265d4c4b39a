#pragma once
// Fixtures of the exchange tests: a registered current list in a headless platform's
// folder, records with every field filled, and the key that answers a message box.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/format/mail_record.h"
#include "common/testing/frame_log.h"
#include "common/testing/headless_platform.h"

namespace brightpost::exchange::test_support {

using brightpost::test_support::FrameLog;
using brightpost::test_support::HeadlessPlatform;

// A record with every field set from n (deleted when `deleted`), so that any byte the
// exchange should not touch shows when it changes.
MailRecord Addressee(int n, bool deleted = false);
std::string Bytes(const MailRecord& record);

// Makes `records` the list NAME (in `folder`, relative, ending with '/', or the platform's
// folder), registered in mfnames.mai and named in current.mai.
void MakeList(HeadlessPlatform& p, const std::vector<MailRecord>& records,
              std::string_view name = "SMITH", std::string_view folder = "");
// The records of a list file of the platform's folder.
std::vector<MailRecord> ReadList(const HeadlessPlatform& p, std::string_view file = "SMITH.m");

// Presses `key` so that the program's next look for a waiting key finds none, as when the
// user has not typed ahead (a script has all its keys typed ahead): the message box that
// follows keeps the next scripted key instead of dropping it, and a diskette request is
// drawn before its key is read.
void PressThenHold(HeadlessPlatform& p, Key key);

// Every row of the last frame, for failure messages.
std::string Screen(const HeadlessPlatform& p);

enum class Program { kDiskout, kEncout, kDiskin, kEncin };
// Runs one of the four programs as its main does (its failure hook included), on the
// platform's console or through `log`. Returns the exit status.
int RunExchange(HeadlessPlatform& p, Program program, FrameLog* log = nullptr);

}  // namespace brightpost::exchange::test_support
