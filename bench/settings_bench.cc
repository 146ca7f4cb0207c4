// A settings getter against a settings file of 200 keys, with the validated
// read cache and without it (every read parses the file again).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <thread>

#include "core/setup.h"
#include "platform/profile.h"

namespace korvex {
namespace {

class SettingsFixture {
 public:
  SettingsFixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvex-bench-XXXXXX").string();
    dir_ = std::string(mkdtemp(pattern.data())) + "/";
    setup_ = std::make_unique<Setup>(dir_ + "Korvex.ini", dir_, [](std::string_view) {});
    // Pad the file to 200 keys, spread over sections before and after the
    // one the getter reads.
    for (int i = 0; setup_ && CountKeys() < 200; ++i) {
      profile::WriteString(dir_ + "Korvex.ini", "Section" + std::to_string(i % 20),
                           "Key" + std::to_string(i), "value number " + std::to_string(i));
    }
  }
  // The profile reader does not cache a file modified within the last two
  // seconds (its time stamps could still move without changing), so the
  // cached run waits until the file has settled.
  void LetFileSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(2100)); }

  ~SettingsFixture() { std::filesystem::remove_all(dir_); }

  Setup& setup() { return *setup_; }

 private:
  int CountKeys() const {
    int keys = 0;
    for (const std::string& section : profile::SectionNames(dir_ + "Korvex.ini")) {
      keys += static_cast<int>(profile::KeyNames(dir_ + "Korvex.ini", section).size());
    }
    return keys;
  }

  std::string dir_;
  std::unique_ptr<Setup> setup_;
};

void BM_GetWwwPort(benchmark::State& state) {
  SettingsFixture fixture;
  profile::SetCacheEnabled(state.range(0) != 0);
  if (state.range(0) != 0) fixture.LetFileSettle();
  for (auto _ : state) {
    benchmark::DoNotOptimize(fixture.setup().GetWwwPortValue());
  }
  profile::SetCacheEnabled(true);
}
BENCHMARK(BM_GetWwwPort)->ArgName("cached")->Arg(1)->Arg(0);

}  // namespace
}  // namespace korvex
