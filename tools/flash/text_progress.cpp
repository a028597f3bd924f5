/*
 * Shows byte-count progress either as a bar that redraws itself on a terminal, or as one line per
 * ten percent elsewhere. Percent derives from the range and the position. Text fits the bar and
 * counts into the terminal width. Repaint draws only when the percent or the terminal's resize
 * count has changed. SetVisible and Finish end a drawn bar with a newline.
 */
#include "text_progress.h"

#include <algorithm>

namespace dov::flash {
namespace {

constexpr int kBarWidth = 40;
constexpr int kNarrowestBar = 10;

}  // namespace

std::string FitLine(std::string text, int columns) {
  // The last column is kept free, with at least 1 left: 80 columns allow 79 characters.
  const auto room = static_cast<std::size_t>(std::max(columns - 1, 1));
  if (text.size() > room) text.resize(room);
  return text;
}

void TTextProgress::SetRange(int min, int max) {
  min_ = min;
  max_ = max;
}

int TTextProgress::Percent() const {
  // The span is at least 1, so an empty range never divides by zero, and the position is clamped
  // into the range: min 0, max 200, position 50 gives 25.
  const long long span = std::max(1, max_ - min_);
  const long long done = std::clamp(position_ - min_, 0, max_ - min_);
  return static_cast<int>(done * 100 / span);
}

std::string TTextProgress::Text(int columns) const {
  std::string counts = "] " + std::to_string(Percent()) + "%  " +
                       std::to_string(position_ - min_) + '/' +
                       std::to_string(max_ - min_) + " bytes";
  // The bar gives way first, down to a stub; then the line is cut.
  const int width = std::clamp(columns - 2 - static_cast<int>(counts.size()),
                               kNarrowestBar, kBarWidth);
  // At 25% of a 40-wide bar, 10 cells are filled.
  const int filled = Percent() * width / 100;
  std::string text = "[";
  text.append(static_cast<std::size_t>(filled), '#');
  text.append(static_cast<std::size_t>(width - filled), '.');
  return FitLine(text + counts, columns);
}

void TTextProgress::Repaint() {
  if (!visible_ || out_ == nullptr) return;
  if (terminal_) {
    const unsigned resizes = TerminalResizes();
    if (Percent() == shownPercent_ && resizes == shownResizes_) return;
    // Rest of the line cleared: a narrower redraw leaves nothing behind.
    std::string line = "\r";
    line += Text(columns_());
    line += "\x1b[K";
    out_->Put(line);
    shownPercent_ = Percent();
    shownResizes_ = resizes;
    drawn_ = true;
  } else {
    // 37% gives tenth 3, printed as "30%", so each step is printed once.
    const int tenth = Percent() / 10;
    if (tenth == shownTenth_) return;
    out_->Put("progress: " + std::to_string(tenth * 10) + "% (" +
              std::to_string(position_ - min_) + "/" +
              std::to_string(max_ - min_) + " bytes)\n");
    shownTenth_ = tenth;
  }
}

void TTextProgress::SetVisible(bool visible) {
  if (visible == visible_) return;
  if (!visible) Finish();
  visible_ = visible;
  // The memory of what was shown is reset so that the next repaint draws even if the percent has
  // not moved.
  shownPercent_ = -1;
  shownTenth_ = -1;
  if (visible) Repaint();
}

void TTextProgress::Finish() {
  if (drawn_) out_->Put("\n");
  drawn_ = false;
}

}  // namespace dov::flash
