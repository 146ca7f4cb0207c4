// The rights evaluation of one request: [DefaultRights] of Korvex.ini and
// the two rights files of 300 account sections each, for an account whose
// own sections apply (password matches) and for one without sections; with
// the validated read cache and without it (every read parses the file).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "content/cipher.h"
#include "core/setup.h"
#include "platform/file_system.h"
#include "platform/profile.h"
#include "rights/rights.h"

namespace korvex {
namespace {

constexpr int kAccounts = 300;

class RightsFixture {
 public:
  RightsFixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvex-bench-XXXXXX").string();
    dir_ = std::string(mkdtemp(pattern.data())) + "/";
    setup_ = std::make_unique<Setup>(dir_ + "Korvex.ini", dir_, [](std::string_view) {});
    for (const RightKey& right : kAccessRightKeys)
      setup_->SetYesNo(kDefaultRightsSection, right.key, right.default_granted);
    for (const RightKey& right : kAccountRightKeys)
      setup_->SetYesNo(kDefaultRightsSection, right.key, right.default_granted);
    setup_->SetYesNo(kDefaultRightsSection, kDefaultAccessKey, true);

    std::string access;
    std::string account;
    for (int i = 0; i < kAccounts; ++i) {
      const std::string name = "user" + std::to_string(i);
      const std::string header = "[" + name + "]\r\nPassword=" +
                                 EncodeCredential("pass" + std::to_string(i), kBuiltInCipherKey) +
                                 "\r\n";
      access += header + "AccessKorvex=Yes\r\n";
      for (const RightKey& right : kAccessRightKeys)
        access += std::string(right.key) + (i % 2 ? "=Yes\r\n" : "=No\r\n");
      account += header;
      for (const RightKey& right : kAccountRightKeys)
        account += std::string(right.key) + (i % 3 ? "=Yes\r\n" : "=No\r\n");
    }
    fs::ReplaceFile(dir_ + "arights.ini", access);
    fs::ReplaceFile(dir_ + "mrights.ini", account);
  }
  ~RightsFixture() { std::filesystem::remove_all(dir_); }

  // The profile reader does not cache a file modified within the last two
  // seconds, so the cached runs wait until the files have settled.
  void LetFilesSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(2100)); }

  const Setup& setup() const { return *setup_; }

 private:
  std::string dir_;
  std::unique_ptr<Setup> setup_;
};

void BM_LoadRights(benchmark::State& state) {
  const bool cached = state.range(0) != 0;
  const bool own_sections = state.range(1) != 0;
  RightsFixture fixture;
  profile::SetCacheEnabled(cached);
  if (cached)
    fixture.LetFilesSettle();
  // An account half way down both files, with the right password; or a
  // name that has no section at all.
  const std::string name = own_sections ? "User150" : "nobody";
  const std::string password = own_sections ? "PASS150" : "whatever";
  SessionRights rights;
  for (auto _ : state) {
    benchmark::DoNotOptimize(LoadRights(fixture.setup(), name, password, &rights));
  }
  profile::SetCacheEnabled(true);
}
BENCHMARK(BM_LoadRights)
    ->ArgNames({"cached", "own_sections"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korvex
