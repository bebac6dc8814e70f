#ifndef DEMO_ERRORREPORT_H
#define DEMO_ERRORREPORT_H

// Shows the message of an error that ended the program: a line on standard
// error on Linux, a message box on Windows.
void report_unhandled(const char* message);

#endif
