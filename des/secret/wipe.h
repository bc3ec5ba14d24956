// Clearing memory that held key material, in a way the compiler may not drop
// as a dead store.
#pragma once

#include <cstddef>

void Wipe(void* data, std::size_t size);
