/* The input side of the reference host: the input manager on the display,
 * and the "keydemo" command. */
#ifndef TVMW_DEMO_KEY_DEMO_H
#define TVMW_DEMO_KEY_DEMO_H

/* Starts the input manager (after the display) and attaches "keydemo". */
void demo_keys_start(void);

#endif
