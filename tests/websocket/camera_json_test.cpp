// SPDX-License-Identifier: MIT
// What the parser of camera JSON takes as one reply or notice, and what it refuses.
#include <gtest/gtest.h>

#include <string>

#include "websocket/camera_json.h"

namespace {

std::string nested(int depth) {
  return std::string(depth - 1, '[') + "{}" + std::string(depth - 1, ']');
}

TEST(CameraJson, TakesOneWholeDocumentAndRefusesWhatALenientReaderWouldReadAsSomethingElse) {
  const std::string reply = R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0xC7B0":"0x80000000"}],"sn":3})";
  const struct {
    const char *what;
    std::string text;
    bool accepted;
  } cases[] = {
      {"a reply", reply, true},
      {"a reply with the line feed a camera may end it with", reply + "\n", true},
      {"blanks around it", "  \t" + reply + " \r\n", true},
      {"an array", R"(["0xC064","0xC7B0"])", true},
      {"nesting at the limit", nested(CAMERA_JSON_MAX_NESTING), true},
      {"slashes inside texts", R"({"fields":[{"0x0068":"A/B \"//\" /* x */"}],"sn":1})", true},

      {"a second reply after it", reply + reply, false},
      {"a second reply after a line feed", reply + "\n" + reply, false},
      {"text after it", reply + "x", false},
      {"a comment after it", reply + " // sn", false},
      {"a block comment inside it", R"({"pkginfo":{"status_info":"Complete"} /* busy */})", false},
      {"a line comment inside it", "{\"fields\":[] // none\n}", false},
      {"a comment after an escaped quote", R"({"fields":["a\""] /* x */})", false},
      // A later member would hide the KRN bit, or turn "Busy" into "Complete".
      {"a register named twice in one element",
       R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0xC7B0":"0x80000000","0xC7B0":"0"}]})",
       false},
      {"the status named twice", R"({"pkginfo":{"status_info":"Busy","status_info":"Complete"}})", false},
      {"pkginfo named twice",
       R"({"pkginfo":{"status_info":"Busy"},"pkginfo":{"status_info":"Complete"}})", false},
      {"a bare text", R"("Complete")", false},
      {"a bare number", "7", false},
      {"null", "null", false},
      {"nothing", "", false},
      {"only blanks", " \n", false},
      {"nesting past the limit", nested(CAMERA_JSON_MAX_NESTING + 1), false},
      {"nesting far past the limit", std::string(1020, '['), false},
      {"cut short", reply.substr(0, reply.size() / 2), false},
      {"a trailing comma", R"({"fields":["0xC064",]})", false},
      {"single quotes", R"({'fields':[]})", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value value;
    EXPECT_EQ(parse_camera_json(c.text.data(), c.text.size(), value), c.accepted) << c.text;
    if (c.accepted) {
      EXPECT_TRUE(value.isObject() || value.isArray());
    }
  }
}

TEST(CameraJson, ReadsExactlyTheBytesItIsGiven) {
  // The receive buffer is not terminated: what lies after the message is not part of it.
  const std::string buffer = R"({"sn":1}{"sn":2})";
  Json::Value value;
  ASSERT_TRUE(parse_camera_json(buffer.data(), 8, value));
  EXPECT_EQ(value["sn"].asUInt(), 1u);
  EXPECT_FALSE(parse_camera_json(buffer.data(), buffer.size(), value));
  // A refusal leaves nothing behind for the next document.
  ASSERT_TRUE(parse_camera_json(buffer.data() + 8, 8, value));
  EXPECT_EQ(value["sn"].asUInt(), 2u);
}

} // namespace
