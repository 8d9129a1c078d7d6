#pragma once
// The bytes of one printer command. Created zeroed, so every byte a command
// does not set is 0; handed out by value (copies are deep).

class Cmd {
public:
    // A length below 1 gives an empty buffer.
    explicit Cmd(int length);
    Cmd(const Cmd& other);
    Cmd(Cmd&& other) noexcept;
    Cmd& operator=(const Cmd& other);
    Cmd& operator=(Cmd&& other) noexcept;
    ~Cmd();

    // One byte; the index is clamped to the buffer (below 0 selects byte 0,
    // at or beyond the length the last byte). Not for an empty buffer.
    unsigned char& operator[](int index);
    const unsigned char& operator[](int index) const;

    operator unsigned char*() const { return m_data; }
    unsigned char* Data() const { return m_data; }
    int GetLen() const { return m_len; }
    bool IsEmpty() const { return m_data == nullptr; }

private:
    int ClampIndex(int index) const;

    unsigned char* m_data = nullptr;
    int m_len = 0;
};
