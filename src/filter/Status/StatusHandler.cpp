#include "Status/StatusHandler.h"

#include "Command/CmdHandler.h"
#include "Log/CupsReport.h"
#include "Log/Logger.h"
#include "Status/ByteToUint.h"
#include "common.h"

#include <cstring>
#include <ctime>

namespace {

constexpr int MAIN_STATUS_OFFSET = 16;
constexpr int ERROR_STATUS_OFFSET = 24;
constexpr int WARNING_STATUS_OFFSET = 28;

// printer-state-reasons while the job waits; no standard keyword names these states.
const char* const REASON_PRINTER_ERROR = "com.corvale-printer-error";
const char* const REASON_NOT_READY = "com.corvale-not-ready-report";
const char* const REASON_BUFFER_FULL = "com.corvale-buffer-full-report";

}  // namespace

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
        if (m_cmdHandler == nullptr || m_cmdHandler->Cancelled()) {
            ClearWaitReason();
            return false;
        }
        Pause();
        if (!GetStatus()) {
            ClearWaitReason();
            return false;
        }
        if (IsReady()) {
            if (!m_waitReason.empty()) {
                // Replaces the waiting message, which the queue would show on.
                CupsReport::Info("The printer is ready");
            }
            ClearWaitReason();
            return true;
        }
        ReportWaitReason();
    }
}

// The queue shows why the job waits: a reason and a message with the status
// values, given once when the reason changes.
void StatusHandler::ReportWaitReason()
{
    const unsigned int main = MainStatus();
    const char* reason = REASON_BUFFER_FULL;
    if (HasError()) {
        reason = REASON_PRINTER_ERROR;
    } else if (main == MAIN_NOT_READY_1 || main == MAIN_NOT_READY_2) {
        reason = REASON_NOT_READY;
    }
    if (m_waitReason == reason) {
        return;
    }
    ClearWaitReason();
    m_waitReason = reason;
    CupsReport::SetReason(reason);
    if (reason == REASON_PRINTER_ERROR) {
        // INFO, not WARNING: cupsd keeps a job's warning as its message for
        // good, and the later progress would not show.
        CupsReport::Info("The printer reports an error (error status 0x%08x, main status 0x%08x, "
                         "warning status 0x%08x); the job goes on when it is cleared",
                         ErrorStatus(), main, WarningStatus());
    } else if (reason == REASON_NOT_READY) {
        CupsReport::Info("Waiting for the printer: not ready (main status 0x%08x)", main);
    } else {
        CupsReport::Info("Waiting for the printer: its buffer is full (remaining buffer %d)", RemainBuf());
    }
}

void StatusHandler::ClearWaitReason()
{
    if (!m_waitReason.empty()) {
        CupsReport::ClearReason(m_waitReason);
        m_waitReason.clear();
    }
}
