// SPDX-License-Identifier: MIT
// Entry texts of notes, copies, and the throw pattern of the exception family.
#include "errors/note.h"

#include <cerrno>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

#include <gtest/gtest.h>

#include "support/timestamp.h"

namespace {

using VexlorTestSupport::local_stamp_now;
using VexlorTestSupport::mark_stamp;

// A wide character the C locale cannot convert: makes vsnprintf fail.
const wchar_t unconvertible[] = L"\u00e9";

struct EntryCase {
  const char *name;
  std::function<void(Vexlor::Note &)> build;
  const char *expected; // "<T>" stands for a timestamp of now
};

void PrintTo(const EntryCase &c, std::ostream *os) { *os << c.name; }

class NoteEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(NoteEntries, FormatsText) {
  const std::string before = local_stamp_now();
  Vexlor::Note note;
  GetParam().build(note);
  const std::string after = local_stamp_now();
  EXPECT_EQ(mark_stamp(note.str(), before, after), GetParam().expected);
}

const EntryCase entry_cases[] = {
    {"LocatedOnEmptyHasTimestamp", [](Vexlor::Note &n) { n.add("src/a.cpp", 42, "value %d", 7); },
     "<T>src/a.cpp, 42: value 7"},
    {"LaterLocatedIndentedWithoutTimestamp",
     [](Vexlor::Note &n) {
       n.add("src/a.cpp", 42, "first");
       n.add("src/b.cpp", 9, "second %s", "entry");
     },
     "<T>src/a.cpp, 42: first\n  src/b.cpp, 9: second entry"},
    {"PlainOnEmptyIsMessageAlone", [](Vexlor::Note &n) { n.add("plain %s", "text"); }, "plain text"},
    {"LocatedAfterPlainHasNoTimestamp",
     [](Vexlor::Note &n) {
       n.add("plain");
       n.add("src/a.cpp", 1, "located");
     },
     "plain\n  src/a.cpp, 1: located"},
    {"EmptyLocatedMessage", [](Vexlor::Note &n) { n.add("src/a.cpp", 5, "%s", ""); },
     "<T>src/a.cpp, 5: empty exception message."},
    {"EmptyPlainMessage", [](Vexlor::Note &n) { n.add("%s", ""); }, "empty message."},
    {"LocatedFormattingFault", [](Vexlor::Note &n) { n.add("src/a.cpp", 3, "%ls", unconvertible); },
     "<T>src/a.cpp, 3: vsnprintf() fault in processing exception message."},
    {"PlainFormattingFaultKeepsNoteUsable",
     [](Vexlor::Note &n) {
       n.add("%ls", unconvertible);
       n.add("after");
     },
     "vsnprintf() fault in processing exception message.\n  after"},
    {"NegativeLineInDecimal", [](Vexlor::Note &n) { n.add("f", -12, "x"); }, "<T>f, -12: x"},
    {"AppendAddsNoSeparator",
     [](Vexlor::Note &n) {
       n.add("src/a.cpp", 1, "caught");
       n.append("\n  Unhandled").append(" twice");
     },
     "<T>src/a.cpp, 1: caught\n  Unhandled twice"},
    {"AppendedTextSuppressesTimestamp",
     [](Vexlor::Note &n) {
       n.append("prefix");
       n.add("src/a.cpp", 2, "located");
     },
     "prefix\n  src/a.cpp, 2: located"},
    {"MessageIsNotReformatted", [](Vexlor::Note &n) { n.add("%s", "100% %d"); }, "100% %d"},
};

INSTANTIATE_TEST_SUITE_P(, NoteEntries, ::testing::ValuesIn(entry_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(NoteConstruction, FormatConstructorsAddOneLocatedEntry) {
  const std::string before = local_stamp_now();
  const Vexlor::Note note("src/n.cpp", 1, "note %d", 1);
  const Vexlor::Exception exception("src/e.cpp", 2, "exception %d", 2);
  const Vexlor::LogicError logic("src/l.cpp", 3, "logic %d", 3);
  const std::string after = local_stamp_now();
  EXPECT_EQ(mark_stamp(note.str(), before, after), "<T>src/n.cpp, 1: note 1");
  EXPECT_EQ(mark_stamp(exception.str(), before, after), "<T>src/e.cpp, 2: exception 2");
  EXPECT_EQ(mark_stamp(logic.str(), before, after), "<T>src/l.cpp, 3: logic 3");
  EXPECT_EQ(Vexlor::RuntimeError().str(), "");
}

// Copies are taken by construction (a throw) and by assignment; both must be deep.
struct CopyCase {
  const char *name;
  std::function<std::unique_ptr<Vexlor::RuntimeError>(const Vexlor::RuntimeError &source)> copy;
};

void PrintTo(const CopyCase &c, std::ostream *os) { *os << c.name; }

class NoteCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(NoteCopy, IsIndependentOfSource) {
  auto source = std::make_unique<Vexlor::RuntimeError>();
  source->add("source");
  const std::unique_ptr<Vexlor::RuntimeError> copy = GetParam().copy(*source);
  EXPECT_EQ(copy->str(), "source");
  copy->add("to copy");
  source->add("to source");
  EXPECT_EQ(source->str(), "source\n  to source");
  source.reset();
  EXPECT_EQ(copy->str(), "source\n  to copy");
}

const CopyCase copy_cases[] = {
    {"Construction",
     [](const Vexlor::RuntimeError &source) { return std::make_unique<Vexlor::RuntimeError>(source); }},
    {"Assignment",
     [](const Vexlor::RuntimeError &source) {
       auto copy = std::make_unique<Vexlor::RuntimeError>();
       copy->add("old content");
       *copy = source;
       return copy;
     }},
};

INSTANTIATE_TEST_SUITE_P(, NoteCopy, ::testing::ValuesIn(copy_cases),
                         [](const auto &info) { return std::string(info.param.name); });

static_assert(!std::is_base_of_v<std::exception, Vexlor::Exception>,
              "handlers catch the family and std::exception separately");

TEST(ThrowPattern, SystemCallFailureReadsThroughExceptionReference) {
  const std::string before = local_stamp_now();
  std::string text;
  try {
    Vexlor::throw_errno("src/t.cpp", 31, "timerfd_create()", ENOENT);
  } catch (const Vexlor::Exception &caught) {
    text = caught.str();
  }
  const std::string after = local_stamp_now();
  EXPECT_EQ(mark_stamp(text, before, after),
            "<T>src/t.cpp, 31: timerfd_create()\n"
            "  src/t.cpp, 31: Errno indicates \"No such file or directory\"");
}

TEST(ThrowPattern, HandlerAddsContextToCaughtObject) {
  std::string text;
  try {
    try {
      throw Vexlor::LogicError("src/t.cpp", 5, "Message has no route");
    } catch (Vexlor::Exception &caught) {
      caught.append("\n  Unhandled Vexlor exception reached root of Thread");
      throw;
    }
  } catch (const Vexlor::Exception &caught) {
    text = caught.str();
  }
  EXPECT_NE(text.find("src/t.cpp, 5: Message has no route\n  Unhandled Vexlor exception reached root of Thread"),
            std::string::npos)
      << text;
}

} // namespace
