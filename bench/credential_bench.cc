// The credential step over a 10 000-account user list: the whole step as a
// request runs it, the look-up by POP user name and the password check
// alone, as Authenticate does them, and the load of the list itself.
//
// The installation is built once in a temporary directory: HALVEND.INI,
// USERLIST.DAT with kAccounts records and a Korvex.ini for the settings.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "content/cipher.h"
#include "core/setup.h"
#include "http/credentials.h"
#include "platform/file_system.h"
#include "platform/profile.h"
#include "store/authenticate.h"
#include "store/halvend.h"
#include "store/user_list.h"
#include "store/user_list_format.h"

namespace korvex {
namespace {

constexpr int kAccounts = 10000;

std::string AccountName(int i) {
  return "user" + std::to_string(i);
}
std::string AccountPassword(int i) {
  return "pw" + std::to_string(i * 7919 % 100000);
}

std::string Record(int i) {
  namespace format = user_list_format;
  std::string line(format::kRecordLength, ' ');
  auto put = [&line](format::Column column, const std::string& value) {
    line.replace(column.offset, value.size(), value);
  };
  put(format::kMailbox, AccountName(i));
  put(format::kRealName, "Account Holder " + std::to_string(i));
  put(format::kMailDirectory, "C:\\HALVEND\\MAIL\\" + AccountName(i) + "\\");
  put(format::kFileDirectory, "C:\\HALVEND\\FILES\\" + AccountName(i) + "\\");
  put(format::kPopName, AccountName(i));
  put(format::kPassword, EncodeCredential(AccountPassword(i), kBuiltInCipherKey));
  line.replace(280, 10, " N NYNNYNN");
  put(format::kMaxMessages, "1000");
  put(format::kMaxDiskKb, "050000");
  return line;
}

class Installation {
 public:
  Installation() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvex-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      std::abort();
    dir_ = pattern + "/";
    Write("HALVEND.INI",
          "[Directories]\r\nRawFiles=" + dir_ + "raw/\r\n[Domain]\r\nDomainName=example.com\r\n");
    std::string list;
    for (int i = 0; i < kAccounts; ++i)
      list += Record(i) + "\r\n";
    Write("USERLIST.DAT", list);
    Write("FORWARD.DAT", "");
    if (!halvend_.Load(dir_))
      std::abort();
    setup_ = std::make_unique<Setup>(dir_ + "Korvex.ini", dir_, [](std::string_view) {});
    users_ = std::make_unique<UserList>(halvend_);
    if (!users_->Load() || users_->size() != kAccounts)
      std::abort();
    WriteRights();
  }
  ~Installation() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  const UserList& users() const { return *users_; }
  UserList& users() { return *users_; }
  const Setup& setup() const { return *setup_; }

 private:
  // Rights as a real installation has them: defaults in Korvex.ini and a
  // few hundred account sections in each rights file, the last account's
  // among them. The mail directories' drive maps into the installation so
  // the step finds (and on its first run creates) the fixed folders.
  void WriteRights() {
    const std::string ini = dir_ + "Korvex.ini";
    profile::WriteString(ini, "Drives", "C", dir_ + "c");
    fs::SetDriveTable(ini);
    for (const char* key : {"AllowAccess", "CreateFolders", "EditGlobalAddresses", "PopPassword"}) {
      profile::WriteString(ini, "DefaultRights", key, "Yes");
    }
    std::string access;
    std::string account;
    for (int i = kAccounts - 300; i < kAccounts; ++i) {
      // Built by appending: GCC 12 warns falsely on literal + string here.
      std::string section;
      section.append("[").append(AccountName(i)).append("]\r\nPassword=");
      section.append(EncodeCredential(AccountPassword(i), kBuiltInCipherKey)).append("\r\n");
      access.append(section).append(
          "AccessKorvex=Yes\r\nCreateFolders=Yes\r\nKeepLocalCopy=No\r\n");
      account.append(section).append("RealName=Yes\r\nPopPassword=Yes\r\nForwarding=No\r\n");
    }
    Write("arights.ini", access);
    Write("mrights.ini", account);
    // The settings reader caches a file only once it has settled.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + name, std::ios::binary) << text;
  }

  std::string dir_;
  Halvend halvend_;
  std::unique_ptr<Setup> setup_;
  std::unique_ptr<UserList> users_;
};

Installation& Shared() {
  static Installation installation;
  return installation;
}

// Authenticate for the account at `position` of the list (0 first, 1 last),
// typed in upper case as browsers often send it.
void BM_AuthenticateAccount(benchmark::State& state) {
  Installation& inst = Shared();
  const int index = state.range(0) == 0 ? 0 : kAccounts - 1;
  std::string typed = AccountName(index);
  for (char& c : typed)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string password = AccountPassword(index);
  AccountRecord record;
  for (auto _ : state) {
    std::string name = typed;
    bool ok = Authenticate(inst.users(), inst.setup(), &name, password, &record);
    if (!ok)
      state.SkipWithError("the account did not authenticate");
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_AuthenticateAccount)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A name that is no POP user name: the whole list is scanned.
void BM_AuthenticateUnknownName(benchmark::State& state) {
  Installation& inst = Shared();
  AccountRecord record;
  for (auto _ : state) {
    std::string name = "nobody-at-all";
    bool ok = Authenticate(inst.users(), inst.setup(), &name, "pw", &record);
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_AuthenticateUnknownName)->Unit(benchmark::kMicrosecond);

// The look-up alone, for the last account.
void BM_FindByPopNameLast(benchmark::State& state) {
  Installation& inst = Shared();
  const std::string typed = AccountName(kAccounts - 1);
  for (auto _ : state) {
    std::string name = typed;
    benchmark::DoNotOptimize(inst.users().FindByPopName(&name));
  }
}
BENCHMARK(BM_FindByPopNameLast)->Unit(benchmark::kMicrosecond);

// The whole credential step of one request for the last account: rights
// from Korvex.ini, arights.ini and mrights.ini, authentication over the
// 10 000-account list, the fixed folders and the current folder.
void BM_CheckCredentials(benchmark::State& state) {
  Installation& inst = Shared();
  const int index = kAccounts - 1;
  const std::string form = "id=1&Action=List&Message=&PopUserName=" + AccountName(index) +
                           "&PopPassword=" + AccountPassword(index) + "&Folder=";
  RequestContext context;
  for (auto _ : state) {
    if (!CheckCredentials(form, inst.setup(), inst.users(), &context))
      state.SkipWithError("the credentials were refused");
    benchmark::DoNotOptimize(context);
  }
}
BENCHMARK(BM_CheckCredentials)->Unit(benchmark::kMicrosecond);

// Reading the whole list, as at start-up and on IMPUSERS.SEM.
void BM_LoadUserList(benchmark::State& state) {
  Installation& inst = Shared();
  for (auto _ : state) {
    bool ok = inst.users().Load();
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_LoadUserList)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvex
