// IP screening: whether a client address may connect, decided by the IP
// screening list file and the mode ([IpScreen] AllowOrPrevent).
//
// The list holds one entry per line: four parts separated by "." (the
// fourth part is everything after the third dot, so trailing text makes an
// entry match nothing), each "*" or a text compared exactly with the
// client's dotted part. Lines beginning with "#" and empty lines are
// skipped; lines are read in pieces of at most 499 characters. The first
// matching entry decides: allowed in ALLOW mode, refused in PREVENT mode;
// when none matches it is the other way round. A list that cannot be read
// admits everyone.
//
// The file is looked at for every call, so an edit counts from the next
// connection on; its contents are read again only when its inode, size or
// time stamps have changed. Single-threaded.
#ifndef KORVEX_HTTP_IP_SCREEN_H_
#define KORVEX_HTTP_IP_SCREEN_H_

#include <string>
#include <string_view>
#include <vector>

namespace korvex {

// `allow_mode`: true for ALLOW. `address`: dotted IPv4.
bool IsAddressAllowed(std::string_view list_path, bool allow_mode, std::string_view address);

// The four session-log lines of a refused client, in order.
std::vector<std::string> RefusalLogLines(std::string_view address);

}  // namespace korvex

#endif  // KORVEX_HTTP_IP_SCREEN_H_
