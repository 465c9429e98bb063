/* The reference host's code-file check ("--codefile FILE"). */
#ifndef TVMW_DEMO_CODEFILE_H
#define TVMW_DEMO_CODEFILE_H

/* Checks the file and lists its blocks on standard output: 0 when it
 * passes, 2 when it does not, 1 when the manager cannot start. */
int demo_codefile(const char *ps_path);

#endif
