// SPDX-License-Identifier: MIT
// What load and store replies do to the register caches, in-process.
#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <string>

#include <json/reader.h>

#include "camera_services/camera_operations.h"
#include "errors/exception.h"

namespace {

Json::Value parse(const std::string &text) {
  Json::Value value;
  Json::Reader reader;
  EXPECT_TRUE(reader.parse(text, value, false)) << text;
  return value;
}

enum class Outcome { APPLIED, BAD_FIELDS, MULTIPLE_MEMBERS, STANDARD };

Outcome apply_registers(RegisterMap &map, const Json::Value &reply, uint8_t *sn) {
  try {
    CameraOperations::apply_register_reply(map, reply, sn);
    return Outcome::APPLIED;
  } catch (const Vexlor::Exception &e) {
    if (e.str().find("Bad JSON response: missing or extra fields in response") != std::string::npos)
      return Outcome::BAD_FIELDS;
    if (e.str().find("Bad JSON string from camera (multiple members)") != std::string::npos)
      return Outcome::MULTIPLE_MEMBERS;
    ADD_FAILURE() << e.str();
  } catch (const std::exception &) {
    return Outcome::STANDARD;
  }
  return Outcome::APPLIED;
}

const RegisterMap asked = {{"0xC010", 1}, {"0xC014", 2}, {"0xC018", 3}};

TEST(LoadReplyTest, RegisterReplyMustNameEachRegisterOnceOrChangesNothing) {
  struct Case {
    const char *what;
    std::string reply; // empty: the exchange failed
    Outcome outcome;
  };
  const Case cases[] = {
      {"in another order",
       R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0xC018":"0x1F"},{"0xC010":"017"},{"0xC014":"17"}],"sn":300})",
       Outcome::APPLIED},
      {"an unasked name",
       R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0xC010":"5"},{"0xC014":"5"},{"0xC018":"5"},{"0xFFFC":"0"}],"sn":7})",
       Outcome::BAD_FIELDS},
      {"a missing name",
       R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0xC010":"5"},{"0xC014":"5"}],"sn":7})",
       Outcome::BAD_FIELDS},
      // The count is right, but one register came twice and one not at all.
      {"a repeated name",
       R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0xC010":"5"},{"0xC010":"6"},{"0xC018":"5"}],"sn":7})",
       Outcome::BAD_FIELDS},
      {"an unasked name in place of an asked one",
       R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0xC010":"5"},{"0xC014":"5"},{"0xFFFC":"5"}],"sn":7})",
       Outcome::BAD_FIELDS},
      {"not complete",
       R"({"pkginfo":{"status_info":"Busy"},"fields":[{"0xC010":"5"},{"0xC014":"5"},{"0xC018":"5"}],"sn":7})",
       Outcome::BAD_FIELDS},
      {"two members in an element",
       R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0xC010":"5","0xC014":"5"},{"0xC018":"5"}],"sn":7})",
       Outcome::MULTIPLE_MEMBERS},
      {"an empty element",
       R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0xC010":"5"},{},{"0xC018":"5"}],"sn":7})",
       Outcome::MULTIPLE_MEMBERS},
      {"the exchange failed", "", Outcome::STANDARD},
      {"numeric values",
       R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0xC010":5},{"0xC014":5},{"0xC018":5}],"sn":7})",
       Outcome::STANDARD},
      {"no pkginfo", R"({"fields":[{"0xC010":"5"},{"0xC014":"5"},{"0xC018":"5"}],"sn":7})",
       Outcome::STANDARD},
      {"status not a string",
       R"({"pkginfo":{"status_info":1},"fields":[{"0xC010":"5"},{"0xC014":"5"},{"0xC018":"5"}]})",
       Outcome::STANDARD},
      {"no fields: none of the registers", R"({"pkginfo":{"status_info":"Complete"},"sn":7})",
       Outcome::BAD_FIELDS},
      {"fields not an array", R"({"pkginfo":{"status_info":"Complete"},"fields":{"0xC010":"5"}})",
       Outcome::STANDARD},
      // A text has no member, so it is not the one member an element must have.
      {"an element not an object",
       R"({"pkginfo":{"status_info":"Complete"},"fields":["0xC010","0xC014","0xC018"]})",
       Outcome::MULTIPLE_MEMBERS},
      {"sn not a number",
       R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0xC010":"5"},{"0xC014":"5"},{"0xC018":"5"}],"sn":"7"})",
       Outcome::STANDARD},
      {"sn negative",
       R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0xC010":"5"},{"0xC014":"5"},{"0xC018":"5"}],"sn":-1})",
       Outcome::STANDARD},
      {"an array, not an object", R"([1,2,3])", Outcome::STANDARD},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RegisterMap map = asked;
    uint8_t sn = 99;
    const Json::Value reply = c.reply.empty() ? Json::Value() : parse(c.reply);
    EXPECT_EQ(apply_registers(map, reply, &sn), c.outcome);
    if (c.outcome == Outcome::APPLIED) {
      EXPECT_EQ(map, (RegisterMap{{"0xC010", 15}, {"0xC014", 17}, {"0xC018", 31}}));
      EXPECT_EQ(sn, 44);
    } else {
      EXPECT_EQ(map, asked);
      EXPECT_EQ(sn, 99);
    }
  }
}

TEST(LoadReplyTest, RegisterReplyWithoutSnLeavesItAndANullPointerIsAllowed) {
  RegisterMap map = asked;
  uint8_t sn = 12;
  const Json::Value reply = parse(
      R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0xC010":"1"},{"0xC014":"2"},{"0xC018":"3"}]})");
  EXPECT_EQ(apply_registers(map, reply, &sn), Outcome::APPLIED);
  EXPECT_EQ(sn, 12);
  EXPECT_EQ(apply_registers(map, parse(R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0xC010":"1"},{"0xC014":"2"},{"0xC018":"3"}],"sn":4})"), nullptr),
            Outcome::APPLIED);
}

TEST(LoadReplyTest, RegisterValuesParseWithBaseDetectionAndClampTo32Bits) {
  const std::pair<const char *, uint32_t> cases[] = {
      {"0x1F", 31},           {"0X1f", 31},          {"017", 15},         {"17", 17},
      {"0", 0},               {"", 0},               {"Busy", 0},         {"4294967295", 0xFFFFFFFF},
      {"4294967296", 0xFFFFFFFF}, {"0x123456789", 0xFFFFFFFF}, {"99999999999999999999999", 0xFFFFFFFF},
      {" 42", 42},            {"-1", 0xFFFFFFFF},    {"-5", 0xFFFFFFFF},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(CameraOperations::parse_register_value(c.first), c.second);
  }
}

TEST(LoadReplyTest, StringReplyUpdatesWhatItNamesAndSaysWhetherItNamedThemAll) {
  const StringMap before = {{"0x0048", "a"}, {"0x0068", "b"}, {"0x0088", "c"},
                            {"0x00A8", "d"}, {"0x00D8", "e"}, {"0x00E8", "f"}};
  enum Result { CURRENT, STALE, FAILS }; // STALE: applied, but not every text is the camera's
  struct Case {
    const char *what;
    std::string reply;
    Result result;
    StringMap after;
    uint8_t sn;
  };
  StringMap two = before;
  two["0x0068"] = "Orvane";
  two["0x00D8"] = "SN 1";
  const StringMap all = {{"0x0048", "A"}, {"0x0068", "B"}, {"0x0088", "C"},
                         {"0x00A8", "D"}, {"0x00D8", "E"}, {"0x00E8", "F"}};
  const Case cases[] = {
      {"all six in another order",
       R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0x00E8":"F"},{"0x0048":"A"},{"0x0068":"B"},{"0x0088":"C"},{"0x00A8":"D"},{"0x00D8":"E"}],"sn":1})",
       CURRENT, all, 1},
      {"two of six",
       R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0x0068":"Orvane"},{"0x00D8":"SN 1"}],"sn":258})",
       STALE, two, 2},
      {"an invented name is not added",
       R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0x0068":"Orvane"},{"0x00D8":"SN 1"},{"0x1234":"x"}]})",
       STALE, two, 9},
      {"one named twice does not count for another",
       R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0x0048":"A"},{"0x0068":"B"},{"0x0088":"C"},{"0x00A8":"D"},{"0x00D8":"E"},{"0x00D8":"E"}]})",
       STALE, {{"0x0048", "A"}, {"0x0068", "B"}, {"0x0088", "C"}, {"0x00A8", "D"}, {"0x00D8", "E"}, {"0x00E8", "f"}},
       9},
      {"no fields changes nothing", R"({"pkginfo":{"status_info":"Complete"},"sn":3})", STALE,
       before, 3},
      {"not complete changes nothing",
       R"({"pkginfo":{"status_info":"Error"},"fields":[{"0x0048":"A"},{"0x0068":"B"},{"0x0088":"C"},{"0x00A8":"D"},{"0x00D8":"E"},{"0x00E8":"F"}],"sn":3})",
       STALE, before, 3},
      {"a null reply", "", FAILS, before, 9},
      {"a number for a text",
       R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0x0068":"Orvane"},{"0x00D8":5}]})", FAILS,
       before, 9},
      {"two members",
       R"({"pkginfo":{"status_info":"Complete"},"fields":[{"0x0068":"Orvane","0x00D8":"x"}]})", FAILS,
       before, 9},
      {"fields not an array",
       R"({"pkginfo":{"status_info":"Complete"},"fields":{"0x0068":"Orvane"}})", FAILS, before, 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    StringMap map = before;
    uint8_t sn = 9;
    const Json::Value reply = c.reply.empty() ? Json::Value() : parse(c.reply);
    Result result = FAILS;
    try {
      result = CameraOperations::apply_string_reply(map, reply, &sn) ? CURRENT : STALE;
    } catch (const Vexlor::Exception &) {
    } catch (const std::exception &) {
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(map, c.after);
    EXPECT_EQ(sn, c.sn);
  }
}

TEST(LoadReplyTest, StoreReplyGivesZeroForCompleteAndErrOtherwise) {
  std::map<std::string, uint32_t> result;
  CameraOperations::parse_store_response(
      result, parse(R"({"fields":[{"0xC290":"Complete"},{"0xD300":"Error"},{"0xD304":""}]})"));
  EXPECT_EQ(result, (std::map<std::string, uint32_t>{{"0xC290", 0}, {"0xD300", 4}, {"0xD304", 4}}));

  std::map<std::string, uint32_t> none;
  CameraOperations::parse_store_response(none, parse(R"({"pkginfo":{"status_info":"Complete"}})"));
  CameraOperations::parse_store_response(none, Json::Value());
  EXPECT_TRUE(none.empty());

  EXPECT_THROW(CameraOperations::parse_store_response(
                   none, parse(R"({"fields":[{"0xC290":"Complete","0xD300":"Complete"}]})")),
               Vexlor::RuntimeError);
  EXPECT_THROW(CameraOperations::parse_store_response(none, parse(R"({"fields":["0xC290"]})")),
               Vexlor::RuntimeError);
  EXPECT_THROW(CameraOperations::parse_store_response(none, parse(R"({"fields":[{"0xC290":0}]})")),
               std::exception);
  EXPECT_THROW(CameraOperations::parse_store_response(none, parse(R"({"fields":{"0xC290":"x"}})")),
               std::exception);
}

TEST(LoadReplyTest, LoadRequestListsTheNamesInOrder) {
  const Json::Value request = CameraOperations::load_request(asked);
  EXPECT_EQ(request, parse(R"({"action":"load","fields":["0xC010","0xC014","0xC018"]})"));
}

TEST(LoadReplyTest, ProgressInitLeavesOnlyTheVersion) {
  VX_PROGRESS progress;
  std::memset(&progress, 0xA5, sizeof progress);
  EXPECT_EQ(CameraOperations::progress_init(&progress), 0);
  EXPECT_EQ(progress.major, 1);
  EXPECT_EQ(progress.minor, 0);
  const auto *bytes = reinterpret_cast<const unsigned char *>(&progress);
  for (size_t i = 4; i < sizeof progress; ++i)
    EXPECT_EQ(bytes[i], 0) << i;
}

} // namespace
