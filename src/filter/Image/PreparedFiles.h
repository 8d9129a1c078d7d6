#pragma once
// What the filter makes from a model data file (a mask at the page's size, a
// colour transform) is the same for every side of a job, and making it costs
// milliseconds: it is made once and kept for the process. An entry serves
// again only while the file holds the very bytes it was made from, so a
// process that runs many jobs sees a file that changed. Nothing is kept for a
// file that cannot be read or a result that could not be made: that path runs
// again, with its messages, every time.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The whole content of a file; false when it cannot be read.
bool ReadFileBytes(const std::string& path, std::vector<unsigned char>* bytes);

template <typename Result>
class PreparedFiles {
public:
    using Make = std::function<std::shared_ptr<const Result>()>;

    // The result made from `path` for `variant` (what else the result depends
    // on), made by `make` when there is none for the file's current bytes.
    // `make` returns null when nothing could be made.
    std::shared_ptr<const Result> Get(const std::string& path, const std::string& variant, const Make& make)
    {
        return Get(std::vector<std::string>{path}, variant, make);
    }

    // The same for a result made from several files.
    std::shared_ptr<const Result> Get(const std::vector<std::string>& paths, const std::string& variant,
                                      const Make& make)
    {
        std::vector<unsigned char> bytes;
        bool readable = true;
        for (const std::string& path : paths) {
            std::vector<unsigned char> content;
            readable = readable && ReadFileBytes(path, &content);
            // Each file's size goes first, so that no two lists of contents read alike.
            const std::string size = std::to_string(content.size()) + ":";
            bytes.insert(bytes.end(), size.begin(), size.end());
            bytes.insert(bytes.end(), content.begin(), content.end());
        }
        const auto key = std::make_pair(paths, variant);
        const auto found = m_entries.find(key);
        if (readable && found != m_entries.end() && found->second.bytes == bytes) {
            return found->second.result;
        }
        std::shared_ptr<const Result> result = make();
        if (!readable || result == nullptr) {
            return result;
        }
        if (found == m_entries.end() && m_entries.size() >= kMaxEntries) {
            m_entries.clear();  // a process that keeps meeting new files keeps only the latest
        }
        m_entries[key] = Entry{std::move(bytes), result};
        return result;
    }

private:
    struct Entry {
        std::vector<unsigned char> bytes;
        std::shared_ptr<const Result> result;
    };
    static constexpr size_t kMaxEntries = 8;
    std::map<std::pair<std::vector<std::string>, std::string>, Entry> m_entries;
};
