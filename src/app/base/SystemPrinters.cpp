#include "base/SystemPrinters.h"

namespace SystemPrinters {

std::vector<int> Ids(pappl_system_t* system)
{
    std::vector<int> ids;
    // PAPPL holds the system's lock while it calls back: only the id is read
    // here, which takes no printer lock.
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void* data) {
            static_cast<std::vector<int>*>(data)->push_back(papplPrinterGetID(printer));
        },
        &ids);
    return ids;
}

}  // namespace SystemPrinters
