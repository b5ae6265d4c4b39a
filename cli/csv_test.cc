/*
 * Exercises the CSV reader and the field writer on small in-memory texts. Most tests go through
 * ReadAll, whose source returns only a few bytes per call, so quotes, CR LF pairs and multi-byte
 * characters have to survive being split between reads. Failures are tested in two groups: broken
 * structure must throw CsvError and end the reading, while a bad row must come back with its
 * problem set and leave the following rows intact. The writer is checked against literal text and
 * by reading its output back.
 */
#include "cli/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brightpost::cli {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Reads all rows, each source read handing out at most `chunk` bytes (so that every
// construct is also seen split across reads).
Rows ReadAll(const std::string& text, std::size_t chunk,
             std::vector<std::string>* problems = nullptr, CsvLimits limits = {}) {
  auto whole = StringSource(text);
  CsvReader reader(
      [whole, chunk](char* buffer, std::size_t size) {
        // As long as chunk is at least 1, a return of 0 still means the end of the input; a chunk
        // of 0 would make any text look empty.
        return whole(buffer, std::min(size, chunk));
      },
      limits);
  Rows rows;
  CsvRow row;
  while (reader.Next(row)) {
    if (!row.problem.empty() && problems) {
      problems->push_back("line " + std::to_string(row.problemLine) + ": " + row.problem);
    }
    // The fields are views that the next call of Next invalidates, so they are copied into strings
    // here. Bad rows are added too, which lets a test count them.
    rows.emplace_back(row.fields.begin(), row.fields.end());
  }
  return rows;
}

struct GoodCase {
  const char* name;
  std::string text;
  Rows rows;
};

TEST(CsvReaderTest, ReadsRfc4180) {
  const GoodCase cases[] = {
      {"plain", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
      {"LF line ends", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"no final line end", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
      {"CRLF and LF mixed", "a,b\r\n1,2\n3,4\r\n", {{"a", "b"}, {"1", "2"}, {"3", "4"}}},
      {"quoted with comma, quote and line break",
       "a,b\r\n\"x,y\",\"say \"\"hi\"\"\r\nthere\"\r\n",
       {{"a", "b"}, {"x,y", "say \"hi\"\r\nthere"}}},
      {"empty fields", ",,\n\"\",x,\n", {{"", "", ""}, {"", "x", ""}}},
      {"byte-order mark skipped", "\xEF\xBB\xBFname\nZo\xC3\xAB\n", {{"name"}, {"Zo\xC3\xAB"}}},
      {"empty lines skipped", "a\n\n\r\nb\n\n", {{"a"}, {"b"}}},
      {"blanks kept", " a , b \n", {{" a ", " b "}}},
  };
  for (const GoodCase& c : cases) {
    // Reads of 1 byte part every CR from its LF and every pair of quotes; 1000 is more than any
    // text here holds, so it covers the unsplit case.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1000}}) {
      EXPECT_EQ(ReadAll(c.text, chunk), c.rows) << c.name << ", reads of " << chunk;
    }
  }
}

TEST(CsvReaderTest, RowLinesCountLineBreaksInsideQuotes) {
  CsvReader reader(StringSource("h\n\"1\n2\n3\"\nnext\n"));
  CsvRow row;
  ASSERT_TRUE(reader.Next(row));
  EXPECT_EQ(row.line, 1);
  ASSERT_TRUE(reader.Next(row));
  EXPECT_EQ(row.line, 2);
  ASSERT_TRUE(reader.Next(row));
  EXPECT_EQ(row.line, 5);
  EXPECT_EQ(row.fields[0], "next");
  EXPECT_FALSE(reader.Next(row));
}

struct FatalCase {
  const char* name;
  std::string text;
  std::int64_t line;
  const char* says;
};

TEST(CsvReaderTest, BrokenStructureStopsWithTheLine) {
  const FatalCase cases[] = {
      {"unclosed quote", "a\n\"open\nstill\n", 4, "begun on line 2 is not closed"},
      {"text after closing quote", "a,b\n\"x\"y,z\n", 2,
       "text after the closing quote of column 1"},
      {"quote inside unquoted field", "a,b\n1,x\"y\n", 2, "quote inside unquoted column 2"},
      {"lone CR", "a\rb\n", 1, "CR that is not followed by LF"},
  };
  for (const FatalCase& c : cases) {
    try {
      ReadAll(c.text, 1000);
      // Reached only when ReadAll returns normally.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const CsvError& e) {
      EXPECT_EQ(e.line(), c.line) << c.name;
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

TEST(CsvReaderTest, BadRowsAreMarkedAndTheNextRowsStillRead) {
  struct Case {
    const char* name;
    std::string badRow;
    const char* says;
  };
  // The NUL case gives its length, 3, because a string made from the literal alone would end
  // before the NUL.
  const Case cases[] = {
      {"invalid UTF-8", "ok,\xC3\x28", "column 2 is not UTF-8 text"},
      {"overlong UTF-8", "\xC0\xAF", "column 1 is not UTF-8 text"},
      {"surrogate", "\xED\xA0\x80", "column 1 is not UTF-8 text"},
      {"NUL byte", std::string("a\0b", 3), "column 1 holds a NUL byte"},
      {"1 MB field", std::string(1 << 20, 'x'), "column 1 is longer than 4096 bytes"},
      {"quoted 1 MB field", "\"" + std::string(1 << 20, 'x') + "\"",
       "column 1 is longer than 4096 bytes"},
      {"a million columns", std::string(1000000, ','), "more than 256 columns"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> problems;
    const Rows rows = ReadAll("h\n" + c.badRow + "\nafter\n", 4096, &problems);
    // One problem per row, even when a million fields go past the limit. The check is fatal
    // because problems[0] is read next.
    ASSERT_EQ(problems.size(), 1u) << c.name;
    EXPECT_NE(problems[0].find(std::string("line 2: ") + c.says), std::string::npos)
        << c.name << ": " << problems[0];
    ASSERT_EQ(rows.size(), 3u) << c.name;
    EXPECT_EQ(rows[2], std::vector<std::string>{"after"}) << c.name;
  }
}

TEST(CsvReaderTest, Utf8Validation) {
  EXPECT_TRUE(IsValidUtf8("plain ASCII text of some length"));
  EXPECT_TRUE(IsValidUtf8("\xC3\xA9\xE2\x94\x80\xF0\x9F\x98\x80"));  // é ─ 😀
  EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));                     // beyond U+10FFFF
  EXPECT_FALSE(IsValidUtf8("\xE2\x94"));                             // cut short
  // The stray continuation byte follows exactly eight ASCII bytes, so a check that takes ASCII in
  // groups of eight must still look at the remainder.
  EXPECT_FALSE(IsValidUtf8("12345678\x80"));
}

TEST(CsvWriterTest, QuotesOnlyWhereNeeded) {
  std::string out;
  for (const char* field : {"plain", "a,b", "say \"hi\"", "two\nlines", " blank "}) {
    AppendCsvField(out, field);
    out += '|';
  }
  EXPECT_EQ(out, "plain|\"a,b\"|\"say \"\"hi\"\"\"|\"two\nlines\"| blank |");
  // And what is written reads back as it was.
  std::string line;
  AppendCsvField(line, "x,\"y\"\r\nz");
  // In reads of 3 bytes the CR inside the quotes ends the third read and its LF begins the fourth.
  EXPECT_EQ(ReadAll(line + "\r\n", 3), Rows{{"x,\"y\"\r\nz"}});
}

}  // namespace
}  // namespace brightpost::cli
