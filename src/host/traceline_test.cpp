/*
 * Checks the exact text of a written line, then that parsing gives the same fields back, that
 * hostile names stay inside their field, and that lines of another shape are refused. The tests
 * vary one shared sample line.
 */
#include "host/traceline.h"

#include <gtest/gtest.h>

namespace host {
namespace {

// The file name holds a space and backslashes, so it comes back whole only if quoting works and
// backslashes are left alone. The optional fields stay unset.
TraceLine sample() {
  TraceLine line;
  line.time = "2025-01-31 14:02:11.347";
  line.who = "VELLANOR";
  line.process = 4711;
  line.file = "C:\\DATA\\MY ORDERS.VLR\\!LINES";
  line.operation = "get_by_key";
  line.code = 15;
  line.key = "BY_ID";
  line.error = 35;
  line.meaning = "record not found";
  line.ticks = 1234;
  return line;
}

TEST(TraceLine, WritesOneReadableLine) {
  EXPECT_EQ(format_trace_line(sample()),
            "2025-01-31 14:02:11.347 VELLANOR pid=4711 file=\"C:\\DATA\\MY ORDERS.VLR\\!LINES\" "
            "op=get_by_key code=15 key=\"BY_ID\" error=35 meaning=\"record not found\" elapsed=12.34");
}

TEST(TraceLine, ReadsBackWhatItWrote) {
  TraceLine detailed = sample();
  // Picks the edge values: an empty quoted key, a negative error, and 3 ticks, which must be
  // written as "0.03" with its leading zero. The three optional fields are set as well.
  detailed.key = "";
  detailed.error = -1;
  detailed.ticks = 3;
  detailed.state_word = 0x8001;
  detailed.host_flags = 0x24;
  detailed.thread = 99;
  for (const TraceLine& line : {sample(), detailed}) {
    // Adds the line end a trace file has, which the parser must strip before it reads the last
    // field.
    std::optional<TraceLine> back = parse_trace_line(format_trace_line(line) + "\r\n");
    ASSERT_TRUE(back.has_value()) << format_trace_line(line);
    EXPECT_EQ(back->time, line.time);
    EXPECT_EQ(back->who, line.who);
    EXPECT_EQ(back->process, line.process);
    EXPECT_EQ(back->file, line.file);
    EXPECT_EQ(back->operation, line.operation);
    EXPECT_EQ(back->code, line.code);
    EXPECT_EQ(back->key, line.key);
    EXPECT_EQ(back->error, line.error);
    EXPECT_EQ(back->meaning, line.meaning);
    EXPECT_EQ(back->ticks, line.ticks);
    EXPECT_EQ(back->state_word, line.state_word);
    EXPECT_EQ(back->host_flags, line.host_flags);
    EXPECT_EQ(back->thread, line.thread);
  }
}

// A name is the program's: whatever it holds stays inside its quotes and on
// its line, so it can neither break a line nor forge one.
TEST(TraceLine, NamesCannotBreakOrForgeALine) {
  TraceLine line = sample();
  // The quote tries to close the field early, and the line break tries to start a second line with
  // its own op, code, error and elapsed.
  line.file = "a\"b\r\n2025-01-31 00:00:00.000 VELLANOR op=add code=1 error=0 elapsed=0.00";
  const std::string text = format_trace_line(line);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  std::optional<TraceLine> back = parse_trace_line(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->file, "a\"b??2025-01-31 00:00:00.000 VELLANOR op=add code=1 error=0 elapsed=0.00");
  EXPECT_EQ(back->operation, "get_by_key");
}

TEST(TraceLine, OtherLinesAreNotTraceLines) {
  // In turn: an empty line, free text, a line without a driver, one without elapsed, a code that
  // is no number, a single decimal in elapsed, and a quote that is never closed.
  for (const char* text : {"", "a text a program appended", "2025-01-31 14:02:11.347",
                           "2025-01-31 14:02:11.347 VELLANOR pid=1 op=next code=24 error=0",
                           "2025-01-31 14:02:11.347 VELLANOR op=next code=x error=0 elapsed=0.00",
                           "2025-01-31 14:02:11.347 VELLANOR op=next code=24 error=0 elapsed=1.5",
                           "2025-01-31 14:02:11.347 VELLANOR file=\"open op=next code=24 error=0 elapsed=0.00"}) {
    EXPECT_FALSE(parse_trace_line(text).has_value()) << text;
  }
  // Fields a reader does not know are passed over.
  EXPECT_TRUE(parse_trace_line("2025-01-31 14:02:11.347 VELLANOR op=next code=24 error=0 elapsed=0.00 "
                               "later=\"x y\"")
                  .has_value());
}

}  // namespace
}  // namespace host
