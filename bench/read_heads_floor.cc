// The floor of the message list benchmark: the least a listing of a folder
// can cost when it looks into every message. Lists the directory given as
// its one argument, then opens each regular file in it, reads its first
// 4 KB and closes it, and prints the seconds this took (listing included)
// and the number of files read, as "<seconds> <files>".
//
// Plain POSIX with no part of the server, compiled by bench/list_folder.sh.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  std::string directory = argv[1];
  if (directory.back() != '/')
    directory += '/';

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    std::perror(directory.c_str());
    return 1;
  }
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_type == DT_REG)
      names.emplace_back(entry->d_name);
  }
  closedir(dir);

  char buffer[4096];
  long long bytes = 0;
  for (const std::string& name : names) {
    const int fd = open((directory + name).c_str(), O_RDONLY);
    if (fd < 0)
      continue;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0)
      bytes += got;
    close(fd);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // The byte count keeps the reads from being optimised away.
  std::printf("%.6f %zu %lld\n", took.count(), names.size(), bytes);
  return 0;
}
