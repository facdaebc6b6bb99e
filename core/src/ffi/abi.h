/* The records and entry points of the core's C boundary belong to the
 * interface definition, which both halves build from: api/abi.h, with the
 * operations' entry points in the generated api/c_api.h. */
#ifndef QUILLET_FFI_ABI_H
#define QUILLET_FFI_ABI_H

#include "api/abi.h"

#endif
