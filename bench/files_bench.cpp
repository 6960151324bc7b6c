// The file viewer's and the desktop's biggest answers beside what they cannot beat: list_dir
// of a big folder beside `ls` sorting the same folder, and list_shortcuts with many icons beside
// zlib encoding the same pixels as PNG, in base64 and JSON.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/file_commands.h"
#include "host/bridge/message.h"
#include "shortcuts/shortcuts.h"
#include "support/fake_host.h"
#include "text/base64.h"

extern char** environ;

namespace lumenor {
namespace {

using Clock = std::chrono::steady_clock;

double millis_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The whole run of `ls`, its output read through a pipe as a client would read it.
void run_ls(const std::string& folder) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string a0 = "ls", a1 = "-1", a2 = folder;
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "ls", &actions, nullptr, argv, environ) != 0) throw std::runtime_error("spawn ls");
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  char buffer[1 << 16];
  while (read(out[0], buffer, sizeof buffer) > 0) {
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
}

// Names as a folder of downloads has them: mixed case, digits, spaces, some accented.
std::string entry_name(int i) {
  static const char* const stems[] = {"Report", "photo", "IMG_", "Ärger", "notes", "Zeta", "élan", "data"};
  return stems[i % 8] + std::to_string(i * 7919 % 100'000) + (i % 3 ? ".txt" : " copy.JPG");
}

// list_dir of 100,000 entries (1 in 50 a folder) and the JSON it sends, beside `ls` sorting the
// same folder (by name, its default) in this process's locale; in turn, so load weighs on both alike.
void BM_ListDirOverLs(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("lumenor-bench-list-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  for (int i = 0; i < 100'000; ++i) {
    const auto path = folder / entry_name(i);
    if (i % 50 == 0)
      std::filesystem::create_directory(path);
    else
      std::ofstream(path).put('x');
  }
  test::SimWorld world;
  std::vector<double> ours, ls;
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(bridge::answer_text(1, files::list_dir(world.shell, folder.string())));
    ours.push_back(millis_since(start));
    start = Clock::now();
    run_ls(folder.string());
    ls.push_back(millis_since(start));
  }
  std::filesystem::remove_all(folder);
  state.counters["list_dir_ms"] = median(ours);
  state.counters["ls_ms"] = median(ls);
  state.counters["ratio"] = median(ours) / median(ls);
}
BENCHMARK(BM_ListDirOverLs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);

// A 32×32 icon as programs have them: a transparent corner, a disc shaded from its top left
// with a soft edge, and a colour of its own.
IconPixels icon_pixels(int n) {
  constexpr int kSide = 32;
  IconPixels icon{kSide, kSide, {}};
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const double d = std::hypot(x - 15.5, y - 15.5);
      const double alpha = std::clamp(14.5 - d, 0.0, 1.0);
      const double light = 1.0 - std::hypot(x - 9.0, y - 9.0) / 36.0;
      const auto channel = [&](int base) {
        return static_cast<std::uint8_t>(std::clamp(base * light * alpha, 0.0, 255.0));
      };
      icon.bgra.insert(icon.bgra.end(), {channel(40 + n % 200), channel(90 + n * 7 % 160),
                                         channel(250 - n % 180), static_cast<std::uint8_t>(alpha * 255)});
    }
  return icon;
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift);
}

void put_chunk(std::string& out, const char* type, const std::string& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.append(type, 4).append(data);
  put_u32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out.data() + start),
                                                static_cast<uInt>(out.size() - start))));
}

// The limit: the rows with the Sub filter, compressed by zlib at its fastest level.
std::string zlib_png(const IconPixels& icon) {
  const std::size_t row = static_cast<std::size_t>(icon.width) * 4;
  std::string raw;
  raw.reserve((row + 1) * static_cast<std::size_t>(icon.height));
  for (int y = 0; y < icon.height; ++y) {
    const std::uint8_t* p = icon.bgra.data() + row * static_cast<std::size_t>(y);
    raw += '\1';
    for (std::size_t x = 0; x < row; x += 4) {
      const std::uint8_t rgba[4] = {p[x + 2], p[x + 1], p[x], p[x + 3]};
      for (int c = 0; c < 4; ++c) {
        const std::uint8_t left = x ? p[x - 4 + (c == 3 ? 3 : 2 - c)] : 0;
        raw += static_cast<char>(rgba[c] - left);
      }
    }
  }
  // One stream for every icon, reset between them: zlib at its cheapest.
  static z_stream stream = [] {
    z_stream z{};
    deflateInit(&z, Z_BEST_SPEED);
    return z;
  }();
  deflateReset(&stream);
  std::string packed(deflateBound(&stream, static_cast<uLong>(raw.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(raw.data());
  stream.avail_in = static_cast<uInt>(raw.size());
  stream.next_out = reinterpret_cast<Bytef*>(packed.data());
  stream.avail_out = static_cast<uInt>(packed.size());
  deflate(&stream, Z_FINISH);
  packed.resize(stream.total_out);
  std::string ihdr;
  put_u32(ihdr, static_cast<std::uint32_t>(icon.width));
  put_u32(ihdr, static_cast<std::uint32_t>(icon.height));
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  put_chunk(png, "IHDR", ihdr);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", {});
  return png;
}

// list_shortcuts with 1,000 shortcuts, each with an icon of its own, and the answer it sends,
// beside the same fields with the same pixels encoded by zlib; in turn.
void BM_ListShortcutsOverZlib(benchmark::State& state) {
  constexpr int kIcons = 1'000;
  test::SimWorld world;
  const std::string desktop = "C:\\Users\\Public\\Desktop";
  std::vector<IconPixels> icons;
  for (int i = 0; i < kIcons; ++i) {
    const std::string target = "C:\\Programs\\app" + std::to_string(i) + ".exe";
    world.links.add_file(desktop, "App " + std::to_string(i) + ".lnk", LinkData{target, ""});
    icons.push_back(icon_pixels(i));
    world.links.set_icon(target, icons.back());
  }
  std::vector<double> ours, limit;
  std::size_t our_bytes = 0, limit_bytes = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    const std::string answer = bridge::answer_text(1, shortcuts::list_shortcuts(world.shell));
    ours.push_back(millis_since(start));
    our_bytes = answer.size();
    start = Clock::now();
    Json list = Json::array();
    for (int i = 0; i < kIcons; ++i) {
      Json item = Json::object();
      item["name"] = "App " + std::to_string(i);
      item["target"] = "C:\\Programs\\app" + std::to_string(i) + ".exe";
      item["args"] = "";
      item["path"] = desktop + "\\App " + std::to_string(i) + ".lnk";
      item["icon"] = "data:image/png;base64," + base64::encode(zlib_png(icons[static_cast<std::size_t>(i)]));
      list.push_back(std::move(item));
    }
    const std::string peer = bridge::answer_text(1, Result::success(std::move(list)));
    limit.push_back(millis_since(start));
    limit_bytes = peer.size();
  }
  state.counters["list_shortcuts_ms"] = median(ours);
  state.counters["zlib_ms"] = median(limit);
  state.counters["ratio"] = median(ours) / median(limit);
  state.counters["answer_KiB"] = static_cast<double>(our_bytes) / 1024;
  state.counters["zlib_answer_KiB"] = static_cast<double>(limit_bytes) / 1024;
}
BENCHMARK(BM_ListShortcutsOverZlib)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

}  // namespace
}  // namespace lumenor

BENCHMARK_MAIN();
