/* The font engine's part of the reference host. */
#ifndef DEMO_FONT_DEMO_H
#define DEMO_FONT_DEMO_H

void demo_fonts(void);

#endif
