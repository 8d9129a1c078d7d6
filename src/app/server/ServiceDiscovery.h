#pragma once
// DNS-SD advertising of the system and its printers, through the Avahi
// daemon. Where no daemon runs, PAPPL would log an error for the system and
// for each printer at every start: advertising is turned off instead, and
// the absence noted once at info level.

#include <pappl/pappl.h>

class ServiceDiscovery {
public:
    // Whether an Avahi daemon answers on its local socket.
    static bool DaemonRunning();
    // Turns advertising off for the system and the printers it has when no
    // daemon runs; call after the state is loaded, before the system runs.
    static void TurnOffWithoutDaemon(pappl_system_t* system);
};
