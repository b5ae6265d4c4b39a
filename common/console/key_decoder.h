#pragma once
// Turns the bytes a terminal sends into DOS keys. Pure: bytes and the time they
// arrived go in, keys come out, so every terminal's sequences can be tested.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "common/console/key.h"

namespace brightpost {

class KeyDecoder {
 public:
  // escDelayMs: how long a lone Esc waits for the rest of a sequence (50 by default).
  explicit KeyDecoder(int escDelayMs = 50);

  // Feeds bytes that arrived at time nowMs (monotonic milliseconds).
  void Feed(std::string_view bytes, std::int64_t nowMs);
  // Lets time pass: a pending Esc older than the delay becomes a lone Esc (or the
  // pending bytes are given out as keys when they form no known sequence).
  void Tick(std::int64_t nowMs);
  // Milliseconds until Tick would give out a pending Esc, or -1 when nothing is pending.
  int MsUntilTimeout(std::int64_t nowMs) const;

  bool HasKey() const { return !keys_.empty(); }
  // The oldest decoded key; requires HasKey().
  Key PopKey();

  // Bytes 128-255 that are not UTF-8 are taken as Latin-1 characters (a terminal in an
  // 8-bit locale); by default input is UTF-8.
  void SetLatin1Input(bool latin1) { latin1_ = latin1; }

 private:
  void Decode(bool timedOut);
  void Emit(Key key);
  int escDelayMs_;
  std::string pending_;
  std::int64_t pendingSince_ = 0;
  std::deque<Key> keys_;
  bool crJustGiven_ = false;  // the last key given out was a CR from this same read
  bool latin1_ = false;
};

}  // namespace brightpost
