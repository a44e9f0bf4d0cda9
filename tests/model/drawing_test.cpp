/*
 * Checks how the drawing is derived from the model: stacking order, label texts, positions, and
 * the style and end points of lines. The tests work on a NetworkModel and a Drawing directly,
 * without a document. showMap fills the drawing from the model first; later calls then change
 * single elements and rely on what it put there. Expected coordinates are written as sums from
 * site position and icon size, so they show which anchor is meant.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "model/drawing.h"
#include "model/maintenance.h"
#include "model/network.h"

using namespace kestrel;

namespace {

// Link 1 starts at site 1 slot 4 and link 2 ends there, so both ends of a line can be tested on
// one site. The links are written straight into the table, so linkCount has to be set by hand.
NetworkModel threeSitesTwoLinks()
{
    NetworkModel m;
    addSite(m, SiteKind::SITE, 1000, 1000);
    addSite(m, SiteKind::TNC, 4000, 1000);
    addSite(m, SiteKind::USER, 4000, 4000);
    m.sites[1].primarySlot = 4;
    m.sites[1].switches[4].callsign = "Q1AB";
    m.sites[1].switches[4].address = "311004";
    m.sites[2].switches[1].callsign = "Q2TN";
    m.sites[2].switches[1].address = "311021";
    m.links[1] = Link{1, 4, 2, 1, 1, ""};
    m.links[2] = Link{3, 5, 1, 4, 2, "DIGI"};
    m.linkCount = 2;
    return m;
}

}  // namespace

TEST(ShowMap, IconsAndLabelsInIndexOrderBeneathTheLines)
{
    const NetworkModel m = threeSitesTwoLinks();
    Drawing d;
    showMap(m, d);
    const std::vector<ElementRef> order = {
        {ElementType::Icon, 1}, {ElementType::Label, 1}, {ElementType::Icon, 2},
        {ElementType::Label, 2}, {ElementType::Icon, 3}, {ElementType::Label, 3},
        {ElementType::Line, 1}, {ElementType::Line, 2},
    };
    EXPECT_EQ(d.zOrder, order);
    EXPECT_EQ(d.icons[2].picture, Picture::Tnc);
    EXPECT_FLOAT_EQ(d.icons[2].width, 525);
    EXPECT_FLOAT_EQ(d.icons[2].height, 360);
    EXPECT_EQ(d.labels[1].text, "SITE1\r\nQ1AB\r\n311004");
    EXPECT_EQ(d.labels[3].text, "USER3\r\n");
    EXPECT_FLOAT_EQ(d.labels[3].left, 4000 + m.sites[3].labelDx);
    EXPECT_FLOAT_EQ(d.labels[3].top, 4000 + m.sites[3].labelDy);
    // End A at the first end's anchor, end B at the second's.
    EXPECT_FLOAT_EQ(d.lines[1].x1, 1000 + 675.0f * 5 / 6);
    // Slot 4 sits at five sixths of the width and half the height: on the icon of 675 at (1000,
    // 1000) that is (1562.5, 1337.5).
    EXPECT_FLOAT_EQ(d.lines[1].y1, 1000 + 675.0f / 2);
    EXPECT_FLOAT_EQ(d.lines[1].x2, 4000 + 525.0f / 6);
    EXPECT_FLOAT_EQ(d.lines[1].y2, 1000 + 360.0f / 6);
    EXPECT_FLOAT_EQ(d.lines[2].x1, 4000 + 690.0f * 5 / 6);
    // Both share SITE1 slot 4: thick, the second purple for its digi.
    EXPECT_EQ(d.lines[1].width, 3);
    EXPECT_EQ(d.lines[1].color, kLinkRed);
    EXPECT_EQ(d.lines[2].width, 3);
    EXPECT_EQ(d.lines[2].color, kLinkPurple);
}

TEST(DrawingOrder, NewNodesGoToTheBottomAndNewLinesToTheTop)
{
    NetworkModel m = threeSitesTwoLinks();
    Drawing d;
    showMap(m, d);
    const AddResult r = addSite(m, SiteKind::GHOST);
    addSiteElements(m, d, r.index);
    ASSERT_EQ(r.index, 4);
    // The front of zOrder is the bottom of the stack. Here the label lies beneath its icon, the
    // reverse of the order showMap gives.
    EXPECT_EQ(d.zOrder[0], (ElementRef{ElementType::Label, 4}));
    EXPECT_EQ(d.zOrder[1], (ElementRef{ElementType::Icon, 4}));
    EXPECT_EQ(d.labels[4].text, "GHOST4") << "a new node's label shows its name";
    EXPECT_FLOAT_EQ(d.icons[4].left, 150);
    EXPECT_FLOAT_EQ(d.icons[4].top, 500);
    // The label is centred under the icon: 150 + 255 - 480 = -75, so a left edge below zero is
    // valid.
    EXPECT_FLOAT_EQ(d.labels[4].left, 150 + 510.0f / 2 - 960.0f / 2);
    EXPECT_FLOAT_EQ(d.labels[4].top, 500 + 570.0f * 1.1f);

    const int n = addLineAtTop(d, 1, 2, 3, 4);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(d.zOrder.back(), (ElementRef{ElementType::Line, 3}));
    removeLastLine(d);
    EXPECT_EQ(lineCount(d), 2);
    EXPECT_EQ(std::count(d.zOrder.begin(), d.zOrder.end(), ElementRef{ElementType::Line, 3}), 0);
}

TEST(MoveSite, StoresThePositionAndReanchorsBothEndsOfItsLines)
{
    NetworkModel m = threeSitesTwoLinks();
    Drawing d;
    showMap(m, d);
    // A copy, because moveSite changes the entry itself. The end at site 3 must stay where it was.
    const LineElement before2 = d.lines[2];
    moveSite(m, d, 1, 2000, 3000);
    EXPECT_FLOAT_EQ(m.sites[1].x, 2000);
    EXPECT_FLOAT_EQ(m.sites[1].y, 3000);
    EXPECT_FLOAT_EQ(d.icons[1].left, 2000);
    EXPECT_FLOAT_EQ(d.labels[1].left, 2000 + m.sites[1].labelDx);
    EXPECT_FLOAT_EQ(d.lines[1].x1, 2000 + 675.0f * 5 / 6);  // site 1 is link 1's first end
    EXPECT_FLOAT_EQ(d.lines[2].x2, 2000 + 675.0f * 5 / 6);  // and link 2's second end
    EXPECT_FLOAT_EQ(d.lines[2].y2, 3000 + 675.0f / 2);
    EXPECT_FLOAT_EQ(d.lines[2].x1, before2.x1);
    EXPECT_EQ(d.lines[2].color, kLinkPurple) << "moving keeps the style";
}

// The size of a picture and the icon size of its kind must agree, so a change to one needs the
// same change to the other.
TEST(PictureSizes, FollowTheKindsIconSizes)
{
    for (int k = 0; k < kSiteKindCount; ++k) {
        const auto kind = static_cast<SiteKind>(k);
        EXPECT_FLOAT_EQ(pictureWidth(pictureFor(kind)), iconWidth(kind));
        EXPECT_FLOAT_EQ(pictureHeight(pictureFor(kind)), iconHeight(kind));
    }
    for (Picture p : {Picture::Ghost1, Picture::Ghost2}) {
        EXPECT_FLOAT_EQ(pictureWidth(p), 510);
        EXPECT_FLOAT_EQ(pictureHeight(p), 570);
    }
}
