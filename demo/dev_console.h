/* The reference host's development console (--dev): the host answers its own
 * switch-on challenge, so that the command line opens at supervisor access
 * with every table visible. A convenience of the reference host for
 * development machines; the library knows nothing of it. */
#ifndef TVMW_DEMO_DEV_CONSOLE_H
#define TVMW_DEMO_DEV_CONSOLE_H

/* Hands the key to the command line (TVMW_CLI_KEY, else a fixed development
 * key, which is printed as such) and puts a watcher between the process's
 * standard output and where it went, which answers the first challenge it
 * sees. Returns a descriptor the console reader polls and feeds to the
 * command line as typed input (the answer arrives there), or -1 when the
 * console could not be set up (it then stays as without --dev). */
int dev_console_start(void);

/* Puts standard output back and waits until the watcher has passed on
 * everything written before. */
void dev_console_stop(void);

#endif
