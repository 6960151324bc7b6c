// Volume and mute on a real audio endpoint: with-wine.sh gives Wine a PulseAudio null sink.
// Without one (the System group) the status keeps its fallbacks.
#include <gtest/gtest.h>

#include <thread>

#include "app/command_table.h"
#include "wine_support.h"

#include <windows.h>

#include <objbase.h>

namespace lumenor::wine {
namespace {

using Audio = WineTest;

TEST_F(Audio, StatusAndMuteReachTheDefaultEndpoint) {
  const auto endpoint = w.controls.default_audio_endpoint();
  ASSERT_TRUE(endpoint) << "no default render endpoint: is the PulseAudio null sink running?";
  // Wine keeps a master level of its own, 1.0, and does not let it be set.
  EXPECT_EQ(endpoint->volume(), std::optional<float>(1.0f));
  EXPECT_FALSE(endpoint->set_volume(0.5f));

  EXPECT_EQ(dispatch(w.shell, "system_status", Json::object()).value["volume"], 1.0);
  // Wine keeps the mute flag in each endpoint object, not for the device as Windows does, so it
  // is read back through the same object here, and set_mute only answers.
  for (const bool muted : {true, false}) {
    EXPECT_TRUE(endpoint->set_muted(muted));
    EXPECT_EQ(endpoint->muted(), std::optional<bool>(muted));
    EXPECT_EQ(dispatch(w.shell, "set_mute", {{"muted", muted}}).value, nullptr);
  }
}

// The status poll runs on pooled workers that later make shell calls, which need a
// single-threaded apartment: the endpoint leaves the thread's apartment as it found it. In the
// order that broke: the audio probe first, then the shell's own apartment on the same thread.
TEST_F(Audio, TheEndpointLeavesTheThreadsApartmentAsItWas) {
  HRESULT after_probe = E_FAIL, shell_links = E_FAIL, inside_sta = E_FAIL, after_in_sta = E_FAIL;
  bool volume_in_sta = false;
  std::thread([&] {
    {
      const auto endpoint = w.controls.default_audio_endpoint();
      if (endpoint) endpoint->volume();
    }
    after_probe = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(after_probe)) CoUninitialize();
    shell_links = w.links.enter_apartment() ? S_OK : E_FAIL;
    if (SUCCEEDED(shell_links)) w.links.leave_apartment();
  }).join();
  std::thread([&] {
    inside_sta = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
      const auto endpoint = w.controls.default_audio_endpoint();
      volume_in_sta = endpoint && endpoint->volume();
    }
    // Still the single-threaded apartment entered above: S_FALSE, not RPC_E_CHANGED_MODE.
    after_in_sta = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(after_in_sta)) CoUninitialize();
    if (SUCCEEDED(inside_sta)) CoUninitialize();
  }).join();
  EXPECT_EQ(after_probe, S_OK) << "the probe left the thread in the multithreaded apartment";
  EXPECT_EQ(shell_links, S_OK);
  EXPECT_EQ(inside_sta, S_OK);
  EXPECT_TRUE(volume_in_sta) << "the endpoint works in a single-threaded apartment too";
  EXPECT_EQ(after_in_sta, S_FALSE);
}

}  // namespace
}  // namespace lumenor::wine
