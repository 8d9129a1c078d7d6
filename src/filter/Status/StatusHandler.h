#pragma once
// Reads the printer's 40-byte status block through the command channel and
// decides whether the printer is ready for the next card.

#include <string>

class CmdHandler;

class StatusHandler {
public:
    static constexpr int STATUS_LEN = 40;
    static constexpr unsigned int NO_ERROR = 0x45000000;    // 'E' 0 0 0
    static constexpr unsigned int NO_WARNING = 0x57000000;  // 'W' 0 0 0
    static constexpr unsigned int MAIN_NOT_READY_1 = 0x4D000101;
    static constexpr unsigned int MAIN_NOT_READY_2 = 0x4D000A01;

    StatusHandler();
    ~StatusHandler();

    void SetCmdHandler(CmdHandler* handler) { m_cmdHandler = handler; }
    // Reads a new status block; on failure the last good block is kept.
    bool GetStatus();

    // A byte of the receive buffer, index clamped to 0..39.
    unsigned char& operator[](int index);
    operator unsigned char*() { return m_recv; }
    const unsigned char* Data() const { return m_recv; }
    int GetLen() const { return STATUS_LEN; }

    unsigned int MainStatus() const;
    unsigned int ErrorStatus() const;
    unsigned int WarningStatus() const;
    bool HasError() const { return ErrorStatus() != NO_ERROR; }
    bool HasWarning() const { return WarningStatus() != NO_WARNING; }
    unsigned char RemainBuf() const { return m_status[39]; }
    bool IsBufEnough() const { return RemainBuf() > 1; }

    // Polls once a second until the printer is ready (true); false when the
    // job is cancelled or a status read fails.
    bool Check();

    // The pause between polls, in milliseconds (1000 by default).
    void SetPollInterval(unsigned int milliseconds) { m_pollIntervalMs = milliseconds; }

private:
    bool IsReady() const;
    void Pause() const;
    void ReportWaitReason();
    void ClearWaitReason();

    unsigned char m_recv[STATUS_LEN];
    unsigned char m_status[STATUS_LEN];
    CmdHandler* m_cmdHandler = nullptr;
    unsigned int m_pollIntervalMs = 1000;
    std::string m_waitReason;  // the printer-state-reason set while waiting, or empty
};
