// Volume and mute on a real audio endpoint: with-wine.sh gives Wine a PulseAudio null sink.
// Without one (the System group) the status keeps its fallbacks.
#include <gtest/gtest.h>

#include "app/command_table.h"
#include "wine_support.h"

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

}  // namespace
}  // namespace lumenor::wine
