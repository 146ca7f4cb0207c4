/*
 * Builds the starting contents of four settings files as strings: an address book, a common
 * response list, an IP screening list and a MIME type table. Every text uses CR LF line ends. The
 * first three are fixed lines joined by JoinLines, mostly "#" comment lines that describe each
 * file's entry format with examples, while the MIME table is generated from a row table of
 * extensions and content types. Nothing is written to disk here; each function returns a fresh
 * string and no state is shared between them.
 */
#include "core/default_files.h"

#include <initializer_list>
#include <string_view>

namespace korvex {

namespace {

// Appends CR LF after every line, the last one included, so a trailing "" entry yields an empty
// final line: {"a", ""} gives "a\r\n\r\n".
std::string JoinLines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text.append(line);
    text.append("\r\n");
  }
  return text;
}

}  // namespace

// Only comment lines and a closing empty line, so a fresh address book holds no entries; the
// commented examples show the five comma-separated fields, with "Global" in the first two for
// entries shared by all users.
std::string DefaultAddressBookText() {
  return JoinLines({
      "# Address Book Settings",
      "#",
      "# Note: Lines beginning with # are comments",
      "#",
      "# This file lists address information for shared contacts amongst",
      "# all the Korvex users and address information on a per-account basis",
      "# Each entry in this file must take the following form and must not",
      "# exceed a single line of text.",
      "#",
      "# Address Book Name, Password, Real Name, email address, Optional Information",
      "#",
      "# This file contains global and personal entries.  Global entries",
      "# use the word \"Global\" for the Address Book Name and Password",
      "# fields while personal entries use an account's name and password",
      "# in those fields.",
      "#",
      "# Examples:",
      "#",
      "# Global, Global, Help Desk, helpdesk@example.com, Questions about your account",
      "# jdoe, Password, Sam Example, sam@example.org, A friend from the book club",
      "",
  });
}

// No live entries either; the examples show the four comma-separated fields and the %0D and %0A
// macros that keep a multi-line response on one line of the file, since each entry must fit on a
// single line.
std::string DefaultCommonResponseText() {
  return JoinLines({
      "# Common Response Database",
      "#",
      "# Note: Lines beginning with # are comments",
      "#",
      "# This file lists all the common responses that are shared globally amongst",
      "# all the Korvex users and common responses on a per-account basis.  Each",
      "# entry in this file must take the following form and must not exceed a",
      "# single line of text in this file.  Manually adding entries into this file",
      "# is possible but use the macro %0D in place of a carriage return and the",
      "# macro %0A in place of linefeeds.",
      "#",
      "# Response Library Name, Password, Tag, Response",
      "#",
      "# This file contains both global and personal entries.  Global entries",
      "# use the word \"Global\" for the Response Library Name and Password",
      "# fields while personal entries use an account's name and password",
      "# in those fields.",
      "#",
      "# Examples:",
      "#",
      "# Global, Global, Can't do that, Thank you for asking that question.%0D%0AI'm sorry to "
      "report that there's no way to do that in the current version of the software%0D%0A",
      "# jdoe, Password, Signature, Best regards,%0D%0AJane Doe%0D%0AExample Company%0D%0A",
      "",
  });
}

// Unlike the other two texts, this one ends with a live entry after the comments and an empty
// line: the wildcard "*.*.*.*", which the file's own comments describe as matching every address,
// so whether it allows or prevents all connections depends on the PreventOrAllow switch.
std::string DefaultIpScreenText() {
  return JoinLines({
      "# IP Screening File",
      "#",
      "# Note: Lines beginning with # are comments",
      "# This file lists IP numbers only.  The 'PreventOrAllow' switch in the",
      "# INI file determines if the following IP list is inclusive or exclusive.",
      "# The '*' wildcard character can be used to define a range of IP numbers.",
      "#",
      "# Examples:",
      "#",
      "# (PreventOrAllow set to ALLOW)",
      "# *.*.*.*        ; allows all IP's to connect",
      "# 192.0.2.*      ; allow only IP's from 192.0.2.0 to 192.0.2.255 to connect",
      "# 192.0.2.10     ; allow this specific IP to connect",
      "#",
      "# (PreventOrAllow set to PREVENT)",
      "# *.*.*.*        ; prevent all connections",
      "# 192.0.2.*      ; prevent any 192.0.2 IP from connecting",
      "# 192.0.2.10     ; prevent this specific IP from connecting",
      "",
      "*.*.*.*",
  });
}

