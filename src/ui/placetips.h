#pragma once
// Tooltips about real places: what any tooltip of a site or a link can append (its place, or
// the link's length, bearings and path loss), and the map's own tooltip at a point.

#include <QString>

#include "model/document.h"

namespace kestrel {

// The place lines of a site or a link, one per line; empty when nothing is known.
QString sitePlaceTooltip(const NetworkModel& m, int site);
QString linkPlaceTooltip(const NetworkModel& m, int link);

// The tooltip at a map point: the site under it with its place, or the link near it with its
// figures; empty when nothing of places is known there.
QString placeTooltip(const Document& doc, float x, float y);

}  // namespace kestrel
