#pragma once
// Whether the server is stopping (ServerStop raises the flag): a card job, a
// document being rendered or a stalled upload gives up at its next step, and
// a card job that has stopped parks until the process ends.
class StopFlag {
public:
    static void Raise();
    static bool Stopping();
    // Called by a card job that has stopped because the server stops: waits
    // for the end of the process.
    [[noreturn]] static void Park();
    // How many card jobs have parked.
    static int Parked();
};