// Produces a "[MimeTypes]" section with one "extension=type" line for each extension, so a type
// listed under several extensions appears once per extension.
std::string DefaultMimeTypesText() {
  // One content type together with every extension that maps to it.
  struct Row {
    std::initializer_list<std::string_view> extensions;
    std::string_view type;
  };
  // The order of rows and of extensions within a row is the file's order.
  static const Row kRows[] = {
      {{"gif"}, "image/gif"},
      {{"jpg", "jpe", "jfif", "pjpeg", "pjp"}, "image/jpeg"},
      {{"htm", "html"}, "text/html"},
      {{"txt"}, "text/plain"},
      {{"exe", "bin", "com", "sys"}, "application/octet-stream"},
      {{"gz"}, "application/x-gzip"},
      {{"Z"}, "application/x-compress"},
      {{"zip"}, "application/x-zip-compressed"},
      {{"sit"}, "application/x-stuffit"},
      {{"hqx"}, "application/mac-binhex40"},
      {{"avi"}, "video/x-msvideo"},
      {{"qt", "mov", "moov"}, "video/quicktime"},
      {{"mpv2", "mp2v"}, "video/x-mpeg2"},
      {{"mpeg", "mpg", "mpe"}, "video/mpeg"},
      {{"ra", "ram"}, "audio/x-pn-realaudio"},
      {{"mp2", "mpa", "abs", "mpega"}, "audio/x-mpeg"},
      {{"wav"}, "audio/x-wav"},
      {{"aif", "aiff", "aifc"}, "audio/x-aiff"},
      {{"au", "snd"}, "audio/basic"},
      {{"ief"}, "image/ief"},
      {{"png"}, "image/x-png"},
      {{"pcd"}, "image/x-photo-cd"},
      {{"bmp"}, "image/x-ms-bmp"},
      {{"rgb"}, "image/x-rgb"},
      {{"ppm"}, "image/x-portable-pixmap"},
      {{"pgm"}, "image/x-portable-graymap"},
      {{"pbm"}, "image/x-portable-bitmap"},
      {{"pnm"}, "image/x-portable-anymap"},
      {{"xwd"}, "image/x-xwindowdump"},
      {{"xpm"}, "image/x-xpixmap"},
      {{"xbm"}, "image/x-xbitmap"},
      {{"ras"}, "image/x-cmu-raster"},
      {{"tif", "tiff"}, "image/tiff"},
      {{"texi", "texinfo"}, "application/x-texinfo"},
      {{"dvi"}, "application/x-dvi"},
      {{"latex"}, "application/x-latex"},
      {{"tex"}, "application/x-tex"},
      {{"pdf"}, "application/pdf"},
      {{"rtf"}, "application/rtf"},
      {{"js", "mocha"}, "application/x-javascript"},
      {{"pl"}, "application/x-perl"},
      {{"tcl"}, "application/x-tcl"},
      {{"sh"}, "application/x-sh"},
      {{"csh"}, "application/x-csh"},
      {{"ai", "eps", "ps"}, "application/postscript"},
      {{"cpio"}, "application/x-cpio"},
      {{"tar"}, "application/x-tar"},
      {{"gtar"}, "application/x-gtar"},
      {{"shar"}, "application/x-shar"},
      {{"xls"}, "application/vnd.ms-excel"},
      {{"doc"}, "application/msword"},
  };
  // Starts with the section header; the jpeg row then expands to five lines, from "jpg=image/jpeg"
  // through "pjp=image/jpeg", in the order listed.
  std::string text = "[MimeTypes]\r\n";
  for (const Row& row : kRows) {
    // Extensions are written exactly as listed, case included, so the "Z" row gives
    // "Z=application/x-compress".
    for (std::string_view extension : row.extensions) {
      text.append(extension);
      text.append("=");
      text.append(row.type);
      text.append("\r\n");
    }
  }
  // Every line, the last one too, ends in CR LF, matching the texts that JoinLines builds.
  return text;
}

}  // namespace korvex
