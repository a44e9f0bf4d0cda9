/*
 * Gets a link's figures from the source it is handed and writes single figures as fixed-decimal
 * text, leaving unknown or non-finite ones out.
 */
#include "model/linkfigures.h"

#include <charconv>
#include <cmath>

namespace kestrel {

LinkFigures figuresOf(LinkFiguresSource source, const NetworkModel& model, int link)
{
    return source ? source(model, link) : LinkFigures{};
}

std::optional<std::string> linkFigureText(const LinkFigures& figures, const LinkFigureField& field)
{
    const std::optional<double>& v = figures.*field.value;
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    char buf[64];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, *v, std::chars_format::fixed, field.decimals);
    std::string text(buf, r.ptr);
    // 359.996 degrees is north, as 0 is: a compass has no 360.
    const bool bearing =
        field.value == &LinkFigures::bearing || field.value == &LinkFigures::bearingBack;
    // Tested on the rounded text: with two decimals 359.996 is "360.00", and swapping the three
    // digits leaves "0.00".
    if (bearing && text.starts_with("360"))
        text.replace(0, 3, "0");
    return text;
}

}  // namespace kestrel
