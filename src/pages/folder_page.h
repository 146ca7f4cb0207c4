// Folder creation: the form that asks for a new folder's name, and the
// creation itself.
#ifndef KORVEX_PAGES_FOLDER_PAGE_H_
#define KORVEX_PAGES_FOLDER_PAGE_H_

#include <string>
#include <string_view>

#include "pages/page_context.h"

namespace korvex {

// Writes the folder creation form; returns its path, or an error page's
// path.
std::string FolderPage(PageContext& page);

// Creates the folder named by the "NewFld=" value under the account's main
// mail directory after cleaning the name. False when the name is refused or
// the directory cannot be made.
bool CreateFolder(const PageContext& page, std::string_view new_folder_value);

}  // namespace korvex

#endif  // KORVEX_PAGES_FOLDER_PAGE_H_
