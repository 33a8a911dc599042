// Colours as the current drawing colour.
#include "color.h"

#include "draw.h"

void RGBColor::set_current(unsigned char alpha) const
{
    set_color(*this, alpha);
}

void RGBColor::set_current(float alpha) const
{
    set_current(unit_to_byte(alpha));
}
