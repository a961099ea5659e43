/*
 * Fills the About box's fields from the resource strings and the control's icon, derives the
 * link's mail target from its address text, and renders the same fields as plain text for callers
 * without a screen.
 */
#include "about_box.h"

#include "control_icon.h"
#include "resources.h"

namespace cellarix {

// The box reads the link's text into a buffer of 128 characters.
constexpr size_t kLinkTextChars = 127;

// For an address of 200 characters the target is "mailto:" followed by its first 127; substr copes
// with shorter text.
std::string MailTarget(const std::string& linkText) { return "mailto:" + linkText.substr(0, kLinkTextChars); }

AboutBoxContent BuildAboutBoxContent() {
  AboutBoxContent content;
  content.caption = res::kAboutCaption;
  content.title = res::kAboutTitle;
  content.notice = res::kAboutNotice;
  content.mailCaption = res::kMailCaption;
  content.mailAddress = res::kContactMail;
  content.mailTarget = MailTarget(content.mailAddress);
  content.picture = kControlIconXpm;
  return content;
}

std::string AboutBoxText(const AboutBoxContent& content) {
  return content.caption + "\n" + content.title + "\n" + content.notice + "\n" + content.mailCaption + " " +
         content.mailAddress + "\n";
}

}  // namespace cellarix
