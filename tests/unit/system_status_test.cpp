#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "app/command_table.h"
#include "support/fake_host.h"
#include "support/wait.h"
#include "system_status/status.h"

namespace lumenor {
namespace {

using sim::SimProcesses;

// Builds a std::tm from ordinary numbers: tm_year counts from 1900 and tm_mon from 0, so January
// 2026 is stored as 126 and 0. The weekday, 0 for Sunday, is stored as given and not worked out
// from the date, so the caller must pass the right one.
std::tm at(int year, int month, int day, int weekday, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_wday = weekday;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(StatusFormat, TimeAndDateWithEnglishWeekday) {
  struct Case {
    std::tm t;
    const char* time;
    const char* date;
  };
  // The cases cover padding of single digits, both ends of the day, a leap day and both ends of
  // the week, Sunday as 0 and Saturday as 6.
  const Case cases[] = {
      {at(2026, 1, 5, 1, 9, 5, 5), "09:05:05", "2026-01-05 Mon"},
      {at(2024, 2, 29, 4, 23, 59, 59), "23:59:59", "2024-02-29 Thu"},
      {at(1999, 12, 31, 5, 0, 0, 0), "00:00:00", "1999-12-31 Fri"},
      {at(2026, 3, 1, 0, 12, 30, 7), "12:30:07", "2026-03-01 Sun"},
      {at(2026, 3, 7, 6, 1, 2, 3), "01:02:03", "2026-03-07 Sat"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(status::format_time(c.t), c.time);
    EXPECT_EQ(status::format_date(c.t), c.date);
  }
}

TEST(StatusParse, BrightnessIsOneNumberUpTo255BetweenWhiteSpace) {
  struct Case {
    std::string output;
    std::optional<std::uint8_t> level;
  };
  // Some literals are split because a hex escape takes in every hex digit that follows: written in
  // one piece, \xA0 would swallow the 57. 256 has to be rejected, not wrapped round to 0.
  const Case cases[] = {
      {"57", 57},
      {"   57\r\n", 57},
      {"\xC2\xA0"
       "57\xE2\x80\x83",
       57},  // Unicode white space
      {"+7", 7},
      {"007", 7},
      {"0", 0},
      {"255", 255},
      {"256", std::nullopt},
      {"1000", std::nullopt},
      {"", std::nullopt},
      {"  \r\n", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"5 7", std::nullopt},
      {"57\r\n80\r\n", std::nullopt},  // two monitors
      {"1e2", std::nullopt},
      {"\xFF"
       "57",
       std::nullopt},  // not UTF-8
      {"Get-WmiObject : Not supported", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(status::parse_brightness(c.output), c.level) << c.output;
}

TEST(StatusParse, SsidIsTheFirstNonEmptySsidLine) {
  struct Case {
    std::string output;
    std::optional<std::string> ssid;
  };
  // The label must be SSID in capitals, so BSSID, SSIDs and ssid do not match. The value starts
  // after the first colon and is trimmed, which keeps a:b:c whole. A matching line with an empty
  // value or without a colon is passed over and the search goes on.
  const Case cases[] = {
      {"\r\nThere is 1 interface on the system:\r\n\r\n    Name                   : Wi-Fi\r\n"
       "    SSID                   : Home Net\r\n    BSSID                  : 00:11:22:33:44:55\r\n",
       "Home Net"},
      {"    BSSID                  : 00:11:22:33:44:55\r\n", std::nullopt},
      {"    SSID                   :\r\n    SSID                   : Second\r\n", "Second"},
      {"SSID: tight\n", "tight"},
      {"SSID name : x\n", "x"},
      {"SSIDs : x\n", std::nullopt},
      {"SSID\n", std::nullopt},
      {"SSID  no colon\nSSID : later\n", "later"},
      {"    SSID : a:b:c  \n", "a:b:c"},
      {"    SSID : Caf\xE9 W\n", "Caf\xEF\xBF\xBD W"},  // a legacy code page byte
      {"    ssid : lower\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(status::parse_ssid(c.output), c.ssid) << c.output;
}

TEST(StatusParse, FloatsAreWrittenWithTheirShortestDigits) {
  // Widened to double, 0.3f is 0.30000001192..., and dumping that would show the extra digits.
  // Whole values keep their ".0", so they still read as floats.
  EXPECT_EQ(status::float_json(0.3f).dump(), "0.3");
  EXPECT_EQ(status::float_json(1.0f).dump(), "1.0");
  EXPECT_EQ(status::float_json(0.0f).dump(), "0.0");
}

struct StatusWorld : test::SimWorld {
  StatusWorld() { clock.set_local_time(at(2026, 1, 5, 1, 9, 5, 7)); }
  Json status() {
    const Result r = dispatch(shell, "system_status", Json::object());
    EXPECT_TRUE(r.ok);
    return r.value;
  }
  // Waits for the probes the last call started, then answers what they found.
  Json settled_status() {
    status();
    settle();
    return status();
  }
  void settle() {
    EXPECT_TRUE(test::wait_until([&] { return shell.probes.brightness.idle() && shell.probes.wifi.idle(); },
                                 "the brightness and Wi-Fi probes to end"));
  }
  Result call(const char* name, Json args) { return dispatch(shell, name, args); }
  // Scripts PowerShell's answer to the brightness query; the setter's script answers nothing.
  void brightness_answer(std::string text) {
    processes.on_capture("powershell", [text](const std::vector<std::string>& args) -> CaptureResult {
      return Captured{0, args.back() == status::brightness_query ? text : ""};
    });
  }
  int captures_of(const std::string& script) {
    int n = 0;
    for (const auto& c : processes.calls())
      if (c.fn == "capture" && c.exe == "powershell" && c.args.back() == script) ++n;
    return n;
  }
  int netsh_captures() {
    int n = 0;
    for (const auto& c : processes.calls()) n += c.fn == "capture" && c.exe == "netsh";
    return n;
  }
};

// A capture that runs until the test lets it end (at the latest when the gate goes).
struct CaptureGate {
  ~CaptureGate() {
    // Setting the promise twice would throw, and a throw from a destructor ends the program, so
    // the flag guards the second release.
    if (!released) release();
  }
  void release() {
    released = true;
    open.set_value();
  }
  bool released = false;
  std::promise<void> open;
  // Must stay below open, because members are initialised in the order they are declared and this
  // one takes its future from the promise. It is shared so that several captures can wait on one
  // gate.
  std::shared_future<void> opened = open.get_future().share();
  SimProcesses::CaptureHandler answering(std::string text) {
    // The handler holds its own copy of the future and so does not refer back to the gate.
    return [text, opened = opened](const std::vector<std::string>&) -> CaptureResult {
      opened.wait();
      return Captured{0, text};
    };
  }
};

TEST(SystemStatus, AnswersEveryFieldInOrder) {
  StatusWorld w;
  w.controls.set_audio(0.25f, true);
  w.controls.set_bluetooth(true);
  w.brightness_answer("  57\r\n");
  w.processes.on_capture("netsh", [](const std::vector<std::string>&) -> CaptureResult {
    return Captured{1, "    SSID                   : Home Net\r\n"};
  });
  EXPECT_EQ(w.settled_status().dump(),
            R"({"time":"09:05:07","date":"2026-01-05 Mon","volume":0.25,"muted":true,"brightness":57,)"
            R"("bluetooth_on":true,"wifi_ssid":"Home Net","wifi_connected":true})");
  w.settle();
  std::vector<sim::ProcessCall> calls = w.processes.calls();
  // The brightness is known after the first query; netsh runs for every call.
  ASSERT_EQ(calls.size(), 3u);
  std::sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) { return a.exe > b.exe; });
  EXPECT_EQ(calls[0],
            (sim::ProcessCall{"capture",
                              "powershell",
                              {"-NoProfile", "-NonInteractive", "-Command", status::brightness_query},
                              win::create_no_window,
                              status::capture_timeout}));
  EXPECT_EQ(calls[1], (sim::ProcessCall{"capture",
                                        "netsh",
                                        {"wlan", "show", "interfaces"},
                                        win::create_no_window,
                                        status::capture_timeout}));
  EXPECT_EQ(calls[2], calls[1]);
}

TEST(SystemStatus, FallsBackFieldByField) {
  {
    StatusWorld w;  // no audio device, no PowerShell, no netsh
    // Without an audio device the volume reads 0.0 and not muted, and the setters still answer
    // null instead of an error.
    w.controls.remove_endpoint();
    EXPECT_EQ(w.status().dump(),
              R"({"time":"09:05:07","date":"2026-01-05 Mon","volume":0.0,"muted":false,"brightness":255,)"
              R"("bluetooth_on":false,"wifi_ssid":"","wifi_connected":false})");
    EXPECT_EQ(w.call("set_volume", {{"v", 0.5}}).value, nullptr);
    EXPECT_EQ(w.call("set_mute", {{"muted", true}}).value, nullptr);
  }
  {
    StatusWorld w;  // a device whose calls fail
    w.controls.set_audio(0.8f, true);
    // The device says 0.8 and muted, but since its calls fail, the status must show the same
    // fallbacks as with no device.
    w.controls.fail_endpoint_calls();
    EXPECT_EQ(w.status()["volume"], 0.0);
    EXPECT_EQ(w.status()["muted"], false);
    EXPECT_EQ(w.call("set_volume", {{"v", 0.5}}).value, nullptr);
  }
}

// The first query runs at 0 s and finds nothing. At 29 s no new one may start; at 30 s the second
// runs and finds 57. From then on the value is cached, so the 80 scripted later is never seen.
TEST(SystemStatus, BrightnessNotFoundIsRetriedEvery30SecondsUntilKnownThenCached) {
  StatusWorld w;
  w.brightness_answer("not supported");
  EXPECT_EQ(w.settled_status()["brightness"], 255);
  EXPECT_EQ(w.captures_of(status::brightness_query), 1);
  w.clock.advance(std::chrono::seconds(29));
  EXPECT_EQ(w.settled_status()["brightness"], 255);
  EXPECT_EQ(w.captures_of(status::brightness_query), 1);  // not yet

  w.brightness_answer("  57\n");
  w.clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(w.settled_status()["brightness"], 57);
  EXPECT_EQ(w.captures_of(status::brightness_query), 2);
  w.brightness_answer("80");
  w.clock.advance(std::chrono::seconds(60));
  EXPECT_EQ(w.settled_status()["brightness"], 57);  // known: never queried again
  EXPECT_EQ(w.captures_of(status::brightness_query), 2);
}

TEST(SystemStatus, AnswersAtOnceWhileProbesRunAndStartsNoSecondOfAKind) {
  StatusWorld w;
  // Declared after the world and so destroyed before it, which opens the gate for any probe still
  // waiting while the world is torn down.
  CaptureGate gate;
  w.processes.on_capture("powershell", gate.answering("57"));
  w.processes.on_capture("netsh", gate.answering("    SSID : Home Net\r\n"));
  for (int i = 0; i < 5; ++i) {
    const Json s = w.status();  // answers though both probes are held
    EXPECT_EQ(s["brightness"], 255);
    EXPECT_EQ(s["wifi_ssid"], "");
  }
  gate.release();
  w.settle();
  // Five status calls were made, but while a probe is running no second one of its kind starts, so
  // one run of each is recorded.
  EXPECT_EQ(w.captures_of(status::brightness_query), 1);
  EXPECT_EQ(w.netsh_captures(), 1);
  const Json s = w.status();  // the last completed probes' findings
  EXPECT_EQ(s["brightness"], 57);
  EXPECT_EQ(s["wifi_ssid"], "Home Net");
  EXPECT_EQ(s["wifi_connected"], true);
  w.settle();
  EXPECT_EQ(w.netsh_captures(), 2);  // a new one once the last had ended
}

TEST(SystemStatus, ProgramsThatNeverEndTimeOutAndFallBack) {
  StatusWorld w;
  w.processes.on_capture("netsh", [](const std::vector<std::string>&) -> CaptureResult {
    return Captured{0, "    SSID : Home Net\r\n"};
  });
  EXPECT_EQ(w.settled_status()["wifi_ssid"], "Home Net");
  // The netsh run begun by the second status call must end with the old answer before the programs
  // are switched to hanging.
  w.settle();
  w.processes.never_ends("powershell");
  w.processes.never_ends("netsh");
  // PowerShell was absent for the first query, so the next one is due only after the retry
  // interval. Together they make the two queries counted at the end.
  w.clock.advance(status::brightness_retry);
  // The last probe found nothing, so the remembered network is gone too.
  const Json s = w.settled_status();
  EXPECT_EQ(s["brightness"], 255);
  EXPECT_EQ(s["wifi_ssid"], "");
  EXPECT_EQ(s["wifi_connected"], false);
  for (const auto& c : w.processes.calls()) EXPECT_EQ(c.timeout, status::capture_timeout) << c.exe;
  w.settle();
  EXPECT_EQ(w.netsh_captures(), 4);  // each call after one had timed out started another
  EXPECT_EQ(w.captures_of(status::brightness_query), 2);
}

// The query starts first and would answer 70, but it is held until 30 has been set. Its late
// result must not overwrite the newer value.
TEST(SystemStatus, ABrightnessSetWhileTheQueryRunsIsKept) {
  StatusWorld w;
  CaptureGate gate;
  w.processes.on_capture("powershell",
                         [opened = gate.opened](const std::vector<std::string>& args) -> CaptureResult {
                           // Only the query waits. The setter's script runs within the
                           // set_brightness call, so holding it as well would block the test
                           // before it reaches the release.
                           if (args.back() == status::brightness_query) opened.wait();
                           return Captured{0, "70"};
                         });
  w.status();
  EXPECT_EQ(w.call("set_brightness", {{"v", 30}}).value, nullptr);
  gate.release();
  w.settle();
  EXPECT_EQ(w.status()["brightness"], 30);
}

TEST(SystemStatus, SetBrightnessCapsAt100AndIsReportedWithoutAQuery) {
  struct Case {
    int v;
    int level;
  };
  // 250 fits the u8 argument and is capped at 100. 256, further down, does not fit and is refused
  // with an error.
  for (const Case c : {Case{250, 100}, Case{40, 40}, Case{100, 100}, Case{0, 0}}) {
    StatusWorld w;
    w.brightness_answer("70");
    EXPECT_EQ(w.call("set_brightness", {{"v", c.v}}).value, nullptr);
    const std::string script =
        "(Get-WmiObject -Namespace root/wmi -Class WmiMonitorBrightnessMethods).WmiSetBrightness(1," +
        std::to_string(c.level) + ")";
    EXPECT_EQ(w.captures_of(script), 1);
    EXPECT_EQ(w.settled_status()["brightness"], c.level);
    // PowerShell would have answered 70. A level that was set counts as known, so the query is not
    // run at all.
    EXPECT_EQ(w.captures_of(status::brightness_query), 0);
  }
  StatusWorld w;  // no PowerShell at all: the value is still taken as set
  EXPECT_EQ(w.call("set_brightness", {{"v", 40}}).value, nullptr);
  EXPECT_EQ(w.status()["brightness"], 40);
  EXPECT_EQ(w.call("set_brightness", {{"v", 256}}).error,
            "invalid args `v` for command `set_brightness`: invalid value: integer `256`, expected u8");
}

TEST(SystemStatus, SetVolumeClampsToTheScalarRange) {
  struct Case {
    double v;
    float set;
  };
  // Values outside 0 to 1 are clamped to the nearer end, so -3 becomes 0. Whole numbers are
  // accepted as well as fractions.
  const Case cases[] = {{1.7, 1.0f}, {-3, 0.0f}, {0.25, 0.25f}, {1, 1.0f}, {0, 0.0f}};
  for (const Case& c : cases) {
    StatusWorld w;
    EXPECT_EQ(w.call("set_volume", {{"v", c.v}}).value, nullptr);
    // Compares the full list of values sent to the device, so a second write or an unclamped one
    // would fail.
    EXPECT_EQ(w.controls.volume_sets(), std::vector<float>{c.set});
    // 0, 0.25 and 1 are exact in both float and double, so plain equality works here.
    EXPECT_EQ(w.status()["volume"], static_cast<double>(c.set));
  }
  StatusWorld w;
  EXPECT_EQ(w.call("set_volume", {{"v", "1"}}).error,
            "invalid args `v` for command `set_volume`: invalid type: string \"1\", expected f32");
  EXPECT_EQ(w.call("set_mute", {{"muted", true}}).value, nullptr);
  EXPECT_EQ(w.controls.mute_sets(), std::vector<bool>{true});
  EXPECT_EQ(w.status()["muted"], true);
  // The number 1 is not accepted in place of true.
  EXPECT_FALSE(w.call("set_mute", {{"muted", 1}}).ok);
}

}  // namespace
}  // namespace lumenor
