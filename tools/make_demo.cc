// make_demo: writes a complete demo installation into one directory, the
// demo home:
//
//   HOME/Korvex.ini            bound to 127.0.0.1 (port 8082 unless --port),
//                              HalvendApp pointing at HOME/halvend/, default
//                              rights that show every page
//   HOME/AddrBook.dat          global and personal address book entries
//   HOME/CommResp.dat          global and personal common responses
//   HOME/mimetype.dat          the default MIME type table plus text/css
//   HOME/DEMO.txt              the address and the demo logons
//   HOME/halvend/              the mail server's application directory:
//     HALVEND.INI              version 2.7, service pack 4, RAW/, a domain
//     USERLIST.DAT             three accounts (carol's mail is stored
//                              encrypted)
//     FORWARD.DAT, ALIAS.DAT   forwarding settings and aliases
//     RAW/                     the outbound queue
//     MAIL/<ACCOUNT>/          each account's Inbox with SENT.KX, TRASH.KX,
//                              ATTACH.KX and personal folders
//     FILES/<ACCOUNT>/         each account's file directory
//
// The mail covers what the reader has to cope with: plain messages,
// multipart messages with a text part and base64 attachments (a PNG picture
// and a PDF), a quoted-printable part, folded header lines, HTML shown as
// text, messages stored encrypted by the mail server, a read confirmation
// request, and a folder of 5000 messages (--archive) for trying scale.
//
// Files the generator owns are written afresh on every run; address book
// and response entries already present are not added twice. The CgiBin
// directory is left to the caller (scripts/demo.sh copies cgibin/ there).
//
// Usage: make_demo --home DIR [--port N] [--archive N]
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "content/base64.h"
#include "content/cipher.h"
#include "core/default_files.h"
#include "platform/profile.h"
#include "rights/addr_book.h"
#include "rights/common_responses.h"
#include "store/halvend.h"
#include "store/user_list.h"
#include "store/user_list_format.h"

