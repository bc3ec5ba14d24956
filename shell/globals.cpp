/*
 * Holds the shell's shared state; key buffers alias the secret page.
 */
#include "shell/globals.h"

int handle = 0;
std::FILE* F = nullptr;
// A reference to the array keeps sizeof credit at 17.
char (&credit)[kCreditCapacity] = Secrets().keyText;
char (&keyFileBuffer)[kKeyFileBufferSize] = Secrets().keyFileBuffer;
