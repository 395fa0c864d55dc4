#ifndef SAY_H
#define SAY_H

/*
 * The run's messages on standard error.  Each is written whole, made
 * again where a stop interrupts its write; a write that fails otherwise
 * is given up, as there is nowhere left to tell it.  Async-signal-safe,
 * so a signal handler says the same.
 */

/* Write TEXT, a whole message with its line feed. */
void say(const char *text);

/* Write "CALL: " and the description of ERR, as perror() words them. */
void say_failed(const char *call, int err);

/* Write N in decimal so that it ends just before END; return its start. */
char *decimal(char *end, unsigned int n);

#endif
