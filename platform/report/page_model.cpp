// Reading helpers of the page model.
#include "platform/report/page_model.h"

namespace plat::report {

// Reads texts and line counts out of laid-out pages. Each call scans the items afresh and returns
// copies, so results do not follow later changes to a page. The model's text list joins the page
// lists in page order and keeps no mark where one page ends.
std::vector<std::string> TPage::Texts() const {
  std::vector<std::string> texts;
  for (const TPageItem& item : Items)
    if (item.Kind == TPageItemKind::Text) texts.push_back(item.Text);
  return texts;
}

std::vector<std::string> TPage::TextsContaining(const std::string& part) const {
  std::vector<std::string> texts;
  // An empty part is found in every text, so it selects the same texts as Texts.
  for (const TPageItem& item : Items)
    if (item.Kind == TPageItemKind::Text && item.Text.find(part) != std::string::npos) texts.push_back(item.Text);
  return texts;
}

// Compares whole texts byte for byte: "Total" does not match an item "Total: 5".
bool TPage::HasText(const std::string& text) const {
  for (const TPageItem& item : Items)
    if (item.Kind == TPageItemKind::Text && item.Text == text) return true;
  return false;
}

int TPage::LineCount() const {
  int count = 0;
  for (const TPageItem& item : Items)
    if (item.Kind == TPageItemKind::Line) ++count;
  return count;
}

std::vector<std::string> TPageModel::Texts() const {
  std::vector<std::string> texts;
  for (const TPage& page : Pages) {
    std::vector<std::string> page_texts = page.Texts();
    texts.insert(texts.end(), page_texts.begin(), page_texts.end());
  }
  return texts;
}

}  // namespace plat::report
