#include "pages/logon_page.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace korvex {

namespace {

constexpr std::string_view kTemplateName = "Logon.htm";

// The logon form, written at the template's marker. The form posts the
// clear-text credentials; every later page carries them enciphered.
constexpr std::array<std::string_view, 7> kLogonForm = {
    "<Form Name=\"LogonForm\" EncType=\"multipart/form-data\" Action=\"!Logon.Kxp\" "
    "Method=\"Post\">\n",
    "<Center><Table Border=0 cellpadding=0 cellspacing=8>\n",
    "<Tr><Td Align=\"right\"><Font Size=1 Face=\"MS Sans Serif\">Logon Name</Font></Td><Td><Input "
    "Type=\"text\" name=\"PopUserName\" Size=30></Td></Tr>\n",
    "<Tr><Td Align=\"right\"><Font Size=1 Face=\"MS Sans Serif\">Password</Font></Td><Td><Input "
    "Type=\"password\" name=\"PopPassword\" Size=30></Td></Tr>\n",
    "</Table></Center>\n",
    "<Center><Br><Input Type=\"Image\" Src=\"Logon.gif\" Name=\"Logon\">\n",
    "</Center></Form>\n",
};

}  // namespace

std::string LogonPage(PageContext& page) {
  return page.session.RenderTemplate(kTemplateName, [](std::FILE* out) {
    for (std::string_view piece : kLogonForm)
      std::fwrite(piece.data(), 1, piece.size(), out);
  });
}

}  // namespace korvex
