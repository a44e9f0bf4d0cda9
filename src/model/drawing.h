#pragma once
// The drawn map as plain data: one icon and one label per site index, one line per link index,
// with their line styles and drawing order. The canvas widget only paints this (and the map
// editor's passing state over it); the model and this drawing are the truth, and the
// maintenance operations keep both in step.

#include <cstdint>
#include <string>
#include <vector>

#include "model/network.h"

namespace kestrel {

enum class Picture : std::int8_t { Site, User, Ghost, Ghost1, Ghost2, Interface, Tnc, Dr200 };
Picture pictureFor(SiteKind kind);
// Size of a picture in map units (the two ghost alternates have the ghost's size).
float pictureWidth(Picture p);
float pictureHeight(Picture p);

// Colours as 0xRRGGBB.
inline constexpr std::uint32_t kLinkGreen = 0x008000;
inline constexpr std::uint32_t kLinkRed = 0xC00000;
inline constexpr std::uint32_t kLinkPurple = 0xC000C0;
inline constexpr std::uint32_t kLinkSelected = 0x0000FF;
inline constexpr std::uint32_t kLinkTrace = 0x000000;

struct RectF {
    float left = 0, top = 0, width = 0, height = 0;
    bool contains(float x, float y) const
    {
        return x >= left && y >= top && x < left + width && y < top + height;
    }
};

struct IconElement {
    Picture picture = Picture::Site;
    float left = 0, top = 0, width = 0, height = 0;
    bool visible = true;
    RectF rect() const { return {left, top, width, height}; }
    bool operator==(const IconElement&) const = default;
};

struct LabelElement {
    std::string text;  // bytes; lines separated by carriage return plus line feed
    float left = 0, top = 0;
    float width = kLabelWidth, height = kLabelHeight;
    bool visible = true;
    RectF rect() const { return {left, top, width, height}; }
    bool operator==(const LabelElement&) const = default;
};

struct LineElement {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // end A (from), end B (to), map units
    int width = 1;                          // pixels
    std::uint32_t color = kLinkGreen;
    bool operator==(const LineElement&) const = default;
};

enum class ElementType : std::int8_t { Icon, Label, Line };
struct ElementRef {
    ElementType type;
    int index;
    bool operator==(const ElementRef&) const = default;
};

struct Drawing {
    // Index 0 is unused in each table, like the model's tables.
    std::vector<IconElement> icons{1};
    std::vector<LabelElement> labels{1};
    std::vector<LineElement> lines{1};
    std::vector<ElementRef> zOrder;  // drawing order, bottom first

    float width = 15000;  // the map window's size, map units
    float height = 10000;
};

inline constexpr RectF kHoverCallsignRect{840, 120, 2175, 495};
inline constexpr RectF kHoverAddressRect{3360, 120, 2175, 495};

// Element tables. New icons and labels go to the bottom of the drawing order, new lines to the
// top. Removing is only ever done on the last element of a table (renumbering copies properties
// down first), and takes the element out of the drawing order.
int addIconAtBottom(Drawing& d, Picture picture, float left, float top);
int addLabelAtBottom(Drawing& d, const std::string& text, float left, float top);
int addLineAtTop(Drawing& d, float x1, float y1, float x2, float y2);
void removeLastIcon(Drawing& d);
void removeLastLabel(Drawing& d);
void removeLastLine(Drawing& d);
int iconCount(const Drawing& d);
int lineCount(const Drawing& d);

// Discards every element: the map window created anew.
void clearDrawing(Drawing& d);

// Anchor point of a site's slot on the map: icon position plus slot offset.
float anchorX(const NetworkModel& m, int site, int slot);
float anchorY(const NetworkModel& m, int site, int slot);

// Before link `link` disappears: lines drawn shared-end only because of it go back to their
// own style.
void restyleAfterDelete(const NetworkModel& m, Drawing& d, int link, int count);

// Applies the shared-end style to link `link` and every other link in 1..count (except
// `excluded`) that has an end in common with it; a link with a digi is purple.
void styleLink(const NetworkModel& m, Drawing& d, int link, int count, int excluded);

// The colour a link's line has when it is not selected or traced: purple with a digi, red when
// it is width 3, green otherwise.
std::uint32_t restingLinkColor(const NetworkModel& m, const Drawing& d, int link);

// Creates icons and labels for sites 1..siteCount (beneath every line), then a line per link
// in the normal style, each styled against the links before it. The drawing must be empty.
void showMap(const NetworkModel& m, Drawing& d);

// Icon and label for a site just appended by addSite, both at the bottom of the drawing order;
// the label shows the site's name.
void addSiteElements(const NetworkModel& m, Drawing& d, int site);

// Sets the end points of every line that ends at `site` to the anchors of its current position.
void reanchorLinks(const NetworkModel& m, Drawing& d, int site);

// Brings a site's icon and label to the places its record gives (icon at the site's position,
// label at the position plus the label offsets) and re-anchors the site's link lines. With
// `withText` the label's text becomes siteLabelText as well; the picture is left alone (a ghost
// may be showing another frame of its animation).
void refreshSite(const NetworkModel& m, Drawing& d, int site, bool withText);

// Stores a site's new icon position in the model and refreshes its icon, label and lines.
void moveSite(NetworkModel& m, Drawing& d, int site, float left, float top);

}  // namespace kestrel
