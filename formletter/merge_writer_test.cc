/*
 * Checks the exact bytes both output forms send to a string sink, including empty values, records
 * without values and a long record. One shared example runs through the base class interface, so
 * the two forms can be compared value by value.
 */
#include "formletter/merge_writer.h"

#include <gtest/gtest.h>

namespace brightpost::formletter {
namespace {

using namespace std::string_literals;

void WriteExample(MergeWriter& writer) {
  writer.AppendValue("Acme");
  writer.AppendValue("");
  writer.AppendValue("12345-6789");
  writer.EndRecord();
}

TEST(DelimitedWriter, QuotedValuesCommasAndCrLf) {
  StringSink sink;
  DelimitedWriter writer(sink);
  WriteExample(writer);
  EXPECT_EQ(sink.Text(), "\"Acme\",\"\",\"12345-6789\"\r\n");

  // All-empty values are still written; a record without values writes nothing.
  writer.AppendValue("");
  // Two empty values still count as two, so this record is written; the second EndRecord below
  // finds a count of 0.
  writer.AppendValue("");
  writer.EndRecord();
  writer.EndRecord();
  EXPECT_EQ(sink.Text(), "\"Acme\",\"\",\"12345-6789\"\r\n\"\",\"\"\r\n");
}

TEST(DelimitedWriter, WritesEveryValueOfALongRecord) {
  StringSink sink;
  DelimitedWriter writer(sink);
  std::string expected;
  for (int i = 0; i < 30; ++i) {
    writer.AppendValue(std::to_string(i));
    expected += (i > 0 ? ",\"" : "\"") + std::to_string(i) + "\"";
  }
  // Read before EndRecord, which sets the count back to 0.
  EXPECT_EQ(writer.ValueCount(), 30u);
  writer.EndRecord();
  EXPECT_EQ(sink.Text(), expected + "\r\n");
}

TEST(WordPerfectWriter, CtrlRAfterEachValueCtrlEAfterEachRecord) {
  StringSink sink;
  WordPerfectWriter writer(sink);
  WriteExample(writer);
  // The literal is split because a hex escape takes every hex digit after it: \x12 followed by
  // 12345 would be read as one number.
  EXPECT_EQ(sink.Text(),
            "Acme\x12\x12"
            "12345-6789\x12\x05\r\n"s);
  writer.EndRecord();
  EXPECT_EQ(sink.Text(),
            "Acme\x12\x12"
            "12345-6789\x12\x05\r\n\x05\r\n"s);
}

TEST(MakeMergeWriter, ChoosesTheForm) {
  StringSink sink;
  auto wp = MakeMergeWriter('W', sink);
  wp->AppendValue("\x80\xFF");  // code page 437 bytes go out unchanged
  wp->EndRecord();
  auto delimited = MakeMergeWriter('Q', sink);
  delimited->AppendValue("x");
  delimited->EndRecord();
  // Both writers share the sink, so their records stand in the order of the EndRecord calls.
  EXPECT_EQ(sink.Text(), "\x80\xFF\x12\x05\r\n\"x\"\r\n"s);
}

}  // namespace
}  // namespace brightpost::formletter
