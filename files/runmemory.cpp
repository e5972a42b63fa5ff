/*
 * The destructor clears what safefile keeps, as the object itself holds nothing.
 */
#include "runmemory.h"

#include "safefile_p.h"
#include "systemcalls.h"

RunMemory::~RunMemory()
{
    safefile::forgetFileSystems();
    safefile::forgetLeftovers();
}
