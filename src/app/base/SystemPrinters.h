#pragma once
// The printers of a system, read without holding the system's lock while a
// printer's lock is taken. PAPPL refuses a streamed raster job to a busy
// printer while it holds that printer's lock and then waits for the system's,
// so whoever holds the system's lock and waits for a printer's can deadlock
// with it.

#include <pappl/pappl.h>

#include <vector>

namespace SystemPrinters {

// The ids of the system's printers. Look each one up with
// papplSystemFindPrinter when it is read.
std::vector<int> Ids(pappl_system_t* system);

}  // namespace SystemPrinters
