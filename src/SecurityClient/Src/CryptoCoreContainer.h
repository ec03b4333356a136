// The crypto library's front door: a container per algorithm instance that
// owns the algorithm's context and the table of functions callers go through.
#pragma once

#include "base/NDRM_Types.h"

// A new container for the identifier, or null for an identifier that is not
// an algorithm (or not one this library carries yet) or when memory runs out.
// When only the context cannot be allocated, the container is still returned
// and every slot answers -3002.
CryptoCoreContainer* create_CryptoCoreContainer(uint32_t id);

// Releases the context (and whatever an unfinished message holds), the cell
// and the container; null is ignored.
void destroy_CryptoCoreContainer(CryptoCoreContainer* container);
