#include "Status/StatusHandler.h"

#include "Command/CmdHandler.h"
#include "Log/Logger.h"
#include "Status/ByteToUint.h"

#include <cstring>
#include <ctime>

namespace {

constexpr int MAIN_STATUS_OFFSET = 16;
constexpr int ERROR_STATUS_OFFSET = 24;
constexpr int WARNING_STATUS_OFFSET = 28;

}  // namespace

int* StatusHandler::s_Cancel = nullptr;

StatusHandler::StatusHandler()
{
    memset(m_recv, 0, sizeof(m_recv));
    memset(m_status, 0, sizeof(m_status));
}

StatusHandler::~StatusHandler() = default;

unsigned char& StatusHandler::operator[](int index)
{
    if (index < 0)
        index = 0;
    if (index >= STATUS_LEN)
        index = STATUS_LEN - 1;
    return m_recv[index];
}

unsigned int StatusHandler::MainStatus() const
{
    return ByteToUint(m_status + MAIN_STATUS_OFFSET, 4);
}

unsigned int StatusHandler::ErrorStatus() const
{
    return ByteToUint(m_status + ERROR_STATUS_OFFSET, 4);
}

unsigned int StatusHandler::WarningStatus() const
{
    return ByteToUint(m_status + WARNING_STATUS_OFFSET, 4);
}

bool StatusHandler::GetStatus()
{
    if (m_cmdHandler == nullptr)
        return false;
    unsigned long len = STATUS_LEN;
    if (!m_cmdHandler->GetStatus(m_recv, len))
        return false;
    // The channel hands over the whole block or fails (a block still short at
    // the reply timeout is a failed read, and the last good block stays).
    memcpy(m_status, m_recv, sizeof(m_status));
    LOGD("Main status: 0x%08x, Remain buf: %d", MainStatus(), RemainBuf());
    LOGD("Error status: 0x%08x, Warning: 0x%08x", ErrorStatus(), WarningStatus());
    return true;
}

// The flag is written by the job-cancel signal handler: read it afresh each time.
bool StatusHandler::IsCancelled()
{
    return s_Cancel != nullptr && *static_cast<volatile int*>(s_Cancel) != 0;
}

// The warning status does not take part: a warning does not stop printing.
bool StatusHandler::IsReady() const
{
    const unsigned int main = MainStatus();
    return ErrorStatus() == NO_ERROR && main != MAIN_NOT_READY_1 && main != MAIN_NOT_READY_2 && IsBufEnough();
}

// A signal ends the pause early, so a cancellation is seen at the next test.
void StatusHandler::Pause() const
{
    timespec pause;
    pause.tv_sec = static_cast<time_t>(m_pollIntervalMs / 1000);
    pause.tv_nsec = static_cast<long>(m_pollIntervalMs % 1000) * 1000000L;
    nanosleep(&pause, nullptr);
}

bool StatusHandler::Check()
{
    for (;;) {
        if (IsCancelled())
            return false;
        Pause();
        if (!GetStatus())
            return false;
        if (IsReady())
            return true;
    }
}
