#pragma once
// The job's report: the summary (one line per command) and the machine-readable
// JSON report with cards, sides, panels, replies sent and violations.

#include "cardsim/Decoder.h"
#include "cardsim/LivePrinter.h"

#include <string>
#include <vector>

namespace cardsim {

struct FilterOutcome {
    bool ran = false;
    int exitStatus = -1;  // exit status, or -1 when it ended by a signal
    int signal = 0;
    bool timedOut = false;
    std::string command;
};

class ReportWriter {
public:
    explicit ReportWriter(Model model) : m_model(model) {}

    void setReplies(const std::vector<SentReply>* replies) { m_replies = replies; }
    void setFilter(const FilterOutcome& outcome)
    {
        m_filter = outcome;
        m_hasFilter = true;
    }
    void setPreviews(const std::vector<std::string>& files) { m_previews = files; }

    std::string json(const DecodeResult& result, std::size_t streamBytes) const;
    static std::string summaryText(const DecodeResult& result);
    static std::string violationText(const DecodeResult& result);

private:
    std::string cardJson(const DecodeResult& result, std::size_t card) const;
    std::string panelJson(const Panel& panel, const std::string& preview) const;
    std::string repliesJson() const;
    std::string filterJson() const;
    bool hasPreview(const std::string& file) const;

    Model m_model;
    const std::vector<SentReply>* m_replies = nullptr;
    FilterOutcome m_filter;
    bool m_hasFilter = false;
    std::vector<std::string> m_previews;
};

}  // namespace cardsim
