#include "server/ServiceDiscovery.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

const char* const kAvahiSocket = "/run/avahi-daemon/socket";

}  // namespace

bool ServiceDiscovery::DaemonRunning()
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, kAvahiSocket, sizeof address.sun_path - 1);
    const bool answered = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answered;
}

void ServiceDiscovery::TurnOffWithoutDaemon(pappl_system_t* system)
{
    if (DaemonRunning()) {
        return;
    }
    papplLog(system, PAPPL_LOGLEVEL_INFO, "No DNS-SD daemon is running (%s): printers are not advertised.",
             kAvahiSocket);
    papplSystemSetDNSSDName(system, nullptr);
    // The printers are changed after the iteration: it holds the system's
    // lock, and a printer's change takes the printer's lock and then the
    // system's, the other order.
    std::vector<pappl_printer_t*> printers;
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void* list) {
            static_cast<std::vector<pappl_printer_t*>*>(list)->push_back(printer);
        },
        &printers);
    for (pappl_printer_t* printer : printers) {
        papplPrinterSetDNSSDName(printer, nullptr);
    }
}
