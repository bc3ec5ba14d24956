// setenv and unsetenv, which the tests use and the Windows C runtime lacks,
// over _putenv_s (an empty value removes the variable there). Included ahead
// of every test source of the Windows build.
#pragma once

#ifdef __cplusplus
#include <cstdlib>
#else
#include <stdlib.h>
#endif

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name)) return 0;
  return _putenv_s(name, value);
}

inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
