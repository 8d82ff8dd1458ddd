#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "UJsonObjectReader.h"
#include "UJsonParser.h"
#include "UJsonRecordReadAhead.h"

namespace tabulith {
namespace {

// Records "1", "2", ... on lines 10, 20, ...; reading record `failAt`
// (0-based) throws, as a file that cannot be read any further does.
class TCountingSource : public TJsonObjectReader {
 public:
  TCountingSource(std::int64_t count, std::int64_t failAt)
      : TJsonObjectReader("counting"), failAt_(failAt) {
    recordCount_ = count;
  }
  void CountRecords() override {}
  std::int64_t CurrentLineNumber() const override { return recordIndex_ * 10; }
  bool IsRecordBased() const override { return true; }
  void Reset() override { recordIndex_ = 0; }
  void ReadNext() override {
    if (recordIndex_ == failAt_) throw std::runtime_error("read failed");
    ++recordIndex_;
    currentText_ = std::to_string(recordIndex_);
  }

 protected:
  TJsonLayout Layout() const override { return TJsonLayout::OneLine; }

 private:
  std::int64_t failAt_;
};

// What the taker sees of each record, in order.
std::vector<std::string> TakeAll(TJsonRecordReadAhead& ahead) {
  std::vector<std::string> seen;
  std::string text;
  TJsonDocumentPtr document;
  TJsonRowValues values;
  while (ahead.HasMore()) {
    const std::string before = text;
    TJsonRecordReadAhead::TRecord record = ahead.Take(text, document, &values);
    if (record.ReadFailure) {
      EXPECT_EQ(text, before) << "the caller keeps its last record";
      seen.push_back("failure");
      break;
    }
    EXPECT_TRUE(text.empty() && !document && values.text.empty()) << "the spent record goes back";
    std::string value = record.Document ? JsonToString(record.Document->Root())
                                        : "error " + record.ParseError.substr(0, 5);
    if (record.Loaded) value += " loaded " + record.Values.text.at(0);
    seen.push_back(record.Text + "@" + std::to_string(record.LineNumber) + "=" + value);
    text = std::move(record.Text);
    document = std::move(record.Document);
    values = std::move(record.Values);
  }
  return seen;
}

// Every record arrives once, in order, with its own text, line, parse and
// loaded values, whatever the count against the batches and the room; a
// read failure ends the records after those read before it; every seventh
// record fails to parse and only itself; the load takes even records only
// and fails for every eleventh, which then arrives unloaded.
TEST(JsonRecordReadAheadTest, HandsOverEveryRecordInOrderAcrossBatches) {
  // Spent records' documents come back to be parsed into again.
  auto parse = [parser = std::make_shared<TJsonRecordParser>()](std::string_view text,
                                                                TJsonDocumentPtr spent) {
    if (std::stoll(std::string(text)) % 7 == 0) throw EJsonParseError("bad record", 1, 1, 0);
    return parser->Parse(text, std::move(spent));
  };
  auto load = [](const TJsonDocument& document, TJsonRowValues& values) {
    std::string text = JsonToString(document.Root());
    std::int64_t n = std::stoll(text);
    if (n % 11 == 0) throw std::runtime_error("cannot load");
    values.Reset(1);
    values.text[0] = "#" + text;
    return n % 2 == 0;
  };
  for (std::size_t capacity : {2u, 9u, 512u}) {
    for (std::int64_t count : {0, 1, 63, 64, 65, 129, 1000}) {
      for (std::int64_t failAt : {std::int64_t{-1}, count / 2, count - 1}) {
        if (failAt >= count) continue;
        TCountingSource source(count, failAt);
        TJsonRecordReadAhead ahead(source, parse, capacity, load);
        std::vector<std::string> expected;
        for (std::int64_t n = 1; n <= count; ++n) {
          if (n - 1 == failAt) {
            expected.push_back("failure");
            break;
          }
          std::string id = std::to_string(n);
          std::string value = n % 7 == 0 ? "error bad r" : id;
          if (n % 7 != 0 && n % 2 == 0 && n % 11 != 0) value += " loaded #" + id;
          expected.push_back(id + "@" + std::to_string(n * 10) + "=" + value);
        }
        EXPECT_EQ(TakeAll(ahead), expected)
            << "capacity " << capacity << ", count " << count << ", failing at " << failAt;
      }
    }
  }
}

// A read-ahead dropped with records still coming stops its thread, whether
// the thread waits for room or is still reading.
TEST(JsonRecordReadAheadTest, StopsWhenDroppedEarly) {
  for (int taken : {0, 1, 100}) {
    TCountingSource source(100000, -1);
    TJsonRecordReadAhead ahead(
        source, [](std::string_view text, TJsonDocumentPtr) { return ParseString(text); }, 64);
    std::string text;
    TJsonDocumentPtr document;
    for (int i = 0; i < taken; ++i) {
      TJsonRecordReadAhead::TRecord record = ahead.Take(text, document);
      ASSERT_EQ(record.Text, std::to_string(i + 1));
      text = std::move(record.Text);
      document = std::move(record.Document);
    }
  }
}

}  // namespace
}  // namespace tabulith