namespace korvex::demo {
namespace {

namespace stdfs = std::filesystem;
namespace columns = user_list_format;

// The mail domain: Address() appends it to every demo mailbox, and HALVEND.INI gives it as
// DomainName.
constexpr std::string_view kDomain = "example.com";
// Used when --port is absent. Run accepts only 1 to 65535.
constexpr int kDefaultPort = 8082;
// Used when --archive is absent. Run accepts 0, which leaves ARCHIVE.KX empty.
constexpr int kDefaultArchiveSize = 5000;
// The mail directory column of the user list holds 90 characters.
constexpr std::size_t kMailDirectoryWidth = columns::kMailDirectory.width;

// One demo account. The logon is the POP name and the owner of personal address book entries. The
// upper-cased mailbox names its MAIL and FILES directories. The encrypt flag only sets the user
// list column; CarolInbox writes the encrypted messages by itself.
struct Account {
  std::string_view logon;
  std::string_view password;
  std::string_view mailbox;
  std::string_view real_name;
  bool encrypt_stored_mail;
  std::string_view note;  // what DEMO.txt says about the account
};

// The order here is the order of the user list records and of the DEMO.txt lines.
constexpr Account kAccounts[] = {
    {"alice", "wonderland", "alice", "Alice Archer", false,
     "attachments, folders, a 5000-message Archive folder"},
    {"bob", "builder", "bob", "Bob Baker", false, "a few messages, forwarding settings"},
    {"carol", "secret", "carol", "Carol Carter", true, "mail stored encrypted by the mail server"},
};

// ---- Small helpers ------------------------------------------------------

// Turns the "\n" line ends of a text written in this file into CR LF.
std::string CrLf(std::string_view text) {
  // Each '\n' gets a '\r' in front of it, so "a\nb" becomes "a\r\nb". Text that already holds
  // "\r\n" would become "\r\r\n", so input must use bare "\n". The reserve allows one extra byte
  // per 16 characters.
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n')
      out += '\r';
    out += c;
  }
  return out;
}

bool WriteFile(const stdfs::path& path, std::string_view contents) {
  // Truncates any earlier file, so each run writes it afresh.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  out.close();
  // Checked after close(), so a failure to open, write or flush the last buffer is reported the
  // same way.
  if (!out) {
    std::fprintf(stderr, "make_demo: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

bool MakeDirectory(const stdfs::path& path) {
  std::error_code error;
  // An existing directory is not an error, so running the generator again over the same home
  // works.
  stdfs::create_directories(path, error);
  if (error) {
    std::fprintf(stderr, "make_demo: cannot create %s: %s\n", path.c_str(),
                 error.message().c_str());
    return false;
  }
  return true;
}

// A mail date such as "Mon, 06 Jan 2025 09:12:00 +0100".
std::string MailDate(int year, unsigned month, unsigned day, int hour, int minute) {
  using namespace std::chrono;
  // Indexed by weekday::c_encoding(), where 0 is Sunday.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Example: MailDate(2024, 12, 2, 15, 0) gives "Mon, 02 Dec 2024 15:00:00 +0100". The offset is
  // fixed at +0100 for every date. month must be 1 to 12 because it also indexes kMonths.
  const year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                            std::chrono::day{day}};
  const weekday week_day{sys_days{date}};
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02u %s %d %02d:%02d:00 +0100",
                kDays[week_day.c_encoding()], day, kMonths[month - 1], year, hour, minute);
  return text;
}

// The same, `hours_back` hours before 31 Dec 2024 18:00.
std::string MailDateHoursBefore(int hours_back) {
  using namespace std::chrono;
  // The base is midnight starting 31 Dec 2024, moved to 18:00 and then back. hours_back 3 gives 31
  // Dec 15:00, and 24 gives 30 Dec 18:00. floor<days> finds the calendar day, and hh_mm_ss splits
  // what is left into hours and minutes.
  const sys_days base{std::chrono::year{2024} / December / 31};
  const auto moment = base + hours{18} - hours{hours_back};
  const sys_days day = floor<days>(moment);
  const year_month_day date{day};
  const auto time_of_day = hh_mm_ss{moment - day};
  return MailDate(static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time_of_day.hours().count()),
                  static_cast<int>(time_of_day.minutes().count()));
}

// Base64 in lines of 76 characters: every line decodes to whole bytes, as
// the attachment decoder expects.
std::string Base64Lines(std::string_view bytes) {
  std::string out;
  // 57 bytes are exactly 19 groups of 3 and encode to 76 characters, so only the last line can
  // need padding.
  constexpr std::size_t kBytesPerLine = 57;
  for (std::size_t at = 0; at < bytes.size(); at += kBytesPerLine) {
    int column = 0;
    // Each 57-byte chunk is encoded on its own, with a new Encoder and column, and the line breaks
    // it inserts are stripped next.
    std::string line = Encoder().EncodeString(bytes.substr(at, kBytesPerLine), &column);
    // EncodeString breaks after 60 characters; join its pieces into one line.
    std::erase(line, '\r');
    std::erase(line, '\n');
    out += line;
    // Every line, the last one included, ends in CR LF. Empty input gives empty output.
    out += "\r\n";
  }
  return out;
}

// ---- Attachment contents -------------------------------------------------

std::uint32_t Crc32(std::string_view bytes) {
  // The CRC-32 with the reflected polynomial 0xEDB88320 that PNG chunks carry. The 256-entry table
  // is built once, on the first call, by the lambda.
  static const auto table = [] {
    std::vector<std::uint32_t> t(256);
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // The register starts as all ones and the result is inverted at the end, as that CRC requires.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes)
    crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void PutBigEndian32(std::string* out, std::uint32_t value) {
  // Most significant byte first: 200 is written as 00 00 00 C8.
  for (int shift = 24; shift >= 0; shift -= 8)
    out->push_back(static_cast<char>(value >> shift));
}

void PutPngChunk(std::string* png, std::string_view type, std::string_view data) {
  // The length counts only the data, not the type, while the CRC covers type and data but not the
  // length. That is why type and data are joined into one string before Crc32.
  PutBigEndian32(png, static_cast<std::uint32_t>(data.size()));
  std::string typed(type);
  typed += data;
  *png += typed;
  PutBigEndian32(png, Crc32(typed));
}

// A 200 x 120 picture of a harbour at dusk, as an uncompressed PNG (zlib
// "stored" blocks), so no compression library is needed.
std::string HarbourPng() {
  constexpr int kWidth = 200;
  constexpr int kHeight = 120;
  std::string raw;
  // Each of the 120 rows holds one filter byte plus 200 RGB triples: 601 × 120 = 72120 bytes.
  raw.reserve((kWidth * 3 + 1) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    raw.push_back(0);  // filter type: none
    for (int x = 0; x < kWidth; ++x) {
      int r, g, b;
      const int dx = x - 140, dy = y - 52;
      // Sky rows 0 to 69 fade from r,g,b = 40,70,160 at the top to 247,208,91 at row 69, so every
      // value stays below 256. The sun is a disc of radius 13 around (140, 52).
      if (y < 70) {  // sky: orange at the horizon to blue above
        r = 40 + y * 3;
        g = 70 + y * 2;
        b = 160 - y;
        if (dx * dx + dy * dy < 13 * 13)
          r = 255, g = 214, b = 120;  // the sun
      } else {                        // sea, with light bands for waves
        // Sea rows 70 to 119: plain water darkens from g,b = 72,120 down to 121,169, and rows cut
        // by the diagonal band formula are lighter.
        const bool wave = ((x + y * 3) / 9 + y) % 7 == 0;
        r = wave ? 120 : 24;
        g = wave ? 160 : 72 + (y - 70);
        b = wave ? 200 : 120 + (y - 70);
      }
      // a small boat
      if (y >= 62 && y < 70 && x >= 40 + (y - 62) && x < 90 - (y - 62))
        r = 90, g = 50, b = 30;
      if (x >= 63 && x < 65 && y >= 34 && y < 62)
        r = 60, g = 40, b = 30;
      if (y >= 36 && y < 60 && x >= 66 && x < 66 + (y - 36))
        r = 245, g = 245, b = 235;
      raw.push_back(static_cast<char>(r));
      raw.push_back(static_cast<char>(g));
      raw.push_back(static_cast<char>(b));
    }
  }
  std::string zlib = "\x78\x01";
  // a and s form the Adler-32 checksum of the uncompressed scanlines, with modulus 65521, which
  // zlib places after the deflate data.
  std::uint32_t a = 1, s = 0;
  for (unsigned char c : raw)
    a = (a + c) % 65521, s = (s + a) % 65521;
  // A stored block holds at most 65535 bytes, so the 72120 bytes need two blocks of 65535 and
  // 6585. Only the last block has its first byte set to 1. LEN follows low byte first, then NLEN,
  // its ones' complement.
  for (std::size_t at = 0; at < raw.size(); at += 65535) {
    const std::size_t length = std::min<std::size_t>(65535, raw.size() - at);
    zlib.push_back(at + length == raw.size() ? 1 : 0);
    zlib.push_back(static_cast<char>(length & 0xFF));
    zlib.push_back(static_cast<char>(length >> 8));
    zlib.push_back(static_cast<char>(~length & 0xFF));
    zlib.push_back(static_cast<char>((~length >> 8) & 0xFF));
    zlib.append(raw, at, length);
  }
  // The checksum goes big-endian, s in the high half.
  PutBigEndian32(&zlib, (s << 16) | a);

  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  PutBigEndian32(&header, kWidth);
  PutBigEndian32(&header, kHeight);
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  PutPngChunk(&png, "IHDR", header);
  PutPngChunk(&png, "IDAT", zlib);
  // IEND has no data, but still gets a zero length and the CRC of its type.
  PutPngChunk(&png, "IEND", "");
  return png;
}

// A one-page PDF invoice with a correct cross-reference table.
std::string InvoicePdf() {
  // The /Length below is taken from content.size(), so changing this text keeps the stream length
  // right.
  const std::string content =
      "BT /F1 22 Tf 72 760 Td (Invoice 2025-014) Tj ET\n"
      "BT /F1 12 Tf 72 730 Td (Harbour Boat Hire, Pier 4, Example Bay) Tj ET\n"
      "BT /F1 12 Tf 72 690 Td (Billed to: Alice Archer) Tj ET\n"
      "BT /F1 12 Tf 72 650 Td (Boat hire, one day ............ 120.00) Tj ET\n"
      "BT /F1 12 Tf 72 630 Td (Life jackets, two ...............  10.00) Tj ET\n"
      "BT /F1 14 Tf 72 590 Td (Total: 130.00) Tj ET\n"
      "BT /F1 10 Tf 72 540 Td (A demo document made by the Korvex demo generator.) Tj ET\n";
  // Object numbers come from the position in this vector (catalog 1, pages 2, page 3, contents 4,
  // font 5), and the "N 0 R" references depend on that order.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The byte offset where "N 0 obj" begins, which is what the cross-reference table must give.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // The subsection runs from object 0 and counts 6 entries. Entry 0 is the head of the free list.
  // Each entry is exactly 20 bytes, as the "%010zu 00000 n \n" format below also produces.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  // Size is the object count plus entry 0. startxref gives the offset of the "xref" keyword
  // recorded above.
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\n";
  pdf += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// ---- Messages -------------------------------------------------------------

// One message: header lines, an empty line, the body. Header values and
// bodies are written here with "\n" and stored with CR LF.
class Message {
 public:
  // Appends "name: value\n" and returns *this for chaining. A value that holds "\n\t" becomes a
  // folded header line once WithBody converts the line ends.
  Message& Header(std::string_view name, std::string_view value) {
    text_ += name;
    text_ += ": ";
    text_ += value;
    text_ += '\n';
    return *this;
  }
  std::string WithBody(std::string_view body) const {
    // The empty line separates headers from body. The whole text goes through CrLf, so the body
    // must use bare "\n". Base64 produced by Base64Lines, which already ends in CR LF, is appended
    // by callers outside WithBody.
    return CrLf(text_ + "\n" + std::string(body));
  }

 private:
  std::string text_;
};

std::string Address(std::string_view name, std::string_view mailbox) {
  return std::string(name) + " <" + std::string(mailbox) + "@" + std::string(kDomain) + ">";
}

// The form in which the mail server stores a message for an account with
// encrypted stored mail: a marker line, then the whole message enciphered
// and in base64.
std::string EncryptedStored(std::string_view message) {
  // The message passed in has already been through CrLf. The encoded text follows the marker as
  // one line ended by CR LF.
  std::string stored = "Encrypted By Halvend\r\n";
  stored += EncodeCredential(message, kBuiltInCipherKey);
  stored += "\r\n";
  return stored;
}

// Writes the messages of one folder as KX000000.MSG, KX000001.MSG, ...
class Folder {
 public:
  explicit Folder(stdfs::path directory) : directory_(std::move(directory)) {}
  // Names run KX000000.MSG, KX000001.MSG, ... per Folder object. A second Folder on the same
  // directory would start at 0 again and overwrite. Only the numbers written in this run are
  // replaced, and nothing is deleted.
  bool Add(std::string_view contents) {
    char name[32];
    std::snprintf(name, sizeof name, "KX%06d.MSG", next_++);
    return WriteFile(directory_ / name, contents);
  }

 private:
  stdfs::path directory_;
  int next_ = 0;
};

// Each Add is combined with &=, so every message is still attempted after a failure, and the
// result is false if any write failed.
bool WriteAliceInbox(const stdfs::path& directory) {
  Folder inbox(directory);
  bool ok = true;
  const std::string alice = Address("Alice Archer", "alice");

  ok &= inbox.Add(
      Message()
          .Header("Return-Path", "<carol@example.com>")
          .Header("From", Address("Carol Carter", "carol"))
          .Header("To", alice)
          .Header("Subject", "Welcome to Korvex")
          .Header("Date", MailDate(2025, 1, 6, 9, 12))
          .Header("Message-ID", "<welcome.1@example.com>")
          .Header("MIME-Version", "1.0")
          .Header("Content-Type", "text/plain; charset=us-ascii")
          .WithBody("Hello Alice,\n"
                    "\n"
                    "welcome to the Korvex demo. A few things to try:\n"
                    "\n"
                    "  - Open \"Photos from the harbour, and the invoice\": it has a picture\n"
                    "    and a PDF to download.\n"
                    "  - \"Please confirm you received the contract\" asks for a read\n"
                    "    confirmation; the link sits below the text.\n"
                    "  - Tick a few messages and move them to the Projects folder, or\n"
                    "    delete them: they go to the Trash folder.\n"
                    "  - Open the Archive folder: 5000 messages.\n"
                    "  - Write a message and pick the recipients from the address book.\n"
                    "  - Log on as carol to see messages the mail server stores encrypted.\n"
                    "\n"
                    "Nothing leaves this machine: sent messages are queued as files in\n"
                    "the mail server's RAW directory.\n"
                    "\n"
                    "Carol\n"));

  const std::string boundary = "----=_Part_harbour_0042";
  // The text parts pass through CrLf by way of WithBody and CrLf. The two Base64Lines results are
  // inserted between them unchanged, and the message closes with "--boundary--".
  ok &= inbox.Add(Message()
                      .Header("From", Address("Bob Baker", "bob"))
                      .Header("To", alice)
                      .Header("CC", "carol@example.com")
                      .Header("Subject", "Photos from the harbour, and the invoice")
                      .Header("Date", MailDate(2025, 1, 8, 17, 45))
                      .Header("MIME-Version", "1.0")
                      .Header("Content-Type", "multipart/mixed; boundary=\"" + boundary + "\"")
                      .WithBody("This is a multi-part message in MIME format.\n"
                                "\n"
                                "--" +
                                boundary +
                                "\n"
                                "Content-Type: text/plain; charset=us-ascii\n"
                                "Content-Transfer-Encoding: 7bit\n"
                                "\n"
                                "Hi Alice,\n"
                                "\n"
                                "here is the picture from Saturday, and the invoice for the boat.\n"
                                "Could you pass the invoice on to Carol?\n"
                                "\n"
                                "Bob\n"
                                "\n"
                                "--" +
                                boundary +
                                "\n"
                                "Content-Type: image/png; name=\"harbour.png\"\n"
                                "Content-Transfer-Encoding: base64\n"
                                "Content-Disposition: attachment;\n"
                                "\tfilename=\"harbour.png\"\n"
                                "\n") +
                  Base64Lines(HarbourPng()) +
                  CrLf("\n"
                       "--" +
                       boundary +
                       "\n"
                       "Content-Type: application/pdf; name=\"invoice-2025-014.pdf\"\n"
                       "Content-Transfer-Encoding: base64\n"
                       "Content-Disposition: attachment; filename=\"invoice-2025-014.pdf\"\n"
                       "\n") +
                  Base64Lines(InvoicePdf()) + CrLf("\n--" + boundary + "--\n"));

  // The To, Subject and Content-Type values contain "\n\t", so each is stored as folded
  // continuation lines.
  ok &= inbox.Add(
      Message()
          .Header("From", "Dana Diaz <dana.diaz@partners.example.org>")
          .Header("To", "alice@example.com,\n\tbob@example.com,\n\tcarol@example.com")
          .Header("Subject", "Planning the spring release:\n\tagenda, rooms\n\tand catering")
          .Header("Date", MailDate(2025, 1, 9, 10, 3))
          .Header("Reply-To", "dana.diaz@partners.example.org")
          .Header("CC", "erin@example.net")
          .Header("MIME-Version", "1.0")
          .Header("Content-Type", "text/plain;\n\tcharset=us-ascii")
          .WithBody("Hello everyone,\n"
                    "\n"
                    "this message has folded header lines: the subject and the To line\n"
                    "each run over three lines in the stored message (see Source).\n"
                    "Replies go to my partner address through Reply-To, and Reply all\n"
                    "copies Erin, who is on Cc.\n"
                    "\n"
                    "Agenda for Thursday:\n"
                    "  1. Release scope\n"
                    "  2. Rooms for the launch\n"
                    "  3. Catering\n"
                    "\n"
                    "Dana\n"));

  const std::string minutes = "----=_Minutes_77";
  // The second part is quoted-printable. "=XX" escapes stand for bytes, and the "=" at a line end
  // is a soft break that joins two lines. The first part has no preamble before its boundary.
  ok &=
      inbox.Add(Message()
                    .Header("From", Address("Erin Evans", "erin"))
                    .Header("To", alice)
                    .Header("Subject", "Minutes of the board meeting")
                    .Header("Date", MailDate(2025, 1, 10, 8, 30))
                    .Header("MIME-Version", "1.0")
                    .Header("Content-Type", "multipart/mixed; boundary=\"" + minutes + "\"")
                    .WithBody("--" + minutes +
                              "\n"
                              "Content-Type: text/plain; charset=us-ascii\n"
                              "Content-Transfer-Encoding: 7bit\n"
                              "\n"
                              "Alice, the minutes are attached as quoted-printable text.\n"
                              "\n"
                              "Erin\n"
                              "--" +
                              minutes +
                              "\n"
                              "Content-Type: text/plain; charset=utf-8; name=\"minutes.txt\"\n"
                              "Content-Transfer-Encoding: quoted-printable\n"
                              "\n"
                              "Minutes =E2=80=93 board meeting, 9 January\n"
                              "Present: Alice, Bob, Carol, Dana, Erin.\n"
                              "1. The budget for the spring release was approved; the caf=C3=A9 =\n"
                              "will cater the launch.\n"
                              "2. Next meeting: 6 February.\n"
                              "--" +
                              minutes + "--\n"));

  // The read confirmation request is carried by the X-Confirm-Reading-To header. This message has
  // no MIME-Version header.
  ok &= inbox.Add(Message()
                      .Header("From", Address("Erin Evans", "erin"))
                      .Header("To", alice)
                      .Header("Subject", "Please confirm you received the contract")
                      .Header("Date", MailDate(2025, 1, 13, 14, 20))
                      .Header("X-Confirm-Reading-To", "erin@example.net")
                      .Header("Content-Type", "text/plain; charset=us-ascii")
                      .WithBody("Dear Alice,\n"
                                "\n"
                                "the signed contract went out by post today. This message asks\n"
                                "for a read confirmation: the link below the text sends it.\n"
                                "\n"
                                "Kind regards,\n"
                                "Erin Evans\n"));

  // The HTML body is stored exactly as written, script element included.
  ok &= inbox.Add(Message()
                      .Header("From", "newsletter@shop.example.net")
                      .Header("To", alice)
                      .Header("Subject", "Your weekly offers")
                      .Header("Date", MailDate(2025, 1, 14, 6, 0))
                      .Header("MIME-Version", "1.0")
                      .Header("Content-Type", "text/html; charset=us-ascii")
                      .WithBody("<html><body>\n"
                                "<h1>Weekly offers</h1>\n"
                                "<p>Korvex shows mail as text, so this <b>HTML</b> appears\n"
                                "with its tags, and nothing in it runs.</p>\n"
                                "<script>alert('never runs')</script>\n"
                                "</body></html>\n"));

  // A message without MIME-Version or Content-Type headers.
  ok &= inbox.Add(Message()
                      .Header("From", Address("Bob Baker", "bob"))
                      .Header("To", alice)
                      .Header("Subject", "Lunch on Friday?")
                      .Header("Date", MailDate(2025, 1, 15, 11, 58))
                      .WithBody("Alice,\n\nlunch on Friday at the harbour cafe? 12:30?\n\nBob\n"));
  return ok;
}

// The SENT.KX, PROJECTS.KX and TRASH.KX directories must already exist, since WriteFile creates no
// directories. Run makes them first.
bool WriteAliceFolders(const stdfs::path& mail) {
  bool ok = true;
  const std::string alice = Address("Alice Archer", "alice");

  Folder sent(mail / "SENT.KX");
  ok &= sent.Add(Message()
                     .Header("From", "alice@example.com")
                     .Header("To", "bob@example.com")
                     .Header("Subject", "RE: Lunch on Friday?")
                     .Header("Date", MailDate(2025, 1, 15, 12, 10))
                     .WithBody("Yes, 12:30 suits me.\n\nAlice\n\n> lunch on Friday at the harbour "
                               "cafe? 12:30?\n"));
  ok &= sent.Add(Message()
                     .Header("From", "alice@example.com")
                     .Header("To", "dana.diaz@partners.example.org")
                     .Header("CC", "bob@example.com")
                     .Header("Subject", "Rooms for the launch")
                     .Header("Date", MailDate(2025, 1, 16, 9, 5))
                     .WithBody("Dana,\n\nthe big room on the first floor is free on the 20th.\n\n"
                               "Alice\n"));

  Folder projects(mail / "PROJECTS.KX");
  const char* const kProjectSubjects[] = {"Spring release: scope", "Spring release: timeline",
                                          "Website copy, first draft"};
  // The three project messages are dated 2, 7 and 12 December 2024.
  int day = 2;
  for (const char* subject : kProjectSubjects) {
    ok &= projects.Add(Message()
                           .Header("From", "Dana Diaz <dana.diaz@partners.example.org>")
                           .Header("To", alice)
                           .Header("Subject", subject)
                           .Header("Date", MailDate(2024, 12, day, 15, 0))
                           .WithBody(std::string("Notes on \"") + subject +
                                     "\" for the project folder.\n\nDana\n"));
    day += 5;
  }

  Folder trash(mail / "TRASH.KX");
  ok &= trash.Add(Message()
                      .Header("From", "offers@shop.example.net")
                      .Header("To", alice)
                      .Header("Subject", "Last week's offers")
                      .Header("Date", MailDate(2025, 1, 7, 6, 0))
                      .WithBody("Deleted messages land in the Trash folder.\n"));
  return ok;
}

// A folder of `count` small messages, every 25th with an attachment.
bool WriteArchive(const stdfs::path& directory, int count) {
  // The 10 topics and the 6 senders below cycle on i independently, so the same topic and sender
  // pair returns every 30 messages.
  static constexpr const char* kTopics[] = {
      "Weekly report",        "Invoice",
      "Meeting notes",        "Travel booking",
      "Support ticket",       "Order confirmation",
      "Team update",          "Question about the budget",
      "Conference programme", "Shipping notice",
  };
  static constexpr const char* kSenders[] = {
      "Bob Baker <bob@example.com>",    "Carol Carter <carol@example.com>",
      "Dana Diaz <dana@example.com>",   "Erin Evans <erin@example.net>",
      "Frank Ford <frank@example.org>", "Grace Green <grace@example.org>",
  };
  Folder archive(directory);
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    // i = 0 gets the highest number n = count and the date furthest back (3·count hours before the
    // base). The last file gets n = 1, three hours before it. So the oldest message has the lowest
    // file number.
    const int n = count - i;  // oldest first: file order is list order
    const std::string subject =
        std::string(kTopics[i % std::size(kTopics)]) + " #" + std::to_string(n);
    Message message;
    message.Header("From", kSenders[i % std::size(kSenders)])
        .Header("To", "Alice Archer <alice@example.com>")
        .Header("Subject", subject)
        .Header("Date", MailDateHoursBefore(n * 3));
    const std::string text = "Archived message number " + std::to_string(n) +
                             ".\n\nThis folder holds " + std::to_string(count) +
                             " messages for trying how the message list copes with a large "
                             "folder.\n";
    // True for i = 24, 49, 74, ..., which gives 200 attachments with the default 5000. The
    // attachment's number is n, so for i = 24 it is count − 24.
    if (i % 25 == 24) {
      const std::string boundary = "archive-" + std::to_string(n);
      message.Header("MIME-Version", "1.0")
          .Header("Content-Type", "multipart/mixed; boundary=\"" + boundary + "\"");
      // The first part has no header lines (an empty line right after the boundary). The CSV
      // attachment is base64 from Base64Lines, and the closing boundary goes through CrLf on its
      // own.
      ok &= archive.Add(
          message.WithBody("--" + boundary + "\n\n" + text + "--" + boundary +
                           "\nContent-Type: text/csv; name=\"figures-" + std::to_string(n) +
                           ".csv\"\nContent-Transfer-Encoding: base64\n\n") +
          Base64Lines("month,amount\nJanuary,120\nFebruary,95\n") + CrLf("--" + boundary + "--\n"));
    } else {
      ok &= archive.Add(message.WithBody(text));
    }
    // Unlike the other writers, this loop stops at the first failed write.
    if (!ok)
      return false;
  }
  return true;
}

bool WriteBobInbox(const stdfs::path& directory) {
  Folder inbox(directory);
  bool ok = true;
  const std::string bob = Address("Bob Baker", "bob");
  ok &= inbox.Add(Message()
                      .Header("From", Address("Alice Archer", "alice"))
                      .Header("To", bob)
                      .Header("Subject", "RE: Lunch on Friday?")
                      .Header("Date", MailDate(2025, 1, 15, 12, 10))
                      .WithBody("Yes, 12:30 suits me.\n\nAlice\n"));
  ok &= inbox.Add(Message()
                      .Header("From", Address("Carol Carter", "carol"))
                      .Header("To", bob)
                      .Header("Subject", "Expenses for January")
                      .Header("Date", MailDate(2025, 1, 17, 16, 40))
                      .WithBody("Bob,\n\nplease send me your January expenses by Friday.\n\n"
                                "Carol\n"));
  ok &= inbox.Add(Message()
                      .Header("From", Address("Erin Evans", "erin"))
                      .Header("To", bob)
                      .Header("Subject", "Forwarding while you are away")
                      .Header("Date", MailDate(2025, 1, 18, 9, 0))
                      .WithBody("Bob,\n\nyour account settings hold a forwarding address;\n"
                                "switch it on there before your holiday.\n\nErin\n"));
  return ok;
}

// The first message is stored plain and the other two in the encrypted stored form, so one folder
// holds both kinds.
bool WriteCarolInbox(const stdfs::path& directory) {
  Folder inbox(directory);
  bool ok = true;
  const std::string carol = Address("Carol Carter", "carol");
  // Delivered before Carol switched on encrypted storage.
  ok &= inbox.Add(Message()
                      .Header("From", Address("Bob Baker", "bob"))
                      .Header("To", carol)
                      .Header("Subject", "Receipts")
                      .Header("Date", MailDate(2025, 1, 3, 10, 0))
                      .WithBody("Carol,\n\nthe receipts are in the blue folder.\n\nBob\n"));
  ok &= inbox.Add(EncryptedStored(
      Message()
          .Header("From", Address("Alice Archer", "alice"))
          .Header("To", carol)
          .Header("Subject", "Salary review (stored encrypted)")
          .Header("Date", MailDate(2025, 1, 20, 8, 15))
          .Header("Content-Type", "text/plain; charset=us-ascii")
          .WithBody("Carol,\n\nthis message is stored encrypted by the mail server: its file\n"
                    "starts with \"Encrypted By Halvend\" and the rest is scrambled. Korvex\n"
                    "shows it deciphered here; View Source shows the stored form.\n\n"
                    "Alice\n")));
  ok &= inbox.Add(
      EncryptedStored(Message()
                          .Header("From", Address("Bob Baker", "bob"))
                          .Header("To", carol)
                          .Header("Subject", "Bank details")
                          .Header("Date", MailDate(2025, 1, 21, 13, 30))
                          .Header("X-Confirm-Reading-To", "bob@example.com")
                          .WithBody("Carol,\n\nmy new bank details are in the HR system.\n"
                                    "Please confirm that you read this.\n\nBob\n")));
  return ok;
}

// ---- Installation files --------------------------------------------------

struct Layout {
  // The canonical absolute path of the demo home.
  stdfs::path home;
  stdfs::path halvend;  // the mail server's application directory
  // How the user list names the accounts' directories: the native path of
  // HOME/halvend/, or "H:\" through the [Drives] table when the native path
  // would not fit the 90-character mail directory column.
  std::string store_prefix;
  // Set by Run when the native form would be too long. It switches StoredDirectory to backslashes
  // and makes WriteKorvexIni add the [Drives] entry.
  bool through_drive = false;
};

// The native form gives prefix + "MAIL/ALICE/". The drive form gives "H:\MAIL\ALICE\". Both end in
// a separator.
std::string StoredDirectory(const Layout& layout, std::string_view kind, std::string_view name) {
  if (layout.through_drive) {
    return layout.store_prefix + std::string(kind) + "\\" + std::string(name) + "\\";
  }
  return layout.store_prefix + std::string(kind) + "/" + std::string(name) + "/";
}

bool WriteHalvendIni(const Layout& layout) {
  // RawFiles is an absolute path ending in "/". ForwardDB and Alias name the FORWARD.DAT and
  // ALIAS.DAT that WriteUserList and WriteAliases write.
  const std::string text =
      "[Directories]\n"
      "RawFiles=" +
      (layout.halvend / "RAW").string() +
      "/\n"
      "\n"
      "[Files]\n"
      "ForwardDB=FORWARD.DAT\n"
      "Alias=ALIAS.DAT\n"
      "\n"
      "[Domain]\n"
      "DomainName=" +
      std::string(kDomain) +
      "\n"
      "\n"
      "[Special]\n"
      "KeepArchiveCopy=No\n"
      "\n"
      "[Version]\n"
      "Version=2.7\n"
      "ServicePack=4\n";
  return WriteFile(layout.halvend / "HALVEND.INI", CrLf(text));
}

bool WriteAliases(const Layout& layout) {
  return WriteFile(layout.halvend / "ALIAS.DAT",
                   CrLf("# Aliases: a name on the left delivers to the mailbox on the right.\n"
                        "postmaster = alice\n"
                        "sales = bob\n"
                        "accounts = carol\n"));
}

bool WriteUserList(const Layout& layout) {
  // This loads the HALVEND.INI just written, so WriteHalvendIni must run first. The UserList below
  // is built from this object.
  Halvend halvend;
  if (!halvend.Load(layout.halvend.string() + "/")) {
    std::fprintf(stderr, "make_demo: the new HALVEND.INI does not load\n");
    return false;
  }
  // The forwarding file is rewritten key by key; start from an empty one.
  if (!WriteFile(layout.halvend / "FORWARD.DAT", ""))
    return false;

  // Each account first gets an all-spaces record of the fixed record length. The setters then fill
  // its columns, addressed by the index of the record just added.
  UserList list(halvend);
  for (const Account& account : kAccounts) {
    list.AddLine(std::string(columns::kRecordLength, ' '));
    const int i = static_cast<int>(list.size()) - 1;
    std::string upper(account.mailbox);
    for (char& c : upper)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    list.SetMailbox(i, account.mailbox);
    list.SetRealName(i, account.real_name);
    list.SetMailDirectory(i, StoredDirectory(layout, "MAIL", upper));
    list.SetFileDirectory(i, StoredDirectory(layout, "FILES", upper));
    list.SetPopName(i, account.logon);
    // A password that cannot be set ends the function before Save, so no user list is written.
    if (!list.SetPassword(i, account.password, kBuiltInCipherKey))
      return false;
    list.SetFlag(i, columns::kChangesByEmail, false);
    list.SetFlag(i, columns::kRetainLocalCopy, true);
    list.SetFlag(i, columns::kHiddenFromEveryone, false);
    list.SetFlag(i, columns::kEncryptStoredMail, account.encrypt_stored_mail);
    list.SetFlag(i, columns::kObserveQuota, false);
    list.SetFlag(i, columns::kMultiPop, false);
    list.SetFlag(i, columns::kIntranetOnly, false);
    list.SetMaxMessages(i, columns::kUnlimitedMessages);
    list.SetMaxDiskKb(i, columns::kUnlimitedDiskKb);
    // Only bob gets forwarding settings, through SetForwarding. The other accounts just have the
    // forwarding flag cleared.
    if (account.logon == "bob") {
      // Set up but switched off, so the settings page has something to show.
      ForwardingSettings forwarding;
      forwarding.active = false;
      forwarding.address = "bob.baker@home.example.net";
      forwarding.port = "25";
      if (!list.SetForwarding(i, forwarding))
        return false;
    } else {
      list.SetFlag(i, columns::kForwardingActive, false);
    }
  }
  // Every record is written in one Save, to the file that halvend.user_list_file() names.
  if (!list.Save()) {
    std::fprintf(stderr, "make_demo: cannot write %s\n", halvend.user_list_file().c_str());
    return false;
  }
  return true;
}

bool WriteKorvexIni(const Layout& layout, int port) {
  std::string text =
      "[Directories]\n"
      "HalvendApp=" +
      layout.halvend.string() +
      "/\n"
      "CgiBin=" +
      (layout.home / "CgiBin").string() +
      "/\n"
      "\n"
      "[IP]\n"
      "BindToIp=Yes\n"
      "IP=127.0.0.1\n"
      "\n"
      "[Ports]\n"
      "WWW=" +
      std::to_string(port) +
      "\n"
      "\n"
      "[Logs]\n"
      "DetailedLogs=Yes\n"
      "\n"
      "[DefaultRights]\n"
      "AllowAccess=Yes\n"
      "KeepLocalCopy=Yes\n"
      "CreateFolders=Yes\n"
      "EditFromField=No\n"
      "EditGlobalAddresses=Yes\n"
      "EditGlobalResponses=Yes\n"
      "EditPersonalAddresses=Yes\n"
      "EditPersonalResponses=Yes\n"
      "AllowChanges=Yes\n"
      "RealName=Yes\n"
      "PopName=No\n"
      "PopPassword=Yes\n"
      "Directories=No\n"
      "Forwarding=Yes\n"
      "AdvForwarding=No\n"
      "EveryoneList=Yes\n"
      "Encryption=Yes\n"
      "Email=No\n"
      "Intranet=No\n"
      "Quotas=Yes\n"
      "MultiPOP=Yes\n";
  if (layout.through_drive) {
    // Maps the drive letter in the "H:\" prefix of the user list to the native Halvend directory.
    text += "\n[Drives]\nH=" + layout.halvend.string() + "\n";
  }
  return WriteFile(layout.home / "Korvex.ini", CrLf(text));
}

bool WriteDatabases(const Layout& layout) {
  // Both databases are opened on files in the home directory with the built-in cipher key. On a
  // repeat run, Contains keeps the entries already present from being added twice.
  AddrBook book((layout.home / "AddrBook.dat").string(), std::string(kBuiltInCipherKey));
  CommonResponses responses((layout.home / "CommResp.dat").string(),
                            std::string(kBuiltInCipherKey));
  struct Entry {
    std::string_view owner, password, contact, address, notes;
  };
  // Global entries use owner and password "Global". Personal entries use the account's logon and
  // password from kAccounts.
  const Entry kAddresses[] = {
      {"Global", "Global", "Alice Archer", "alice@example.com", "Projects"},
      {"Global", "Global", "Bob Baker", "bob@example.com", "Sales"},
      {"Global", "Global", "Carol Carter", "carol@example.com", "Accounts and payroll"},
      {"Global", "Global", "Erin Evans", "erin@example.net", "Legal"},
      {"alice", "wonderland", "Dana Diaz", "dana.diaz@partners.example.org", "Launch partner"},
      {"alice", "wonderland", "Harbour Boat Hire", "bookings@boats.example.org", ""},
      {"bob", "builder", "Bob at home", "bob.baker@home.example.net", "Private"},
  };
  bool ok = true;
  for (const Entry& e : kAddresses) {
    const auto line = book.MakeEntry(e.owner, e.password, e.contact, e.address, e.notes);
    // An entry that MakeEntry cannot build is skipped without counting as a failure.
    if (line && !book.Contains(*line)) {
      ok &= book.Add(e.owner, e.password, e.contact, e.address, e.notes);
    }
  }
  struct Response {
    std::string_view owner, password, tag, text;
  };
  // Line ends in the response texts are written as %0D%0A.
  const Response kResponses[] = {
      {"Global", "Global", "Thanks",
       "Thank you for your message.%0D%0AWe will get back to you within two working days.%0D%0A"},
      {"Global", "Global", "Out of office",
       "I am out of the office until Monday and will answer then.%0D%0A"},
      {"alice", "wonderland", "Signature",
       "%0D%0A-- %0D%0AAlice Archer%0D%0AProjects  Example Company%0D%0A"},
  };
  for (const Response& r : kResponses) {
    const auto line = responses.MakeEntry(r.owner, r.password, r.tag, r.text);
    if (line && !responses.Contains(*line)) {
      ok &= responses.Add(r.owner, r.password, r.tag, r.text);
    }
  }
  if (!ok)
    std::fprintf(stderr, "make_demo: cannot write the address book or responses\n");
  return ok;
}

// The MIME type table that Korvex would create, plus a type for the style
// sheet, which the default table does not name.
bool WriteMimeTypes(const Layout& layout) {
  // An existing table is kept as it is. A new one is written from DefaultMimeTypesText(). Only a
  // missing css key is then added, so a repeat run changes nothing.
  const std::string path = (layout.home / "mimetype.dat").string();
  if (!stdfs::exists(path) && !WriteFile(path, DefaultMimeTypesText()))
    return false;
  if (profile::GetString(path, "MimeTypes", "css", "", 254).empty()) {
    return profile::WriteString(path, "MimeTypes", "css", "text/css");
  }
  return true;
}

bool WriteDemoNote(const Layout& layout, int port) {
  // Each account line pads logon to 6 and password to 11 characters. For alice that gives "  alice
  // password wonderland  attachments, ...". Longer lines are cut at the 160-byte buffer.
  std::string text = "Korvex demo: http://127.0.0.1:" + std::to_string(port) + "/\n\nLogons:\n";
  for (const Account& account : kAccounts) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-6s password %-11s %s\n",
                  std::string(account.logon).c_str(), std::string(account.password).c_str(),
                  std::string(account.note).c_str());
    text += line;
  }
  return WriteFile(layout.home / "DEMO.txt", text);
}

int Run(int argc, char** argv) {
  std::string home;
  int port = kDefaultPort;
  int archive_size = kDefaultArchiveSize;
  // An unknown argument, or an option without a value, clears home and stops parsing, which leads
  // to the usage message and exit code 2.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--home" && i + 1 < argc) {
      home = argv[++i];
    } else if (arg == "--port" && i + 1 < argc) {
      // atoi gives 0 for text that is not a number, so such a port is rejected below. A
      // non-numeric --archive gives 0 and is accepted.
      port = std::atoi(argv[++i]);
    } else if (arg == "--archive" && i + 1 < argc) {
      archive_size = std::atoi(argv[++i]);
    } else {
      home.clear();
      break;
    }
  }
  if (home.empty() || port <= 0 || port > 65535 || archive_size < 0) {
    std::fprintf(stderr, "usage: make_demo --home DIR [--port N] [--archive N]\n");
    return 2;
  }

  Layout layout;
  std::error_code error;
  // The home is created before canonical(), which needs the path to exist.
  if (!MakeDirectory(home))
    return 1;
  layout.home = stdfs::canonical(home, error);
  if (error) {
    std::fprintf(stderr, "make_demo: %s: %s\n", home.c_str(), error.message().c_str());
    return 1;
  }
  layout.halvend = layout.home / "halvend";
  layout.store_prefix = layout.halvend.string() + "/";
  // FILES/CAROL/ is the longest stored directory of the three accounts. The stored path is the
  // home path plus 21 characters, so a home path longer than 69 characters exceeds the
  // 90-character column and switches every account to the "H:\" form.
  if (StoredDirectory(layout, "FILES", "CAROL").size() > kMailDirectoryWidth) {
    layout.through_drive = true;
    layout.store_prefix = "H:\\";
  }

  const stdfs::path mail = layout.halvend / "MAIL";
  // From here on each step runs only while ok is still true, so the first failure skips the rest
  // and Run returns 1.
  bool ok = MakeDirectory(layout.halvend / "RAW");
  for (const Account& account : kAccounts) {
    std::string upper(account.mailbox);
    for (char& c : upper)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The empty name creates the account directory itself, which holds the Inbox.
    for (const char* folder : {"", "SENT.KX", "TRASH.KX", "ATTACH.KX"}) {
      ok = ok && MakeDirectory(mail / upper / folder);
    }
    ok = ok && MakeDirectory(layout.halvend / "FILES" / upper);
  }
  ok = ok && MakeDirectory(mail / "ALICE" / "PROJECTS.KX") &&
       MakeDirectory(mail / "ALICE" / "ARCHIVE.KX");
  // HALVEND.INI comes before WriteUserList, which loads it. All directories exist before any
  // message is written.
  ok = ok && WriteHalvendIni(layout) && WriteAliases(layout) && WriteUserList(layout) &&
       WriteKorvexIni(layout, port) && WriteMimeTypes(layout) && WriteDatabases(layout);
  ok = ok && WriteAliceInbox(mail / "ALICE") && WriteAliceFolders(mail / "ALICE") &&
       WriteArchive(mail / "ALICE" / "ARCHIVE.KX", archive_size) && WriteBobInbox(mail / "BOB") &&
       WriteCarolInbox(mail / "CAROL");
  ok = ok && WriteDemoNote(layout, port);
  if (!ok)
    return 1;
  // Exit code 0 only when every step succeeded. Failures return 1 and bad arguments return 2.
  std::printf("Demo installation written to %s\n", layout.home.c_str());
  return 0;
}

}  // namespace
}  // namespace korvex::demo

int main(int argc, char** argv) {
  return korvex::demo::Run(argc, argv);
}
