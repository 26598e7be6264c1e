// SPDX-License-Identifier: MIT
// Set-up requests through the exports: one simulated camera per case and the exchanges it saw.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api_interface/library_fixture.h"
#include "sim/control_responder.h"

namespace VexlorCameraTests {

constexpr uint32_t SET = VX_FLAG_SET;
constexpr uint32_t ERR = VX_FLAG_ERR;
constexpr uint32_t CHG = VX_FLAG_CHG;

using Store = std::pair<const char *, uint32_t>;

inline Json::Value load_request(const std::vector<const char *> &names) {
  Json::Value request(Json::objectValue);
  request["action"] = "load";
  request["fields"] = Json::Value(Json::arrayValue);
  for (const char *name : names)
    request["fields"].append(name);
  return request;
}

inline Json::Value store_request(const std::vector<Store> &stores) {
  Json::Value request(Json::objectValue);
  request["action"] = "store";
  request["fields"] = Json::Value(Json::arrayValue);
  for (const Store &store : stores) {
    Json::Value field(Json::objectValue);
    field[store.first] = Json::UInt(store.second);
    request["fields"].append(field);
  }
  return request;
}

// The register names of each load a set-up makes, in the order asked.
const std::vector<const char *> download_names = {"0xC0AC", "0xC140", "0xC294",
                                                  "0xC2B4", "0xC2B8", "0xE854"};
const std::vector<const char *> playback_names = {"0xB800", "0xB814", "0xB818",
                                                  "0xB81C", "0xC0F8", "0xC140",
                                                  "0xC180", "0xD400", "0xE854"};
const std::vector<const char *> command_names = {"0xC100", "0xE854"};
const std::vector<const char *> lince_capture_names = {
    "0xA020", "0xA024", "0xA030", "0xC010", "0xC014", "0xC018", "0xC01C", "0xC020",
    "0xC054", "0xC058", "0xC080", "0xC0F0", "0xC7B0", "0xC7B4", "0xD300", "0xD304",
    "0xE824", "0xE82C", "0xE830", "0xE838", "0xE83C", "0xE84C"};
const std::vector<const char *> lupa_capture_names = {
    "0xA020", "0xA024", "0xA030", "0xC010", "0xC014", "0xC018", "0xC01C", "0xC020",
    "0xC054", "0xC058", "0xC080", "0xC0F0", "0xC7B0", "0xC7B4", "0xD300", "0xD304",
    "0xE81C", "0xE824", "0xE82C", "0xE830", "0xE838", "0xE83C", "0xE84C"};

// A client with a camera that each case starts afresh, so that no case sees
// another's registers or database.
class SetupTest : public LibraryTest {
protected:
  void TearDown() override {
    stop();
    if (subscriber_ != nullptr) {
      EXPECT_EQ(VX_unregister(subscriber_), 0);
    }
    LibraryTest::TearDown();
  }

  // Each camera gets an address of its own: the library's connection to a
  // stopped camera's address may still be closing when the next one starts.
  VexlorSim::SimCamera &start(VexlorSim::SensorType sensor = VexlorSim::SensorType::AL5M) {
    static unsigned serial = 0;
    return start_at(sensor, "127.0.1." + std::to_string(serial++ % 250 + 1));
  }

  VexlorSim::SimCamera &start_at(VexlorSim::SensorType sensor, const std::string &address) {
    stop();
    VexlorSim::CameraOptions options;
    options.sensor = sensor;
    sim_ = std::make_unique<VexlorSim::SimCamera>(address, options);
    camera_ = open(address);
    sim_->clear_log();
    return *sim_;
  }

  void stop() {
    if (subscribed_) {
      EXPECT_EQ(VX_unsubscribe(subscriber_, camera_), 0);
    }
    subscribed_ = false;
    if (camera_ != nullptr) {
      EXPECT_EQ(VX_release_handle(client_, camera_), 0);
    }
    camera_ = nullptr;
    sim_.reset();
  }

  // Another client subscribes to the camera, until the next start: its
  // listener then keeps the caches current.
  void subscribe() {
    if (subscriber_ == nullptr) {
      ASSERT_EQ(VX_register(&subscriber_, ignore_event, nullptr), 0);
    }
    ASSERT_EQ(VX_subscribe(subscriber_, camera_), 0) << log();
    subscribed_ = true;
  }

  // The control-channel requests since the camera started, each as compact
  // JSON text (so that 2 and 2u compare equal).
  std::vector<std::string> exchanges() const {
    std::vector<std::string> texts;
    for (const auto &request : sim_->requests(VexlorSim::kGvcpProtocol))
      texts.push_back(request.valid ? VexlorSim::ControlResponder::compact(request.json)
                                    : "invalid: " + request.text);
    return texts;
  }

  static std::vector<std::string> texts(const std::vector<Json::Value> &requests) {
    std::vector<std::string> result;
    for (const Json::Value &request : requests)
      result.push_back(VexlorSim::ControlResponder::compact(request));
    return result;
  }

  // The log since `from` bytes.
  std::string log_since(std::size_t from) const { return log().substr(std::min(from, log().size())); }
  // Expects `text` (when not null) in the log after its first `from` bytes.
  void expect_logged_since(std::size_t from, const char *text) const {
    if (text != nullptr) {
      EXPECT_NE(log_since(from).find(text), std::string::npos) << log_since(from);
    }
  }

  std::unique_ptr<VexlorSim::SimCamera> sim_;
  VX_CAMERA_HANDLE camera_ = nullptr;

private:
  static int ignore_event(int, VX_CLIENT_HANDLE, VX_CAMERA_HANDLE, void *, void *) { return 0; }

  VX_CLIENT_HANDLE subscriber_ = nullptr;
  bool subscribed_ = false;
};

} // namespace VexlorCameraTests
