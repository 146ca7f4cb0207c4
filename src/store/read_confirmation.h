// The read confirmation: when the reader of a message that asks for one
// ("X-Confirm-Reading-To") follows the confirmation link of the read page,
// a raw queue file is written into the mail server's raw-file directory for
// the mail server to deliver to the address the message names. Nothing marks
// the message as confirmed, so every use of the link sends one more.
//
// The queue file takes the next free "KX%06ld.RAW" name
// (Halvend::UniqueFileName), is created exclusively and is written whole in
// one go; a file that cannot be written completely is removed again, so the
// mail server never finds a partial one. Values taken from the message go
// into directive lines with every CR and LF turned into a blank, so that no
// header of an incoming message can add a directive line of its own.
//
// For the one server thread; the Halvend object and the views are borrowed
// for the duration of the call.
#ifndef KORVEX_STORE_READ_CONFIRMATION_H_
#define KORVEX_STORE_READ_CONFIRMATION_H_

#include <string_view>

#include "content/mime_reader.h"
#include "store/halvend.h"

namespace korvex {

// Confirms the reading of message `message_name` (a plain file name) of the
// folder at `folder_directory`. False, with no file written, when the name
// is not plain, the message has no "To" or no "X-Confirm-Reading-To"
// header, no queue file name is free (or no raw-file directory is
// configured) or the file cannot be written. `settings` carries the cipher
// key and conversion plug-in the message's headers are read with.
bool SendReadConfirmation(const Halvend& halvend, std::string_view folder_directory,
                          std::string_view message_name, const MimeSettings& settings);

// The same with the built-in cipher key and no conversion plug-in.
bool SendReadConfirmation(const Halvend& halvend, std::string_view folder_directory,
                          std::string_view message_name);

}  // namespace korvex

#endif  // KORVEX_STORE_READ_CONFIRMATION_H_
