/*
 * Lays out the page pictures and makes the page choices of the thumbnail strip. Pictures sit
 * ThumbPitch apart after a ThumbInset margin, and the strip's width adds the close button.
 * Scrolling clamps an offset between zero and the strip width minus the view width. Show marks a
 * valid page and calls onSelect; Highlight also remembers the page, which PointAt falls back to
 * between pictures.
 */
#include "UnitThumb.h"

#include <algorithm>

ThumbRect ThumbPictureRect(int index, int pageWidth, int pageHeight) {
    // Keeps the page's proportions, so an 800 by 600 page gives 600 * 100 / 800 = 75 high.
    const int height = pageWidth > 0 && pageHeight > 0 ? pageHeight * ThumbWidth / pageWidth : 0;
    return {index * ThumbPitch + ThumbInset, ThumbInset, ThumbWidth, height};
}

ThumbRect ThumbStripSize(int count, int lastHeight) {
    // Only the last picture's height counts: three pictures 75 high give 3 * 110 + 10 + 16 = 356
    // wide and 95 high.
    return {0, 0, count * ThumbPitch + ThumbInset + ThumbCloseSize, lastHeight + 2 * ThumbInset};
}

int ThumbStripTop(StripPlace place, int taskTop, int taskHeight, int stripHeight) {
    return place == StripPlace::BelowTaskPanel ? taskTop + taskHeight : taskTop - stripHeight;
}

void ThumbStrip::Clear() {
    pictures_.clear();
    marked_.reset();
    offset_ = 0;
}

void ThumbStrip::SetViewWidth(int width) {
    viewWidth_ = std::max(width, 0);
    // A new view width changes MaxScroll, so the current offset is clamped again.
    ScrollTo(offset_);
}

int ThumbStrip::ViewWidth() const {
    const int full = Size().width;
    // Never narrower than the close button and one inset beside it.
    return viewWidth_ > 0 ? std::max(std::min(full, viewWidth_), ThumbInset + ThumbCloseSize) : full;
}

int ThumbStrip::MaxScroll() const { return Size().width - ViewWidth(); }

void ThumbStrip::ScrollTo(int offset) { offset_ = std::clamp(offset, 0, std::max(MaxScroll(), 0)); }

void ThumbStrip::ScrollIntoView(int page) {
    if (page < 0 || page >= Count()) return;
    const ThumbRect& picture = Picture(page);
    if (picture.left - ThumbInset < offset_)
        ScrollTo(picture.left - ThumbInset);
    else if (picture.left + picture.width + ThumbInset > offset_ + ViewWidth())
        ScrollTo(picture.left + picture.width + ThumbInset - ViewWidth());
}

void ThumbStrip::Add(int pageWidth, int pageHeight) {
    pictures_.push_back(ThumbPictureRect(Count(), pageWidth, pageHeight));
}

ThumbRect ThumbStrip::Size() const {
    return ThumbStripSize(Count(), pictures_.empty() ? 0 : pictures_.back().height);
}

std::optional<int> ThumbStrip::PictureAt(int x, int y) const {
    for (int i = 0; i < Count(); ++i)
        if (Picture(i).Contains(x + offset_, y)) return i;
    return std::nullopt;
}

void ThumbStrip::Show(int page) {
    marked_ = page >= 0 && page < Count() ? std::optional<int>(page) : std::nullopt;
    if (onSelect) onSelect(page);
}

void ThumbStrip::Highlight(int page) {
    remembered_ = page;
    Show(page);
}

void ThumbStrip::PointAt(int x, int y) {
    const int page = PictureAt(x, y).value_or(remembered_);
    // Shows only on a change, so moving within one picture does not call onSelect again.
    if (marked_ != page) Show(page);
}

bool ThumbStrip::PressAt(int x, int y) {
    const std::optional<int> page = PictureAt(x, y);
    if (!page) return false;
    // The clicked page becomes the remembered one, so that the closing that
    // follows keeps it instead of going back.
    Highlight(*page);
    return true;
}
